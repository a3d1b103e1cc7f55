// The wiring of the analysis parts and the QML's calls forwarded to them.

#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"
#include "backend/PoolHandoff.h"
#include "models/EventLogModel.h"

using vantrel::log::logger;

// Connects the signals of the owned parts to this object; the methods below mostly hand the QML's
// calls to one of those parts. A change that concerns the QML alone is relayed signal to signal,
// while one that has consequences in another part goes to a slot. Results thus come back by signal
// rather than by return value: a filter or HFC request ends in onJobResult(), a load in onLoaded()
// or reportLoadProblem(). Methods that alter tracked state call persistSession() or
// afterEventChange() themselves when the part reports a change.
AnalysisBackend::AnalysisBackend(QObject* parent)
    : QObject(parent)
{
    FilterModelBase& filters = jobs.filters();
    EventModelBase& detectors = events.detectors();
    AvailableChannels& channels = sensors.channels();

    connect(&filters, &FilterModelBase::filterConfigEnabledChanged, this, &AnalysisBackend::onSingleFilterToggled);
    connect(&filters, &FilterModelBase::allFiltersEnabledChanged, this, &AnalysisBackend::onMasterSwitchChanged);
    // Chained to fileLoadedChanged, so wherever that is emitted the channel names and count are
    // re-read too. That is why reset() does not emit these two itself.
    connect(this, &AnalysisBackend::fileLoadedChanged, this, &AnalysisBackend::channelNamesChanged);
    connect(this, &AnalysisBackend::fileLoadedChanged, this, &AnalysisBackend::numChannelsChanged);
    connect(&channels, &AvailableChannels::activateSelectionsSig, this, &AnalysisBackend::onSelectionsActivated);
    connect(&sensors.scaling(), &ScalingModel::scalingUpdated, this, &AnalysisBackend::scalingChanged);
    connect(&sensors.bads(), &BadSensors::sensorBadChanged, this, &AnalysisBackend::onSensorBadChanged);
    // Adding, removing and editing a detector all lead to eventRefresh(), so the methods that
    // change detectors need not start a detection themselves. Changing a detector's event count
    // during a run may come back here as well; eventRefresh() has to ignore that.
    connect(&detectors, &EventModelBase::postEventConfigAdd, this, &AnalysisBackend::eventRefresh);
    connect(&detectors, &EventModelBase::postEventConfigRemove, this, &AnalysisBackend::eventRefresh);
    connect(&detectors, &EventModelBase::eventConfigDataChanged, this, &AnalysisBackend::eventRefresh);
    // The filter dialog refreshes its set list and the loaded set's name from these.
    connect(&filters, &FilterModelBase::availableFiltersChanged, this, &AnalysisBackend::availableFiltersChanged);
    connect(&filters, &FilterModelBase::filterLoadedChanged, this, &AnalysisBackend::filterLoadedChanged);

    connect(&loader, &analysis::RecordingLoader::loadingChanged, this, &AnalysisBackend::fileLoadingChanged);
    connect(&loader, &analysis::RecordingLoader::loaded, this, &AnalysisBackend::onLoaded);
    // A lambda is needed to supply the first argument, which marks the problem as a failed load.
    // Passing this as context ends the connection together with the backend.
    connect(&loader, &analysis::RecordingLoader::failed, this,
            [this](const QString& text) { reportLoadProblem(true, text); });

    connect(&sensors, &analysis::SensorModels::sensorSelected, this, &AnalysisBackend::sensorSelected);
    connect(&sensors, &analysis::SensorModels::selectedSensorInfoChanged, this,
            &AnalysisBackend::sensorInfoSelectedModelChanged);

    connect(&traces, &analysis::TraceView::graphSpacingChanged, this, &AnalysisBackend::graphSpacingChanged);
    connect(&traces, &analysis::TraceView::majorGridHeightChanged, this, &AnalysisBackend::majorGridHeightChanged);
    connect(&spectra, &analysis::SpectrumEngines::newEngine, this, &AnalysisBackend::newFFTConfig);

    connect(&events, &analysis::EventDetection::countChanged, this, &AnalysisBackend::numEventsDetectedChanged);
    connect(&events, &analysis::EventDetection::timesChanged, this, &AnalysisBackend::eventTimesChanged);

    connect(&epoching, &analysis::Epoching::countChanged, this, &AnalysisBackend::epochCountChanged);
    connect(&epoching, &analysis::Epoching::enabledCountChanged, this, &AnalysisBackend::enabledEpochCountChanged);
    connect(&epoching, &analysis::Epoching::exclusionChanged, this, &AnalysisBackend::epochExclusionChanged);
    connect(&epoching, &analysis::Epoching::paramsChanged, this, &AnalysisBackend::epochParamsChanged);
    connect(&epoching, &analysis::Epoching::topoReadyChanged, this, &AnalysisBackend::topoReadyChanged);
    connect(&epoching, &analysis::Epoching::markerChanged, this, &AnalysisBackend::topoMarkerSecChanged);

    connect(&jobs, &analysis::WorkingDataJobs::hfcModeChanged, this, &AnalysisBackend::hfcModeChanged);
    connect(&jobs, &analysis::WorkingDataJobs::hfcActiveChanged, this, &AnalysisBackend::hfcActiveChanged);
    connect(&jobs, &analysis::WorkingDataJobs::filteringActiveChanged, this,
            &AnalysisBackend::filteringActiveChanged);
    // A finished job reports its result here, on the GUI thread. The signals below keep the
    // separate consequences apart: writing the session, announcing changed data and continuing
    // once the jobs have settled.
    connect(&jobs, &analysis::WorkingDataJobs::resultReady, this, &AnalysisBackend::onJobResult);
    connect(&jobs, &analysis::WorkingDataJobs::sessionChanged, this, &AnalysisBackend::persistSession);
    connect(&jobs, &analysis::WorkingDataJobs::filteringApplied, this, &AnalysisBackend::filteringChanged);
    connect(&jobs, &analysis::WorkingDataJobs::hfcApplied, this, &AnalysisBackend::denoiseChanged);
    connect(&jobs, &analysis::WorkingDataJobs::settled, this, &AnalysisBackend::onJobsSettled);
    connect(&jobs, &analysis::WorkingDataJobs::droppedSettled, this, &AnalysisBackend::onDroppedJobSettled);
}

AnalysisBackend::~AnalysisBackend()
{
    // Tasks still hold references into the backend's results: let them end first.
    loader.abandon();
    // Both parts are told to give up before either is waited for, so the jobs are already winding
    // down while the loader is still being waited on.
    jobs.abandon();
    loader.wait();
    jobs.wait();
    vantrel::pool::afterWait();
    // Comes before the members are destroyed. They go in reverse order of declaration after this
    // body, so the recording, which most other parts hold a reference to, is the last to go.
    spectra.shutdown();
}

void AnalysisBackend::setEventLog(EventLogModel* log)
{
    // Kept here for load problems and passed on for refused spectrum settings. The pointer may be
    // null and the backend does not delete it.
    eventLog = log;
    spectra.setEventLog(log);
}

void AnalysisBackend::setAvailableMemoryOverride(std::optional<uint64_t> bytes)
{
    // The namespace qualifier is needed: without it the name would resolve to this static method,
    // which would then call itself without end. The override is not tied to one backend object.
    analysis::setAvailableMemoryOverride(bytes);
}

void AnalysisBackend::loadDisplaySettings()
{
    traces.loadDisplaySettings();
}

void AnalysisBackend::setGraphSpacing(int spacing)
{
    traces.setGraphSpacing(spacing);
}

void AnalysisBackend::setMajorGridHeight(float val)
{
    traces.setMajorGridHeight(val);
}

// ---- leaving a recording -----------------------------------------------------------

void AnalysisBackend::reset()
{
    // What the operator did is written before the state goes.
    saveSessionBeforeLeaving();
    session.forget();
    // Cancels instead of waiting, unlike the destructor, so the GUI thread is not held up by a
    // running load. A result that still arrives belongs to the old recording and has to be
    // dropped.
    loader.cancel();
    jobs.dropRecording();
    // Clears what a restored session still had pending. Left in place, an HFC mode or refilter
    // meant for the old recording could be applied to the next one.
    followUp = {};

    recording.clear();
    traces.clear();
    sensors.clear();
    events.clear();
    epoching.clear();

    spectra.shutdown();

    // These signals come after the parts are cleared, because QML bindings read the properties
    // again during the emission. Sent earlier, they could show the new empty state of one part
    // beside the old contents of another.
    Q_EMIT stimChannelsChanged();
    Q_EMIT availableEventTypesChanged();
    Q_EMIT fileLoadedChanged(false);
    Q_EMIT recordingLengthChanged();
    Q_EMIT seriesListChanged();
    events.announce();
    Q_EMIT epochCountChanged();
    Q_EMIT enabledEpochCountChanged();
    Q_EMIT hfcModeChanged();
    Q_EMIT hfcActiveChanged();
    // Also the notifier for the average's channel count and for the topo sample count, times,
    // colour range and positions, so this one signal refreshes them all.
    Q_EMIT topoReadyChanged();
}

// ---- property reads ----------------------------------------------------------------

int AnalysisBackend::numSelectedChannels() const
{
    return static_cast<int>(sensors.channels().channelsSelected().size());
}

QStringList AnalysisBackend::channelNames() const
{
    return sensors.channels().channelsSelected();
}

QStringList AnalysisBackend::epochChannels() const
{
    // The list starts with a blank entry ahead of the stimulus channels, which shifts their index
    // by one: with two stimulus channels the list has three entries and the first channel is at
    // index 1.
    QStringList list{QString()};
    list.append(recording.reader().stimChannels());
    return list;
}

QStringList AnalysisBackend::filterClasses() const
{
    return filterClassNames;
}

QStringList AnalysisBackend::filterTypes() const
{
    return filterTypeNames;
}

QString AnalysisBackend::filterProblem(int idx) const
{
    return jobs.filterProblem(idx);
}

// ---- the filtered copy and the session sidecar -------------------------------------

void AnalysisBackend::saveFilteredFile()
{
    // Without a loaded recording, its file information and a working matrix there is nothing to
    // write, and the call returns without a message.
    if (!recording.loaded() || !recording.reader().info() || !recording.working())
        return;
    // The bad marks live in the sensor models, so the recording gets them through a callback by
    // channel name and needs no knowledge of those models. An empty return text means success;
    // other text is the reason shown to the operator.
    const QString problem =
        recording.writeFilteredCopy([this](const QString& name) { return sensors.channelMarkedBad(name); });
    if (!problem.isEmpty())
        reportLoadProblem(true, problem);
}

bool AnalysisBackend::hasSessionSidecar(QString filepath) const
{
    // Works from the path given and not from the loaded recording, so the QML can ask before it
    // decides whether loadAnalysisFile() is to apply the session.
    return session.hasSidecar(filepath);
}

void AnalysisBackend::deleteSessionSidecar(QString filepath) const
{
    session.deleteSidecar(filepath);
}

// ---- traces and spectra ------------------------------------------------------------

void AnalysisBackend::updateSeries(QObject* series, int graphIndex, double min, double max, int width)
{
    traces.updateSeries(series, graphIndex, min, max, width);
}

void AnalysisBackend::checkSeries(QObject* series, int graphIndex)
{
    traces.checkSeries(series, graphIndex);
}

int AnalysisBackend::getSensorNumber(QString channel)
{
    return recording.sensorNumberOf(channel);
}

bool AnalysisBackend::setFFTWindowSize(int size)
{
    return spectra.setWindowSize(size);
}

void AnalysisBackend::setFFTWindowing(int window)
{
    spectra.setWindowing(window);
}

bool AnalysisBackend::setFFTNumAverages(int)
{
    // In analysis the number of averages follows from the recording's length.
    return true;
}

// Does nothing with the index: engines reach the QML through newFFTConfig, which the constructor
// relays from the spectra.
void AnalysisBackend::loadFFT(uint) {}

QStringList AnalysisBackend::fftChannelNames() const
{
    // The names here and the channels in getFFTChannels() both come from the trace view, so the
    // spectra follow the channels shown there.
    return traces.shownChannelNames();
}

GraphChannelList AnalysisBackend::getFFTChannels() const
{
    return traces.shownChannels();
}

float AnalysisBackend::getSamplingFrequency() const
{
    // Narrowed to float for the QML. Sample positions computed from this value can differ slightly
    // from those computed with the double.
    return static_cast<float>(recording.samplingFrequency());
}

void AnalysisBackend::prepareFFT()
{
    spectra.prepare();
}

void AnalysisBackend::reloadFFT()
{
    spectra.reload();
}

void AnalysisBackend::shutdownFFT()
{
    // The same call is made by reset() and by the destructor, so shutdown() has to tolerate being
    // called again when the engines are already gone.
    spectra.shutdown();
}

// ---- sensors -----------------------------------------------------------------------

void AnalysisBackend::sensorSelectToggle(int sensorNum)
{
    sensors.toggleSelected(sensorNum);
}

void AnalysisBackend::selectSensorOnly(int sensorNum)
{
    sensors.selectOnly(sensorNum);
}

QList<int> AnalysisBackend::getSelectedSensors() const
{
    return sensors.selected();
}

bool AnalysisBackend::anySelectedSensorsMarkedAsBad() const
{
    return sensors.anySelectedMarkedBad();
}

bool AnalysisBackend::allSelectedSensorsMarkedAsBad() const
{
    return sensors.allSelectedMarkedBad();
}

void AnalysisBackend::setSelectedSensorsMarkedAsBad(bool markedAsBad)
{
    // The marks reach the rest of the analysis through sensorBadChanged, which the constructor
    // connects to onSensorBadChanged().
    sensors.setSelectedMarkedBad(markedAsBad);
}

// ---- filtering and HFC -------------------------------------------------------------

void AnalysisBackend::setHfc(int type)
{
    // Only hands over the request. The matrix changes later, when the job's result arrives in
    // onJobResult(), so callers must not expect filtered data on return.
    jobs.setHfc(type);
}

// ---- events and epochs -------------------------------------------------------------

QStringList AnalysisBackend::getEventChannels(EventType type) const
{
    return events.channelsFor(type);
}

QList<double> AnalysisBackend::eventTimesBetween(double start, double end) const
{
    return events.timesBetween(start, end);
}

QList<double> AnalysisBackend::eventMarkerTimes(double start, double end, int columns) const
{
    return events.markerTimes(start, end, columns);
}

void AnalysisBackend::addEventByLabel(QString label)
{
    const int idx = eventTypeNames.indexOf(label);
    // The label's position in eventTypeNames is used directly as the enum value, so the list and
    // the enum must keep the same order. An unknown label gives -1 and is ignored, as is a
    // position above 2.
    if (idx >= 0 && idx <= 2)
        events.detectors().addEvent(static_cast<EventType>(idx));
}

void AnalysisBackend::clearEvents()
{
    events.clearAll();
    persistSession();
}

void AnalysisBackend::addEventAtTime(double timeSec)
{
    // The returned change decides how much has to follow. Manual means that the operator's own
    // list changed but the set of events did not, so writing the session is enough; Events means
    // that the epochs depend on a changed set.
    switch (events.addAt(timeSec)) {
    case analysis::EventDetection::Change::None:
        break;
    case analysis::EventDetection::Change::Manual:
        persistSession();
        break;
    case analysis::EventDetection::Change::Events:
        afterEventChange();
        break;
    }
}

void AnalysisBackend::removeEventAtTime(double timeSec)
{
    // False means that no event was removed, so neither the epochs nor the session is touched.
    if (events.removeAt(timeSec))
        afterEventChange();
}

void AnalysisBackend::performEpoching(int preStimMs, int postStimMs, bool baselineCorrection, int baselineStart,
                                      int baselineEnd)
{
    // The session is written only when the run reports success, so a refused run does not cause a
    // save.
    if (epoching.run(preStimMs, postStimMs, baselineCorrection, baselineStart, baselineEnd))
        persistSession();
}

void AnalysisBackend::loadEpochIntoGraph(EpochGraph* graph, int eventIdx)
{
    epoching.loadIntoGraph(graph, eventIdx);
}

void AnalysisBackend::loadEpochAverageIntoGraph(EpochGraph* graph)
{
    epoching.loadAverageIntoGraph(graph);
}

bool AnalysisBackend::isEpochExcluded(int eventIdx) const
{
    return epoching.isExcluded(eventIdx);
}

void AnalysisBackend::setEpochExcluded(int eventIdx, bool excluded)
{
    // Saves only when setExcluded() reports true. The QML hears of the change through
    // epochExclusionChanged, relayed from the epoching part.
    if (epoching.setExcluded(eventIdx, excluded))
        persistSession();
}

QList<double> AnalysisBackend::getTopoValuesAtSample(int sampleIdx) const
{
    return epoching.topoValuesAt(sampleIdx);
}
