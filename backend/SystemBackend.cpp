#include "backend/SystemBackend.h"

#include "app/AppPaths.h"
#include "app/ConfigSingleton.h"
#include "app/ConfigSystem.h"
#include "app/FilterConfigFile.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <vantrel/VantrelMgr.h>

#include <chrono>

namespace {

constexpr int kConfigSaveIntervalMs = 15000;
constexpr auto kConfigQuietTime = std::chrono::seconds(10);
constexpr int kDefaultDiskThreshPercent = 80;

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

SystemBackend& SystemBackend::instance()
{
    static SystemBackend backend;
    return backend;
}

SystemBackend::SystemBackend() = default;

SystemBackend::~SystemBackend() = default;

QString SystemBackend::getApplicationVersion() const
{
    return QStringLiteral(VANTREL_VERSION_TAG);
}

QString SystemBackend::getApplicationVersionSemantic() const
{
    return QStringLiteral("%1.%2.%3").arg(VANTREL_VERSION_MAJOR).arg(VANTREL_VERSION_MINOR).arg(VANTREL_VERSION_PATCH);
}

void SystemBackend::init()
{
    auto log = vantrel::log::get("GUIBackend");
    log->info("Init version {}", VANTREL_VERSION_TAG);

    configSaveTimer.setInterval(kConfigSaveIntervalMs);
    configSaveTimer.setSingleShot(false);
    connect(&configSaveTimer, &QTimer::timeout, this, &SystemBackend::saveDirtyConfigs, Qt::UniqueConnection);
    configSaveTimer.start();

    const std::string semantic = getApplicationVersionSemantic().toStdString();
    if (auto* config = ConfigSingleton<VantrelConfig>::instance()) {
        const auto lastVersion = config->getLastVersion();
        if (!lastVersion || *lastVersion != semantic) {
            showReleaseNotes = true;
            setGuiMode(GuiModeClass::GUI_MODE_RELEASE_NOTES);
        }
        config->setLastVersion(semantic);

        const auto thresh = config->getDiskSpaceMonitorThresh();
        diskThreshPercent = thresh ? static_cast<int>(*thresh) : kDefaultDiskThreshPercent;
    }

    deviceManager = std::make_shared<Vantrel::VantrelMgr>();
    Vantrel::SetCoreLogLevel(1);
}

void SystemBackend::startDiscovery()
{
    vantrel::log::get("GUIBackend")->info("Start device discovery");
    deviceManager->StartDeviceDiscovery();
    handleDiscovery(deviceManager->WaitForDeviceDiscovery());
}

void SystemBackend::handleDiscovery(const std::vector<Vantrel::DeviceInfoStruct>& devices)
{
    auto log = vantrel::log::get("GUIBackend");
    log->info("Got discovery");
    for (const auto& device : devices) {
        const auto status = mapDiscoveryStatus(device.status);
        const std::string serial = QString::number(device.serial, 16).toStdString();
        log->info("Discovered name: {} ip: {} serial: {} version: {} num chassis: {} status: {}", device.name,
                  device.address, serial, device.version, device.numChassis, enumKey(status).toStdString());
    }
}

void SystemBackend::setGuiMode(int mode)
{
    if (guiMode == mode)
        return;
    guiMode = mode;
    emit guiModeChanged();
}

void SystemBackend::shutdown()
{
    vantrel::log::get("GUIBackend")->info("Backend shutdown");
    // The backend outlives the application object; stop the timer now so that it
    // is not torn down after its thread's event dispatcher.
    configSaveTimer.stop();
    ConfigSingleton<VantrelConfig>::release();
    ConfigSingleton<FilterConfigFile>::release();
    // Kept alive until process exit; only written here.
    if (configSystem)
        configSystem->saveIfDirty(std::chrono::nanoseconds::zero());
}

void SystemBackend::saveDirtyConfigs()
{
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->saveIfDirty(kConfigQuietTime);
    // Creates and loads the filter-set file when nothing has used it yet.
    if (auto* filterSets = ConfigSingleton<FilterConfigFile>::instance())
        filterSets->saveIfDirty(kConfigQuietTime);
    if (configSystem)
        configSystem->saveIfDirty(kConfigQuietTime);
}

std::string SystemBackend::guiLogDir() { return vantrel::paths::guiLogDir(); }
std::string SystemBackend::configDir() { return vantrel::paths::configDir(); }
std::string SystemBackend::systemsConfigDir() { return vantrel::paths::systemsConfigDir(); }
std::string SystemBackend::helmetScanDir() { return vantrel::paths::helmetScanDir(); }
std::string SystemBackend::defaultRecordingsDir() { return vantrel::paths::defaultRecordingsDir(); }
