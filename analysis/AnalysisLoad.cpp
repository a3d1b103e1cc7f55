// Loading a recording: the pool task only reads; the GUI thread applies the result
// to the models in the order the operator's views expect.

#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"
#include "backend/PoolHandoff.h"
#include "models/EventLogModel.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/StreamID.h"


namespace {

using vantrel::log::logger;

QString streamTypeName(int streamType)
{
    const auto& names = Vantrel::StreamType::m_streamTypeName;
    return streamType >= 0 && streamType < static_cast<int>(names.size()) ? QString::fromStdString(names[streamType])
                                                                          : QString();
}

} // namespace

void AnalysisBackend::loadAnalysisFile(QString filepath, bool applySession)
{
    if (fileLoadingFlag) {
        // One load at a time; the operator is told that this one did not start.
        reportLoadProblem(false, QStringLiteral("Not loading %1: another recording is still loading").arg(filepath));
        return;
    }
    // While loading no sidecar is written: the recording being left gets its
    // pending session write now.
    saveSessionBeforeLeaving();
    fileLoadingFlag = true;
    Q_EMIT fileLoadingChanged();
    logger()->info("Loading FIF file {}", filepath.toStdString());
    // The old matrices go before the new ones are read.
    reset();
    pendingHfcMode = 0;
    pendingRefilter = false;
    pendingEventDetection = false;

    loadCancel = std::make_shared<std::atomic<bool>>(false);
    const uint64_t gen = generation;
    loadWatcher->setFuture(vantrel::pool::run([filepath, applySession, gen, cancel = loadCancel] {
        return analysis::loadRecording(filepath, applySession, gen, *cancel);
    }));
}

void AnalysisBackend::onLoadFinished()
{
    const auto future = loadWatcher->future();
    std::shared_ptr<analysis::LoadResult> result = future.resultCount() > 0 ? future.result() : nullptr;
    if (!result || result->generation != generation) {
        // Reset while the load ran: the result is dropped, only the flag clears.
        fileLoadingFlag = false;
        Q_EMIT fileLoadingChanged();
        return;
    }
    if (!result->ok) {
        reportLoadProblem(true, result->errorIsBudget
                ? result->error
                : QStringLiteral("Failed to load FIF file %1: %2").arg(result->path, result->error));
        fileLoadingFlag = false;
        Q_EMIT fileLoadingChanged();
        return;
    }
    applyLoadedRecording(*result);
    completeLoadFollowUp();
}

void AnalysisBackend::reportLoadProblem(bool failed, const QString& text)
{
    if (failed)
        logger()->error("{}", text.toStdString());
    else
        logger()->warn("{}", text.toStdString());
    if (!eventLog)
        return;
    if (failed)
        eventLog->logError(text);
    else
        eventLog->logWarn(text);
}

void AnalysisBackend::applyLoadedRecording(analysis::LoadResult& result)
{
    reader = std::move(result.reader);
    loadedPath = result.path;
    rawData = result.raw;
    workingData = rawData;
    sampleTimes = std::move(result.times);
    const FIFFLIB::FiffInfo& info = *reader.info();
    infoHighpass = info.highpass;
    infoLowpass = info.lowpass;

    logger()->info("Loaded file. Length: {} sec", recordingLength());

    const QStringList bads = reader.badChannels();
    std::map<QString, ChannelEntry> entries;
    for (const auto& [index, channel] : reader.dataChannels()) {
        const QString dataType = streamTypeName(channel.streamType);
        entries.try_emplace(channel.name, ChannelEntry{dataType, bads.contains(channel.name), QString(),
                                                       channel.sensorNum});
        scaling.addDataType(dataType);
    }
    for (const auto& [name, stim] : reader.stimChannelTable()) {
        logger()->info("Loading stimChannel {}", name.toStdString());
        const QString dataType = streamTypeName(stim.streamType);
        entries.try_emplace(name, ChannelEntry{dataType, bads.contains(name), QString(), -1});
        scaling.addDataType(dataType);
    }
    channels.setChannels(std::move(entries));
    channels.refreshChannels();

    for (const auto& [sensorNum, record] : reader.sensorRecords())
        sensorInfo.setSensorInfo(sensorNum, record);

    for (const QString& name : bads) {
        const int sensorNum = reader.getSensorNumForChannel(name);
        if (sensorNum > 0)
            badSensorSet.setSensorBad(sensorNum, true);
    }

    if (!result.geometry) {
        logger()->warn("Loaded file has no helmet type; sensor layout unavailable.");
        helmetLayout.clear();
    } else {
        logger()->info("Loaded geo file for {}", result.geometry->GetName());
        helmetLayout.setGeometry(result.geometry);
        TwoDViewModel::LocationTable table;
        for (const auto& [index, channel] : reader.dataChannels()) {
            Vantrel::LocationInfo location;
            location.sensorNumber = channel.sensorNum;
            location.serial = reader.getSensorInfo(channel.sensorNum).value_or(QString()).toStdString();
            table.try_emplace(channel.location, location);
        }
        helmetLayout.updateSerials(table, false);
    }

    Q_EMIT recordingLengthChanged();
    Q_EMIT seriesListChanged();
    if (!reader.stimChannelTable().empty())
        Q_EMIT stimChannelsChanged();
    Q_EMIT availableEventTypesChanged();
    Q_EMIT fileLoadedChanged(true);
    Q_EMIT hfcMaxOrderChanged();

    if (result.applySession && result.sidecarRead)
        applySessionRestore(result.session);
}

void AnalysisBackend::applySessionRestore(const SessionParse& parse)
{
    const QString sidecar = sessionSidecarPath(loadedPath);
    const std::string sidecarText = sidecar.toStdString();
    if (!parse.parsed) {
        logger()->warn("loadSession: failed to parse {}: {}", sidecarText, parse.error);
        // Kept aside before the first write replaces it.
        sidecarToKeep = sidecar;
        return;
    }
    const SessionRestore& r = parse.restore;
    restoreInProgress = true;

    if (r.badSensors) {
        const std::set<int> wanted(r.badSensors->begin(), r.badSensors->end());
        const std::set<int> current = badSensorSet.sensors();
        for (int s : current)
            if (!wanted.count(s))
                badSensorSet.setSensorBad(s, false);
        for (int s : wanted)
            if (!badSensorSet.isSensorMarkedAsBad(s))
                badSensorSet.setSensorBad(s, true);
    }
    if (r.filters) {
        filterModelBase.resetFilters();
        for (const FilterConfig& f : *r.filters)
            filterModelBase.appendFilterConfig(f);
        for (const std::string& error : r.filterErrors)
            logger()->warn("loadSession: skipping malformed filter entry in {}: {}", sidecarText, error);
    }
    int restoredHfc = 0;
    if (r.hfcMode) {
        const int64_t mode = *r.hfcMode;
        // Orders the restored bad sensors leave no room for would zero the channels.
        if (mode < 0 || mode > 2 || mode > hfcMaxOrder())
            logger()->warn("loadSession: hfc_mode {} not usable in {}", mode, sidecarText);
        else
            restoredHfc = static_cast<int>(mode);
    }
    if (r.hasEvents) {
        eventModelBaseMember.clearEvents();
        if (r.detectors)
            for (const EventConfig& e : *r.detectors)
                eventModelBaseMember.appendEventConfig(e);
        for (const std::string& error : r.detectorErrors)
            logger()->warn("loadSession: skipping malformed event detector in {}: {}", sidecarText, error);
        manualAdded = r.manualAdded;
        manualRemoved = r.manualRemoved;
        if (r.droppedEventIndices > 0)
            logger()->warn("loadSession: dropped {} out-of-range event index(es) from {}", r.droppedEventIndices,
                           sidecarText);
        pendingEventDetection = true;
    }
    if (r.hasEpoch) {
        if (r.preStimMs)
            epochParams.preStimMs = *r.preStimMs;
        if (r.postStimMs)
            epochParams.postStimMs = *r.postStimMs;
        if (r.baselineMin)
            epochParams.baselineMin = *r.baselineMin;
        if (r.baselineMax)
            epochParams.baselineMax = *r.baselineMax;
        if (r.baselineCorrection)
            epochParams.baselineCorrection = *r.baselineCorrection;
        if (r.hasExcludedEpochs) {
            excludedEpochSamples = r.excludedEpochs;
            if (r.droppedExcludedEpochs > 0)
                logger()->warn("loadSession: dropped {} out-of-range excluded-epoch index(es) from {}",
                               r.droppedExcludedEpochs, sidecarText);
        }
    }

    restoreInProgress = false;
    if (restoredHfc > 0)
        pendingHfcMode = restoredHfc;
    else if (r.anyFilterEnabled)
        pendingRefilter = true;
}

void AnalysisBackend::completeLoadFollowUp()
{
    if (pendingHfcMode > 0) {
        const int mode = pendingHfcMode;
        pendingHfcMode = 0;
        pendingRefilter = false;
        setHfc(mode);
        if (jobRunning || waitingJob)
            return; // the HFC completion finishes the load
    } else if (pendingRefilter) {
        pendingRefilter = false;
        setFilteringActive(true);
        requestJob(JobRequest{true, false});
        return; // the filtering completion finishes the load
    }
    finishLoad();
}

void AnalysisBackend::finishLoad()
{
    if (pendingEventDetection) {
        pendingEventDetection = false;
        detectEvents();
        if (epochParams.postStimMs > 0)
            runStoredEpoching();
    }
    fileLoadingFlag = false;
    Q_EMIT fileLoadingChanged();
}
