#include "backend/SystemBackend.h"

#include "analysis/AnalysisBackend.h"
#include "app/AppPaths.h"
#include "app/ConfigSystem.h"
#include "app/Logging.h"


#include <vantrel/VantrelMgr.h>

SystemBackend& SystemBackend::instance()
{
    static SystemBackend backend;
    return backend;
}

SystemBackend::SystemBackend(QObject* parent)
    : QObject(parent)
    , callbackHandler(this)
    , analysisBackend(std::make_unique<AnalysisBackend>())
{
    sensorInfoSelectedModel.setSourceModel(&sensorInfoModel);
    analysisBackend->setEventLog(&eventLog);
    studyManager.setEventLog(&eventLog);
    // Warnings of the recorder the operator must act on reach the event log, not
    // only the log file.
    connect(&callbackLogger, &QtCallbackHandlerLogger::operatorNotice, this,
            [this](const QString& text) { eventLog.logWarn(text); }, Qt::QueuedConnection);
    recording.watchLibraryErrors(callbackLogger);
    connect(&recording, &RecordingControl::activeChanged, this, &SystemBackend::recordingActiveChanged);
    connect(&recording, &RecordingControl::startingChanged, this, &SystemBackend::recordingStartingChanged);
    connect(&recording, &RecordingControl::stoppingChanged, this, &SystemBackend::recordingStoppingChanged);
    connect(&recording, &RecordingControl::startRefused, this, &SystemBackend::recordingStartRefusedSig);
    connect(&recording, &RecordingControl::endedWithError, this, &SystemBackend::recordingEndedWithErrorSig);
    connect(&recording, &RecordingControl::notEnoughDiskSpace, this,
            &SystemBackend::notEnoughDiskSpaceForRecordingSig);
    connect(&recording, &RecordingControl::notEnoughDiskSpaceToComplete, this,
            &SystemBackend::notEnoughDiskSpaceForRecordingToCompleteSig);
    connect(&recording, &RecordingControl::clockElapsed, this, &SystemBackend::recordingTimeElapsedSig);
    connect(&recording, &RecordingControl::clockRemaining, this, &SystemBackend::recordingTimeRemainingSig);
    connect(&recording, &RecordingControl::epochsRemainingChanged, this, &SystemBackend::recordingEpochRemainingSig);
    connect(&diskMonitor, &DiskUsageMonitor::startupErrorShownChanged, this,
            &SystemBackend::showStartupDiskUsageErrorChanged);
    connect(&diskMonitor, &DiskUsageMonitor::recordingWarning, this, &SystemBackend::showRecordingDiskUsageError);
    connect(&diskMonitor, &DiskUsageMonitor::settingsUsage, this, &SystemBackend::settingsDiskUsage);
    connect(&lsl, &LslControl::enabledChanged, this, &SystemBackend::lslEnabledChanged);
    connect(&chassisUpdate, &ChassisUpdate::updateStepLabelChanged, this, &SystemBackend::updateStepLabelChanged);
    connect(&chassisUpdate, &ChassisUpdate::remainingTimeChanged, this, &SystemBackend::remainingTimeChanged);
    connect(&chassisUpdate, &ChassisUpdate::upgradeErrorSig, this, &SystemBackend::upgradeErrorSig);
    connect(&chassisUpkeep, &ChassisUpkeep::diagnosticsActiveChanged, this, &SystemBackend::diagnosticsActiveChanged);
    connect(&chassisUpkeep, &ChassisUpkeep::installParamsActiveChanged, this,
            &SystemBackend::installParamsActiveChanged);

    const auto* handler = &callbackHandler;
    connect(handler, &QtCallbackHandler::haveChassisConfigSig, this, &SystemBackend::onHaveChassisConfig);
    connect(handler, &QtCallbackHandler::addChannelSig, this, &SystemBackend::onAddChannel);
    connect(handler, &QtCallbackHandler::removeChannelSig, this, &SystemBackend::onRemoveChannel);
    connect(handler, &QtCallbackHandler::upgradeCompleteSig, &chassisUpdate, &ChassisUpdate::onUpgradeComplete);
    connect(handler, &QtCallbackHandler::sensorConfigChangedSig, this, [this]() { refreshSensorConfig(false); });
    connect(handler, &QtCallbackHandler::sensorRemovedSig, this, &SystemBackend::onSensorRemoved);
    connect(handler, &QtCallbackHandler::helmetScanActiveSig, &sensorLocalization,
            &SensorLocalization::onHelmetScanActive);
    connect(handler, &QtCallbackHandler::localizationCompleteSig, &sensorLocalization,
            &SensorLocalization::onLocalizationComplete);
    connect(handler, &QtCallbackHandler::chassisDisconnectedSig, this, &SystemBackend::onChassisDisconnected);
    connect(handler, &QtCallbackHandler::pendingUpdateCommitSig, &chassisUpdate, &ChassisUpdate::onPendingUpdateCommit);
    connect(handler, &QtCallbackHandler::updateCommitCompleteSig, &chassisUpdate,
            &ChassisUpdate::onUpdateCommitComplete);
    connect(handler, &QtCallbackHandler::diagnosticsCompleteSig, &chassisUpkeep, &ChassisUpkeep::onDiagnosticsComplete,
            Qt::DirectConnection);
    connect(handler, &QtCallbackHandler::recordingCompleteSig, &recording, &RecordingControl::onComplete);
    connect(handler, &QtCallbackHandler::recordingStartedSig, &recording, &RecordingControl::onStarted);
    connect(handler, &QtCallbackHandler::alternateChannelNameChangedSig, this,
            &SystemBackend::onAlternateChannelNameChanged);
    connect(handler, &QtCallbackHandler::sensorErrorSig, this, &SystemBackend::onSensorError);
    connect(handler, &QtCallbackHandler::hpiScanReadySig, &hpiScans, &HpiScans::onHpiScanReady);
    connect(handler, &QtCallbackHandler::hpiScanCompleteSig, &hpiScans, &HpiScans::onHpiScanComplete);
    connect(handler, &QtCallbackHandler::helmetAddedSig, &sensorLocalization, &SensorLocalization::onHelmetAdded);

    connect(this, &SystemBackend::startDiscoverySig, &chassisUpdate, &ChassisUpdate::startRediscovery);
    connect(this, &SystemBackend::sensorPositionsChanged, this, &SystemBackend::sensorPositionListChanged);

    connect(&sensorLocalization, &SensorLocalization::activeChanged, this, &SystemBackend::localizationActiveChanged);
    connect(&sensorLocalization, &SensorLocalization::helmetListChanged, this,
            &SystemBackend::availableHelmetListChanged);
    connect(&sensorLocalization, &SensorLocalization::activeHelmetChanged, this, &SystemBackend::hasHelmetChanged);
    connect(&sensorLocalization, &SensorLocalization::activeHelmetChanged, this,
            &SystemBackend::activeSmartDeviceChanged);
    connect(&sensorLocalization, &SensorLocalization::positionsChanged, this, &SystemBackend::sensorPositionsChanged);
    connect(&sensorLocalization, &SensorLocalization::notEnoughDiskSpace, this,
            &SystemBackend::notEnoughDiskSpaceForLocalizationSig);
    connect(&hfcControl, &HfcControl::projectorChanged, this, &SystemBackend::hfcProjectorChanged);
    connect(&hfcControl, &HfcControl::computingChanged, this, &SystemBackend::hfcComputingChanged);
    connect(&hpiScans, &HpiScans::configuredChanged, this, &SystemBackend::hpiConfiguredChanged);
    connect(&hpiScans, &HpiScans::activeChanged, this, &SystemBackend::hpiActiveChanged);
    connect(&hpiScans, &HpiScans::allowedChanged, this, &SystemBackend::allowHpiChanged);
    connect(&hpiScans, &HpiScans::validChanged, this, &SystemBackend::hpiValidChanged);
    connect(&hpiScans, &HpiScans::resultsComplete, this, &SystemBackend::hpiResultsCompleteSig);
    connect(&hpiScans, &HpiScans::notEnoughDiskSpace, this, &SystemBackend::notEnoughDiskSpaceForRecordingSig);

    connect(this, &SystemBackend::sensorPositionsChanged, this, &SystemBackend::requestHfcRecompute);
    connect(&badSensors, &BadSensors::sensorBadChanged, this, [this](int, bool) { requestHfcRecompute(); });
    connect(this, &SystemBackend::notEnoughDiskSpaceForRecordingSig, this, [this]() { setRecordingActive(false); });
    // Direct: the backend's signals go out on the thread that raised them, as
    // when the backend emitted them itself.
    connect(&triggers, &TriggerControl::triggerValueChanged, this, &SystemBackend::triggerValueChanged,
            Qt::DirectConnection);
    connect(&peripherals, &PeripheralChannels::performBlinkAnalog, this, &SystemBackend::performBlinkAnalog,
            Qt::DirectConnection);
    connect(&peripherals, &PeripheralChannels::performBlinkDigital, this, &SystemBackend::performBlinkDigital,
            Qt::DirectConnection);
    connect(&peripherals, &PeripheralChannels::performBlinkHPI, this, &SystemBackend::performBlinkHPI,
            Qt::DirectConnection);
    connect(&badSensors, &BadSensors::sensorBadChanged, this, &SystemBackend::onSensorBadChanged);

    // The sensor classes tell QML through the backend's own signals.
    connect(&sensorTable, &sensors::SensorTable::sensorSelected, this, &SystemBackend::sensorSelected);
    connect(&sensorTable, &sensors::SensorTable::selectionsChanged, this, &SystemBackend::selectionsChanged);
    connect(&sensorStatus, &sensors::SensorStatus::numAvailableChanged, this, &SystemBackend::numSensorsAvailableChanged);
    connect(&sensorStatus, &sensors::SensorStatus::numStartedChanged, this, &SystemBackend::numSensorsStartedChanged);
    connect(&sensorStatus, &sensors::SensorStatus::numInitializedChanged, this,
            &SystemBackend::numSensorsInitializedChanged);
    connect(&sensorStatus, &sensors::SensorStatus::numLocalizedChanged, this, &SystemBackend::numSensorsLocalizedChanged);
    connect(&sensorStatus, &sensors::SensorStatus::numErrorChanged, this, &SystemBackend::numSensorsErrorChanged);
    connect(&sensorStatus, &sensors::SensorStatus::systemStatusChanged, this, &SystemBackend::systemSensorStatusChanged);
    connect(&sensorStatus, &sensors::SensorStatus::initializationActiveChanged, this,
            &SystemBackend::initializationActiveChanged);
    connect(&axisModes, &sensors::AxisModes::allowTriAxisChanged, this, &SystemBackend::allowTriAxisChanged);
    connect(&axisModes, &sensors::AxisModes::modeListChanged, this, &SystemBackend::sensorModeListChanged);
    connect(&axisModes, &sensors::AxisModes::modeIndexChanged, this, &SystemBackend::sensorModeIndexChanged);
    connect(&axisModes, &sensors::AxisModes::changeInProgressChanged, this,
            &SystemBackend::sensorModeChangeInProgressChanged);
    connect(&sensorCommands, &sensors::SensorCommands::sensorDisabled, this, &SystemBackend::sensorDisabled);
}

SystemBackend::~SystemBackend()
{
    chassisUpdate.stopUpdateServer();
    lsl.release();
    chassisUpkeep.killDiagnosticsScript();
    configSaveTimer.stop();
    // The library's threads must end while the handlers still exist: withdraw
    // both registrations (shutdown normally has already) and release the system,
    // then the manager, before any member is destroyed.
    if (session.system)
        session.system->RegisterCallbackHandler(nullptr);
    session.system.reset();
    if (session.manager)
        session.manager->RegisterLogger(nullptr);
    session.manager.reset();
}

QString SystemBackend::getApplicationVersion() const
{
    return QStringLiteral(VANTREL_VERSION_TAG);
}

QString SystemBackend::getApplicationVersionSemantic() const
{
    return QStringLiteral("%1.%2.%3").arg(VANTREL_VERSION_MAJOR).arg(VANTREL_VERSION_MINOR).arg(VANTREL_VERSION_PATCH);
}

std::shared_ptr<DataVisConfig> SystemBackend::getDatavisConfig()
{
    return std::make_shared<DataVisConfig>(nullptr);
}

std::string SystemBackend::dataDir() { return vantrel::paths::dataDir(); }
std::string SystemBackend::logsDir() { return vantrel::paths::logsDir(); }
vantrel::paths::FolderResult SystemBackend::guiLogDir() { return vantrel::paths::guiLogDir(); }
vantrel::paths::FolderResult SystemBackend::configDir() { return vantrel::paths::configDir(); }
vantrel::paths::FolderResult SystemBackend::systemsConfigDir() { return vantrel::paths::systemsConfigDir(); }
vantrel::paths::FolderResult SystemBackend::helmetScanDir() { return vantrel::paths::helmetScanDir(); }
vantrel::paths::FolderResult SystemBackend::defaultRecordingsDir() { return vantrel::paths::defaultRecordingsDir(); }
