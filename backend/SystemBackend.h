#pragma once

// The one object behind the QML user interface on the device side: it holds the
// device manager and the connected system and exposes the session to QML.

#include "qml/EnumHolders.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string>
#include <vector>

class ConfigSystem;

namespace Vantrel {
class VantrelMgr;
struct DeviceInfoStruct;
}

class SystemBackend : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SystemBackend is reached through the context property systemBackend")

    Q_PROPERTY(bool showReleaseNotes READ getShowReleaseNotes NOTIFY showReleaseNotesChanged)
    Q_PROPERTY(GuiMode guiMode READ getGuiMode NOTIFY guiModeChanged)

public:
    // The process-wide backend, constructed with no parent on the first call and
    // destroyed at process exit. Construction neither logs nor needs the
    // application object: the first call comes before either exists.
    static SystemBackend& instance();
    ~SystemBackend() override;

    Q_INVOKABLE QString getApplicationVersion() const;
    Q_INVOKABLE QString getApplicationVersionSemantic() const;

    // Second construction step, run once by start-up after the settings exist.
    void init();
    // One blocking discovery; the result is processed by handleDiscovery.
    void startDiscovery();
    void handleDiscovery(const std::vector<Vantrel::DeviceInfoStruct>& devices);

    // Path helpers (all end in "/" and create the folder when missing).
    static std::string guiLogDir();
    static std::string configDir();
    static std::string systemsConfigDir();
    static std::string helmetScanDir();
    static std::string defaultRecordingsDir();

    bool getShowReleaseNotes() const { return showReleaseNotes; }
    GuiMode getGuiMode() const { return static_cast<GuiMode>(guiMode); }
    int getDiskThreshPercent() const { return diskThreshPercent; }
    void setGuiMode(int mode);

public Q_SLOTS:
    void shutdown();
    void saveDirtyConfigs();

Q_SIGNALS:
    void showReleaseNotesChanged();
    void guiModeChanged();

private:
    SystemBackend();

    std::shared_ptr<Vantrel::VantrelMgr> deviceManager;
    // The connected system's configuration file; null until the chassis
    // configuration of a connected system has been processed.
    std::shared_ptr<ConfigSystem> configSystem;
    QTimer configSaveTimer;
    bool showReleaseNotes = false;
    int diskThreshPercent = 80;
    int guiMode = GuiModeClass::GUI_MODE_DISCONNECTED;
};
