// What a change in one part of the analysis backend means for the others: a new
// working matrix cuts the events and epochs again, a tracked change writes the
// session, a bad-sensor mark re-applies HFC.

#include "analysis/AnalysisBackend.h"

#include "analysis/AnalysisTasks.h"
#include "app/Logging.h"

using vantrel::log::logger;

// ---- the session -------------------------------------------------------------------

void AnalysisBackend::saveSessionBeforeLeaving()
{
    if (!session.unsaved() && !jobs.owesSessionWrite())
        return;
    persistSession();
    session.giveUpUnsaved();
}

SessionState AnalysisBackend::currentSessionState() const
{
    SessionState state;
    state.filters = jobs.filters().filterConfigs();
    state.badSensors = sensors.bads().sensors();
    state.hfcMode = jobs.hfcMode();
    state.detectors = events.detectors().eventConfigs();
    state.manualAdded = events.added();
    state.manualRemoved = events.removed();
    state.epoch = epoching.params();
    state.excludedEpochs = epoching.excludedSamples();
    return state;
}

void AnalysisBackend::persistSession()
{
    // While loading no sidecar is written.
    if (loader.loading() || !session.writable())
        return;
    session.save(currentSessionState());
}

// ---- channels and sensors ----------------------------------------------------------

void AnalysisBackend::onSelectionsActivated()
{
    traces.showSelectedChannels();
    Q_EMIT numSelectedChannelsChanged();
    Q_EMIT channelNamesChanged();
    if (!spectra.empty())
        shutdownFFT();
    Q_EMIT activeChannelsChanged();
}

void AnalysisBackend::onSensorBadChanged(int sensorNum, bool markedAsBad)
{
    logger()->info("Offline sensor marked as bad: {} val: {}", sensorNum, markedAsBad);
    sensors.channels().onSensorBadChanged(sensorNum, markedAsBad);
    Q_EMIT hfcMaxOrderChanged();
    if (jobs.hfcMode() < 1 || session.restoring() || loader.loading())
        persistSession();
    else
        jobs.scheduleHfcReapply();
}

// ---- the working data --------------------------------------------------------------

void AnalysisBackend::onSingleFilterToggled()
{
    // Every re-filtering starts from the raw data and so drops the HFC correction.
    jobs.dropHfcMode();
    if (jobs.running()) {
        jobs.refilter();
        return;
    }
    spectra.stop();
    recording.replaceWorking(jobs.computeNow());
    persistSession();
    Q_EMIT filteringChanged();
    // Events and epochs are cut from the new data.
    eventRefresh();
}

void AnalysisBackend::onMasterSwitchChanged()
{
    jobs.dropHfcMode();
    Q_EMIT allFiltersEnabledChanged();
    jobs.refilter();
}

void AnalysisBackend::onJobResult(const analysis::JobResult& result)
{
    spectra.stop();
    recording.replaceWorking(result);
}

void AnalysisBackend::onJobsSettled()
{
    if (loader.loading())
        finishLoad();
    else
        eventRefresh();
}

void AnalysisBackend::onDroppedJobSettled()
{
    // The follow-up of a load that a reset dropped.
    if (loader.loading() && !loader.reading())
        loader.finish();
}

// ---- events and epochs -------------------------------------------------------------

void AnalysisBackend::eventRefresh()
{
    if (session.restoring() || loader.loading() || events.detecting())
        return;
    events.detect();
    afterEventChange();
}

void AnalysisBackend::afterEventChange()
{
    // Epochs follow the events once their parameters are set; cutting them writes the session.
    if (epoching.paramsValid()) {
        if (epoching.rerun())
            persistSession();
    } else {
        persistSession();
    }
}
