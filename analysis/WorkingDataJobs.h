#pragma once

// The filter list and HFC mode that make the working data from the raw data, and
// the jobs that compute it on Qt's pool. One job at a time: a request made while
// one runs waits, later requests merge into it, and it takes its snapshot of the
// filter list and HFC state when it starts. GUI thread only.

#include "data/FilterModelBase.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct SessionRestore;

Q_MOC_INCLUDE("analysis/AnalysisTasks.h")

namespace analysis {

class Recording;
class SensorModels;
struct JobInput;
struct JobResult;

class WorkingDataJobs : public QObject {
    Q_OBJECT
public:
    WorkingDataJobs(const Recording& recording, const SensorModels& sensors, QObject* parent = nullptr);
    ~WorkingDataJobs() override;

    FilterModelBase& filters() { return filterList; }
    const FilterModelBase& filters() const { return filterList; }
    int hfcMode() const { return hfcModeValue; }
    bool hfcActive() const { return hfcActiveFlag; }
    bool filteringActive() const { return filteringActiveFlag; }
    // The highest HFC order the usable channels carry.
    int hfcMaxOrder() const;
    // "" when the filter at idx builds at the recording's sampling rate, else why not.
    QString filterProblem(int idx) const;

    // A job runs.
    bool running() const { return jobRunning; }
    // A job runs or waits.
    bool busy() const { return jobRunning || waitingJob.has_value(); }
    // Something whose completion writes the session is running or waiting.
    bool owesSessionWrite() const;

    // Validates and stores the mode; a new mode is applied by a job.
    void setHfc(int type);
    // Re-filtering starts from the raw data and so drops the HFC correction.
    void dropHfcMode() { storeHfcMode(0); }
    // A re-filtering job (filteringActive until it is done).
    void refilter();
    // The working data for the current filter list, computed here and now.
    JobResult computeNow() const;
    // After a bad-sensor change: the HFC projection again, once, from the event loop.
    void scheduleHfcReapply();
    // The filter list a sidecar holds.
    void restoreFilters(const QList<FilterConfig>& filters, const std::vector<std::string>& errors,
                        const std::string& sidecarText);

    // The recording is gone: results of running jobs are dropped, waiting ones only
    // clear their flags, and the filters and HFC mode return to none (unannounced).
    void dropRecording();
    // Teardown: cancels the job and forgets its result; wait() then waits for it.
    void abandon();
    void wait();

Q_SIGNALS:
    void hfcModeChanged();
    void hfcActiveChanged();
    void filteringActiveChanged();
    // A job's result for the current recording, before anything else about it.
    void resultReady(const analysis::JobResult& result);
    // The result changed what the session records.
    void sessionChanged();
    void filteringApplied();
    void hfcApplied();
    // A result was taken and no job waits.
    void settled();
    // A dropped result came back and no job waits.
    void droppedSettled();

private:
    // What one job must be followed by.
    struct Request {
        bool filtering = false;  // filtering completion (filteringActive, filteringApplied)
        bool hfc = false;        // HFC completion (hfcActive, hfcApplied)
    };

    bool storeHfcMode(int mode);
    void setHfcActive(bool active);
    void setFilteringActive(bool active);
    void reapplyHfc();
    void request(Request job);
    void start(Request job);
    void onJobFinished();
    JobInput makeInput() const;

    const Recording& recording;
    const SensorModels& sensors;
    FilterModelBase filterList;
    int hfcModeValue = 0;
    bool hfcActiveFlag = false;
    bool filteringActiveFlag = false;
    bool hfcReapplyScheduled = false;
    uint64_t generation = 0;  // bumped by dropRecording; older results are dropped
    bool jobRunning = false;
    Request runningJob;
    std::optional<Request> waitingJob;
    Request orphanedJob;  // waiting requests a drop left: only their flags clear
    std::shared_ptr<std::atomic<bool>> jobCancel;
    QFutureWatcher<std::shared_ptr<JobResult>> watcher;
};

} // namespace analysis
