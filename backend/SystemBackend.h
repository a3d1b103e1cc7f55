#pragma once

// The one object behind the QML user interface on the device side: it owns the
// models that describe the connected system, the two device-library callback
// handlers, the trigger and HPI settings, the study manager and the analysis
// backend, holds the device manager, the connected system and the per-system
// configuration, and exposes all of it to QML.
//
// Each feature keeps its state and work in classes of its own beneath
// backend/ (device, sensors, localization, triggers, recording, studies,
// streaming, update, console); this object owns them (SystemBackendFeatures),
// and forwards its QML face to them. Its own files sit beside this header:
// SystemBackendWiring.cpp (the features built and every connection made),
// SystemBackend.cpp (object, paths), SystemBackendSession.cpp (init, discovery, connect, disconnect,
// shutdown, GUI mode), SystemBackendChassis.cpp (chassis rebuild),
// SystemBackendChannels.cpp (streams and data sources), SystemBackendSettings.cpp
// (the operator's settings and documents), and one SystemBackend<Feature>.cpp of
// forwards per feature.

#include "app/FolderResult.h"
#include "app/HpiConfig.h"
#include "backend/OperationGate.h"
#include "backend/SystemBackendFeatures.h"
#include "backend/console/ConsoleActions.h"
#include "backend/localization/LocalizationTypes.h"
#include "backend/sensors/SensorIndicators.h"
#include "graphs/DataVisConfig.h"
#include "models/BadSensors.h"
#include "models/DiscoveredChassisModel.h"
#include "models/EventLogModel.h"
#include "models/Sensor3DModel.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"
#include "models/SystemModel.h"
#include "models/TwoDViewModel.h"
#include "qml/EnumHolders.h"

#include <vantrel/SensorRecords.h>
#include <vantrel/StreamID.h>
#include <vantrel/SystemConfig.h>
#include <vantrel/RecordingParams.h>
#include <vantrel/SampleBlock.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/types.h>

class AnalysisBackend;
class ConfigSystem;
class DataSource;
struct SystemBackendTestAccess;
Q_MOC_INCLUDE("analysis/AnalysisBackend.h")

namespace hfc {
class HfcProjector;
}

namespace Vantrel {
class VantrelMgr;
class System;
struct DeviceInfoStruct;
}

Q_DECLARE_METATYPE(std::shared_ptr<DataVisConfig>)

using DataSourcePtr = std::shared_ptr<DataSource>;
using HfcProjectorPtr = std::shared_ptr<const hfc::HfcProjector>;

class SystemBackend : public QObject, public OperationGate, public sensors::SensorIndicators {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("SystemBackend is reached through the context property systemBackend")

    // Written straight into the members by the generated code, which stores and
    // notifies only on a change.
    Q_PROPERTY(QString message MEMBER message NOTIFY messageChanged)
    Q_PROPERTY(QStringList testing2 MEMBER testing2 NOTIFY valuesChanged)
    Q_PROPERTY(DiscoveredChassisModel* discoveredChassisModel READ getDiscoveredChassisModel NOTIFY discoveredChassisModelChanged)
    Q_PROPERTY(SystemModel* systemModel READ getSystemModel NOTIFY systemModelChanged)
    Q_PROPERTY(bool showReconnect READ getShowReconnect NOTIFY showReconnectChanged)
    Q_PROPERTY(QStringList selections READ selections NOTIFY selectionsChanged)
    Q_PROPERTY(QStringList channelList READ channelList NOTIFY channelListChanged)
    Q_PROPERTY(bool recordingActive READ getRecordingActive NOTIFY recordingActiveChanged)
    Q_PROPERTY(bool initializationActive READ getInitializationActive NOTIFY initializationActiveChanged)
    Q_PROPERTY(bool localizationActive READ getLocalizationActive NOTIFY localizationActiveChanged)
    Q_PROPERTY(bool lslEnabled READ getLslEnabled NOTIFY lslEnabledChanged)
    Q_PROPERTY(int colorblindMode READ colorblindMode WRITE setColorblindMode NOTIFY colorblindModeChanged)
    Q_PROPERTY(bool recorderBidsMode READ recorderBidsMode WRITE setRecorderBidsMode NOTIFY recorderBidsModeChanged)
    Q_PROPERTY(bool analysisFeatureEnabled READ analysisFeatureEnabled CONSTANT)
    Q_PROPERTY(bool bidsFeatureEnabled READ bidsFeatureEnabled CONSTANT)
    Q_PROPERTY(SystemSensorStatus systemSensorStatus READ getSystemSensorStatus NOTIFY systemSensorStatusChanged)
    Q_PROPERTY(QString connectedSystemName READ getConnectedSystemName NOTIFY connectedSystemNameChanged)
    Q_PROPERTY(QString updateStepLabel READ getUpdateStepLabel NOTIFY updateStepLabelChanged)
    Q_PROPERTY(EventLogModel* eventLog READ getEventLog NOTIFY eventLogChanged)
    Q_PROPERTY(bool firmwareUpdateRequired READ firmwareUpdateRequired NOTIFY firmwareUpdateRequiredChanged)
    Q_PROPERTY(QString remainingTime READ getRemainingTime NOTIFY remainingTimeChanged)
    Q_PROPERTY(bool hasHelmet READ hasHelmet NOTIFY hasHelmetChanged)
    Q_PROPERTY(bool consoleEnabled READ getConsoleEnabled NOTIFY consoleEnabledChanged)
    Q_PROPERTY(bool diagnosticsActive READ getDiagnosticsActive NOTIFY diagnosticsActiveChanged)
    Q_PROPERTY(bool installParamsActive READ getInstallParamsActive NOTIFY installParamsActiveChanged)
    Q_PROPERTY(bool showReleaseNotes READ getShowReleaseNotes NOTIFY showReleaseNotesChanged)
    Q_PROPERTY(bool showStartupDiskUsageError READ getShowStartupDiskUsageError NOTIFY showStartupDiskUsageErrorChanged)
    Q_PROPERTY(QStringList sensorModeList READ sensorModeList NOTIFY sensorModeListChanged)
    Q_PROPERTY(int sensorModeIndex READ sensorModeIndex NOTIFY sensorModeIndexChanged)
    Q_PROPERTY(int numSensorsAvailable READ getNumSensorsAvailable NOTIFY numSensorsAvailableChanged)
    Q_PROPERTY(int numSensorsStarted READ getNumSensorsStarted NOTIFY numSensorsStartedChanged)
    Q_PROPERTY(int numSensorsInitialized READ getNumSensorsInitialized NOTIFY numSensorsInitializedChanged)
    Q_PROPERTY(int numSensorsLocalized READ getNumSensorsLocalized NOTIFY numSensorsLocalizedChanged)
    Q_PROPERTY(int numSensorsError READ getNumSensorsError NOTIFY numSensorsErrorChanged)
    Q_PROPERTY(QStringList availableHelmetList READ availableHelmetList NOTIFY availableHelmetListChanged FINAL)
    Q_PROPERTY(LocalizedSensorInfoMap sensorPositionList READ sensorPositionList NOTIFY sensorPositionListChanged)
    Q_PROPERTY(SmartDeviceInfo activeSmartDevice READ getActiveSmartDevice NOTIFY activeSmartDeviceChanged)
    Q_PROPERTY(TwoDViewModel* twoDViewModel READ getTwoDViewModel NOTIFY twoDViewModelChanged)
    Q_PROPERTY(Sensor3DModel* sensor3DModel READ getSensor3DModel NOTIFY sensor3DModelChanged)
    Q_PROPERTY(SensorInfoModel* sensorInfoModel READ getSensorInfoModel NOTIFY sensorInfoModelChanged)
    Q_PROPERTY(SensorInfoSelectedProxyModel* sensorInfoSelectedModel READ getSensorInfoSelectedModel NOTIFY sensorInfoSelectedModelChanged)
    Q_PROPERTY(HpiConfig* hpiConfig READ getHpiConfig CONSTANT)
    Q_PROPERTY(bool hpiActive READ getHpiActive NOTIFY hpiActiveChanged)
    Q_PROPERTY(bool hpiConfigured READ hpiConfigured NOTIFY hpiConfiguredChanged)
    Q_PROPERTY(TriggerConfig* triggerConfig READ getTriggerConfig CONSTANT)
    Q_PROPERTY(StudyManager* studyManager READ getStudyManager CONSTANT)
    Q_PROPERTY(bool allowTriAxis READ getAllowTriAxis NOTIFY allowTriAxisChanged)
    Q_PROPERTY(bool allowHpi READ getAllowHpi NOTIFY allowHpiChanged)
    Q_PROPERTY(bool hpiValid READ getHpiValid NOTIFY hpiValidChanged)
    Q_PROPERTY(bool sensorModeChangeInProgress READ getSensorModeChangeInProgress NOTIFY sensorModeChangeInProgressChanged)
    Q_PROPERTY(GuiMode guiMode READ getGuiMode NOTIFY guiModeChanged)
    Q_PROPERTY(AnalysisBackend* analysisBackend READ getAnalysisBackend CONSTANT)
    Q_PROPERTY(BadSensors* badSensors READ getBadSensors CONSTANT)
    // The connect page's line about a lost chassis or a search that found none.
    Q_PROPERTY(QString connectNotice READ getConnectNotice NOTIFY connectNoticeChanged)
    // A start the library has taken but whose files are still being made, and a
    // stop whose files are still being finished: Record shows them and waits.
    Q_PROPERTY(bool recordingStarting READ getRecordingStarting NOTIFY recordingStartingChanged)
    Q_PROPERTY(bool recordingStopping READ getRecordingStopping NOTIFY recordingStoppingChanged)

public:
    // The process-wide backend, constructed with no parent on the first call and
    // destroyed at process exit. Construction neither logs nor needs the
    // application object: the first call comes before either exists.
    static SystemBackend& instance();
    ~SystemBackend() override;

Q_SIGNALS:
    void messageChanged();
    void valuesChanged();
    void discoveredChassisModelChanged();
    void systemModelChanged();
    void selectionsChanged();
    void channelListChanged();
    void recordingActiveChanged();
    void initializationActiveChanged();
    void localizationActiveChanged();
    void lslEnabledChanged();
    void colorblindModeChanged();
    void recorderBidsModeChanged();
    void systemSensorStatusChanged();
    void connectedSystemNameChanged();
    void startDiscoverySig();
    void updateStepLabelChanged();
    void eventLogChanged();
    void sensorPositionsChanged();
    void hfcProjectorChanged();
    void hfcComputingChanged();
    void firmwareUpdateRequiredChanged();
    void upgradeAvailableChanged();
    void remainingTimeChanged();
    void hasHelmetChanged();
    void consoleEnabledChanged();
    void diagnosticsActiveChanged();
    void installParamsActiveChanged(bool active);
    void showReleaseNotesChanged();
    void showStartupDiskUsageErrorChanged();
    void settingsDiskUsage(int usage);
    void notEnoughDiskSpaceForRecordingSig();
    void notEnoughDiskSpaceForRecordingToCompleteSig();
    void showRecordingDiskUsageError();
    void notEnoughDiskSpaceForLocalizationSig();
    void sensorModeListChanged();
    void sensorModeIndexChanged();
    void numSensorsAvailableChanged();
    void numSensorsStartedChanged();
    void numSensorsInitializedChanged();
    void numSensorsLocalizedChanged();
    void numSensorsErrorChanged();
    void upgradeErrorSig();
    void upgradeAvailableSig();
    void availableHelmetListChanged();
    void sensorPositionListChanged();
    void activeSmartDeviceChanged();
    void twoDViewModelChanged();
    void sensor3DModelChanged();
    void sensorInfoModelChanged();
    void sensorInfoSelectedModelChanged();
    void hpiActiveChanged();
    void hpiConfiguredChanged();
    void triggerValueChanged(int trig, bool val);
    void allowTriAxisChanged();
    void allowHpiChanged();
    void hpiResultsCompleteSig(bool success, QString errorMsg);
    void hpiValidChanged();
    void sensorModeChangeInProgressChanged();
    void showConnectChanged();
    void enableConnect();
    void showReconnectChanged();
    void performBlinkAnalog(int chassisNum, int socketNum, QString color, BlinkStatus s);
    void performBlinkDigital(int chassisNum, int socketNum, QString color, BlinkStatus s);
    void performBlinkHPI(int chassisNum, int socketNum, QString color, BlinkStatus s);
    void performBlinkHelmet(int chassisNum, int socketNum, QString color, BlinkStatus s);
    void performSensorBlink(int sensorNum, QString color, BlinkStatus s);
    void sensorSelected(int sensorNum, bool selected);
    void sensorDisabled(int sensorNum, bool disabled);
    void recordingTimeElapsedSig(int t);
    void recordingTimeRemainingSig(int t);
    void recordingEpochRemainingSig(int t);
    void alternateChannelNameChanged(uint32_t s, QString altername);
    void closeWindows();
    void guiModeChanged();
    // A recording ended by a write error (not a full disk, which has its own
    // signal): the recorder windows tell the operator; the reason is in the event log.
    void recordingEndedWithErrorSig(QString message);
    // A recording start was refused: the recorder windows show `message`, the
    // library's reason in it once that has arrived.
    void recordingStartRefusedSig(QString message);
    void connectNoticeChanged();
    // A device operation refused while something else runs (the guards' line,
    // also in the event log): the button that asked for it shows `message`.
    void operationRefused(QString message);
    void recordingStartingChanged();
    void recordingStoppingChanged();

public Q_SLOTS:
    void shutdown();

public:
    Q_INVOKABLE void handlePress();
    Q_INVOKABLE bool performConnect(QString name, QString ip);
    Q_INVOKABLE void disconnectFromChassis();
    Q_INVOKABLE void disconnectAnalysisBackend();
    Q_INVOKABLE void addSelection(QString str);
    Q_INVOKABLE void performUpdate(QString uri);
    Q_INVOKABLE bool upgradeSuccess();
    Q_INVOKABLE void performReboot(bool poweroff);
    Q_INVOKABLE void toggleLsl();
    Q_INVOKABLE void startSensors();
    Q_INVOKABLE void stopSensors();
    Q_INVOKABLE void initalizeSensors();
    Q_INVOKABLE void handleConsoleCommand(QString cmdline);
    Q_INVOKABLE void localizeSensors();
    Q_INVOKABLE void refreshChassisList();
    Q_INVOKABLE void sensorSelectToggle(int sensorNum);
    Q_INVOKABLE void toggleAnalogInput(int c, int sock);
    Q_INVOKABLE void toggleAnalogOutput(int c, int sock);
    Q_INVOKABLE void toggleDigitalInput(int c, int sock);
    Q_INVOKABLE void toggleHpi(int c, int sock);
    Q_INVOKABLE void performFirmwareUpdate();
    Q_INVOKABLE void setSystemName(QString name);
    Q_INVOKABLE void clearUpgradeError();
    Q_INVOKABLE void pullDiagnostics();
    Q_INVOKABLE void installParameterFile(QString filename);
    Q_INVOKABLE void addSensorToSelection(int c, int s, int p);
    Q_INVOKABLE void selectSensorOnly(int sensorNum);
    Q_INVOKABLE void selectAllSensors();
    Q_INVOKABLE void selectAllRunningSensors();
    Q_INVOKABLE void selectAllRestartedSensors();
    Q_INVOKABLE void selectAllInitializedSensors();
    Q_INVOKABLE void selectAllOffSensors();
    Q_INVOKABLE void selectAllErrorSensors();
    Q_INVOKABLE void deselectAllSensors();
    Q_INVOKABLE void clearSensorSelection();
    Q_INVOKABLE void loadChassisState(QString source);
    Q_INVOKABLE QString getReleaseNotes();
    Q_INVOKABLE std::shared_ptr<DataVisConfig> getDatavisConfig();
    Q_INVOKABLE void startRecording(QString recordingDir, QString subDir, QString filename, uint recordingLengthSec,
                                    uint epochs, QString project, QString experimenter);
    Q_INVOKABLE bool recordingFileExists(QString recordingDir, QString subDir, QString filename);
    Q_INVOKABLE void startBidsRecording(QVariantMap params);
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE QString getApplicationVersion() const;
    Q_INVOKABLE QString getApplicationVersionSemantic() const;
    Q_INVOKABLE SmartDeviceInfo getActiveSmartDevice() const;
    Q_INVOKABLE void okReleaseNotes();
    Q_INVOKABLE void checkStartupDiskUsage();
    Q_INVOKABLE void checkRecordingDiskUsage();
    Q_INVOKABLE int getDiskUsageInt();
    Q_INVOKABLE int getDiskThreshInt();
    Q_INVOKABLE void acceptStartupDiskUsageDialog(bool dontShowAgain);
    Q_INVOKABLE void acceptRecordingDiskUsageDialog(bool dontShowAgain);
    Q_INVOKABLE void checkSettingsDiskUsage();
    Q_INVOKABLE bool localizationReadyForRecording();
    Q_INVOKABLE void updateSensorMode(QString mode);
    Q_INVOKABLE QString getSensorModeDescription(QString mode);
    Q_INVOKABLE void resetWarnings();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void selectHelmet(QString s);
    Q_INVOKABLE int sensorIndicatorToSensorNum(int ch, int sl, int po);
    Q_INVOKABLE int analogInIndicatorToNum(int ch, int sock);
    Q_INVOKABLE int analogIndicatorToSocket(int sl, int po);
    Q_INVOKABLE int analogOutIndicatorToNum(int ch, int sock);
    Q_INVOKABLE int digitalInIndicatorToNum(int ch, int sock);
    Q_INVOKABLE int hpiIndicatorToSocket(int sl, int po);
    Q_INVOKABLE int hpiIndicatorToNum(int ch, int sock);
    Q_INVOKABLE int helmetIndicatorToNum(int ch, int sock);
    Q_INVOKABLE QList<int> getSelectedSensors();
    Q_INVOKABLE bool isSensorSelected(int sensorNum);
    Q_INVOKABLE bool isSensorDisabled(int sensorNum);
    Q_INVOKABLE void exportSensorProperties();
    Q_INVOKABLE bool anySelectedSensorsDisabled();
    Q_INVOKABLE bool allSelectedSensorsDisabled();
    Q_INVOKABLE void setDisableSelectedSensors(bool disable);
    Q_INVOKABLE bool anySelectedSensorsMarkedAsBad();
    Q_INVOKABLE bool allSelectedSensorsMarkedAsBad();
    Q_INVOKABLE void setSelectedSensorsMarkedAsBad(bool markedAsBad);
    Q_INVOKABLE void setSensorMarkedAsBad(int sensorNum);
    Q_INVOKABLE QStringList smartDeviceRegions();
    Q_INVOKABLE void selectSmartDeviceRegion(QString region, bool add);
    Q_INVOKABLE bool controlKeyHeld();
    Q_INVOKABLE void clearSelectedSensorsWithoutLocations();
    Q_INVOKABLE void highlightSensors(QString region, bool highlight);
    Q_INVOKABLE QVariantList getCardProperties(int c, int s);
    Q_INVOKABLE void launchUserManual();
    Q_INVOKABLE void launchReleaseNotes();
    Q_INVOKABLE void launchLicenses();
    Q_INVOKABLE void performHpiScan(QString recordingDir, QString subDir, QString proj);
    Q_INVOKABLE void performBidsHpiScan(QVariantMap args);
    Q_INVOKABLE void resetHpi();
    Q_INVOKABLE void acceptHpiResults();
    Q_INVOKABLE void toggleTriggerTest(int trig, bool enable);
    Q_INVOKABLE void enableTriggerRecorder(int trig);
    Q_INVOKABLE void disableTriggerRecorder();
    Q_INVOKABLE void applyTaskChannelFilter(QStringList channelNames, bool taskDefined);
    Q_INVOKABLE void enableAnalysisMode(bool enable);
    Q_INVOKABLE int digitalOutIndicatorToNum(int ch, int sock);
    // The names of the parts of a free-form recording with these values that
    // are already in the folder, in part order (empty when there is none).
    Q_INVOKABLE QStringList existingRecordingParts(QString recordingDir, QString subDir, QString filename);

    // ---- session (not QML) ----
    // Second construction step, run once by start-up after the settings exist.
    void init();
    // One blocking discovery; the result is processed by handleDiscovery.
    void startDiscovery();
    void handleDiscovery(const std::vector<Vantrel::DeviceInfoStruct>& devices);
    bool connectToSystem(QString name, QString ip);
    void onChassisDisconnected(Vantrel::ChassisDisconnectReason reason);
    void disconnectSystem();
    void resetSession();

    // ---- chassis ----
    void onHaveChassisConfig();
    // What the chassis view shows as a chassis's version.
    static QString displayVersionText(const QString& rawVersion);

    // ---- channels ----
    QStringList channelList() const;
    DataSourcePtr createDataSource();
    void disconnectDataSource(DataSourcePtr source);
    void onAddChannel(Vantrel::StreamID s);
    void onRemoveChannel(Vantrel::StreamID s);
    void onAlternateChannelNameChanged(Vantrel::StreamID s, QString name);
    void onSensorRemoved(int sensorNum);

    // ---- selection ----
    // The selected sensor numbers, ascending, as decimal texts.
    QStringList selections() const;
    void selectSensor(int sensorNum, bool includeDisabled);
    void emitSelectionState();
    void deselectErrorSensors();

    // ---- sensor status (table-keeping core; the rest comes with sensor control) ----
    void refreshSensorConfig(bool force);
    bool setSensorDisabled(int sensorNum, bool disable);
    void onSensorBadChanged(int sensorNum, bool marked);
    void onSensorError(int sensorNum, uint32_t error);
    void showHelmetIndicator(bool active, int number);
    void setSystemSensorStatus(int status);
    void setNumSensorsAvailable(int n);
    void setNumSensorsStarted(int n);
    void setNumSensorsInitialized(int n);
    void setNumSensorsLocalized(int n);
    void setNumSensorsError(int n);

    // ---- helmets, localisation ----
    void addHelmet(int slotNumber, std::shared_ptr<Vantrel::HelmetInfo> info);
    bool readHelmetSerial(int slot);
    void onLocalizationComplete(QString file, bool success);
    QStringList availableHelmetList() const;
    LocalizedSensorInfoMap sensorPositionList();

    // ---- axis modes ----
    void setAllowTriAxis(bool allow);
    void setSensorModeChangeInProgress(bool inProgress);
    QStringList sensorModeList() const;
    int sensorModeIndex() const;

    // ---- HPI ----
    bool hpiConfigured() const;
    void updateAllowHpi();

    // ---- triggers and peripheral channels ----
    void setAnalogInChannelEnabled(bool enabled, const uint32_t& streamValue);
    void setAnalogOutChannelEnabled(bool enabled, const uint32_t& streamValue);
    void setDigitalInChannelEnabled(bool enabled, const uint32_t& streamValue);
    void setHpiChannelEnabled(bool enabled, const uint32_t& streamValue);

    // ---- HFC projector ----
    void requestHfcRecompute();
    void recomputeHfcProjector();
    HfcProjectorPtr getHfcProjector() const { return features.hfcControl.projector(); }
    bool isHfcComputing() const { return features.hfcControl.computing(); }

    // ---- recording, update, diagnostics, disk ----
    void setConsoleEnabled(bool enabled);
    int colorblindMode() const;
    void setColorblindMode(int mode);
    bool recorderBidsMode() const;
    void setRecorderBidsMode(bool bidsMode);
    bool analysisFeatureEnabled() const;
    bool bidsFeatureEnabled() const;
    void saveDirtyConfigs();

    // ---- setters with change notification ----
    void setGuiMode(int mode);
    void setRecordingActive(bool active);
    void setInitializationActive(bool active);
    void setLocalizationActive(bool active);
    void setShowReconnect(bool show);
    void setConnectedSystemName(const QString& name);
    // The connect page's line from the lost chassis and the last search.
    void refreshConnectNotice();

    // ---- property readers ----
    DiscoveredChassisModel* getDiscoveredChassisModel() { return &discoveredChassisModel; }
    SystemModel* getSystemModel() { return &systemModel; }
    bool getShowReconnect() const { return showReconnect; }
    QString getConnectNotice() const { return connectNotice; }
    bool getRecordingActive() const { return features.recording.active(); }
    bool getRecordingStarting() const { return features.recording.starting(); }
    bool getRecordingStopping() const { return features.recording.stopping(); }
    bool getInitializationActive() const { return features.sensorStatus.initializationActive(); }
    bool getLocalizationActive() const { return features.sensorLocalization.active(); }
    bool getLslEnabled() const { return features.lsl.enabled(); }
    SystemSensorStatus getSystemSensorStatus() const { return static_cast<SystemSensorStatus>(features.sensorStatus.systemStatus()); }
    QString getConnectedSystemName() const { return features.session.systemName; }
    QString getUpdateStepLabel() const { return features.chassisUpdate.stepLabel(); }
    EventLogModel* getEventLog() { return &features.eventLog; }
    bool firmwareUpdateRequired() const { return features.chassisUpdate.firmwareUpdateRequired(); }
    QString getRemainingTime() const { return features.chassisUpdate.remainingTime(); }
    bool hasHelmet() const { return features.sensorLocalization.hasHelmet(); }
    bool getConsoleEnabled() const { return consoleEnabled; }
    bool getDiagnosticsActive() const { return features.chassisUpkeep.diagnosticsActive(); }
    bool getInstallParamsActive() const { return features.chassisUpkeep.installParamsActive(); }
    bool getShowReleaseNotes() const { return showReleaseNotes; }
    bool getShowStartupDiskUsageError() const { return features.diskMonitor.startupErrorShown(); }
    int getNumSensorsAvailable() const { return features.sensorStatus.numAvailable(); }
    int getNumSensorsStarted() const { return features.sensorStatus.numStarted(); }
    int getNumSensorsInitialized() const { return features.sensorStatus.numInitialized(); }
    int getNumSensorsLocalized() const { return features.sensorStatus.numLocalized(); }
    int getNumSensorsError() const { return features.sensorStatus.numError(); }
    TwoDViewModel* getTwoDViewModel() { return &features.twoDViewModel; }
    Sensor3DModel* getSensor3DModel() { return &features.sensor3DModel; }
    SensorInfoModel* getSensorInfoModel() { return &features.sensorInfoModel; }
    // Hands the current selection to the proxy first, so a fresh read shows it.
    SensorInfoSelectedProxyModel* getSensorInfoSelectedModel();
    HpiConfig* getHpiConfig() { return &features.hpiScans.config(); }
    bool getHpiActive() const { return features.hpiScans.active(); }
    TriggerConfig* getTriggerConfig() { return &features.triggers.config(); }
    StudyManager* getStudyManager() { return &features.studyManager; }
    bool getAllowTriAxis() const { return features.axisModes.allowTriAxis(); }
    bool getAllowHpi() const { return features.hpiScans.allowed(); }
    bool getHpiValid() const { return features.hpiScans.valid(); }
    bool getSensorModeChangeInProgress() const { return features.axisModes.changeInProgress(); }
    GuiMode getGuiMode() const { return static_cast<GuiMode>(guiMode); }
    AnalysisBackend* getAnalysisBackend() { return analysisBackend.get(); }
    BadSensors* getBadSensors() { return &features.badSensors; }
    int getDiskThreshPercent() const { return features.diskMonitor.thresholdPercent(); }

    // Path helpers (see app/AppPaths.h). The first two only name their folder; the
    // others create it when missing and report in their result when they cannot.
    static std::string dataDir();
    static std::string logsDir();
    static vantrel::paths::FolderResult guiLogDir();
    static vantrel::paths::FolderResult configDir();
    static vantrel::paths::FolderResult systemsConfigDir();
    static vantrel::paths::FolderResult helmetScanDir();
    static vantrel::paths::FolderResult defaultRecordingsDir();

private:
    explicit SystemBackend(QObject* parent = nullptr);
    friend struct SystemBackendTestAccess;

    int socketToNumber(int cardType, int chassis, int socket);

    // ---- console ----
    // What the console drives, forwarded to the features that hold it.
    class ConsoleBridge final : public ConsoleActions {
    public:
        explicit ConsoleBridge(SystemBackend& backend) : backend(backend) {}
        std::vector<int> knownSensorNumbers() const override;
        bool isKnownSensor(int sensorNum) const override;
        std::set<int> selectedSensorNumbers() const override;
        void clearSelection() override;
        void select(int sensorNum, bool includeDisabled) override;
        void announceSelection() override;
        void setLocalizationCoils(std::vector<int> coilNumbers) override;
        void localize() override;
        bool readHelmet(int slot) override;
        Vantrel::LocalizedSensorMap sensorPositions() const override;
        void stopRecording() override;
        void pullDiagnostics() override;
        void installParameters(const QString& fileName) override;
        void setConsoleEnabled(bool enabled) override;

    private:
        SystemBackend& backend;
    };
    // Before the features: the console is given it when they are built.
    ConsoleBridge consoleBridge{*this};

    // Every feature and what they share, built and tied together in
    // SystemBackendWiring.cpp; the face's own state follows.
    SystemBackendFeatures features;

    DiscoveredChassisModel discoveredChassisModel;
    // The names the last search listed, and whether one has run.
    QStringList discoveredNames;
    bool discoverySearched = false;
    // The chassis whose session ended unasked, until the next connect.
    QString lostChassisName;
    // The file of the recording a chassis loss ended, told on the connect page with the loss.
    QString cutRecordingFile;
    QString connectNotice;
    bool showReconnect = false;
    SystemModel systemModel;
    QString message;
    QStringList testing2;
    int pressCount = 0;
    bool disconnectRequested = false;
    bool consoleEnabled = true;
    int dataSourceCounter = 0;
    QTimer configSaveTimer;
    bool showReleaseNotes = false;
    std::shared_ptr<ConfigSystem> configSystem;
    int guiMode = GuiModeClass::GUI_MODE_DISCONNECTED;
    std::unique_ptr<AnalysisBackend> analysisBackend;

    // ---- sensor control: guards, helpers and state of the sensor operations ----
public:
    // True when the operation is refused (a warning names the reason).
    bool checkNotBusy(const QString& op);
    bool checkNotStreaming(const QString& op);
    bool refuseWhileBusy(const QString& op) override { return checkNotBusy(op); }
    bool refuseWhileStreaming(const QString& op) override { return checkNotStreaming(op); }
    // Logs and signals a refusal; false when there is none.
    bool refuseOperation(const std::optional<QString>& refusal);
    // The status refresh's indicator colours, told to QML.
    void showSensorIndicator(int sensorNum, const QString& color, BlinkStatus blink) override
    {
        Q_EMIT performSensorBlink(sensorNum, color, blink);
    }
    void addTriggerWatch(int trig);
    void removeTriggerWatch(int trig);
    // The disk query of localisations and HPI scans; tests give a disk of any size.
    void setDiskUsageQuery(DiskUsageQuery query) { features.diskUsageQuery = std::move(query); }
    // Folder of the sensor-properties export ("/tmp").
    void setSensorExportDir(const QString& dir) { features.sensorCommands.setExportDir(dir); }
};
