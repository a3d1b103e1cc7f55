#pragma once

// The sensors' axis mode: whether the system allows the tri-axis modes, the
// mode the drop-down shows, the operator's pick while the sensors change to it,
// and the differential flag they report; the metadata text stored with
// recordings, HPI scans and localisations.

#include "backend/sensors/GuiMetadata.h"
#include "backend/sensors/SensorModes.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

class DeviceSession;

namespace sensors {

class AxisModes : public QObject, public GuiMetadata {
    Q_OBJECT

public:
    // `applicationVersion` ("1.4.2") goes into the metadata text.
    AxisModes(DeviceSession& session, std::string applicationVersion);

    bool allowTriAxis() const { return triAxisAllowed; }
    bool changeInProgress() const { return changing; }
    QStringList modeList() const;
    int modeIndex() const;
    std::string guiMetadataJson() const override;

    void setAllowTriAxis(bool allow);
    void setChangeInProgress(bool inProgress);
    // A new chassis configuration or connect: the drop-down waits for the mode
    // the sensors report, with no pick of the operator's pending.
    void awaitDeviceMode();
    // The end of a session: the mode is unknown again.
    void resetMode() { mode = 0; }
    // The operator's pick from the drop-down, sent to the device.
    void requestMode(const QString& name);
    // What a refresh found: the differential flag the sensors report, then the
    // drop-down follows their modes (settled: no sensor is ready, or the first refresh).
    void takeDifferential(const AxisModeSurvey& survey);
    void follow(const AxisModeSurvey& survey, bool settled);

Q_SIGNALS:
    void allowTriAxisChanged();
    void modeListChanged();
    void modeIndexChanged();
    void changeInProgressChanged();

private:
    DeviceSession& session;
    const std::string applicationVersion;
    bool triAxisAllowed = false;
    bool changing = false;
    int mode = 0;
    bool differential = false;
    int awaitedMode = 0; // the operator's pick, until the sensors report it
};

} // namespace sensors
