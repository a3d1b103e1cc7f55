// Device session: init, discovery and its repetition while a chassis restarts,
// connect, the operator's and the library's disconnects, the session reset,
// shutdown and the GUI mode.

#include "backend/SystemBackend.h"

#include "analysis/AnalysisBackend.h"
#include "app/CheckedConversion.h"
#include "app/ConfigSingleton.h"
#include "app/ConfigSystem.h"
#include "app/FilterConfigFile.h"
#include "app/Logging.h"
#include "app/SharedKeys.h"
#include "app/VantrelConfig.h"
#include "backend/device/ConnectNotice.h"

#include <vantrel/VantrelMgr.h>

#include <chrono>

namespace {

// Carries the application through a device session: finding chassis, connecting, closing down and
// choosing the GUI mode. init() has to run first, because it creates the manager that discovery
// and connecting use. Discovery fills the list, and from there either performConnect() or the end
// of a chassis restart leads to connectToSystem(), which starts the session. Requested and
// unexpected disconnects meet in disconnectSystem(), which clears the session's state through
// resetSession(). session.open is set after Start() and decides whether a disconnect report still
// counts.
constexpr int kConfigSaveIntervalMs = 15000;
constexpr int kDefaultDiskThreshPercent = 80;

// Codes other than 1, 2 and 3 map to StatusOk, so 0 or an unknown 7 counts as ready.
// handleDiscovery() relies on 1 becoming StatusStarting to leave a chassis alone that is still
// starting.
SystemStatusClass::SystemStatusEnum mapDiscoveryStatus(int status)
{
    switch (status) {
    case 1:
        return SystemStatusClass::StatusStarting;
    case 2:
        return SystemStatusClass::StatusWarning;
    case 3:
        return SystemStatusClass::StatusError;
    default:
        return SystemStatusClass::StatusOk;
    }
}

} // namespace

void SystemBackend::init()
{
    auto log = vantrel::log::get("GUIBackend");
    log->info("Init version {}", VANTREL_VERSION_TAG);

    configSaveTimer.setInterval(kConfigSaveIntervalMs);
    configSaveTimer.setSingleShot(false);
    connect(&configSaveTimer, &QTimer::timeout, this, &SystemBackend::saveDirtyConfigs, Qt::UniqueConnection);
    configSaveTimer.start();
    features.chassisUpdate.checkUpdateDirectory();
    features.recording.repairInterrupted(dataDir() + "recordings-in-progress");

    const std::string semantic = getApplicationVersionSemantic().toStdString();
    features.diskMonitor.setThresholdPercent(kDefaultDiskThreshPercent);
    if (auto* config = ConfigSingleton<VantrelConfig>::instance()) {
        const auto lastVersion = config->getLastVersion();
        // A plain text comparison: a first start without a stored version and a step back, say
        // from 2.1.0 to 2.0.9, both show the notes.
        if (!lastVersion || *lastVersion != semantic) {
            showReleaseNotes = true;
            setGuiMode(GuiModeClass::GUI_MODE_RELEASE_NOTES);
        }
        config->setLastVersion(semantic);

        if (const auto thresh = config->getDiskSpaceMonitorThresh()) {
            using vantrel::settingsKeys::kDiskSpaceMonitorThresh;
            features.diskMonitor.setThresholdPercent(vantrel::numbers::storedWholeNumber(kDiskSpaceMonitorThresh, *thresh)
                                                .value_or(kDefaultDiskThreshPercent));
        }
    }

    features.session.manager = std::make_shared<Vantrel::VantrelMgr>();
    features.session.manager->RegisterLogger(&features.callbackLogger);
    Vantrel::SetCoreLogLevel(1);
}

void SystemBackend::startDiscovery()
{
    vantrel::log::get("GUIBackend")->info("Start device discovery");
    if (!features.session.manager)
        return;
    features.session.manager->StartDeviceDiscovery();
    const std::vector<Vantrel::DeviceInfoStruct> devices = features.session.manager->WaitForDeviceDiscovery();
    handleDiscovery(devices);
}

void SystemBackend::handleDiscovery(const std::vector<Vantrel::DeviceInfoStruct>& devices)
{
    auto log = vantrel::log::get("GUIBackend");
    log->info("Got discovery");
    discoveredChassisModel.clear();
    discoveredNames.clear();
    discoverySearched = true;
    for (const auto& device : devices) {
        const auto status = mapDiscoveryStatus(device.status);
        DiscoveredChassisModel::Entry row;
        row.status = status;
        row.name = QString::fromStdString(device.name);
        row.address = QString::fromStdString(device.address);
        // The serial is kept as hexadecimal text without a prefix: 255 becomes ff.
        row.serial = QString::number(device.serial, 16);
        row.numChassis = static_cast<int>(device.numChassis);
        log->info("Discovered name: {} ip: {} serial: {} version: {} num chassis: {} status: {}", device.name,
                  device.address, row.serial.toStdString(), device.version, device.numChassis,
                  enumKey(status).toStdString());
        discoveredChassisModel.append(row);
        discoveredNames.append(row.name);

        // A chassis back from its restart is connected as soon as it is listed, but one that still
        // reports StatusStarting is left to a later round. connectToSystem() is used directly, so
        // the "Connect to" entry of performConnect() does not appear in the event log.
        if (features.chassisUpdate.awaitsRestartOf(row.name) && status != SystemStatusClass::StatusStarting) {
            features.chassisUpdate.onRestartedChassisListed();
            const bool connected = connectToSystem(row.name, row.address);
            features.chassisUpdate.onRestartedChassisConnected(connected);
        }
    }
    refreshConnectNotice();
    // Asks for the next round by signal instead of calling startDiscovery() from here, which would
    // nest one discovery inside the other until the chassis is back. The pending round is stopped
    // first, so that two do not run side by side.
    if (features.chassisUpdate.waitingOnRestart()) {
        log->info("Retrigger discovery");
        features.chassisUpdate.stopRediscovery();
        Q_EMIT startDiscoverySig();
    }
}

void SystemBackend::refreshChassisList()
{
    vantrel::log::get("GUIBackend")->info("Refresh chassis list");
    handleDiscovery({});
    startDiscovery();
}

bool SystemBackend::performConnect(QString name, QString ip)
{
    features.eventLog.logInfo(QStringLiteral("Connect to ") + name);
    lostChassisName.clear();
    cutRecordingFile.clear();
    refreshConnectNotice();
    features.axisModes.awaitDeviceMode();
    return connectToSystem(name, ip);
}

// Closes what is left of the previous session, then fetches and starts the new one. It returns
// false when there is no manager or GetSystem() gives null; by then the previous session is
// already closed. True means that Start() was called, not that the chassis has answered.
bool SystemBackend::connectToSystem(QString name, QString ip)
{
    vantrel::log::get("GUIBackend")->info("Connect to chassis: {} ip: {}", name.toStdString(), ip.toStdString());
    // A request left over from the last disconnect would make onChassisDisconnected() take a real
    // loss for an expected one.
    disconnectRequested = false;
    if (features.session.system) {
        // The previous session object may still hold the handler; it must not call
        // it once it is released.
        features.session.system->RegisterCallbackHandler(nullptr);
        // An attempt that never completed still holds a started session; a
        // device library need not end it when the last reference goes.
        if (features.session.open) {
            features.session.system->Disconnect();
            features.session.open = false;
        }
    }
    features.session.system = features.session.manager ? features.session.manager->GetSystem(ip.toStdString()) : nullptr;
    if (!features.session.system)
        return false;
    features.session.address = ip;
    // Registered before Start(), or a callback raised while starting would have no receiver.
    features.session.system->RegisterCallbackHandler(&features.callbackHandler);
    features.session.system->Start();
    features.session.open = true;
    setConnectedSystemName(name);
    return true;
}

void SystemBackend::disconnectFromChassis()
{
    vantrel::log::get("GUIBackend")->info("Disconnect from chassis");
    disconnectRequested = true;
    disconnectSystem();
    startDiscovery();
    setGuiMode(GuiModeClass::GUI_MODE_DISCONNECTED);
    Q_EMIT enableConnect();
}

// Clears the application's state first, then ends the connection. A disconnect report that arrives
// later finds session.open false and is ignored. session.system is kept, so that connectToSystem()
// can still take the callback handler off it.
void SystemBackend::disconnectSystem()
{
    resetSession();
    if (features.session.system)
        features.session.system->Disconnect();
    features.session.open = false;
}

void SystemBackend::onChassisDisconnected(Vantrel::ChassisDisconnectReason reason)
{
    auto log = vantrel::log::get("GUIBackend");
    if (!features.session.open) {
        // Queued before the application closed the session, or a repeated report.
        log->info("Chassis disconnect ignored, no open session");
        return;
    }
    stopRecording();
    Q_EMIT closeWindows();
    if (reason == Vantrel::ChassisDisconnectReason::ConnectionError)
        features.eventLog.logError(QStringLiteral("Disconnect due to connection error"));

    // Checked before disconnectRequested: during a restart the session is closed quietly, with no
    // discovery, mode change or lost chassis name from here.
    if (features.chassisUpdate.waitingOnRestart()) {
        log->info("Chassis disconnect, waiting on restart");
        disconnectSystem();
        return;
    }
    // performReboot() sets this flag and leaves the session open, so its disconnect arrives here.
    // After an operator's disconnectFromChassis() the session is already closed, and a late report
    // ends at the first check.
    if (disconnectRequested) {
        disconnectFromChassis();
        return;
    }
    features.eventLog.logError(QStringLiteral("Unexpected disconnect"));
    // Told on the connect page until the chassis is listed again or connected to.
    lostChassisName = features.session.systemName;
    // lostChassisName had to be copied above, because disconnectFromChassis() empties systemName
    // through resetSession(). The discovery started there then rebuilds the notice with the copied
    // name.
    features.chassisUpdate.abandonOnChassisLoss();
    disconnectFromChassis();
}

// Brings the features and models back to their state without a chassis. It neither ends the
// connection nor changes session.open; disconnectSystem() does both after this call.
void SystemBackend::resetSession()
{
    setConnectedSystemName(QString());
    features.recording.reset();

    features.streamMap.clear();
    dataSourceCounter = 0;

    features.sensorTable.clear();
    features.peripherals.reset();
    features.taskChannelFilter.reset();

    features.sensorLocalization.reset();
    features.chassisUpdate.reset();

    setNumSensorsAvailable(0);
    setNumSensorsStarted(0);
    setNumSensorsInitialized(0);
    setNumSensorsLocalized(0);
    setNumSensorsError(0);
    features.chassisUpkeep.reset();

    features.sensorInfoModel.clear();
    systemModel.clear();

    if (configSystem) {
        // Saved while HpiConfig and TriggerConfig still hold the session's settings.
        configSystem->saveIfDirty(std::chrono::nanoseconds::zero());
        configSystem.reset();
    }
    features.hpiScans.config().resetToDefaults();
    features.axisModes.resetMode();
    setSystemSensorStatus(SystemSensorStatusClass::SystemSensorStatusNoSensors);
}

void SystemBackend::shutdown()
{
    vantrel::log::get("GUIBackend")->info("Backend shutdown");
    // The backend outlives the application object; stop the timers now so that
    // they are not torn down after their thread's event dispatcher.
    configSaveTimer.stop();
    features.chassisUpdate.stopRediscovery();
    // The save timer is stopped above before these go: a later saveDirtyConfigs() would call
    // instance() again and create the filter-set object anew.
    ConfigSingleton<VantrelConfig>::release();
    ConfigSingleton<FilterConfigFile>::release();
    if (configSystem)
        configSystem->saveIfDirty(std::chrono::nanoseconds::zero());
    // Quitting during a recording ends it before the chassis is let go.
    if (features.recording.active())
        stopRecording();
    if (features.session.system) {
        features.session.system->Disconnect();
        // No callback may reach the handler once the backend goes away.
        features.session.system->RegisterCallbackHandler(nullptr);
    }
    // init() gave the manager a pointer to callbackLogger, a member of features. Taking it back
    // keeps the library from logging into an object that is gone.
    if (features.session.manager)
        features.session.manager->RegisterLogger(nullptr);
}

void SystemBackend::okReleaseNotes()
{
    showReleaseNotes = false;
    Q_EMIT showReleaseNotesChanged();
    setGuiMode(GuiModeClass::GUI_MODE_DISCONNECTED);
}

void SystemBackend::enableAnalysisMode(bool enable)
{
    if (!enable)
        return;
    analysisBackend->loadDisplaySettings();
    setGuiMode(GuiModeClass::GUI_MODE_ANALYSIS);
}

void SystemBackend::disconnectAnalysisBackend()
{
    analysisBackend->reset();
    setGuiMode(GuiModeClass::GUI_MODE_DISCONNECTED);
    Q_EMIT enableConnect();
}

void SystemBackend::setGuiMode(int mode)
{
    if (guiMode == mode)
        return;
    guiMode = mode;
    Q_EMIT guiModeChanged();
}

void SystemBackend::setInitializationActive(bool active)
{
    features.sensorStatus.setInitializationActive(active);
}

void SystemBackend::setShowReconnect(bool show)
{
    if (showReconnect == show)
        return;
    showReconnect = show;
    Q_EMIT showReconnectChanged();
}

// Must be called after a change to one of the four inputs below, as nothing watches them. The
// signal goes out only if the resulting text differs.
void SystemBackend::refreshConnectNotice()
{
    const QString notice = connectPageNotice(lostChassisName, cutRecordingFile, discoveredNames, discoverySearched);
    if (notice == connectNotice)
        return;
    connectNotice = notice;
    Q_EMIT connectNoticeChanged();
}

void SystemBackend::setConnectedSystemName(const QString& name)
{
    features.session.systemName = name;
    Q_EMIT connectedSystemNameChanged();
}

void SystemBackend::saveDirtyConfigs()
{
    // The periodic save passes 10 seconds where resetSession() and shutdown() pass zero, since
    // those two cannot count on a later timeout.
    constexpr auto quietTime = std::chrono::seconds(10);
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->saveIfDirty(quietTime);
    // Creates and loads the filter-set file when nothing has used it yet.
    if (auto* filterSets = ConfigSingleton<FilterConfigFile>::instance())
        filterSets->saveIfDirty(quietTime);
    if (configSystem)
        configSystem->saveIfDirty(quietTime);
}
