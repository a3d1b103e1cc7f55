// Settings mirrors and activity flags, diagnostics collection, the installed
// documents, and the operator's upkeep commands on the connected system.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/ChildProcess.h"
#include "backend/update/InstallPaths.h"

#include <vantrel/System.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <system_error>

namespace {

// Divisor that turns a parameter file's size into wait units.
constexpr qint64 kParameterBytesPerUnit = 500000;
constexpr int kParameterHandOverDelayMs = 10;
// Limit of one wait for the script to end, in milliseconds. The time-out handler waits at most
// twice, once after terminate() and once after kill().
constexpr int kDiagnosticsStopWaitMs = 3000;

// The shared configuration. The callers below check it for null: getters then return their default
// and setters do nothing.
VantrelConfig* settings()
{
    return ConfigSingleton<VantrelConfig>::instance();
}

// The first readable file of the documentation folder matching `pattern`
// (wildcards, any letter case), by name without regard to case; empty if none.
// The folders are tried in order (a build's staged copy, then the installed one).
QString findDocument(const QString& pattern)
{
    for (const QString& path : install_paths::docDirs()) {
        const QDir dir(path);
        // A folder that is missing or holds no match gives an empty list, and the search moves on
        // to the next one.
        const QFileInfoList found = dir.entryInfoList({pattern}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        if (!found.isEmpty())
            return found.first().absoluteFilePath();
    }
    return {};
}

// Starts a desktop program for the operator and leaves it running; one that
// cannot be started (missing, not executable) is logged, as nothing else shows it.
void startViewer(const QString& program, const QStringList& arguments)
{
    QProcess viewer;
    viewer.setProgram(program);
    viewer.setArguments(arguments);
    // Detached, the program outlives this local QProcess and the application. Success means only
    // that it was started, not that it could open the document.
    if (!viewer.startDetached())
        vantrel::log::get("GUIBackend")
            ->error("Unable to start {}: {}", program.toStdString(), viewer.errorString().toStdString());
}

} // namespace

// ---- settings mirrors and activity flags ----

int SystemBackend::colorblindMode() const
{
    auto* config = settings();
    // 0 stands both for a missing configuration and for a palette that was never set.
    return config ? config->getColorblindPalette().value_or(0) : 0;
}

void SystemBackend::setColorblindMode(int mode)
{
    auto* config = settings();
    // Compares with the value in effect, default included: setting 0 while nothing is stored
    // writes nothing and emits nothing.
    if (!config || colorblindMode() == mode)
        return;
    config->setColorblindPalette(mode);
    Q_EMIT colorblindModeChanged();
}

bool SystemBackend::recorderBidsMode() const
{
    auto* config = settings();
    // On unless the configuration says otherwise, unlike the feature flags below, which are off by
    // default.
    return config ? config->getRecorderBidsMode().value_or(true) : true;
}

void SystemBackend::setRecorderBidsMode(bool bidsMode)
{
    auto* config = settings();
    // As the default is true, a first call with true leaves the setting unwritten, while one with
    // false is stored and signalled.
    if (!config || recorderBidsMode() == bidsMode)
        return;
    config->setRecorderBidsMode(bidsMode);
    Q_EMIT recorderBidsModeChanged();
}

bool SystemBackend::analysisFeatureEnabled() const
{
    auto* config = settings();
    // An unset flag, like a missing configuration, reads as disabled.
    return config ? config->getFeatureFlag("analysis").value_or(false) : false;
}

bool SystemBackend::bidsFeatureEnabled() const
{
    auto* config = settings();
    return config ? config->getFeatureFlag("bids").value_or(false) : false;
}

void SystemBackend::setConsoleEnabled(bool enabled)
{
    // Repeating the current state emits nothing, which also stops a bound view from echoing the
    // change back endlessly.
    if (consoleEnabled == enabled)
        return;
    consoleEnabled = enabled;
    Q_EMIT consoleEnabledChanged();
}

void SystemBackend::setInstallParamsActive(bool active)
{
    // The signal carries the new state and goes out only on a change, so overlapping installs that
    // raise the flag again cause no further notification.
    if (installParamsActive == active)
        return;
    installParamsActive = active;
    Q_EMIT installParamsActiveChanged(active);
}

// ---- diagnostics ----

void SystemBackend::pullDiagnostics()
{
    if (session.missing(EventLogModel::SeverityWarning, DeviceSession::unableWithout(QStringLiteral("pull diagnostics"))))
        return;
    // Two scripts would write the same output name.
    if (diagnosticsScript) {
        eventLog.logWarn(QStringLiteral("Diagnostics collection already running"));
        return;
    }
    eventLog.logInfo(QStringLiteral("Start diagnostics"));
    // Raised for the whole collection, not just the script. It comes down when the bundle is
    // reported, or in finishDiagnosticsScript() when none can be requested.
    setDiagnosticsActive(true);

    diagnosticsScript = std::make_unique<QProcess>();
    QProcess* script = diagnosticsScript.get();
    script->setProgram(install_paths::diagnosticsScript());
    script->setProcessChannelMode(QProcess::ForwardedChannels);
    // Has to come before start(), since it prepares how the child process is launched.
    inheritNoDescriptors(*script);
    connect(script, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // A crash or a non-zero exit code counts as failure; the pull then goes on without the
        // script's output file.
        finishDiagnosticsScript(status == QProcess::NormalExit && code == 0);
    });
    connect(script, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start is handled here, because no finished() follows it. A crash is
        // reported by both signals, and handling it here as well would end the collection twice.
        if (error == QProcess::FailedToStart) {
            vantrel::log::get("GUIBackend")->error("Failed to run the diagnostics script: {}",
                                                   diagnosticsScript->errorString().toStdString());
            finishDiagnosticsScript(false);
        }
    });
    diagnosticsTimeoutTimer.setSingleShot(true);
    diagnosticsTimeoutTimer.setInterval(diagnosticsTimeoutMs);
    // Drops the connection made by an earlier pull; the member timer would otherwise call one
    // handler per pull made so far.
    diagnosticsTimeoutTimer.disconnect(this);
    connect(&diagnosticsTimeoutTimer, &QTimer::timeout, this, [this]() {
        if (!diagnosticsScript)
            return;
        vantrel::log::get("GUIBackend")->error("Diagnostics script timed out");
        // The waits below can deliver finished() synchronously. Without the disconnect,
        // finishDiagnosticsScript() would run inside them and leave diagnosticsScript null for the
        // next line.
        diagnosticsScript->disconnect(this);
        // The script first gets the chance to end by itself; it is killed only if it is still
        // running after kDiagnosticsStopWaitMs.
        diagnosticsScript->terminate();
        if (!diagnosticsScript->waitForFinished(kDiagnosticsStopWaitMs)) {
            diagnosticsScript->kill();
            diagnosticsScript->waitForFinished(kDiagnosticsStopWaitMs);
        }
        finishDiagnosticsScript(false);
    });
    // Runs before start(), so that finishDiagnosticsScript() can stop it even when the start fails
    // at once.
    diagnosticsTimeoutTimer.start();
    script->start();
}

// Second half of a pull, entered once the script has exited, failed to start or timed out. It
// releases the process and then asks the device library for the bundle, whatever the script's
// result. onDiagnosticsComplete() takes over from there, except on the two early returns, which
// lower the flag themselves.
void SystemBackend::finishDiagnosticsScript(bool succeeded)
{
    diagnosticsTimeoutTimer.stop();
    if (diagnosticsScript) {
        // No later signal of the old process may reach this object, where it would act on the next
        // pull's script.
        diagnosticsScript->disconnect(this);
        // Called from the process's own signals: delete it once they return.
        diagnosticsScript.release()->deleteLater();
    }
    std::vector<std::string> extraFiles;
    // Output is attached only after a clean exit, as a script that was stopped or failed may have
    // left it incomplete.
    if (succeeded)
        extraFiles.emplace_back(install_paths::kDiagnosticsOutput);
    // Checked again because the connection can end while the script runs.
    if (!session.system) {
        vantrel::log::get("GUIBackend")->error("No connected system for diagnostics");
        setDiagnosticsActive(false);
        return;
    }
    // The device library writes the bundle into the folder it is given: a fresh
    // private one, where no other local user can have planted a name beforehand.
    std::string reason;
    const std::string outDir = diagnosticsFolders.create(reason);
    // An empty path means failure, with the cause in `reason`. The log gets the cause; the
    // operator's event log names only the folder.
    if (outDir.empty()) {
        vantrel::log::get("GUIBackend")->error("Unable to create a diagnostics folder in {}: {}",
                                               install_paths::kDiagnosticsOutDir, reason);
        eventLog.logError(QStringLiteral("Unable to create a diagnostics folder in ")
                          + QString::fromUtf8(install_paths::kDiagnosticsOutDir));
        setDiagnosticsActive(false);
        return;
    }
    session.system->PullDiagnostics(outDir, extraFiles);
}

void SystemBackend::onDiagnosticsComplete(QString bundle)
{
    // On the device library's thread, which may move files: the event log and
    // the flag belong to the GUI thread.
    const QString file = QString::fromStdString(diagnosticsFolders.handOver(bundle.toStdString()));
    // Queued, so the lambda runs later on this object's thread. It holds its own copy of the path
    // and does not depend on the library's call still being active.
    QMetaObject::invokeMethod(
        this,
        [this, file]() {
            eventLog.logInfo(QStringLiteral("Diagnostics complete ") + file);
            setDiagnosticsActive(false);
        },
        Qt::QueuedConnection);
    // Comes after the hand-over, when the bundle has already been written, so the logs removed
    // here are no longer needed for it.
    pruneOldGuiLogs();
}

void SystemBackend::pruneOldGuiLogs()
{
    namespace fs = std::filesystem;
    // Runs on the library thread: nothing here may throw.
    auto log = vantrel::log::get("GUIBackend");
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}_vantrel-gui\.log$)");
    // Eight digits, an underscore and six digits: 12345678_123456_vantrel-gui.log matches. A plain
    // vantrel-gui.log does not and is treated separately below.
    static const std::regex numbered(R"(^\d{8}_\d{6}_vantrel-gui\.log$)");

    // Takes the error-code form of remove(), so a file that cannot be deleted is logged and the
    // loop goes on.
    auto removeEntry = [&log](const fs::path& path, const std::string& shown) {
        log->info("Removing old gui log: {}", shown);
        std::error_code ec;
        fs::remove(path, ec);
        if (ec)
            log->error("Unable to remove old gui log {}: {}", path.string(), ec.message());
    };

    const vantrel::paths::FolderResult guiDir = guiLogDir();
    if (!guiDir.ok()) {
        log->error("Unable to open the gui log folder: {}", guiDir.error());
    } else {
        std::error_code ec;
        fs::directory_iterator it(guiDir.path(), ec);
        if (ec)
            log->error("Unable to list {}: {}", guiDir.path(), ec.message());
        // The condition tests `ec` first, so neither a failed opening nor a failed step is
        // followed by a use of the iterator.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (std::regex_match(name, stamped) || std::regex_match(name, numbered))
                removeEntry(it->path(), name);
        }
    }

    const fs::path oldLog = fs::path(logsDir()) / "vantrel-gui.log";
    std::error_code ec;
    // symlink_status() does not follow a link: one whose target is gone still counts as existing
    // and is removed.
    if (fs::exists(fs::symlink_status(oldLog, ec)))
        removeEntry(oldLog, oldLog.string());
}

// ---- documents ----

void SystemBackend::launchUserManual()
{
    const QString manual = findDocument(QStringLiteral("Vantrel_User_Manual_rev*.pdf"));
    if (manual.isEmpty()) {
        vantrel::log::get("GUIBackend")->error("Unable to locate manual");
        return;
    }
    startViewer(install_paths::pdfViewer(), {QStringLiteral("-i"), QStringLiteral("1"), manual});
}

void SystemBackend::launchReleaseNotes()
{
    const QString notes = findDocument(QStringLiteral("RELEASE_NOTES.txt"));
    if (notes.isEmpty()) {
        vantrel::log::get("GUIBackend")->error("Unable to locate release notes");
        return;
    }
    startViewer(install_paths::textEditor(), {notes});
}

void SystemBackend::launchLicenses()
{
    const QString dir = install_paths::licensesDir();
    // Checked beforehand because startViewer() reports only that the file manager could not start,
    // not that the folder is missing.
    if (!QFileInfo(dir).isDir()) {
        vantrel::log::get("GUIBackend")->error("Unable to locate licenses dir");
        return;
    }
    startViewer(install_paths::fileManager(), {QFileInfo(dir).absoluteFilePath()});
}

QString SystemBackend::getReleaseNotes()
{
    const QStringList dirs = install_paths::docDirs();
    // docDirs() returns at least one folder, so last() is valid. The installed folder comes last
    // and is the fallback: if no folder has the notes, opening this path fails below and gives the
    // error text.
    QString path = dirs.last() + QStringLiteral("/RELEASE_NOTES.txt");
    for (const QString& dir : dirs) {
        if (QFileInfo::exists(dir + QStringLiteral("/RELEASE_NOTES.txt"))) {
            path = dir + QStringLiteral("/RELEASE_NOTES.txt");
            // The first folder wins, so a staged copy is preferred to the installed one.
            break;
        }
    }
    QFile file(path);
    // The message is returned in place of the notes; a caller gets no other sign of the failure.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("Error reading Release Notes");
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    return in.readAll();
}

// ---- upkeep ----

void SystemBackend::setSystemName(QString name)
{
    if (!name.isEmpty())
        eventLog.logInfo(QStringLiteral("Setting system name: ") + name);
    else
        eventLog.logInfo(QStringLiteral("Clearing system name"));
    if (session.system)
        session.system->SetSystemName(name.toStdString());
}

// Estimates the end of an install from the file size instead of waiting for a report. Two chained
// timers do the work: the first hands the file over, the second ends the install.
void SystemBackend::installParameterFile(QString filename)
{
    const QFileInfo info(filename);
    if (!info.exists() || !info.isFile())
        return;
    // Rounds down and adds one, so the wait is never zero: 499999 bytes give 1 unit, 500000 give
    // 2.
    const qint64 units = info.size() / kParameterBytesPerUnit + 1;
    // The product is 64-bit, while the timer takes an int; the cap keeps the cast below from
    // overflowing.
    const qint64 waitMs = std::min<qint64>(units * installUnitMs, std::numeric_limits<int32_t>::max());
    // Counted before the hand-over delay, so an install ending within that delay does not lower
    // the flag for this one.
    ++installsInFlight;
    setInstallParamsActive(true);
    eventLog.logInfo(QStringLiteral("Installing parameter file: ") + filename);

    const std::string path = filename.toStdString();
    QTimer::singleShot(kParameterHandOverDelayMs, this, [this, path, waitMs]() {
        // Tested when the timer fires, since the system may have gone by then. The wait follows
        // regardless, so that each counted install is also counted down.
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

void SystemBackend::clearCache()
{
    vantrel::log::get("GUIBackend")->info("Clearing cache");
    if (session.system)
        session.system->ClearCache();
}

void SystemBackend::resetWarnings()
{
    vantrel::log::get("GUIBackend")->info("Reset warnings");
    // Turns both disk-space checks back on, at start and at recording; without a configuration
    // there is nothing to reset.
    if (auto* config = settings()) {
        config->setDiskSpaceMonitorOnStartEnable(true);
        config->setDiskSpaceMonitorOnRecordingEnable(true);
    }
}

void SystemBackend::performReboot(bool poweroff)
{
    // Set before Reboot() is called, so that a connection loss reported during that call already
    // finds it set.
    disconnectRequested = true;
    eventLog.logInfo(poweroff ? QStringLiteral("System power off") : QStringLiteral("System reboot"));
    if (session.system)
        session.system->Reboot(poweroff);
}
