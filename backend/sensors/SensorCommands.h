#pragma once

// The operator's commands to the selected sensors: restart, stop and
// initialise behind the operation gate, disabling and bad-marking kept in step
// with the device, the predicates of the sensor menu and the export of the
// selected sensors' properties.

#include <QObject>
#include <QString>

#include <optional>
#include <string>

class BadSensors;
class DeviceSession;
class EventLogModel;
class OperationGate;
class SensorInfoSelectedProxyModel;

namespace sensors {

class SensorStatus;
class SensorTable;

class SensorCommands : public QObject {
    Q_OBJECT

public:
    SensorCommands(DeviceSession& session, EventLogModel& eventLog, OperationGate& gate, SensorTable& table,
        SensorStatus& status, BadSensors& badSensors, SensorInfoSelectedProxyModel& selectedModel);

    void restartSelected();
    void stopSelected();
    // Error sensors leave the selection first.
    void initializeSelected();

    bool anySelectedDisabled() const;
    bool allSelectedDisabled() const;
    bool anySelectedMarkedBad() const;
    bool allSelectedMarkedBad() const;

    // The mark and the device's; false when the sensor already had it.
    bool setSensorDisabled(int sensorNum, bool disable);
    void setSelectedDisabled(bool disable);
    void setSelectedMarkedBad(bool markedAsBad);
    // A negative number marks nothing.
    void markBad(int sensorNum);
    // The device follows a bad mark the operator changed.
    void sendBadMark(int sensorNum, bool marked);

    // Into the export folder, as a new file named by the time.
    void exportProperties();
    // Folder of the sensor-properties export ("/tmp").
    void setExportDir(const QString& dir) { exportDir = dir; }

Q_SIGNALS:
    void sensorDisabled(int sensorNum, bool disabled);

private:
    // The six-digit device text of a known sensor; nothing for an unknown one
    // or one whose identifier has no such text (logged).
    std::optional<std::string> sensorIdTextFor(int sensorNum) const;

    DeviceSession& session;
    EventLogModel& eventLog;
    OperationGate& gate;
    SensorTable& table;
    SensorStatus& status;
    BadSensors& badSensors;
    SensorInfoSelectedProxyModel& selectedModel;
    QString exportDir = QStringLiteral("/tmp");
};

} // namespace sensors
