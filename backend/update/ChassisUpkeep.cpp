// The operator's upkeep commands on the connected chassis: diagnostics
// collection, parameter-file installs, the reboot and the system name.

#include "backend/update/ChassisUpkeep.h"

#include "app/Logging.h"
#include "backend/update/GuiLogs.h"
#include "backend/update/internal/ChildProcess.h"

#include <vantrel/System.h>

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Size step of the install wait: every full 500000 bytes of the file add one installUnitMs to it.
constexpr qint64 kParameterBytesPerUnit = 500000;
constexpr int kParameterHandOverDelayMs = 10;
// Bounds each single wait on the script. The waits block the calling thread, so the time-out path
// can hold it for up to two of them, 6 seconds.
constexpr int kDiagnosticsStopWaitMs = 3000;

} // namespace

ChassisUpkeep::ChassisUpkeep(DeviceSession& session, EventLogModel& eventLog)
    : session(session)
    , eventLog(eventLog)
{
}

// Defined here rather than in the header, which only forward-declares QProcess: the unique_ptr
// needs the complete type to delete it.
ChassisUpkeep::~ChassisUpkeep() = default;

// ---- activity flags ----

void ChassisUpkeep::setDiagnosticsActive(bool active)
{
    // Signals only on a real change, so the flag can be lowered from several places, such as
    // reset() and a late bundle report, without extra notifications.
    if (diagnosticsRunning == active)
        return;
    diagnosticsRunning = active;
    Q_EMIT diagnosticsActiveChanged();
}

void ChassisUpkeep::setInstallParamsActive(bool active)
{
    if (installRunning == active)
        return;
    installRunning = active;
    Q_EMIT installParamsActiveChanged(active);
}

// ---- diagnostics ----

void ChassisUpkeep::pullDiagnostics()
{
    if (session.missing(EventLogModel::SeverityWarning, DeviceSession::unableWithout(QStringLiteral("pull diagnostics"))))
        return;
    // Two scripts would write the same output name.
    if (diagnosticsScript) {
        eventLog.logWarn(QStringLiteral("Diagnostics collection already running"));
        return;
    }
    eventLog.logInfo(QStringLiteral("Start diagnostics"));
    // Stays up beyond the script's end: onDiagnosticsComplete() lowers it, or
    // finishDiagnosticsScript() when no bundle can be asked for.
    setDiagnosticsActive(true);

    diagnosticsScript = std::make_unique<QProcess>();
    QProcess* script = diagnosticsScript.get();
    script->setProgram(install_paths::diagnosticsScript());
    script->setProcessChannelMode(QProcess::ForwardedChannels);
    inheritNoDescriptors(*script);
    connect(script, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        finishDiagnosticsScript(status == QProcess::NormalExit && code == 0);
    });
    // QProcess emits no finished() for a program that never started, so that case ends the
    // collection here. Other errors are left to finished() or the time-out. The error text is read
    // before finishDiagnosticsScript() gives up the pointer.
    connect(script, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            vantrel::log::get("GUIBackend")->error("Failed to run the diagnostics script: {}",
                                                   diagnosticsScript->errorString().toStdString());
            finishDiagnosticsScript(false);
        }
    });
    diagnosticsTimeoutTimer.setSingleShot(true);
    diagnosticsTimeoutTimer.setInterval(diagnosticsTimeoutMs);
    // The timer is a member used again by each pull. Without this, a second pull would add a
    // second connection and the handler would run twice per time-out.
    diagnosticsTimeoutTimer.disconnect(this);
    connect(&diagnosticsTimeoutTimer, &QTimer::timeout, this, [this]() {
        if (!diagnosticsScript)
            return;
        vantrel::log::get("GUIBackend")->error("Diagnostics script timed out");
        // waitForFinished() can emit finished() from inside the call. Still connected, that would
        // run finishDiagnosticsScript(), which empties diagnosticsScript while the lines below
        // still use it.
        diagnosticsScript->disconnect(this);
        diagnosticsScript->terminate();
        if (!diagnosticsScript->waitForFinished(kDiagnosticsStopWaitMs)) {
            diagnosticsScript->kill();
            diagnosticsScript->waitForFinished(kDiagnosticsStopWaitMs);
        }
        finishDiagnosticsScript(false);
    });
    // Started before the script, so that a start failure reported from within start() finds the
    // timer running and stops it.
    diagnosticsTimeoutTimer.start();
    script->start();
}

// The common end of the script, reached from its exit, a failed start or the time-out. A failed
// script does not stop the pull: the device library is still asked for its bundle, only without
// the script's output. The active flag is lowered here only on the early returns.
void ChassisUpkeep::finishDiagnosticsScript(bool succeeded)
{
    diagnosticsTimeoutTimer.stop();
    if (diagnosticsScript) {
        diagnosticsScript->disconnect(this);
        // Called from the process's own signals: delete it once they return.
        diagnosticsScript.release()->deleteLater();
    }
    std::vector<std::string> extraFiles;
    if (succeeded)
        extraFiles.emplace_back(install_paths::kDiagnosticsOutput);
    // The script may have run for up to diagnosticsTimeoutMs, and the system can have gone in the
    // meantime.
    if (!session.system) {
        vantrel::log::get("GUIBackend")->error("No connected system for diagnostics");
        setDiagnosticsActive(false);
        return;
    }
    // The device library writes the bundle into the folder it is given: a fresh
    // private one, where no other local user can have planted a name beforehand.
    const filesafe::Result<std::string> made = diagnosticsFolders.create();
    if (!made) {
        vantrel::log::get("GUIBackend")->error("Unable to create a diagnostics folder in {}: {}",
                                               install_paths::kDiagnosticsOutDir, made.error().message({}));
        eventLog.logError(QStringLiteral("Unable to create a diagnostics folder in ")
                          + QString::fromUtf8(install_paths::kDiagnosticsOutDir));
        setDiagnosticsActive(false);
        return;
    }
    session.system->PullDiagnostics(*made, extraFiles);
}

void ChassisUpkeep::onDiagnosticsComplete(QString bundle)
{
    // On the device library's thread, which may move files: the event log and
    // the flag belong to the GUI thread.
    const QString file = QString::fromStdString(diagnosticsFolders.handOver(bundle.toStdString()));
    // Passes the final path by value to this object's thread. The bundle has been handed over by
    // then, so the log names the place where the operator finds it.
    QMetaObject::invokeMethod(
        this,
        [this, file]() {
            eventLog.logInfo(QStringLiteral("Diagnostics complete ") + file);
            setDiagnosticsActive(false);
        },
        Qt::QueuedConnection);
    // On the device library's thread, as the hand-over above.
    pruneOldGuiLogs();
}

void ChassisUpkeep::killDiagnosticsScript()
{
    if (diagnosticsScript) {
        // Cuts all connections first, so that the kill does not reach finishDiagnosticsScript()
        // and ask for a bundle during shutdown.
        diagnosticsScript->disconnect();
        diagnosticsScript->kill();
        diagnosticsScript->waitForFinished(kDiagnosticsStopWaitMs);
    }
}

// ---- upkeep ----

void ChassisUpkeep::setSystemName(const QString& name)
{
    if (!name.isEmpty())
        eventLog.logInfo(QStringLiteral("Setting system name: ") + name);
    else
        eventLog.logInfo(QStringLiteral("Clearing system name"));
    if (session.system)
        session.system->SetSystemName(name.toStdString());
}

// No completion report is awaited: an install counts as finished after a wait derived from the
// file size. The flag goes up at once, the file is handed over after a short delay, and a second
// timer then ends the install.
void ChassisUpkeep::installParameterFile(const QString& filename)
{
    const QFileInfo info(filename);
    if (!info.exists() || !info.isFile())
        return;
    // The added unit gives even an empty file one full wait. For example, 1200000 bytes make 2 + 1
    // = 3 units, so 45000 ms at the shipped 15000 ms per unit.
    const qint64 units = info.size() / kParameterBytesPerUnit + 1;
    // Computed in 64 bits and capped, because the timer below takes an int of milliseconds.
    const qint64 waitMs = std::min<qint64>(units * installUnitMs, std::numeric_limits<int32_t>::max());
    ++installsInFlight;
    setInstallParamsActive(true);
    eventLog.logInfo(QStringLiteral("Installing parameter file: ") + filename);

    const std::string path = filename.toStdString();
    QTimer::singleShot(kParameterHandOverDelayMs, this, [this, path, waitMs]() {
        // Looked up when the timer fires, not captured, as the session may have ended since. The
        // second timer starts either way, so the count and the flag still come down.
        if (session.system)
            session.system->InstallParameterFile(path);
        // Precise: a coarse timer may end a long wait seconds early.
        QTimer::singleShot(static_cast<int>(waitMs), Qt::PreciseTimer, this, [this]() {
            eventLog.logInfo(QStringLiteral("Parameter install complete"));
            // Overlapping installs keep the flag up until the last one ends.
            if (--installsInFlight <= 0) {
                installsInFlight = 0;
                setInstallParamsActive(false);
            }
        });
    });
}

void ChassisUpkeep::reboot(bool poweroff)
{
    eventLog.logInfo(poweroff ? QStringLiteral("System power off") : QStringLiteral("System reboot"));
    if (session.system)
        session.system->Reboot(poweroff);
}
