#pragma once

// The work the analysis backend hands to Qt's pool: reading a recording and
// computing working data from raw data. Pure with respect to the backend: a task
// gets copies or immutable snapshots and returns one result object.

#include "analysis/SessionSidecar.h"
#include "data/FilterConfig.h"
#include "vantrel/GeoParser.h"
#include "vantrel/fiff/FiffReader.h"

#include <Eigen/Core>

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace analysis {

// Memory a new allocation may count on: MemAvailable of /proc/meminfo, or the
// test override.
uint64_t availableMemoryBytes();
// The unit the operator's memory messages count in.
inline constexpr double kMiB = 1024.0 * 1024.0;
void setAvailableMemoryOverride(std::optional<uint64_t> bytes);

struct LoadResult {
    uint64_t generation = 0;
    QString path;
    bool ok = false;
    QString error;                 // the error line's text when !ok
    bool errorIsBudget = false;    // the error is the whole line (memory budget)
    FiffReader reader;
    std::shared_ptr<const Eigen::MatrixXd> raw;
    std::shared_ptr<Vantrel::GeoParser> geometry;
    bool applySession = false;
    bool sidecarRead = false;      // a sidecar file was there and readable
    SessionParse session;
};

// Reads everything a load needs; runs on a pool thread with a reader of its own.
std::shared_ptr<LoadResult> loadRecording(const QString& path, bool applySession, uint64_t generation,
                                          const std::atomic<bool>& cancel);

// A channel of the measurement info as the filter groups see it.
struct ChannelKind {
    int kind = 0;
    int unit = -1;
};

// Whether a filter group ("All", "Mag", "Trig") selects a channel.
bool filterGroupSelects(int group, const ChannelKind& channel);

// Padding of one filter pass: max(6 x order, ceil(6 s / max(0.01, f))), limited to
// n - 1 and at least 1; computed in 64 bits from finite values.
int64_t filterPadding(const FilterConfig& config, double sampFreq, int64_t n);

// Zero-phase filtering of one row in place: odd reflection by `padding` at both
// ends, the chain forward, then a fresh chain backward.
void filterRowZeroPhase(double* row, int64_t n, int64_t padding, const FilterConfig& config, double sampFreq);

struct JobInput {
    std::shared_ptr<const Eigen::MatrixXd> raw;
    QList<FilterConfig> filters;   // the list as it was when the job started
    double sampFreq = 0.0;
    std::vector<ChannelKind> channels;
    int hfcMode = 0;
    std::vector<int> hfcRows;
    Eigen::MatrixXd hfcPositions;  // one row per HFC row
    Eigen::MatrixXd hfcNormals;
    int totalChannels = 0;         // for the HFC log line
    int dataChannels = 0;
    float fileHighpass = 0.0f;
    float fileLowpass = 0.0f;
};

struct JobResult {
    uint64_t generation = 0;
    std::shared_ptr<const Eigen::MatrixXd> working;
    float highpass = 0.0f;   // the limits the applied filters give the copy's info
    float lowpass = 0.0f;
};

// Runs fn(0) ... fn(count - 1) on Qt's global pool and in the calling thread, and
// returns when all have run. Helpers are only taken from idle pool threads, so a
// full pool cannot deadlock: the caller then does the work alone.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& fn,
                 const std::atomic<bool>* cancel = nullptr);

// Raw data through every enabled filter (list order), then the HFC projection when
// the mode is above 0. Per-channel work runs on the pool and in the caller.
JobResult computeWorkingData(const JobInput& input);

// The high-pass and low-pass limits that enabled "All"/"Mag" filters of the list
// give; computeWorkingData passes only the filters it applied.
void filterLimits(const QList<FilterConfig>& filters, float& highpass, float& lowpass);

} // namespace analysis
