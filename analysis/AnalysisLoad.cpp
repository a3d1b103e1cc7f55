// Loading a recording: the pool task only reads; the GUI thread applies the result
// to the parts in the order the operator's views expect, then the restored
// session's follow-up (a filtering or HFC job, event detection and epochs).

#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"
#include "app/ShownText.h"
#include "models/EventLogModel.h"

using vantrel::log::logger;

namespace {

// A stretch of recording as the operator reads it: "18 h 38 min", "12 min 5 s", "0.25 s".
QString spokenLength(double seconds)
{
    if (seconds < 60.0)
        return QStringLiteral("%1 s").arg(seconds, 0, 'g', 3);
    const auto whole = static_cast<int64_t>(seconds);
    if (whole < 3600)
        return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60);
}

// What the file's data skips claim, or nothing where it has none.
QString claimedGapNotice(const QString& path, const FiffReader& reader)
{
    const int64_t samples = reader.skippedSamples();
    if (samples <= 0 || !reader.info())
        return {};
    const double rate = reader.info()->sfreq;
    const QString length = QStringLiteral("%1 at %2 Hz").arg(spokenLength(double(samples) / rate)).arg(rate);
    if (reader.skipCount() == 1)
        return QStringLiteral("%1 claims a gap of %2 samples (%3) that it holds no data for; the gap reads as zeros")
            .arg(path)
            .arg(samples)
            .arg(length);
    return QStringLiteral("%1 claims gaps of %2 samples in all (%3), in %4 data skips, that it holds no data for; "
                          "the gaps read as zeros")
        .arg(path)
        .arg(samples)
        .arg(length)
        .arg(reader.skipCount());
}

} // namespace

void AnalysisBackend::loadAnalysisFile(QString filepath, bool applySession)
{
    if (loader.loading()) {
        // One load at a time; the operator is told that this one did not start.
        reportLoadProblem(false, QStringLiteral("Not loading %1: another recording is still loading")
                                         .arg(quotedOutside(filepath, filesafe::kShownPathLimit)));
        return;
    }
    // While loading no sidecar is written: the recording being left gets its
    // pending session write now.
    saveSessionBeforeLeaving();
    loader.begin();
    logger()->info("Loading FIF file {}", filepath.toStdString());
    // The old matrices go before the new ones are read.
    reset();
    followUp = {};
    loader.start(filepath, applySession);
}

void AnalysisBackend::onLoaded(const std::shared_ptr<analysis::LoadResult>& result)
{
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
    recording.adopt(result);
    logger()->info("Loaded file. Length: {} sec", recording.length());
    if (const QString gap = claimedGapNotice(recording.path(), recording.reader()); !gap.isEmpty())
        reportLoadProblem(false, gap);
    sensors.fill(recording.reader(), result.geometry);

    Q_EMIT recordingLengthChanged();
    Q_EMIT seriesListChanged();
    if (!recording.reader().stimChannelTable().empty())
        Q_EMIT stimChannelsChanged();
    Q_EMIT availableEventTypesChanged();
    Q_EMIT fileLoadedChanged(true);
    Q_EMIT hfcMaxOrderChanged();

    if (result.applySession && result.sidecarRead)
        applySessionRestore(result.session);
}

void AnalysisBackend::applySessionRestore(const SessionParse& parse)
{
    const QString sidecar = sessionSidecarPath(recording.path());
    const std::string sidecarText = sidecar.toStdString();
    if (!parse.parsed) {
        logger()->warn("loadSession: failed to parse {}: {}", sidecarText, parse.error);
        // Kept aside before the first write replaces it.
        session.keepBeforeWriting(sidecar);
        return;
    }
    const SessionRestore& r = parse.restore;
    session.setRestoring(true);

    if (r.badSensors)
        sensors.restoreBadSensors(*r.badSensors);
    if (r.filters)
        jobs.restoreFilters(*r.filters, r.filterErrors, sidecarText);
    int restoredHfc = 0;
    if (r.hfcMode) {
        const int64_t mode = *r.hfcMode;
        // Orders the restored bad sensors leave no room for would zero the channels.
        if (mode < 0 || mode > 2 || mode > jobs.hfcMaxOrder())
            logger()->warn("loadSession: hfc_mode {} not usable in {}", mode, sidecarText);
        else
            restoredHfc = static_cast<int>(mode);
    }
    if (r.hasEvents) {
        events.restore(r, sidecarText);
        followUp.detectEvents = true;
    }
    if (r.hasEpoch)
        epoching.restore(r, sidecarText);

    session.setRestoring(false);
    if (restoredHfc > 0)
        followUp.hfcMode = restoredHfc;
    else if (r.anyFilterEnabled)
        followUp.refilter = true;
}

void AnalysisBackend::completeLoadFollowUp()
{
    if (followUp.hfcMode > 0) {
        const int mode = followUp.hfcMode;
        followUp.hfcMode = 0;
        followUp.refilter = false;
        jobs.setHfc(mode);
        if (jobs.busy())
            return; // the HFC completion finishes the load
    } else if (followUp.refilter) {
        followUp.refilter = false;
        jobs.refilter();
        return; // the filtering completion finishes the load
    }
    finishLoad();
}

void AnalysisBackend::finishLoad()
{
    if (followUp.detectEvents) {
        followUp.detectEvents = false;
        events.detect();
        if (epoching.paramsValid())
            epoching.rerun();
    }
    loader.finish();
}
