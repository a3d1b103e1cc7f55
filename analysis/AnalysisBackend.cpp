#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/PoolHandoff.h"
#include "data/HfcProjector.h"
#include "data/SpectrumMemory.h"
#include "vantrel/StreamID.h"

#include <algorithm>
#include <cmath>
#include <limits>

using vantrel::log::logger;

AnalysisBackend::AnalysisBackend(QObject* parent)
    : QObject(parent)
{
    sensorInfoSelected.setSourceModel(&sensorInfo);
    jobWatcher = new QFutureWatcher<std::shared_ptr<analysis::JobResult>>(this);
    loadWatcher = new QFutureWatcher<std::shared_ptr<analysis::LoadResult>>(this);

    connect(&badSensorSet, &BadSensors::sensorBadChanged, &sensorInfo, &SensorInfoModel::setSensorMarkedAsBad);
    filterModelBase.setFilterChannels({FilterChannelAll, FilterChannelMag, FilterChannelTrig}, FilterChannelMag);

    connect(&filterModelBase, &FilterModelBase::filterConfigEnabledChanged, this,
            &AnalysisBackend::onSingleFilterToggled);
    connect(jobWatcher, &QFutureWatcherBase::finished, this, &AnalysisBackend::onJobFinished);
    connect(&filterModelBase, &FilterModelBase::allFiltersEnabledChanged, this,
            &AnalysisBackend::onMasterSwitchChanged);
    connect(this, &AnalysisBackend::fileLoadedChanged, this, &AnalysisBackend::channelNamesChanged);
    connect(this, &AnalysisBackend::fileLoadedChanged, this, &AnalysisBackend::numChannelsChanged);
    connect(&channels, &AvailableChannels::activateSelectionsSig, this, &AnalysisBackend::onSelectionsActivated);
    connect(&scaling, &ScalingModel::scalingUpdated, this, &AnalysisBackend::scalingChanged);
    connect(&badSensorSet, &BadSensors::sensorBadChanged, this, &AnalysisBackend::onSensorBadChanged);
    connect(&eventModelBaseMember, &EventModelBase::postEventConfigAdd, this, &AnalysisBackend::eventRefresh);
    connect(&eventModelBaseMember, &EventModelBase::postEventConfigRemove, this, &AnalysisBackend::eventRefresh);
    connect(&eventModelBaseMember, &EventModelBase::eventConfigDataChanged, this, &AnalysisBackend::eventRefresh);
    connect(loadWatcher, &QFutureWatcherBase::finished, this, &AnalysisBackend::onLoadFinished);
    // The filter dialog refreshes its set list and the loaded set's name from these.
    connect(&filterModelBase, &FilterModelBase::availableFiltersChanged, this,
            &AnalysisBackend::availableFiltersChanged);
    connect(&filterModelBase, &FilterModelBase::filterLoadedChanged, this, &AnalysisBackend::filterLoadedChanged);
}

AnalysisBackend::~AnalysisBackend()
{
    // Tasks still hold references into the backend's results: let them end first.
    if (loadCancel)
        loadCancel->store(true);
    if (jobCancel)
        jobCancel->store(true);
    loadWatcher->disconnect(this);
    jobWatcher->disconnect(this);
    loadWatcher->waitForFinished();
    jobWatcher->waitForFinished();
    vantrel::pool::afterWait();
    stopFftComputation();
    spectra.clear();
    spectrum_memory::Ledger::instance().release(this);
}

void AnalysisBackend::setAvailableMemoryOverride(std::optional<uint64_t> bytes)
{
    analysis::setAvailableMemoryOverride(bytes);
}

// ---- settings ----------------------------------------------------------------------

void AnalysisBackend::loadDisplaySettings()
{
    VantrelConfig* config = VantrelConfig::instance();
    if (!config)
        return;
    if (const auto spacing = config->getVertChannelSpacing(); spacing && *spacing != graphSpacingValue) {
        graphSpacingValue = *spacing;
        Q_EMIT graphSpacingChanged();
    }
    if (const auto height = config->getVertMajorGridSpacing()) {
        // The time-series axis divides by it.
        if (!std::isfinite(*height) || *height <= 0.0f)
            logger()->warn("Ignoring stored major grid spacing {}", *height);
        else if (*height != majorGridHeightValue) {
            majorGridHeightValue = *height;
            Q_EMIT majorGridHeightChanged();
        }
    }
}

void AnalysisBackend::setGraphSpacing(int spacing)
{
    if (spacing == graphSpacingValue)
        return;
    graphSpacingValue = spacing;
    if (VantrelConfig* config = VantrelConfig::instance())
        config->setVertChannelSpacing(spacing);
    Q_EMIT graphSpacingChanged();
}

void AnalysisBackend::setMajorGridHeight(float val)
{
    if (!std::isfinite(val) || val <= 0.0f) {
        logger()->warn("Ignoring stored major grid spacing {}", val);
        return;
    }
    if (val == majorGridHeightValue)
        return;
    majorGridHeightValue = val;
    if (VantrelConfig* config = VantrelConfig::instance())
        config->setVertMajorGridSpacing(val);
    Q_EMIT majorGridHeightChanged();
}

// ---- leaving a recording -----------------------------------------------------------

bool AnalysisBackend::sessionWritePending() const
{
    // A job of this recording writes the sidecar when it finishes; a reset cancels
    // the job and so drops that write.
    const bool jobOfThisRecording = jobRunning && jobCancel && !jobCancel->load();
    return sessionUnsaved || jobOfThisRecording || waitingJob.has_value() || hfcReapplyScheduled;
}

void AnalysisBackend::saveSessionBeforeLeaving()
{
    if (!sessionWritePending())
        return;
    persistSession();
    if (sessionUnsaved)
        logger()->error("Analysis session of {} not saved: its last changes are lost", loadedPath.toStdString());
    sessionUnsaved = false;
}

// ---- reset -------------------------------------------------------------------------

void AnalysisBackend::reset()
{
    // What the operator did is written before the state goes.
    saveSessionBeforeLeaving();
    sidecarToKeep.clear();
    ++generation;
    if (loadCancel)
        loadCancel->store(true);
    if (jobCancel)
        jobCancel->store(true);
    hfcReapplyScheduled = false;
    if (waitingJob) {
        orphanedJob.filtering = orphanedJob.filtering || waitingJob->filtering;
        orphanedJob.hfc = orphanedJob.hfc || waitingJob->hfc;
        waitingJob.reset();
    }
    pendingHfcMode = 0;
    pendingRefilter = false;
    pendingEventDetection = false;

    reader.clear();
    loadedPath.clear();
    selectedChannelIndices.clear();
    sensorInfo.clear();
    {
        const QSignalBlocker blocker(&badSensorSet);
        const std::set<int> bads = badSensorSet.sensors();
        for (int s : bads)
            badSensorSet.setSensorBad(s, false);
    }
    eventModelBaseMember.clearEvents();
    filterModelBase.resetFilters();

    eventSamples.clear();
    manualAdded.clear();
    manualRemoved.clear();
    epochs.clear();
    epochEventSamples.clear();
    epochExcluded.clear();
    excludedEpochSamples.clear();

    rawData.reset();
    workingData.reset();
    sampleTimes.resize(0);

    hfcModeValue = 0;
    hfcActiveFlag = false;
    epochParams.preStimMs = 0;
    epochParams.postStimMs = 0;

    helmetLayout.clear();

    const std::set<int> wasSelected = std::move(selectedSensors);
    selectedSensors.clear();
    for (int s : wasSelected)
        Q_EMIT sensorSelected(s, false);

    epochAverage.resize(0, 0);
    topoRange = 0.0;
    topoPositionList.clear();
    topoRows.clear();
    if (topoMarker != 0.0) {
        topoMarker = 0.0;
        Q_EMIT topoMarkerSecChanged();
    }

    shutdownFFT();

    Q_EMIT stimChannelsChanged();
    Q_EMIT availableEventTypesChanged();
    Q_EMIT fileLoadedChanged(false);
    Q_EMIT recordingLengthChanged();
    Q_EMIT seriesListChanged();
    setNumEventsDetected(static_cast<uint32_t>(eventSamples.size()));
    Q_EMIT eventTimesChanged();
    Q_EMIT epochCountChanged();
    Q_EMIT enabledEpochCountChanged();
    Q_EMIT hfcModeChanged();
    Q_EMIT hfcActiveChanged();
    Q_EMIT topoReadyChanged();
}

// ---- property reads ----------------------------------------------------------------

int AnalysisBackend::numChannels() const
{
    return reader.info() ? reader.info()->nchan : 0;
}

int AnalysisBackend::numSelectedChannels() const
{
    return static_cast<int>(channels.channelsSelected().size());
}

double AnalysisBackend::samplingFrequency() const
{
    return reader.isLoaded() && reader.info() ? static_cast<double>(reader.info()->sfreq) : 0.0;
}

int64_t AnalysisBackend::sampleCount() const
{
    return workingData ? workingData->cols() : 0;
}

double AnalysisBackend::recordingLength() const
{
    const double f = samplingFrequency();
    if (!reader.isLoaded() || !(f > 0.0))
        return 0.0;
    return static_cast<double>(reader.rawData().sampleCount()) / f;
}

QStringList AnalysisBackend::channelNames() const
{
    return channels.channelsSelected();
}

QStringList AnalysisBackend::epochChannels() const
{
    QStringList list{QString()};
    list.append(reader.stimChannels());
    return list;
}

QList<double> AnalysisBackend::eventTimesBetween(double start, double end) const
{
    QList<double> shown;
    if (!(end - start > 0))
        return shown;
    for (double t : eventTimes())
        if (t >= start && t <= end)
            shown.append(t);
    return shown;
}

QList<double> AnalysisBackend::eventMarkerTimes(double start, double end, int columns) const
{
    QList<double> shown;
    const double f = reader.info() ? static_cast<double>(reader.info()->sfreq) : 0.0;
    if (!reader.isLoaded() || !(f > 0.0) || !(end - start > 0) || columns < 1 || !std::isfinite(start)
        || !std::isfinite(end))
        return shown;
    const double step = 1.0 / f;
    const double perColumn = (end - start) / columns;
    const auto columnOf = [&](uint32_t sample) { return std::floor((sample * step - start) / perColumn); };
    // The first stored sample from about time t on, a sample early so that the
    // tests below, not the rounding of t, decide the boundaries.
    const auto from = [&](double t) {
        const double sample = std::floor(std::max(t, 0.0) * f) - 1.0;
        if (!(sample < static_cast<double>(std::numeric_limits<uint32_t>::max())))
            return eventSamples.end();
        return eventSamples.lower_bound(static_cast<uint32_t>(std::max(sample, 0.0)));
    };
    auto it = from(start);
    while (it != eventSamples.end() && *it * step < start)
        ++it;
    while (it != eventSamples.end() && *it * step <= end && shown.size() < columns) {
        const uint32_t sample = *it;
        const double column = columnOf(sample);
        shown.append(sample * step);
        it = from(start + (column + 1.0) * perColumn);
        while (it != eventSamples.end() && (*it <= sample || columnOf(*it) <= column))
            ++it;
    }
    return shown;
}

QList<double> AnalysisBackend::eventTimes() const
{
    QList<double> times;
    const float f = reader.info() ? reader.info()->sfreq : 0.0f;
    if (!reader.isLoaded() || !(f > 0.0f))
        return times;
    const double step = 1.0 / static_cast<double>(f);
    times.reserve(static_cast<qsizetype>(eventSamples.size()));
    for (uint32_t s : eventSamples)
        times.append(s * step);
    return times;
}

int AnalysisBackend::enabledEpochCount() const
{
    return static_cast<int>(std::count(epochExcluded.begin(), epochExcluded.end(), false));
}

QStringList AnalysisBackend::filterClasses() const
{
    return filterClassNames;
}

QStringList AnalysisBackend::filterTypes() const
{
    return filterTypeNames;
}

SensorInfoSelectedProxyModel* AnalysisBackend::sensorInfoSelectedModel()
{
    sensorInfoSelected.setSelectedSensors(selectedSensors);
    return &sensorInfoSelected;
}

std::vector<int> AnalysisBackend::hfcChannelIndices() const
{
    std::vector<int> rows;
    const auto& names = Vantrel::StreamType::m_streamTypeName;
    for (const auto& [index, channel] : reader.dataChannels()) {
        if (channel.streamType < 0 || channel.streamType >= static_cast<int>(names.size()))
            continue;
        const std::string& type = names[channel.streamType];
        if ((type == "bz" || type == "by") && !badSensorSet.isSensorMarkedAsBad(channel.sensorNum)
            && !channel.location.empty())
            rows.push_back(index);
    }
    return rows;
}

int AnalysisBackend::hfcMaxOrder() const
{
    return hfc::maxOrderForChannelCount(static_cast<int>(hfcChannelIndices().size()));
}

QStringList AnalysisBackend::availableEventTypes() const
{
    QStringList types;
    for (int t = 0; t < eventTypeNames.size(); ++t)
        if (!getEventChannels(static_cast<EventType>(t)).isEmpty())
            types.append(eventTypeNames.at(t));
    return types;
}

QString AnalysisBackend::channelDataType(const QString& name) const
{
    const auto it = channels.channels().find(name);
    return it != channels.channels().end() ? it->second.dataType : QString();
}

bool AnalysisBackend::channelMarkedBad(const QString& name) const
{
    const auto it = channels.channels().find(name);
    return it != channels.channels().end() && it->second.bad;
}

void AnalysisBackend::setTopoMarkerSec(double sec)
{
    const double stored = topoMarker;
    bool equal = false;
    if (stored == 0.0)
        equal = sec == 0.0;
    else if (std::isfinite(stored) && std::isfinite(sec))
        equal = std::abs(sec - stored) <= 1e-12 * std::min(std::abs(sec), std::abs(stored));
    if (equal)
        return;
    topoMarker = sec;
    Q_EMIT topoMarkerSecChanged();
}

// ---- sensor selection --------------------------------------------------------------

void AnalysisBackend::sensorSelectToggle(int sensorNum)
{
    if (selectedSensors.erase(sensorNum) > 0) {
        Q_EMIT sensorSelected(sensorNum, false);
    } else {
        selectedSensors.insert(sensorNum);
        Q_EMIT sensorSelected(sensorNum, true);
    }
    Q_EMIT sensorInfoSelectedModelChanged();
}

void AnalysisBackend::selectSensorOnly(int sensorNum)
{
    const bool wasSelected = selectedSensors.count(sensorNum) > 0;
    const std::set<int> before = selectedSensors;
    selectedSensors = {sensorNum};
    for (int s : before)
        if (s != sensorNum)
            Q_EMIT sensorSelected(s, false);
    if (!wasSelected)
        Q_EMIT sensorSelected(sensorNum, true);
    Q_EMIT sensorInfoSelectedModelChanged();
}

QList<int> AnalysisBackend::getSelectedSensors() const
{
    return QList<int>(selectedSensors.begin(), selectedSensors.end());
}

bool AnalysisBackend::anySelectedSensorsMarkedAsBad() const
{
    return std::any_of(selectedSensors.begin(), selectedSensors.end(),
                       [this](int s) { return badSensorSet.isSensorMarkedAsBad(s); });
}

bool AnalysisBackend::allSelectedSensorsMarkedAsBad() const
{
    return !selectedSensors.empty()
        && std::all_of(selectedSensors.begin(), selectedSensors.end(),
                       [this](int s) { return badSensorSet.isSensorMarkedAsBad(s); });
}

void AnalysisBackend::setSelectedSensorsMarkedAsBad(bool markedAsBad)
{
    const std::set<int> selection = selectedSensors;
    for (int s : selection)
        badSensorSet.setSensorBad(s, markedAsBad);
}
