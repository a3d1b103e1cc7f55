// The update controller: the system update served from the update folder, the
// per-card firmware update, their steps, countdown and time-out.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/ChildProcess.h"
#include "backend/InstallPaths.h"

#include <vantrel/System.h>

#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

constexpr int kUpdateCountdownSec = 180;
constexpr int kFirmwareSecondsPerSlot = 282;
constexpr int kUpdateHandOverDelayMs = 500;
constexpr int kServerStopWaitMs = 3000;

bool isUpdateFileName(const std::string& name)
{
    static const std::string prefix = "vantrel-";
    static const std::string suffix = ".update";
    return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0
           && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The update files of the folder, in the platform's folder order.
std::vector<std::string> updateFiles(const QString& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir.toStdString(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isUpdateFileName(name))
            names.push_back(name);
    }
    return names;
}

// The local address this host uses to reach the numeric address `remote`: the
// one the operating system picks for a connected UDP socket, which sends nothing.
// Empty when there is none.
QString localAddressFacing(const QString& remote)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(install_paths::kUpdateServerPort);
    if (::getaddrinfo(remote.toStdString().c_str(), port.c_str(), &hints, &found) != 0 || !found)
        return {};
    QString result;
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        char text[INET6_ADDRSTRLEN] = {};
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            const void* raw = local.ss_family == AF_INET6
                                  ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr)
                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&local)->sin_addr);
            if (::inet_ntop(local.ss_family, raw, text, sizeof text))
                result = QString::fromLatin1(text);
        }
    }
    if (fd >= 0)
        ::close(fd);
    ::freeaddrinfo(found);
    return result;
}

} // namespace

std::string formatVersion(const Vantrel::VersionInfo& v)
{
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    if (v.dirty)
        text += "-dirty";
    return text;
}

void SystemBackend::checkUpdateDirectory()
{
    auto log = vantrel::log::get("GUIBackend");
    const QString dir = install_paths::updateDir();
    if (!QFileInfo(dir).isDir()) {
        log->error("Update directory {} does not exist", dir.toStdString());
        return;
    }
    for (const std::string& name : updateFiles(dir)) {
        const std::string stem = name.substr(0, name.size() - std::string(".update").size());
        updateVersion = parseVersionText(QString::fromStdString(stem));
        log->info("Update version {}", formatVersion(updateVersion));
    }
}

// An update reboots the system, which would cut a recording; a second one would
// orphan the first one's flow.
bool SystemBackend::updateRefused(const QString& operation)
{
    if (systemMissing(EventLogModel::SeverityWarning, unableWithoutSystem(operation)))
        return true;
    if (recordingActive) {
        eventLog.logWarn(QStringLiteral("Unable to ") + operation + QStringLiteral(" during active recording"));
        return true;
    }
    if (updateStep != 5) {
        eventLog.logWarn(QStringLiteral("Update already in progress"));
        return true;
    }
    return false;
}

void SystemBackend::performUpdate(QString uri)
{
    auto log = vantrel::log::get("GUIBackend");
    if (updateRefused(QStringLiteral("perform update")))
        return;

    // Only a text beginning with "http" is fetched from elsewhere; anything else is
    // served from the update folder.
    const bool served = !uri.startsWith(QLatin1String("http"));
    QString target = uri;
    if (target.isEmpty()) {
        const std::vector<std::string> files = updateFiles(install_paths::updateDir());
        if (!files.empty()) {
            target = QString::fromStdString(files.front());
            log->info("Update file: {}", files.front());
        }
    }
    if (target.isEmpty()) {
        log->error("No valid uri for update");
        return;
    }
    if (served && !startUpdateServer()) {
        eventLog.logError(QStringLiteral("Failed to start update file server"));
        return;
    }

    setShowReconnect(true);
    startUpdateCountdown(kUpdateCountdownSec);
    startUpdateTimeout();
    setUpdateStep(0);
    eventLog.logInfo(QStringLiteral("Start update"));

    const std::string handedOver = target.toStdString();
    QTimer::singleShot(kUpdateHandOverDelayMs, this, [this, handedOver]() {
        if (!system) {
            vantrel::log::get("GUIBackend")->error("No connected system for update");
            return;
        }
        system->PerformUpdate(handedOver);
    });
}

bool SystemBackend::startUpdateServer()
{
    auto log = vantrel::log::get("GUIBackend");
    stopUpdateServer();

    const QString dir = install_paths::updateDir();
    if (!QFileInfo(dir).isDir()) {
        log->error("Failed to change working directory to {}", dir.toStdString());
        return false;
    }
    // Served only on the address that faces the chassis, never on every interface.
    const QString bind = localAddressFacing(connectedAddress);
    if (bind.isEmpty()) {
        log->error("No local address reaches the chassis at {}", connectedAddress.toStdString());
        return false;
    }

    auto server = std::make_unique<QProcess>();
    server->setProgram(QString::fromLatin1(install_paths::kPython));
    server->setArguments({QStringLiteral("-m"), QStringLiteral("http.server"),
                          QString::number(install_paths::kUpdateServerPort), QStringLiteral("--bind"),
                          bind});
    server->setWorkingDirectory(dir);
    server->setProcessChannelMode(QProcess::MergedChannels);
    inheritNoDescriptorsAndEndWithStarter(*server);
    QProcess* p = server.get();
    connect(p, &QProcess::readyReadStandardOutput, this, [p]() {
        auto log = vantrel::log::get("GUIBackend");
        while (p->canReadLine())
            log->info("HTTP server: {}", p->readLine().trimmed().toStdString());
    });
    connect(p, &QProcess::finished, this, [](int code, QProcess::ExitStatus) {
        vantrel::log::get("GUIBackend")->error("HTTP server exited with code {}", code);
    });
    server->start();
    if (!server->waitForStarted()) {
        log->error("Failed to execute the http.server command");
        return false;
    }
    log->info("Started HTTP server on {} port {}", bind.toStdString(), install_paths::kUpdateServerPort);
    updateServer = std::move(server);
    return true;
}

void SystemBackend::stopUpdateServer()
{
    if (!updateServer)
        return;
    auto log = vantrel::log::get("GUIBackend");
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

void SystemBackend::performFirmwareUpdate()
{
    auto log = vantrel::log::get("GUIBackend");
    if (updateRefused(QStringLiteral("perform firmware update")))
        return;

    eventLog.logInfo(QStringLiteral("Start firmware update"));
    firmwareFlashing = true;
    setShowReconnect(true);
    std::map<uint32_t, int> perChassis;
    int most = 0;
    for (const uint32_t slot : slotsToUpdate) {
        log->info("Update 0x{:x}", slot);
        most = std::max(most, ++perChassis[slot >> 24]);
    }
    log->info("Max slots to be updated on a chassis: {}", most);
    startUpdateCountdown(most * kFirmwareSecondsPerSlot);
    setUpdateStep(1);
    system->PerformFirmwareUpdate(slotsToUpdate);
}

bool SystemBackend::upgradeSuccess()
{
    return upgradeSucceeded;
}

void SystemBackend::clearUpgradeError()
{
    stopUpdateServer();
    finishUpdate(false);
}

void SystemBackend::startUpdateTimeout()
{
    updateTimeoutTimer.setSingleShot(false);
    updateTimeoutTimer.setInterval(updateTimeoutMs);
    updateTimeoutTimer.start();
}

void SystemBackend::onUpdateTimeout()
{
    eventLog.logError(QStringLiteral("Update timed out"));
    onUpgradeComplete(false);
}

void SystemBackend::startUpdateCountdown(int seconds)
{
    updateRemainingSec = seconds;
    updateRemainingTime();
}

void SystemBackend::stopUpdateCountdown()
{
    updateCountdownTimer.stop();
    updateRemainingSec = -1;
    updateRemainingTime();
}

void SystemBackend::updateRemainingTime()
{
    const int s = updateRemainingSec;
    if (s > 0) {
        remainingTime = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
        --updateRemainingSec;
    } else if (s == 0) {
        remainingTime = QStringLiteral("--");
    } else {
        remainingTime.clear();
    }
    if (updateRemainingSec >= 0)
        updateCountdownTimer.start();
    emit remainingTimeChanged();
}

void SystemBackend::onUpgradeComplete(bool success)
{
    upgradeSucceeded = success;
    stopUpdateServer();
    stopUpdateCountdown();
    if (success) {
        setUpdateStep(2);
        if (system)
            system->Reboot(false);
        restartChassisName = connectedSystemName;
        startDiscoveryTimer();
    } else {
        vantrel::log::get("GUIBackend")->error("Upgrade failed");
        emit upgradeErrorSig();
        setUpdateStep(6);
    }
}

void SystemBackend::onPendingUpdateCommit()
{
    auto log = vantrel::log::get("GUIBackend");
    log->info("Pending commit");
    if (updateStep != 3)
        return;
    log->info("Performing commit");
    if (system)
        system->CommitUpdate();
}

void SystemBackend::onUpdateCommitComplete(bool success)
{
    vantrel::log::get("GUIBackend")->info("Commit complete, success: {}", success);
    if (success) {
        setUpdateStep(4);
        if (system)
            system->Reboot(false);
        restartChassisName = connectedSystemName;
        startDiscoveryTimer();
    } else {
        eventLog.logError(QStringLiteral("Failed to finalize update"));
        emit upgradeErrorSig();
    }
}

void SystemBackend::setUpdateStep(int step)
{
    if (step == updateStep)
        return;
    // The file server runs only while the system installs the update.
    if (updateStep == 0)
        stopUpdateServer();
    updateStep = step;
    switch (step) {
    case 0:
        updateStepLabel = QStringLiteral("Performing Update");
        firmwareFlashing = false;
        break;
    case 1:
        updateStepLabel = QStringLiteral("Flashing firmware");
        firmwareFlashing = true;
        break;
    case 2:
    case 4:
        updateStepLabel = QStringLiteral("Waiting on Reboot");
        break;
    case 3:
        updateStepLabel = QStringLiteral("Finalizing Update");
        break;
    case 5:
        updateStepLabel = QString();
        firmwareFlashing = false;
        updateTimeoutTimer.stop();
        break;
    case 6:
        updateStepLabel = QStringLiteral("Update error!");
        discoveryTimer.stop();
        updateTimeoutTimer.stop();
        break;
    default:
        break;
    }
    emit updateStepLabelChanged();
}

void SystemBackend::finishUpdate(bool success)
{
    if (success)
        eventLog.logInfo(QStringLiteral("Update complete"));
    else
        eventLog.logError(QStringLiteral("Update complete with error"));
    setUpdateStep(5);
    setShowReconnect(false);
}
