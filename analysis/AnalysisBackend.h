#pragma once

// Offline analysis of one recorded FIFF file: loading, channel selection and
// traces, zero-phase filtering and HFC, spectra, event detection, epochs and their
// average, a filtered copy and the per-recording session sidecar.
//
// The QML's one face of the analysis window. The work is done by the parts below,
// each with its own state; this class owns them, forwards the QML's calls and
// carries what follows from one part's change in another (a new working matrix
// cuts the events and epochs again, a tracked change writes the session).
//
// Everything here belongs to the GUI thread. Loads, re-filtering/HFC jobs and
// spectra run on Qt's global pool and hand their results back to the GUI thread,
// which alone touches the models and emits signals.

#include "analysis/EventDetection.h"
#include "analysis/EventModel.h"
#include "analysis/Epoching.h"
#include "analysis/Recording.h"
#include "analysis/RecordingLoader.h"
#include "analysis/SensorModels.h"
#include "analysis/SessionSidecar.h"
#include "analysis/SessionStore.h"
#include "analysis/SpectrumEngines.h"
#include "analysis/TraceView.h"
#include "analysis/WorkingDataJobs.h"
#include "data/FilterClassWrapper.h"
#include "data/FilterModelBase.h"
#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"
#include "models/AvailableChannels.h"
#include "models/BadSensors.h"
#include "models/ScalingModel.h"
#include "models/SensorInfoSelectedProxyModel.h"
#include "models/TwoDViewModel.h"
#include "qml/EnumHolders.h"
#include "vantrel/fiff/FiffReader.h"

#include <Eigen/Core>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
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
    void setEventLog(EventLogModel* log);
    // Tests: the memory a load or an epoching run may count on, in place of
    // MemAvailable; nullopt restores the system's figure.
    static void setAvailableMemoryOverride(std::optional<uint64_t> bytes);

    // ---- property reads
    bool fileLoaded() const { return recording.loaded(); }
    int numChannels() const { return recording.channelCount(); }
    int numSelectedChannels() const;
    QStringList stimChannels() const { return recording.reader().stimChannels(); }
    QList<QLineSeries*> seriesList() const { return {}; }
    double recordingLength() const { return recording.length(); }
    QStringList channelNames() const;
    QStringList epochChannels() const;
    uint numEventsDetected() const { return events.count(); }
    QList<double> eventTimes() const { return events.times(); }
    int epochCount() const { return epoching.count(); }
    int enabledEpochCount() const { return epoching.enabledCount(); }
    int averageChannelCount() const { return static_cast<int>(epoching.average().rows()); }
    bool epochParamsValid() const { return epoching.paramsValid(); }
    int epochPreStimMs() const { return epoching.params().preStimMs; }
    int epochPostStimMs() const { return epoching.params().postStimMs; }
    bool epochBaselineCorrection() const { return epoching.params().baselineCorrection; }
    int epochBaselineMin() const { return epoching.params().baselineMin; }
    int epochBaselineMax() const { return epoching.params().baselineMax; }
    FilterModel* filterModel() { return jobs.filters().filterModel(); }
    QStringList availableFilters() const { return jobs.filters().availableFilters(); }
    bool allFiltersEnabled() const { return jobs.filters().allFiltersEnabled(); }
    bool filteringActive() const { return jobs.filteringActive(); }
    bool fileLoading() const { return loader.loading(); }
    int graphSpacing() const { return traces.graphSpacing(); }
    float majorGridHeight() const { return traces.majorGridHeight(); }
    QStringList filterClasses() const;
    QStringList filterTypes() const;
    QStringList filterChannels() const { return jobs.filters().filterChannels(); }
    bool isLiveFFT() const { return false; }
    AvailableChannels* getAvailableChannels() { return &sensors.channels(); }
    QStringList channelsSelected() const { return {}; }
    BadSensors* getBadSensors() { return &sensors.bads(); }
    SensorInfoSelectedProxyModel* sensorInfoSelectedModel() { return sensors.selectedSensorInfo(); }
    ScalingModel* getScalingModel() { return &sensors.scaling(); }
    int hfcMode() const { return jobs.hfcMode(); }
    bool hfcActive() const { return jobs.hfcActive(); }
    int hfcMaxOrder() const { return jobs.hfcMaxOrder(); }
    QStringList availableEventTypes() const { return events.availableTypes(); }
    EventModelBase* getEventModelBase() { return &events.detectors(); }
    TwoDViewModel* getTwoDViewModel() { return &sensors.layout(); }
    bool topoReady() const { return epoching.average().cols() > 0; }
    int topoSampleCount() const { return static_cast<int>(epoching.average().cols()); }
    double topoPreStimSec() const { return epoching.params().preStimMs / 1000.0; }
    double topoPostStimSec() const { return epoching.params().postStimMs / 1000.0; }
    double topoColorRange() const { return epoching.topoRange(); }
    QList<QPointF> topoPositions() const { return epoching.topoPositions(); }
    double topoMarkerSec() const { return epoching.marker(); }
    void setTopoMarkerSec(double sec) { epoching.setMarker(sec); }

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
    Q_INVOKABLE void addFilter(FilterClass c) { jobs.filters().addFilter(c); }
    Q_INVOKABLE void updateFilterFreq(int idx, double val) { jobs.filters().updateFilterFreq(idx, val); }
    Q_INVOKABLE void updateFilterType(int idx, FilterType type) { jobs.filters().updateFilterType(idx, type); }
    Q_INVOKABLE void updateFilterOrder(int idx, int order) { jobs.filters().updateFilterOrder(idx, order); }
    Q_INVOKABLE void updateFilterEnabled(int idx, bool enabled) { jobs.filters().updateFilterEnabled(idx, enabled); }
    Q_INVOKABLE void setAllFiltersEnabled(bool enabled) { jobs.filters().setAllFiltersEnabled(enabled); }
    Q_INVOKABLE void updateNotchDelta(int idx, double delta) { jobs.filters().updateNotchDelta(idx, delta); }
    Q_INVOKABLE void updateFilterChannel(int idx, QString ch) { jobs.filters().updateFilterChannel(idx, ch); }
    Q_INVOKABLE void removeFilter(int idx, bool clear) { jobs.filters().removeFilter(idx, clear); }
    Q_INVOKABLE void removeFilter(int idx) { jobs.filters().removeFilter(idx, true); }
    Q_INVOKABLE void saveFilters(QString filterName) { jobs.filters().saveFilters(filterName); }
    Q_INVOKABLE void loadFilters(QString filterName) { jobs.filters().loadFilters(filterName); }
    Q_INVOKABLE QString getFilterLoaded() const { return jobs.filters().getFilterLoaded(); }
    Q_INVOKABLE void resetFilters() { jobs.filters().resetFilters(); }
    Q_INVOKABLE void setHfc(int type);
    Q_INVOKABLE void addEventByLabel(QString label);
    Q_INVOKABLE void removeEvent(int idx) { events.detectors().removeEvent(idx); }
    Q_INVOKABLE void clearEvents();
    Q_INVOKABLE QStringList getEventChannels(EventType type) const;
    Q_INVOKABLE void addEventAtTime(double timeSec);
    Q_INVOKABLE void removeEventAtTime(double timeSec);
    Q_INVOKABLE QList<double> getTopoValuesAtSample(int sampleIdx) const;
    Q_INVOKABLE bool isSensorSelected(int sensorNum) const { return sensors.isSelected(sensorNum); }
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
    std::shared_ptr<const Eigen::MatrixXd> workingMatrix() const { return recording.working(); }
    const FiffReader& fiffReader() const { return recording.reader(); }
    const FilterModelBase& getFilterModelBase() const { return jobs.filters(); }
    const std::set<uint32_t>& eventSampleSet() const { return events.samples(); }
    const Eigen::MatrixXd& epochAverageMatrix() const { return epoching.average(); }
    const std::vector<Eigen::MatrixXd>& epochList() const { return epoching.epochs(); }
    // Rows of the HFC-usable channels: bz/by data channels with a helmet location
    // whose sensor is not bad, ascending.
    std::vector<int> hfcChannelIndices() const { return recording.hfcChannelIndices(sensors.bads()); }
    // The output name of the filtered copy of a recording.
    static QString filteredFileName(const QString& recordingPath)
    {
        return analysis::Recording::filteredFileName(recordingPath);
    }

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
    // What a load is to be followed by once its recording is applied.
    struct LoadFollowUp {
        int hfcMode = 0;             // a restored HFC mode, applied by a job
        bool refilter = false;       // restored enabled filters, applied by a job
        bool detectEvents = false;   // restored events (and epochs) to cut
    };

    // load
    void onLoaded(const std::shared_ptr<analysis::LoadResult>& result);
    // A load that failed (error) or did not start (warning), in the log and the
    // operator's event log.
    void reportLoadProblem(bool failed, const QString& text);
    void applyLoadedRecording(analysis::LoadResult& result);
    void applySessionRestore(const SessionParse& parse);
    void finishLoad();
    void completeLoadFollowUp();
    // what follows a change of one part in the others
    void onSelectionsActivated();
    void onSensorBadChanged(int sensorNum, bool markedAsBad);
    void onSingleFilterToggled();
    void onMasterSwitchChanged();
    void onJobResult(const analysis::JobResult& result);
    void onJobsSettled();
    void onDroppedJobSettled();
    void eventRefresh();
    void afterEventChange();
    void persistSession();
    void saveSessionBeforeLeaving();
    SessionState currentSessionState() const;

    // In dependency order: each part is built from the ones above it.
    analysis::Recording recording;
    analysis::SensorModels sensors;
    analysis::RecordingLoader loader;
    analysis::TraceView traces{recording, sensors};
    analysis::SpectrumEngines spectra{recording, traces};
    analysis::EventDetection events{recording};
    analysis::Epoching epoching{recording, sensors, events};
    analysis::WorkingDataJobs jobs{recording, sensors};
    analysis::SessionStore session{recording};
    EventLogModel* eventLog = nullptr;
    LoadFollowUp followUp;
};
