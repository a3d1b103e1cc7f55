#pragma once

// The operator's upkeep commands on the connected chassis: the diagnostics
// pull with its collection script and time-out, parameter-file installs, the
// reboot or power-off, and the system name.

#include "backend/DeviceSession.h"
#include "backend/update/DiagnosticsFolders.h"
#include "backend/update/InstallPaths.h"
#include "models/EventLogModel.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QProcess;
struct SystemBackendTestAccess;

class ChassisUpkeep : public QObject {
    Q_OBJECT

public:
    ChassisUpkeep(DeviceSession& session, EventLogModel& eventLog);
    ~ChassisUpkeep() override;

    void pullDiagnostics();
    // The device library's report of the bundle, on its own thread.
    void onDiagnosticsComplete(QString bundle);
    void installParameterFile(const QString& filename);
    void reboot(bool poweroff);
    void setSystemName(const QString& name);

    bool diagnosticsActive() const { return diagnosticsRunning; }
    bool installParamsActive() const { return installRunning; }
    // A session's end: no diagnostics are collected for it any more.
    void reset() { setDiagnosticsActive(false); }
    // The backend's end: a collection script still running is killed.
    void killDiagnosticsScript();

    void setDiagnosticsActive(bool active);
    void setInstallParamsActive(bool active);

Q_SIGNALS:
    void diagnosticsActiveChanged();
    void installParamsActiveChanged(bool active);

private:
    friend struct SystemBackendTestAccess;

    void finishDiagnosticsScript(bool succeeded);

    DeviceSession& session;
    EventLogModel& eventLog;

    bool diagnosticsRunning = false;
    bool installRunning = false;
    std::unique_ptr<QProcess> diagnosticsScript;
    QTimer diagnosticsTimeoutTimer;
    DiagnosticsFolders diagnosticsFolders{install_paths::kDiagnosticsOutDir};
    int installsInFlight = 0;
    // Shipped values; tests shorten them.
    int diagnosticsTimeoutMs = 120 * 1000;
    qint64 installUnitMs = 15000;
};
