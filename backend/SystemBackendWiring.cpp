// The one place where the backend's features are built and tied together:
// SystemBackendFeatures builds them in the order they need each other, each
// given the interfaces of the ones it uses, and connects what one feature tells
// another; the face's constructor connects what the features and the device
// library tell the face.

#include "backend/SystemBackend.h"

#include "analysis/AnalysisBackend.h"
#include "app/ConfigSystem.h"

// Builds the features as members that are given references to one another, then connects the
// signals that run between them. C++ builds members in the order the class declares them, whatever
// the order of this list, so a feature used in another's constructor has to be declared before it.
// The backend's constructor then adds two more layers: device callbacks go from callbackHandler to
// the feature or backend method that handles them, and the features' change signals go out again
// as the backend's own. All this is in place before init() creates the device library's manager.
SystemBackendFeatures::SystemBackendFeatures(QObject* face, OperationGate& gate, sensors::SensorIndicators& indicators,
    ConsoleActions& consoleActions, const std::string& applicationVersion)
    : session(eventLog)
    , callbackHandler(face)
    , diskUsageQuery(queryDiskUsageOf)
    , diskMonitor(eventLog, [this](const std::string& path) { return diskUsageQuery(path); })
    // sensors
    , sensorTable(sensor3DModel)
    , axisModes(session, applicationVersion)
    , sensorCommands(session, eventLog, gate, sensorTable, sensorStatus, badSensors, sensorInfoSelectedModel)
    // localization: a region selects in the sensor table, a localisation sets
    // the sensor status; both files carry the axis modes' metadata
    , sensorLocalization(session, eventLog, gate, twoDViewModel, sensor3DModel, sensorInfoModel, streamMap,
          diskUsageQuery, sensorTable, sensorStatus, axisModes)
    , hpiScans(session, eventLog, studyManager, diskUsageQuery, sensorLocalization.sensorPositions(), axisModes)
    , hfcControl(sensorLocalization.sensorPositions(), badSensors, streamMap)
    // the refresh reads whether a localisation runs and drops changed sensors' positions
    , sensorRefresh({session, eventLog, sensorTable, sensorStatus, sensorCommands, axisModes, sensorInfoModel,
                        sensorInfoSelectedModel, badSensors},
          sensorLocalization, indicators)
    // triggers
    , peripherals(session, gate)
    , triggers(session, callbackHandler)
    , taskChannelFilter(session, triggers, peripherals)
    // recording: the HPI result and the positions, the recorder trigger's watch
    , recording(session, eventLog, studyManager, diskMonitor, callbackHandler,
          {.streams = streamMap, .hpi = hpiScans, .positions = sensorLocalization, .triggers = triggers,
              .metadata = axisModes})
    , lsl(session, eventLog, callbackHandler)
    // update: none starts while a recording runs
    , chassisUpdate(session, eventLog, recording)
    , chassisUpkeep(session, eventLog)
    , console(eventLog, session, gate, consoleActions)
{
    // The selected model takes its rows from sensorInfoModel, so it has nothing to show until this
    // call. sensorCommands and sensorRefresh were given it earlier, and their constructors must
    // not count on its rows.
    sensorInfoSelectedModel.setSourceModel(&sensorInfoModel);
    // hpiScans and recording were already given studyManager; it gets its event log only here,
    // once the members exist.
    studyManager.setEventLog(&eventLog);
    // The subscription is in place before init() registers callbackLogger with the device library,
    // so errors from the library's first calls are not missed.
    recording.watchLibraryErrors(callbackLogger);

    // Every watched trigger's change counts towards the epochs when its block
    // is recorded, before anyone else hears of the change.
    QObject::connect(&triggers, &TriggerControl::watchedEdge, &recording, &RecordingControl::triggerEdge,
        Qt::DirectConnection);
    // An HPI scan runs the recorder windows' clock.
    QObject::connect(&hpiScans, &HpiScans::scanClockStarted, &recording, &RecordingControl::startClock);
    // A scan and a recording share one clock in RecordingControl, whose times reach QML through
    // clockElapsed and clockRemaining in both cases.
    QObject::connect(&hpiScans, &HpiScans::scanClockStopped, &recording, &RecordingControl::stopClock);
    // Without localised sensors the HPI result no longer holds.
    QObject::connect(&sensorStatus, &sensors::SensorStatus::noneLocalized, &hpiScans, &HpiScans::invalidate);
}

// The backend hands itself to the features as the QObject face, the OperationGate and the
// SensorIndicators. At that moment its own members declared after features do not exist yet, so a
// feature's constructor may keep these references but must not call through them. The connections
// are made in the body, when features and analysisBackend are both built.
SystemBackend::SystemBackend(QObject* parent)
    : QObject(parent)
    , features(this, *this, *this, consoleBridge, getApplicationVersionSemantic().toStdString())
    , analysisBackend(std::make_unique<AnalysisBackend>())
{
    analysisBackend->setEventLog(&features.eventLog);
    // Warnings of the recorder the operator must act on reach the event log, not
    // only the log file.
    connect(&features.callbackLogger, &QtCallbackHandlerLogger::operatorNotice, this,
            [this](const QString& text) { features.eventLog.logWarn(text); }, Qt::QueuedConnection);
    // Here and below, a signal connected to a signal is passed on without code in between. With
    // the default connection type it goes out at once if raised on the backend's thread, and
    // otherwise waits for that thread's event loop.
    connect(&features.recording, &RecordingControl::activeChanged, this, &SystemBackend::recordingActiveChanged);
    connect(&features.recording, &RecordingControl::startingChanged, this, &SystemBackend::recordingStartingChanged);
    connect(&features.recording, &RecordingControl::stoppingChanged, this, &SystemBackend::recordingStoppingChanged);
    connect(&features.recording, &RecordingControl::startRefused, this, &SystemBackend::recordingStartRefusedSig);
    connect(&features.recording, &RecordingControl::endedWithError, this, &SystemBackend::recordingEndedWithErrorSig);
    connect(&features.recording, &RecordingControl::notEnoughDiskSpace, this,
            &SystemBackend::notEnoughDiskSpaceForRecordingSig);
    // Unlike notEnoughDiskSpace just above, this one is only passed on; no connection here leads
    // from it to setRecordingActive(false).
    connect(&features.recording, &RecordingControl::notEnoughDiskSpaceToComplete, this,
            &SystemBackend::notEnoughDiskSpaceForRecordingToCompleteSig);
    connect(&features.recording, &RecordingControl::clockElapsed, this, &SystemBackend::recordingTimeElapsedSig);
    connect(&features.recording, &RecordingControl::clockRemaining, this, &SystemBackend::recordingTimeRemainingSig);
    connect(&features.recording, &RecordingControl::epochsRemainingChanged, this, &SystemBackend::recordingEpochRemainingSig);
    // The file name is stored before the notice is rebuilt from it. It stays until
    // performConnect() clears it, so the discovery that follows the loss still hands it to the
    // notice.
    connect(&features.recording, &RecordingControl::cutByChassisLoss, this, [this](const QString& file) {
        cutRecordingFile = file;
        refreshConnectNotice();
    });
    connect(&features.diskMonitor, &DiskUsageMonitor::startupErrorShownChanged, this,
            &SystemBackend::showStartupDiskUsageErrorChanged);
    connect(&features.diskMonitor, &DiskUsageMonitor::recordingWarning, this, &SystemBackend::showRecordingDiskUsageError);
    connect(&features.diskMonitor, &DiskUsageMonitor::settingsUsage, this, &SystemBackend::settingsDiskUsage);
    connect(&features.lsl, &LslControl::enabledChanged, this, &SystemBackend::lslEnabledChanged);
    connect(&features.chassisUpdate, &ChassisUpdate::updateStepLabelChanged, this, &SystemBackend::updateStepLabelChanged);
    connect(&features.chassisUpdate, &ChassisUpdate::remainingTimeChanged, this, &SystemBackend::remainingTimeChanged);
    connect(&features.chassisUpdate, &ChassisUpdate::upgradeErrorSig, this, &SystemBackend::upgradeErrorSig);
    connect(&features.chassisUpdate, &ChassisUpdate::reconnectShown, this, &SystemBackend::setShowReconnect);
    connect(&features.chassisUpdate, &ChassisUpdate::discoveryDue, this, &SystemBackend::startDiscovery);
    connect(&features.chassisUpkeep, &ChassisUpkeep::diagnosticsActiveChanged, this, &SystemBackend::diagnosticsActiveChanged);
    connect(&features.chassisUpkeep, &ChassisUpkeep::installParamsActiveChanged, this,
            &SystemBackend::installParamsActiveChanged);

    // The device library's callbacks arrive as signals of this object. If one is raised on another
    // thread than the receiver's, the default connection queues it and the slot runs later,
    // perhaps after the session has ended; onChassisDisconnected() therefore tests session.open
    // first.
    const auto* handler = &features.callbackHandler;
    connect(handler, &QtCallbackHandler::haveChassisConfigSig, this, &SystemBackend::onHaveChassisConfig);
    connect(handler, &QtCallbackHandler::addChannelSig, this, &SystemBackend::onAddChannel);
    connect(handler, &QtCallbackHandler::removeChannelSig, this, &SystemBackend::onRemoveChannel);
    // Goes straight to ChassisUpdate without a method of the backend in between. What the update
    // has to tell comes back through updateStepLabelChanged, remainingTimeChanged and
    // upgradeErrorSig.
    connect(handler, &QtCallbackHandler::upgradeCompleteSig, &features.chassisUpdate, &ChassisUpdate::onUpgradeComplete);
    // The lambda supplies the force argument: a change reported by the device refreshes without
    // force.
    connect(handler, &QtCallbackHandler::sensorConfigChangedSig, this, [this]() { refreshSensorConfig(false); });
    connect(handler, &QtCallbackHandler::sensorRemovedSig, this, &SystemBackend::onSensorRemoved);
    connect(handler, &QtCallbackHandler::helmetScanActiveSig, &features.sensorLocalization,
            &SensorLocalization::onHelmetScanActive);
    connect(handler, &QtCallbackHandler::localizationCompleteSig, &features.sensorLocalization,
            &SensorLocalization::onLocalizationComplete);
    connect(handler, &QtCallbackHandler::chassisDisconnectedSig, this, &SystemBackend::onChassisDisconnected);
    connect(handler, &QtCallbackHandler::pendingUpdateCommitSig, &features.chassisUpdate, &ChassisUpdate::onPendingUpdateCommit);
    connect(handler, &QtCallbackHandler::updateCommitCompleteSig, &features.chassisUpdate,
            &ChassisUpdate::onUpdateCommitComplete);
    // Direct: onDiagnosticsComplete() runs on the thread that raises the signal, which need not be
    // the one ChassisUpkeep lives on. Work added to that method has to allow for this, while the
    // neighbouring slots run on their receiver's thread.
    connect(handler, &QtCallbackHandler::diagnosticsCompleteSig, &features.chassisUpkeep, &ChassisUpkeep::onDiagnosticsComplete,
            Qt::DirectConnection);
    connect(handler, &QtCallbackHandler::recordingCompleteSig, &features.recording, &RecordingControl::onComplete);
    connect(handler, &QtCallbackHandler::recordingStartedSig, &features.recording, &RecordingControl::onStarted);
    connect(handler, &QtCallbackHandler::alternateChannelNameChangedSig, this,
            &SystemBackend::onAlternateChannelNameChanged);
    connect(handler, &QtCallbackHandler::sensorErrorSig, this, &SystemBackend::onSensorError);
    connect(handler, &QtCallbackHandler::hpiScanReadySig, &features.hpiScans, &HpiScans::onHpiScanReady);
    connect(handler, &QtCallbackHandler::hpiScanCompleteSig, &features.hpiScans, &HpiScans::onHpiScanComplete);
    connect(handler, &QtCallbackHandler::helmetAddedSig, &features.sensorLocalization, &SensorLocalization::onHelmetAdded);

    // Together with discoveryDue above, this closes a loop: handleDiscovery() raises
    // startDiscoverySig while a chassis is awaited, ChassisUpdate arranges the next round, and
    // discoveryDue calls startDiscovery() again. handleDiscovery() stops asking once
    // waitingOnRestart() is false.
    connect(this, &SystemBackend::startDiscoverySig, &features.chassisUpdate, &ChassisUpdate::startRediscovery);
    connect(this, &SystemBackend::sensorPositionsChanged, this, &SystemBackend::sensorPositionListChanged);

    connect(&features.sensorLocalization, &SensorLocalization::activeChanged, this, &SystemBackend::localizationActiveChanged);
    connect(&features.sensorLocalization, &SensorLocalization::helmetListChanged, this,
            &SystemBackend::availableHelmetListChanged);
    // One change of the active helmet feeds two signals, this and the next, so that listeners to
    // either value hear of it.
    connect(&features.sensorLocalization, &SensorLocalization::activeHelmetChanged, this, &SystemBackend::hasHelmetChanged);
    connect(&features.sensorLocalization, &SensorLocalization::activeHelmetChanged, this,
            &SystemBackend::activeSmartDeviceChanged);
    // Passing this on sets off two further steps in the order they were connected:
    // sensorPositionListChanged goes out first, then requestHfcRecompute() is called.
    connect(&features.sensorLocalization, &SensorLocalization::positionsChanged, this, &SystemBackend::sensorPositionsChanged);
    connect(&features.sensorLocalization, &SensorLocalization::notEnoughDiskSpace, this,
            &SystemBackend::notEnoughDiskSpaceForLocalizationSig);
    connect(&features.sensorLocalization, &SensorLocalization::helmetIndicatorChanged, this,
            &SystemBackend::showHelmetIndicator);
    connect(&features.hfcControl, &HfcControl::projectorChanged, this, &SystemBackend::hfcProjectorChanged);
    connect(&features.hfcControl, &HfcControl::computingChanged, this, &SystemBackend::hfcComputingChanged);
    connect(&features.hpiScans, &HpiScans::configuredChanged, this, &SystemBackend::hpiConfiguredChanged);
    connect(&features.hpiScans, &HpiScans::activeChanged, this, &SystemBackend::hpiActiveChanged);
    connect(&features.hpiScans, &HpiScans::allowedChanged, this, &SystemBackend::allowHpiChanged);
    connect(&features.hpiScans, &HpiScans::validChanged, this, &SystemBackend::hpiValidChanged);
    connect(&features.hpiScans, &HpiScans::resultsComplete, this, &SystemBackend::hpiResultsCompleteSig);
    connect(&features.hpiScans, &HpiScans::notEnoughDiskSpace, this, &SystemBackend::notEnoughDiskSpaceForRecordingSig);

    connect(this, &SystemBackend::sensorPositionsChanged, this, &SystemBackend::requestHfcRecompute);
    // hfcControl was given the positions and the whole set of bad sensors, so a change to either
    // asks for a new computation. Which sensor changed, and to what, does not matter here, and the
    // lambda drops both arguments.
    connect(&features.badSensors, &BadSensors::sensorBadChanged, this, [this](int, bool) { requestHfcRecompute(); });
    // RecordingControl and HpiScans both lead to this signal when disk space is short, so an HPI
    // scan without enough space also passes through setRecordingActive(false).
    connect(this, &SystemBackend::notEnoughDiskSpaceForRecordingSig, this, [this]() { setRecordingActive(false); });
    // Direct: the backend's signals go out on the thread that raised them, as
    // when the backend emitted them itself.
    connect(&features.triggers, &TriggerControl::triggerValueChanged, this, &SystemBackend::triggerValueChanged,
            Qt::DirectConnection);
    // Only the hop through the backend is immediate. A receiver on another thread that is
    // connected in the default way still gets the blink signal queued to its own thread.
    connect(&features.peripherals, &PeripheralChannels::performBlinkAnalog, this, &SystemBackend::performBlinkAnalog,
            Qt::DirectConnection);
    connect(&features.peripherals, &PeripheralChannels::performBlinkDigital, this, &SystemBackend::performBlinkDigital,
            Qt::DirectConnection);
    connect(&features.peripherals, &PeripheralChannels::performBlinkHPI, this, &SystemBackend::performBlinkHPI,
            Qt::DirectConnection);
    connect(&features.badSensors, &BadSensors::sensorBadChanged, this, &SystemBackend::onSensorBadChanged);

    // The sensor classes tell QML through the backend's own signals.
    connect(&features.sensorTable, &sensors::SensorTable::sensorSelected, this, &SystemBackend::sensorSelected);
    connect(&features.sensorTable, &sensors::SensorTable::selectionsChanged, this, &SystemBackend::selectionsChanged);
    // sensorRefresh, sensorCommands and sensorLocalization were given sensorStatus themselves.
    // Listening to that object, and not emitting from the backend's setters, lets changes they
    // make reach QML as well.
    connect(&features.sensorStatus, &sensors::SensorStatus::numAvailableChanged, this, &SystemBackend::numSensorsAvailableChanged);
    connect(&features.sensorStatus, &sensors::SensorStatus::numStartedChanged, this, &SystemBackend::numSensorsStartedChanged);
    connect(&features.sensorStatus, &sensors::SensorStatus::numInitializedChanged, this,
            &SystemBackend::numSensorsInitializedChanged);
    connect(&features.sensorStatus, &sensors::SensorStatus::numLocalizedChanged, this, &SystemBackend::numSensorsLocalizedChanged);
    connect(&features.sensorStatus, &sensors::SensorStatus::numErrorChanged, this, &SystemBackend::numSensorsErrorChanged);
    connect(&features.sensorStatus, &sensors::SensorStatus::systemStatusChanged, this, &SystemBackend::systemSensorStatusChanged);
    connect(&features.sensorStatus, &sensors::SensorStatus::initializationActiveChanged, this,
            &SystemBackend::initializationActiveChanged);
    // The tri-axis permission and the in-progress flag make a round trip: the backend's setters
    // hand them to axisModes, whose change signals come back here.
    connect(&features.axisModes, &sensors::AxisModes::allowTriAxisChanged, this, &SystemBackend::allowTriAxisChanged);
    connect(&features.axisModes, &sensors::AxisModes::modeListChanged, this, &SystemBackend::sensorModeListChanged);
    connect(&features.axisModes, &sensors::AxisModes::modeIndexChanged, this, &SystemBackend::sensorModeIndexChanged);
    connect(&features.axisModes, &sensors::AxisModes::changeInProgressChanged, this,
            &SystemBackend::sensorModeChangeInProgressChanged);
    connect(&features.sensorCommands, &sensors::SensorCommands::sensorDisabled, this, &SystemBackend::sensorDisabled);
}
