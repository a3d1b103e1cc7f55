// The update controller: the system update served from the update folder, the
// per-card firmware update, their steps, countdown and time-out, and the
// rediscovery while the chassis restarts.

#include "backend/update/ChassisUpdate.h"

#include "app/Logging.h"
#include "backend/recording/RecordingState.h"
#include "backend/update/InstallPaths.h"
#include "backend/update/internal/ChildProcess.h"
#include "backend/update/internal/UpdateServerSocket.h"
#include "filesafe/Root.h"

#include <vantrel/System.h>

#include <QFile>
#include <QStringList>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

using vantrel::log::logger;

namespace {

constexpr int kUpdateCountdownSec = 180;
constexpr int kFirmwareSecondsPerSlot = 282;
constexpr int kUpdateHandOverDelayMs = 500;
constexpr int kServerStopWaitMs = 3000;
constexpr int kUpdateCountdownIntervalMs = 1000;

bool isUpdateFileName(const std::string& name)
{
    static const std::string prefix = "vantrel-";
    static const std::string suffix = ".update";
    return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0
           && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The update folder, held for one operation. Its path is the installation's
// choice: a link there is followed, once.
std::string updateFolderPath()
{
    return QFile::encodeName(install_paths::updateDir()).toStdString();
}

filesafe::Result<filesafe::Root> openUpdateFolder()
{
    return filesafe::Root::open(updateFolderPath());
}

// The update files among the folder's names, in the platform's folder order.
std::vector<std::string> updateFiles(const std::vector<std::string>& names)
{
    std::vector<std::string> files;
    std::copy_if(names.begin(), names.end(), std::back_inserter(files), isUpdateFileName);
    return files;
}

// Serves, under the name of its first argument, the file open at the descriptor
// of its second (-1: none) over HTTP on the listening socket it is handed as its
// standard input. It opens nothing by name: what it serves is the file the
// application checked, whatever is put in that name's place later. Every other
// path, a listing included, is not found.
constexpr const char* kServeOneFile = R"(import http.server, os, socket, sys, urllib.parse
served, held = sys.argv[1], int(sys.argv[2])

class HeldFile:
    """The held file from its start up to size, read by position, so that
    requests answered at once never share an offset."""
    def __init__(self, size):
        self.offset, self.size = 0, size
    def read(self, n=-1):
        left = self.size - self.offset
        n = left if n < 0 or n > left else n
        data = os.pread(held, n, self.offset) if n > 0 else b''
        self.offset += len(data)
        return data
    def close(self):
        pass

class OneFileHandler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = urllib.parse.unquote(self.path.split('?', 1)[0].split('#', 1)[0])
        if not served or held < 0 or path != '/' + served:
            self.send_error(404, 'File not found')
            return None
        info = os.fstat(held)
        self.send_response(200)
        self.send_header('Content-type', 'application/octet-stream')
        self.send_header('Content-Length', str(info.st_size))
        self.send_header('Last-Modified', self.date_time_string(info.st_mtime))
        self.end_headers()
        return HeldFile(info.st_size)

server = http.server.ThreadingHTTPServer(None, OneFileHandler, bind_and_activate=False)
server.socket.close()
server.socket = socket.socket(fileno=0)
server.serve_forever()
)";

// The name the file server may serve for an update target: a plain file name of
// the update folder. A path or an address names nothing there, and then nothing
// is served.
QString servableName(const QString& target)
{
    if (target.isEmpty() || target.contains(QLatin1Char('/')) || target == QLatin1String(".")
        || target == QLatin1String(".."))
        return {};
    return target;
}

} // namespace

std::string formatVersion(const Vantrel::VersionInfo& v)
{
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (v.dirty)
        text += "-dirty";
    return text;
}

Vantrel::VersionInfo parseVersionText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return {};
    const QStringList numbers = parts[1].split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (numbers.size() != 3)
        return {};
    Vantrel::VersionInfo version;
    int* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        *fields[i] = numbers[i].toInt(&ok, 10);
        if (!ok)
            return {};
    }
    return version;
}

ChassisUpdate::ChassisUpdate(DeviceSession& session, EventLogModel& eventLog, const RecordingState& recording)
    : session(session)
    , eventLog(eventLog)
    , recording(recording)
{
    connect(&updateTimeoutTimer, &QTimer::timeout, this, &ChassisUpdate::onUpdateTimeout);
    updateCountdownTimer.setSingleShot(true);
    updateCountdownTimer.setInterval(kUpdateCountdownIntervalMs);
    connect(&updateCountdownTimer, &QTimer::timeout, this, &ChassisUpdate::updateRemainingTime);
    discoveryTimer.setInterval(rediscoveryIntervalMs);
    discoveryTimer.setSingleShot(true);
    connect(&discoveryTimer, &QTimer::timeout, this, &ChassisUpdate::discoveryDue);
}

ChassisUpdate::~ChassisUpdate() = default;

void ChassisUpdate::checkUpdateDirectory()
{
    auto log = logger();
    const std::string shown = updateFolderPath();
    const filesafe::Result<filesafe::Root> folder = filesafe::Root::open(shown);
    if (const int err = folder.error().error; err == ENOENT || err == ENOTDIR) {
        log->error("Update directory {} does not exist", shown);
        return;
    }
    if (!folder) {
        log->error("{}", folder.error().message(shown));
        return;
    }
    const filesafe::Result<std::vector<std::string>> listed = folder->list("");
    if (!listed) {
        log->error("{}", listed.error().message(shown));
        return;
    }
    const std::vector<std::string>& names = *listed;
    // With several files the one visited last is offered, and later served.
    for (const std::string& name : updateFiles(names)) {
        const std::string stem = name.substr(0, name.size() - std::string(".update").size());
        updateVersion = parseVersionText(QString::fromStdString(stem));
        updateFileName = QString::fromStdString(name);
        log->info("Update version {}", formatVersion(updateVersion));
    }
}

// An update reboots the system, which would cut a recording; a second one would
// orphan the first one's flow.
bool ChassisUpdate::updateRefused(const QString& operation)
{
    if (session.missing(EventLogModel::SeverityWarning, DeviceSession::unableWithout(operation)))
        return true;
    if (recording.active()) {
        eventLog.logWarn(QStringLiteral("Unable to ") + operation + QStringLiteral(" during active recording"));
        return true;
    }
    if (updateStep != kIdle) {
        eventLog.logWarn(QStringLiteral("Update already in progress"));
        return true;
    }
    return false;
}

void ChassisUpdate::performUpdate(const QString& uri)
{
    auto log = logger();
    if (updateRefused(QStringLiteral("perform update")))
        return;

    // Only a text beginning with "http" is fetched from elsewhere; anything else is
    // served from the update folder.
    const bool served = !uri.startsWith(QLatin1String("http"));
    QString target = uri;
    // The served file is opened here, through the folder, and its server is
    // handed that descriptor: a link, a FIFO or a file with other names at its
    // name is never opened or served.
    // Nothing is opened for a file fetched from elsewhere.
    const std::string shown = served ? updateFolderPath() : std::string();
    const filesafe::Result<filesafe::Root> folder
        = served ? openUpdateFolder() : filesafe::Result<filesafe::Root>(filesafe::Error{EBADF, ""});
    filesafe::RegularFile file;
    if (target.isEmpty() && !updateFileName.isEmpty()) {
        // The file whose version was offered, never another one of the folder.
        filesafe::Error opened = folder.error();
        if (folder) {
            filesafe::Result<filesafe::RegularFile> found
                = folder->openFile(QFile::encodeName(updateFileName).toStdString(), O_RDONLY);
            opened = found.error();
            if (found)
                file = std::move(found).value();
        }
        if (!opened.failed()) {
            target = updateFileName;
            log->info("Update file: {}", target.toStdString());
        } else if (!folder || opened.error == ENOENT) {
            log->error("Update file {} is no longer in {}", updateFileName.toStdString(), shown);
        } else {
            eventLog.logError(QString::fromStdString(opened.message(shown)));
            return;
        }
    }
    if (target.isEmpty()) {
        log->error("No valid uri for update");
        return;
    }
    if (served) {
        if (!folder) {
            log->error("{}", folder.error().message(shown));
            eventLog.logError(QStringLiteral("Failed to start update file server"));
            return;
        }
        const QString name = servableName(target);
        // A custom text naming a file of the folder: that file is what the chassis fetches.
        if (!name.isEmpty() && !file.fd.valid()) {
            filesafe::Result<filesafe::RegularFile> found
                = folder->openFile(QFile::encodeName(name).toStdString(), O_RDONLY);
            if (!found) {
                eventLog.logError(QString::fromStdString(found.error().message(shown)));
                return;
            }
            file = std::move(found).value();
        }
        if (!startUpdateServer(name, file.fd.get())) {
            eventLog.logError(QStringLiteral("Failed to start update file server"));
            return;
        }
    }

    Q_EMIT reconnectShown(true);
    startUpdateCountdown(kUpdateCountdownSec);
    startUpdateTimeout();
    setUpdateStep(kPerforming);
    eventLog.logInfo(QStringLiteral("Start update"));

    const std::string handedOver = target.toStdString();
    QTimer::singleShot(kUpdateHandOverDelayMs, this, [this, handedOver]() {
        // Stopped meanwhile (its file server ended, or the chassis went away).
        if (updateStep != kPerforming) {
            logger()->error("Update stopped before it was handed to the system");
            return;
        }
        if (!session.system) {
            logger()->error("No connected system for update");
            return;
        }
        session.system->PerformUpdate(handedOver);
    });
}

bool ChassisUpdate::startUpdateServer(const QString& servedName, int servedFile)
{
    auto log = logger();
    stopUpdateServer();

    // Served only on the address that faces the chassis, never on every
    // interface; listening before the chassis is told to fetch.
    const int port = install_paths::updateServerPort();
    const QString chassisAddress = session.address;
    const update_server::ListeningSocket socket = update_server::listenFacing(chassisAddress, port);
    if (socket.address.isEmpty()) {
        log->error("No local address reaches the chassis at {}", chassisAddress.toStdString());
        return false;
    }
    if (socket.fd < 0) {
        log->error("Failed to listen on {} port {}: {}", socket.address.toStdString(), port,
                   socket.error.toStdString());
        return false;
    }

    auto server = std::make_unique<QProcess>();
    server->setProgram(QString::fromLatin1(install_paths::kPython));
    const int held = servedName.isEmpty() ? -1 : servedFile;
    server->setArguments({QStringLiteral("-c"), QString::fromLatin1(kServeOneFile), servedName, QString::number(held)});
    // The server reads nothing by name; its handler only asks for a folder to be in.
    server->setWorkingDirectory(QStringLiteral("/"));
    server->setProcessChannelMode(QProcess::MergedChannels);
    inheritNoDescriptorsAndEndWithStarter(*server, socket.fd, held);
    QProcess* p = server.get();
    connect(p, &QProcess::readyReadStandardOutput, this, [p]() {
        auto log = logger();
        while (p->canReadLine())
            log->info("HTTP server: {}", p->readLine().trimmed().toStdString());
    });
    connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus) {
        logger()->error("HTTP server exited with code {}", code);
        onUpdateServerEnded(p);
    });
    server->start();
    const bool started = server->waitForStarted();
    // The server holds the socket now; without it, nothing does. The file's
    // descriptor is closed by its opener.
    ::close(socket.fd);
    if (!started) {
        log->error("Failed to execute the http.server command");
        return false;
    }
    log->info("Started HTTP server on {} port {}", socket.address.toStdString(), port);
    log->info("HTTP server serves {}", servedName.isEmpty() ? std::string("no file") : servedName.toStdString());
    updateServer = std::move(server);
    return true;
}

// A server that ends by itself while the system installs leaves the port to
// whoever takes it next, and the chassis would fetch from them: the update stops.
void ChassisUpdate::onUpdateServerEnded(QProcess* server)
{
    if (updateServer.get() != server)
        return;
    // Called from the process's own signal: delete it once that returns.
    updateServer.release()->deleteLater();
    if (updateStep != kPerforming)
        return;
    eventLog.logError(QStringLiteral("Update file server stopped before the update finished"));
    onUpgradeComplete(false);
}

void ChassisUpdate::stopUpdateServer()
{
    if (!updateServer)
        return;
    auto log = logger();
    log->info("Stopping HTTP server");
    // A deliberate stop is not the server failing.
    updateServer->disconnect(this);
    if (updateServer->state() != QProcess::NotRunning) {
        updateServer->terminate();
        if (!updateServer->waitForFinished(kServerStopWaitMs)) {
            updateServer->kill();
            updateServer->waitForFinished(kServerStopWaitMs);
        }
    }
    log->info("Stopped HTTP server");
    updateServer.reset();
}

void ChassisUpdate::performFirmwareUpdate()
{
    auto log = logger();
    if (updateRefused(QStringLiteral("perform firmware update")))
        return;

    eventLog.logInfo(QStringLiteral("Start firmware update"));
    firmwareFlashing = true;
    Q_EMIT reconnectShown(true);
    std::map<uint32_t, int> perChassis;
    int most = 0;
    for (const uint32_t slot : slotsToUpdate) {
        log->info("Update 0x{:x}", slot);
        most = std::max(most, ++perChassis[slot >> 24]);
    }
    log->info("Max slots to be updated on a chassis: {}", most);
    startUpdateCountdown(most * kFirmwareSecondsPerSlot);
    setUpdateStep(kFlashing);
    session.system->PerformFirmwareUpdate(slotsToUpdate);
}

bool ChassisUpdate::upgradeSuccess() const
{
    return upgradeSucceeded;
}

void ChassisUpdate::clearUpgradeError()
{
    stopUpdateServer();
    finishUpdate(false);
}

void ChassisUpdate::startUpdateTimeout()
{
    updateTimeoutTimer.setSingleShot(false);
    updateTimeoutTimer.setInterval(updateTimeoutMs);
    updateTimeoutTimer.start();
}

void ChassisUpdate::onUpdateTimeout()
{
    eventLog.logError(QStringLiteral("Update timed out"));
    onUpgradeComplete(false);
}

void ChassisUpdate::startUpdateCountdown(int seconds)
{
    updateRemainingSec = seconds;
    updateRemainingTime();
}

void ChassisUpdate::stopUpdateCountdown()
{
    updateCountdownTimer.stop();
    updateRemainingSec = -1;
    updateRemainingTime();
}

void ChassisUpdate::updateRemainingTime()
{
    const int s = updateRemainingSec;
    if (s > 0) {
        remainingTimeText = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
        --updateRemainingSec;
    } else if (s == 0) {
        remainingTimeText = QStringLiteral("--");
    } else {
        remainingTimeText.clear();
    }
    if (updateRemainingSec >= 0)
        updateCountdownTimer.start();
    Q_EMIT remainingTimeChanged();
}

void ChassisUpdate::onUpgradeComplete(bool success)
{
    upgradeSucceeded = success;
    stopUpdateServer();
    stopUpdateCountdown();
    if (success) {
        setUpdateStep(kWaitingOnReboot);
        if (session.system)
            session.system->Reboot(false);
        awaitRestart();
    } else {
        logger()->error("Upgrade failed");
        Q_EMIT upgradeErrorSig();
        setUpdateStep(kError);
    }
}

void ChassisUpdate::onPendingUpdateCommit()
{
    auto log = logger();
    log->info("Pending commit");
    if (updateStep != kFinalizing)
        return;
    log->info("Performing commit");
    if (session.system)
        session.system->CommitUpdate();
}

void ChassisUpdate::onUpdateCommitComplete(bool success)
{
    logger()->info("Commit complete, success: {}", success);
    if (success) {
        setUpdateStep(kWaitingOnSecondReboot);
        if (session.system)
            session.system->Reboot(false);
        awaitRestart();
    } else {
        eventLog.logError(QStringLiteral("Failed to finalize update"));
        Q_EMIT upgradeErrorSig();
    }
}

void ChassisUpdate::awaitRestart()
{
    restartChassisName = session.systemName;
    startRediscovery();
}

void ChassisUpdate::startRediscovery()
{
    discoveryTimer.setInterval(rediscoveryIntervalMs);
    discoveryTimer.start();
}

void ChassisUpdate::onRestartedChassisListed()
{
    auto log = vantrel::log::get("GUIBackend");
    discoveryTimer.stop();
    log->info("Chassis waiting on restart is back");
    if (firmwareFlashing) {
        eventLog.logInfo(QStringLiteral("Completed firmware update"));
        finishUpdate(true);
    } else if (updateStep == kWaitingOnSecondReboot) {
        log->info("Found chassis after second reboot");
    } else {
        setUpdateStep(kFinalizing);
    }
}

void ChassisUpdate::onRestartedChassisConnected(bool connected)
{
    if (updateStep == kWaitingOnSecondReboot && connected) {
        vantrel::log::get("GUIBackend")->info("Second reboot complete");
        finishUpdate(true);
    }
}

void ChassisUpdate::abandonOnChassisLoss()
{
    if (updateStep == kPerforming || updateStep == kFlashing) {
        // The countdown of an install that will never finish would tick on.
        stopUpdateCountdown();
        Q_EMIT reconnectShown(false);
        setUpdateStep(kIdle);
    }
}

void ChassisUpdate::setUpdateStep(int step)
{
    if (step == updateStep)
        return;
    // The file server runs only while the system installs the update.
    if (updateStep == kPerforming)
        stopUpdateServer();
    updateStep = step;
    switch (step) {
    case kPerforming:
        updateStepLabel = QStringLiteral("Performing Update");
        firmwareFlashing = false;
        break;
    case kFlashing:
        updateStepLabel = QStringLiteral("Flashing firmware");
        firmwareFlashing = true;
        break;
    case kWaitingOnReboot:
    case kWaitingOnSecondReboot:
        updateStepLabel = QStringLiteral("Waiting on Reboot");
        break;
    case kFinalizing:
        updateStepLabel = QStringLiteral("Finalizing Update");
        break;
    case kIdle:
        updateStepLabel = QString();
        firmwareFlashing = false;
        updateTimeoutTimer.stop();
        break;
    case kError:
        updateStepLabel = QStringLiteral("Update error!");
        discoveryTimer.stop();
        updateTimeoutTimer.stop();
        break;
    default:
        break;
    }
    Q_EMIT updateStepLabelChanged();
}

void ChassisUpdate::finishUpdate(bool success)
{
    if (success)
        eventLog.logInfo(QStringLiteral("Update complete"));
    else
        eventLog.logError(QStringLiteral("Update complete with error"));
    setUpdateStep(kIdle);
    Q_EMIT reconnectShown(false);
}
