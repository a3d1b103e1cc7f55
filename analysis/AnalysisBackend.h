#pragma once

// Offline analysis of one recorded FIFF file: loading, channel selection and
// traces, zero-phase filtering and HFC, spectra, event detection, epochs and their
// average, a filtered copy and the per-recording session sidecar.
//
// Everything here belongs to the GUI thread. Loads, re-filtering/HFC jobs and
// spectra run on Qt's global pool and hand their results back to the GUI thread,
// which alone touches the models and emits signals. The raw matrix is immutable
// once loaded; the working matrix is an immutable snapshot replaced as a whole, so
// a running spectrum or job never sees it change.

#include "analysis/EventModel.h"
#include "analysis/SessionSidecar.h"
#include "analysis/TraceEnvelope.h"
#include "data/FilterClassWrapper.h"
#include "data/FilterModelBase.h"
#include "data/OrFFT.h"
#include "models/AvailableChannels.h"
#include "graphs/GraphChannel.h"
#include "models/ScalingModel.h"
#include "models/BadSensors.h"
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"
#include "models/TwoDViewModel.h"
#include "qml/EnumHolders.h"
#include "vantrel/fiff/FiffReader.h"

#include <Eigen/Core>

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class EpochGraph;
class EventLogModel;
class QLineSeries;
Q_MOC_INCLUDE("graphs/EpochGraph.h")
Q_MOC_INCLUDE(<QtCharts/QLineSeries>)

namespace analysis {
struct LoadResult;
struct JobResult;
struct JobInput;
}

class AnalysisBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool fileLoaded READ fileLoaded NOTIFY fileLoadedChanged)
    Q_PROPERTY(int numChannels READ numChannels NOTIFY numChannelsChanged)
    Q_PROPERTY(int numSelectedChannels READ numSelectedChannels NOTIFY numSelectedChannelsChanged)
    Q_PROPERTY(QStringList stimChannels READ stimChannels NOTIFY stimChannelsChanged)
    Q_PROPERTY(QList<QLineSeries*> seriesList READ seriesList NOTIFY seriesListChanged)
    Q_PROPERTY(double recordingLength READ recordingLength NOTIFY recordingLengthChanged)
    Q_PROPERTY(QStringList channelNames READ channelNames NOTIFY channelNamesChanged)
    Q_PROPERTY(QStringList epochChannels READ epochChannels NOTIFY epochChannelsChanged)
    Q_PROPERTY(uint numEventsDetected READ numEventsDetected NOTIFY numEventsDetectedChanged)
    Q_PROPERTY(QList<double> eventTimes READ eventTimes NOTIFY eventTimesChanged)
    Q_PROPERTY(int epochCount READ epochCount NOTIFY epochCountChanged)
    Q_PROPERTY(int enabledEpochCount READ enabledEpochCount NOTIFY enabledEpochCountChanged)
    Q_PROPERTY(int averageChannelCount READ averageChannelCount NOTIFY topoReadyChanged)
    Q_PROPERTY(bool epochParamsValid READ epochParamsValid NOTIFY epochParamsChanged)
    Q_PROPERTY(int epochPreStimMs READ epochPreStimMs NOTIFY epochParamsChanged)
    Q_PROPERTY(int epochPostStimMs READ epochPostStimMs NOTIFY epochParamsChanged)
    Q_PROPERTY(bool epochBaselineCorrection READ epochBaselineCorrection NOTIFY epochParamsChanged)
    Q_PROPERTY(int epochBaselineMin READ epochBaselineMin NOTIFY epochParamsChanged)
    Q_PROPERTY(int epochBaselineMax READ epochBaselineMax NOTIFY epochParamsChanged)
    Q_PROPERTY(FilterModel* filterModel READ filterModel CONSTANT)
    Q_PROPERTY(QStringList availableFilters READ availableFilters NOTIFY availableFiltersChanged)
    Q_PROPERTY(bool allFiltersEnabled READ allFiltersEnabled NOTIFY allFiltersEnabledChanged)
    Q_PROPERTY(bool filteringActive READ filteringActive NOTIFY filteringActiveChanged)
    Q_PROPERTY(bool fileLoading READ fileLoading NOTIFY fileLoadingChanged)
    Q_PROPERTY(int graphSpacing READ graphSpacing NOTIFY graphSpacingChanged)
    Q_PROPERTY(float majorGridHeight READ majorGridHeight NOTIFY majorGridHeightChanged)
    Q_PROPERTY(QStringList filterClasses READ filterClasses CONSTANT)
    Q_PROPERTY(QStringList filterTypes READ filterTypes CONSTANT)
    Q_PROPERTY(QStringList filterChannels READ filterChannels CONSTANT)
    Q_PROPERTY(bool isLiveFFT READ isLiveFFT CONSTANT)
    Q_PROPERTY(AvailableChannels* availableChannels READ getAvailableChannels CONSTANT)
    Q_PROPERTY(QStringList channelsSelected READ channelsSelected NOTIFY channelsSelectedChanged)
    Q_PROPERTY(BadSensors* badSensors READ getBadSensors CONSTANT)
    Q_PROPERTY(SensorInfoSelectedProxyModel* sensorInfoSelectedModel READ sensorInfoSelectedModel
                   NOTIFY sensorInfoSelectedModelChanged)
    Q_PROPERTY(ScalingModel* scalingModel READ getScalingModel NOTIFY scalingModelChanged)
    Q_PROPERTY(int hfcMode READ hfcMode NOTIFY hfcModeChanged)
    Q_PROPERTY(bool hfcActive READ hfcActive NOTIFY hfcActiveChanged)
    Q_PROPERTY(int hfcMaxOrder READ hfcMaxOrder NOTIFY hfcMaxOrderChanged)
    Q_PROPERTY(QStringList availableEventTypes READ availableEventTypes NOTIFY availableEventTypesChanged)
    Q_PROPERTY(EventModelBase* eventModelBase READ getEventModelBase CONSTANT)
    Q_PROPERTY(TwoDViewModel* twoDViewModel READ getTwoDViewModel CONSTANT)
    Q_PROPERTY(bool topoReady READ topoReady NOTIFY topoReadyChanged)
    Q_PROPERTY(int topoSampleCount READ topoSampleCount NOTIFY topoReadyChanged)
    Q_PROPERTY(double topoPreStimSec READ topoPreStimSec NOTIFY topoReadyChanged)
    Q_PROPERTY(double topoPostStimSec READ topoPostStimSec NOTIFY topoReadyChanged)
    Q_PROPERTY(double topoColorRange READ topoColorRange NOTIFY topoReadyChanged)
    Q_PROPERTY(QList<QPointF> topoPositions READ topoPositions NOTIFY topoReadyChanged)
    Q_PROPERTY(double topoMarkerSec READ topoMarkerSec WRITE setTopoMarkerSec NOTIFY topoMarkerSecChanged)

public:
    explicit AnalysisBackend(QObject* parent = nullptr);
    ~AnalysisBackend() override;
    AnalysisBackend(const AnalysisBackend&) = delete;
    AnalysisBackend& operator=(const AnalysisBackend&) = delete;

    // Re-reads the display settings from the application settings.
    void loadDisplaySettings();
    // Forgets the loaded recording and everything derived from it. Never waits
    // for a running task: results of tasks started before it are dropped.
    void reset();

    // Where spectrum-setting refusals are reported to the operator (may be null).
    void setEventLog(EventLogModel* log) { eventLog = log; }
    // Tests: the memory a load or an epoching run may count on, in place of
    // MemAvailable; nullopt restores the system's figure.
    static void setAvailableMemoryOverride(std::optional<uint64_t> bytes);

    // ---- property reads
    bool fileLoaded() const { return reader.isLoaded(); }
    int numChannels() const;
    int numSelectedChannels() const;
    QStringList stimChannels() const { return reader.stimChannels(); }
    QList<QLineSeries*> seriesList() const { return {}; }
    double recordingLength() const;
    QStringList channelNames() const;
    QStringList epochChannels() const;
    uint numEventsDetected() const { return publishedEventCount; }
    QList<double> eventTimes() const;
    int epochCount() const { return static_cast<int>(epochs.size()); }
    int enabledEpochCount() const;
    int averageChannelCount() const { return static_cast<int>(epochAverage.rows()); }
    bool epochParamsValid() const { return epochParams.postStimMs > 0; }
    int epochPreStimMs() const { return epochParams.preStimMs; }
    int epochPostStimMs() const { return epochParams.postStimMs; }
    bool epochBaselineCorrection() const { return epochParams.baselineCorrection; }
    int epochBaselineMin() const { return epochParams.baselineMin; }
    int epochBaselineMax() const { return epochParams.baselineMax; }
    FilterModel* filterModel() { return filterModelBase.filterModel(); }
    QStringList availableFilters() const { return filterModelBase.availableFilters(); }
    bool allFiltersEnabled() const { return filterModelBase.allFiltersEnabled(); }
    bool filteringActive() const { return filteringActiveFlag; }
    bool fileLoading() const { return fileLoadingFlag; }
    int graphSpacing() const { return graphSpacingValue; }
    float majorGridHeight() const { return majorGridHeightValue; }
    QStringList filterClasses() const;
    QStringList filterTypes() const;
    QStringList filterChannels() const { return filterModelBase.filterChannels(); }
    bool isLiveFFT() const { return false; }
    AvailableChannels* getAvailableChannels() { return &channels; }
    QStringList channelsSelected() const { return {}; }
    BadSensors* getBadSensors() { return &badSensorSet; }
    SensorInfoSelectedProxyModel* sensorInfoSelectedModel();
    ScalingModel* getScalingModel() { return &scaling; }
    int hfcMode() const { return hfcModeValue; }
    bool hfcActive() const { return hfcActiveFlag; }
    int hfcMaxOrder() const;
    QStringList availableEventTypes() const;
    EventModelBase* getEventModelBase() { return &eventModelBaseMember; }
    TwoDViewModel* getTwoDViewModel() { return &helmetLayout; }
    bool topoReady() const { return epochAverage.cols() > 0; }
    int topoSampleCount() const { return static_cast<int>(epochAverage.cols()); }
    double topoPreStimSec() const { return epochParams.preStimMs / 1000.0; }
    double topoPostStimSec() const { return epochParams.postStimMs / 1000.0; }
    double topoColorRange() const { return topoRange; }
    QList<QPointF> topoPositions() const { return topoPositionList; }
    double topoMarkerSec() const { return topoMarker; }
    void setTopoMarkerSec(double sec);

    // ---- invokables, in the order QML sees them
    Q_INVOKABLE void loadAnalysisFile(QString filepath, bool applySession);
    Q_INVOKABLE void loadAnalysisFile(QString filepath) { loadAnalysisFile(filepath, true); }
    Q_INVOKABLE bool hasSessionSidecar(QString filepath) const;
    Q_INVOKABLE void deleteSessionSidecar(QString filepath) const;
    Q_INVOKABLE void saveFilteredFile();
    Q_INVOKABLE void setGraphSpacing(int spacing);
    Q_INVOKABLE void setMajorGridHeight(float val);
    // Both return true when the setting was applied or is unchanged; false when the
    // spectrum-memory budget refused it (settings and engines stay).
    Q_INVOKABLE bool setFFTWindowSize(int size);
    Q_INVOKABLE void setFFTWindowing(int window);
    Q_INVOKABLE QStringList fftChannelNames() const;
    Q_INVOKABLE GraphChannelList getFFTChannels() const;
    Q_INVOKABLE float getSamplingFrequency() const;
    Q_INVOKABLE void reloadFFT();
    Q_INVOKABLE void loadFFT(uint index);
    Q_INVOKABLE void prepareFFT();
    Q_INVOKABLE void shutdownFFT();
    Q_INVOKABLE bool setFFTNumAverages(int num);
    Q_INVOKABLE void updateSeries(QObject* series, int graphIndex, double min, double max, int width);
    Q_INVOKABLE void checkSeries(QObject* series, int graphIndex);
    Q_INVOKABLE int getSensorNumber(QString channel);
    Q_INVOKABLE void performEpoching(int preStimMs, int postStimMs, bool baselineCorrection, int baselineStart,
                                     int baselineEnd);
    Q_INVOKABLE void loadEpochIntoGraph(EpochGraph* graph, int eventIdx);
    Q_INVOKABLE void loadEpochAverageIntoGraph(EpochGraph* graph);
    Q_INVOKABLE bool isEpochExcluded(int eventIdx) const;
    Q_INVOKABLE void setEpochExcluded(int eventIdx, bool excluded);
    Q_INVOKABLE void addFilter(FilterClass c) { filterModelBase.addFilter(c); }
    Q_INVOKABLE void updateFilterFreq(int idx, double val) { filterModelBase.updateFilterFreq(idx, val); }
    Q_INVOKABLE void updateFilterType(int idx, FilterType type) { filterModelBase.updateFilterType(idx, type); }
    Q_INVOKABLE void updateFilterOrder(int idx, int order) { filterModelBase.updateFilterOrder(idx, order); }
    Q_INVOKABLE void updateFilterEnabled(int idx, bool enabled) { filterModelBase.updateFilterEnabled(idx, enabled); }
    Q_INVOKABLE void setAllFiltersEnabled(bool enabled) { filterModelBase.setAllFiltersEnabled(enabled); }
    Q_INVOKABLE void updateNotchDelta(int idx, double delta) { filterModelBase.updateNotchDelta(idx, delta); }
    Q_INVOKABLE void updateFilterChannel(int idx, QString ch) { filterModelBase.updateFilterChannel(idx, ch); }
    Q_INVOKABLE void removeFilter(int idx, bool clear) { filterModelBase.removeFilter(idx, clear); }
    Q_INVOKABLE void removeFilter(int idx) { filterModelBase.removeFilter(idx, true); }
    Q_INVOKABLE void saveFilters(QString filterName) { filterModelBase.saveFilters(filterName); }
    Q_INVOKABLE void loadFilters(QString filterName) { filterModelBase.loadFilters(filterName); }
    Q_INVOKABLE QString getFilterLoaded() const { return filterModelBase.getFilterLoaded(); }
    Q_INVOKABLE void resetFilters() { filterModelBase.resetFilters(); }
    Q_INVOKABLE void setHfc(int type);
    Q_INVOKABLE void addEventByLabel(QString label);
    Q_INVOKABLE void removeEvent(int idx) { eventModelBaseMember.removeEvent(idx); }
    Q_INVOKABLE void clearEvents();
    Q_INVOKABLE QStringList getEventChannels(EventType type) const;
    Q_INVOKABLE void addEventAtTime(double timeSec);
    Q_INVOKABLE void removeEventAtTime(double timeSec);
    Q_INVOKABLE QList<double> getTopoValuesAtSample(int sampleIdx) const;
    Q_INVOKABLE bool isSensorSelected(int sensorNum) const { return selectedSensors.count(sensorNum) > 0; }
    Q_INVOKABLE bool isSensorDisabled(int) const { return false; }
    Q_INVOKABLE void sensorSelectToggle(int sensorNum);
    Q_INVOKABLE void selectSensorOnly(int sensorNum);
    Q_INVOKABLE QList<int> getSelectedSensors() const;
    Q_INVOKABLE bool anySelectedSensorsMarkedAsBad() const;
    Q_INVOKABLE bool allSelectedSensorsMarkedAsBad() const;
    Q_INVOKABLE void setSelectedSensorsMarkedAsBad(bool markedAsBad);
    // "" when the filter at idx builds at the recording's sampling rate, else why not.
    Q_INVOKABLE QString filterProblem(int idx) const;
    // The event times within [start, end] in seconds, in one call: QML reading
    // `eventTimes` element by element would build the whole list per element.
    Q_INVOKABLE QList<double> eventTimesBetween(double start, double end) const;
    // The events within [start, end] to draw across `columns` columns: the first
    // event of each column, so a dense stretch of a file's events costs one marker
    // per column; found through the ordered set, never by walking every event.
    Q_INVOKABLE QList<double> eventMarkerTimes(double start, double end, int columns) const;

    // ---- not part of the QML interface
    // The working data as the views, spectra and epochs read them (may be null).
    std::shared_ptr<const Eigen::MatrixXd> workingMatrix() const { return workingData; }
    const FiffReader& fiffReader() const { return reader; }
    const FilterModelBase& getFilterModelBase() const { return filterModelBase; }
    const std::set<uint32_t>& eventSampleSet() const { return eventSamples; }
    const Eigen::MatrixXd& epochAverageMatrix() const { return epochAverage; }
    const std::vector<Eigen::MatrixXd>& epochList() const { return epochs; }
    // Rows of the HFC-usable channels: bz/by data channels with a helmet location
    // whose sensor is not bad, ascending.
    std::vector<int> hfcChannelIndices() const;
    // The output name of the filtered copy of a recording.
    static QString filteredFileName(const QString& recordingPath);

Q_SIGNALS:
    void availableEventTypesChanged();
    void sensorInfoSelectedModelChanged();
    void stimChannelsChanged();
    void numChannelsChanged();
    void numSelectedChannelsChanged();
    void channelNamesChanged();
    void fileLoadedChanged(bool loaded);
    void seriesListChanged();
    void recordingLengthChanged();
    void graphSpacingChanged();
    void majorGridHeightChanged();
    void filteringChanged();
    void scalingChanged();
    void denoiseChanged();
    void epochChannelsChanged();
    void numEventsDetectedChanged();
    void eventTimesChanged();
    void epochCountChanged();
    void enabledEpochCountChanged();
    void epochExclusionChanged(int eventIdx, bool excluded);
    void epochParamsChanged();
    void newFFTConfig(uint index, OrFFTPointer fft);
    void fftChannelNamesChanged();
    void activeChannelsChanged();
    void availableFiltersChanged();
    void allFiltersEnabledChanged();
    void filteringActiveChanged();
    void fileLoadingChanged();
    void filterLoadedChanged(QString filter);
    void channelModelChanged();
    void channelsSelectedChanged();
    void scalingModelChanged();
    void hfcModeChanged();
    void hfcActiveChanged();
    void hfcMaxOrderChanged();
    void sensorSelected(int sensorNum, bool selected);
    void topoReadyChanged();
    void topoMarkerSecChanged();

private:
    // What one re-filtering/HFC job must be followed by.
    struct JobRequest {
        bool filtering = false;  // filtering completion (filteringActive, filteringChanged)
        bool hfc = false;        // HFC completion (hfcActive, denoiseChanged)
        bool any() const { return filtering || hfc; }
    };

    // The folder a sidecar of the recording at `filepath` is reached through:
    // the loaded recording's, held since its load, wherever its path leads
    // now; none for any other, whose folder is then opened once by its path.
    filesafe::SharedRoot sidecarFolderOf(const QString& filepath) const;
    // load
    void onLoadFinished();
    // A load that failed (error) or did not start (warning), in the log and the
    // operator's event log.
    void reportLoadProblem(bool failed, const QString& text);
    void applyLoadedRecording(analysis::LoadResult& result);
    void applySessionRestore(const SessionParse& parse);
    void finishLoad();
    void completeLoadFollowUp();
    // selection and bad sensors
    void onSelectionsActivated();
    void onSensorBadChanged(int sensorNum, bool markedAsBad);
    // jobs
    void onSingleFilterToggled(int idx, bool enabled);
    void onMasterSwitchChanged();
    bool storeHfcMode(int mode);
    void setHfcActive(bool active);
    void setFilteringActive(bool active);
    void reapplyHfc();
    void scheduleHfcReapply();
    void requestJob(JobRequest request);
    void startJob(JobRequest request);
    void onJobFinished();
    analysis::JobInput makeJobInput() const;
    void swapInJobResult(const analysis::JobResult& result);
    void stopFftComputation();
    bool bookSpectra(int windowSize, int channelCount);
    // events and epochs
    void eventRefresh();
    void detectEvents();
    void setNumEventsDetected(uint32_t count);
    void runStoredEpoching();
    void recomputeEpochAverage();
    // session
    void persistSession();
    bool sessionWritePending() const;
    void saveSessionBeforeLeaving();
    SessionState currentSessionState() const;
    int64_t sampleCount() const;
    double samplingFrequency() const;
    QString channelDataType(const QString& name) const;
    bool channelMarkedBad(const QString& name) const;

    FiffReader reader;
    int graphSpacingValue = 1;
    float majorGridHeightValue = 100.0f;
    int fftWindowSize = 1024;
    int fftWindowing = 0;
    QFutureWatcher<void> spectrumWatcher;
    FilterModelBase filterModelBase;
    EventModelBase eventModelBaseMember;
    BadSensors badSensorSet;
    SensorInfoModel sensorInfo;
    SensorInfoSelectedProxyModel sensorInfoSelected;
    AvailableChannels channels;
    ScalingModel scaling;
    TwoDViewModel helmetLayout;
    QFutureWatcher<std::shared_ptr<analysis::JobResult>>* jobWatcher = nullptr;
    QFutureWatcher<std::shared_ptr<analysis::LoadResult>>* loadWatcher = nullptr;
    EventLogModel* eventLog = nullptr;

    // recording
    QString loadedPath;
    std::shared_ptr<const Eigen::MatrixXd> rawData;
    std::shared_ptr<const Eigen::MatrixXd> workingData;
    Eigen::RowVectorXd sampleTimes;
    analysis::TraceEnvelope envelope;  // block extremes of the shown channels of workingData
    float infoHighpass = 0.0f;   // limits of the filters that produced the working data
    float infoLowpass = 0.0f;
    std::vector<OrFFTPointer> spectra;
    struct SpectrumItem {
        OrFFTPointer fft;
        std::shared_ptr<const Eigen::MatrixXd> data;  // the snapshot the engine reads
        int row = -1;
        int count = 0;
    };
    std::shared_ptr<std::vector<SpectrumItem>> spectrumWork;
    std::shared_ptr<std::atomic<bool>> spectrumCancel;
    std::vector<int> selectedChannelIndices;
    std::set<int> selectedSensors;

    // state flags
    int hfcModeValue = 0;
    bool hfcActiveFlag = false;
    bool hfcReapplyScheduled = false;
    bool fileLoadingFlag = false;
    bool filteringActiveFlag = false;
    uint64_t generation = 0;             // bumped by reset; older results are dropped
    bool jobRunning = false;
    JobRequest runningJob;
    std::optional<JobRequest> waitingJob;
    JobRequest orphanedJob;              // waiting requests a reset dropped: only their flags clear
    std::shared_ptr<std::atomic<bool>> jobCancel;
    std::shared_ptr<std::atomic<bool>> loadCancel;

    // restore bookkeeping
    bool restoreInProgress = false;
    int pendingHfcMode = 0;
    bool pendingRefilter = false;
    bool pendingEventDetection = false;
    bool detectionRunning = false;       // count updates of a run do not refresh the events again
    bool sessionUnsaved = false;         // the last write failed
    QString sidecarToKeep;               // a sidecar that failed to parse, kept before it is overwritten

    // events
    std::set<uint32_t> eventSamples;
    std::set<uint32_t> manualAdded;
    std::set<uint32_t> manualRemoved;
    uint32_t publishedEventCount = 0;

    // epochs
    std::vector<Eigen::MatrixXd> epochs;
    std::vector<uint32_t> epochEventSamples;
    std::vector<bool> epochExcluded;
    std::set<uint32_t> excludedEpochSamples;
    SessionEpochParams epochParams;
    Eigen::MatrixXd epochAverage;
    double topoRange = 0.0;
    QList<QPointF> topoPositionList;
    QList<int> topoRows;
    double topoMarker = 0.0;
};
