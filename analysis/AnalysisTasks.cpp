/*
 * Loads a recording into one result object and turns its raw samples into working data; both jobs
 * take their input as arguments and hand back everything they produce. A load checks the header,
 * the sample count and the memory before it reads samples, so the large allocation comes only
 * after the cheap refusals. Working data starts as a copy of the raw matrix: the enabled filters
 * run over its rows, then the HFC projection over blocks of its columns. Both steps spread their
 * work with parallelFor. The memory override is shared between threads under a mutex, while
 * scratch buffers belong to one thread each.
 */
#include "analysis/AnalysisTasks.h"

#include "app/Logging.h"
#include "filesafe/ShownText.h"
#include "backend/PoolHandoff.h"
#include "data/FilterFactory.h"
#include "data/HfcProjector.h"

#include <QThread>
#include <QThreadPool>

#include <fstream>
#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

namespace analysis {

namespace {

// Guards memoryOverride, which a load on a pool thread may read while another thread sets it.
std::mutex overrideMutex;
std::optional<uint64_t> memoryOverride;

// Multiplies without wrapping: a product beyond 64 bits comes back as the largest value, so an
// absurd size from a header compares as too big, not as a small remainder.
uint64_t saturatingProduct(std::initializer_list<uint64_t> factors)
{
    uint64_t product = 1;
    for (uint64_t f : factors) {
        // Dividing the maximum by f detects the overflow before it happens. A zero factor skips
        // the division and makes the product 0.
        if (f != 0 && product > std::numeric_limits<uint64_t>::max() / f)
            return std::numeric_limits<uint64_t>::max();
        product *= f;
    }
    return product;
}

} // namespace

// An empty optional lifts the override, and the next query reads the system's figure again.
void setAvailableMemoryOverride(std::optional<uint64_t> bytes)
{
    std::lock_guard lock(overrideMutex);
    memoryOverride = bytes;
}

uint64_t availableMemoryBytes()
{
    {
        // The lock ends with this block, so the file below is read without holding it.
        std::lock_guard lock(overrideMutex);
        if (memoryOverride)
            return *memoryOverride;
    }
    // Where this file does not exist the stream fails at once, the loop never runs and the
    // fallback at the end applies.
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            // The label is 13 characters long, and the stream skips the blanks after it:
            // "MemAvailable:   2048 kB" gives 2048, returned as 2097152 bytes.
            std::istringstream in(line.substr(13));
            uint64_t kib = 0;
            in >> kib;
            return saturatingProduct({kib, 1024});
        }
    }
    // Without the figure nothing is refused; the kernel remains the last word.
    return std::numeric_limits<uint64_t>::max();
}

// Every early return leaves ok false. A failure also sets the error text, while a cancelled load
// returns with the error empty, which is how the two can be told apart.
std::shared_ptr<LoadResult> loadRecording(const QString& path, bool applySession, uint64_t generation,
                                          const std::atomic<bool>& cancel)
{
    auto result = std::make_shared<LoadResult>();
    result->generation = generation;
    result->path = path;
    result->applySession = applySession;
    FiffReader& reader = result->reader;

    if (!reader.loadFile(path) || !reader.isLoaded() || !reader.info()) {
        result->error = reader.errorString().isEmpty() ? QStringLiteral("not a readable FIFF file")
                                                       : reader.errorString();
        return result;
    }
    // Refers into the reader held by the result, so it stays usable while the reader is moved
    // nowhere.
    const FIFFLIB::FiffInfo& info = *reader.info();
    const double sfreq = info.sfreq;
    const int64_t samples = reader.rawData().sampleCount();
    // Sample times are k / sfreq, so a zero, negative or non-finite rate has to stop the load
    // here.
    if (!std::isfinite(sfreq) || sfreq <= 0.0) {
        result->error = QStringLiteral("sampling frequency %1 Hz is not usable").arg(sfreq);
        return result;
    }
    if (samples <= 0) {
        result->error = QStringLiteral("the file holds no samples");
        return result;
    }
    // Raw, working and one job's output live at the same time.
    const uint64_t need = saturatingProduct(
        {static_cast<uint64_t>(std::max(info.nchan, 0)), static_cast<uint64_t>(samples), sizeof(double), 3});
    // Example: 306 channels of 600000 samples need 306 x 600000 x 8 x 3 = 4406400000 bytes. The
    // message rounds the need up, to 4203 MiB, and the available figure down, so a refused need is
    // shown as the larger of the two.
    const uint64_t available = availableMemoryBytes();
    if (need > available) {
        result->errorIsBudget = true;
        result->error = QString::fromStdString(fmt::format("Not enough memory to load {}: needs {} MiB, {} MiB available",
                                                           filesafe::quotedText(path.toStdString(), filesafe::kShownPathLimit),
                                                           static_cast<uint64_t>(std::ceil(need / kMiB)),
                                                           static_cast<uint64_t>(available / kMiB)));
        return result;
    }
    // Last exit before the samples are read, the costly part of a load.
    if (cancel.load())
        return result;

    // Without a row of times: sample k is at k / sfreq s, and a row of them
    // for every sample a skip claims would take memory the samples do not.
    // The spectra, filters and traces read it a channel at a time.
    Eigen::MatrixXd data;
    if (!reader.getData(data, -1, -1, FiffReader::Reads::ByChannelOften)) {
        result->error = reader.errorString().isEmpty() ? QStringLiteral("the samples cannot be read")
                                                       : reader.errorString();
        return result;
    }
    // Moving hands the buffer over without a second copy. From here on the matrix is const, so
    // jobs on several threads can read it without a lock.
    result->raw = std::make_shared<const Eigen::MatrixXd>(std::move(data));

    QString type;
    QString version;
    // A recording without a helmet type is no error: geometry stays null and the load still
    // succeeds.
    if (reader.helmetType(type, version)) {
        result->geometry = version.isEmpty()
            ? std::make_shared<Vantrel::GeoParser>(type.toStdString())
            : std::make_shared<Vantrel::GeoParser>(type.toStdString(), version.toStdString());
    }

    // A cancel seen this late only skips the session. The result still says ok, with sidecarRead
    // false.
    if (applySession && !cancel.load()) {
        if (std::optional<SessionParse> session = readSessionFile(reader.heldFolder(), sessionSidecarPath(path), samples)) {
            result->sidecarRead = true;
            result->session = std::move(*session);
        }
    }
    result->ok = true;
    return result;
}

// An atomic counter hands out the indices, so each is taken once and a slow item does not hold up
// the rest. After a cancel the remaining indices are still taken and counted, just without calling
// fn, because the final wait needs the full count. fn must bear concurrent calls.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& fn, const std::atomic<bool>* cancel)
{
    if (count == 0)
        return;
    // Shared with helpers that may start only after the work is done.
    struct State {
        std::function<void(std::size_t)> fn;
        // Not owned. A helper that starts after the caller has returned finds no index left and
        // never reads through this pointer.
        const std::atomic<bool>* cancel;
        std::size_t count;
        // Runs past count: each worker stops on its first index that is too large.
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable finished;
        // Counts finished items, not finished helpers, so the caller never waits for a helper that
        // has yet to start. Guarded by the mutex.
        std::size_t done = 0;
    };
    auto state = std::make_shared<State>();
    state->fn = fn;
    state->cancel = cancel;
    state->count = count;
    // Captures nothing and works only on the State it is given, so the copy inside a late helper
    // refers to nothing on the caller's stack.
    const auto work = [](State& st) {
        std::size_t mine = 0;
        for (std::size_t i = st.next.fetch_add(1); i < st.count; i = st.next.fetch_add(1)) {
            if (!st.cancel || !st.cancel->load())
                st.fn(i);
            ++mine;
        }
        // Each worker reports once, after its last item, which keeps the lock out of the loop. The
        // same lock makes the results written by fn visible to the waiting caller.
        if (mine > 0) {
            std::lock_guard lock(st.mutex);
            st.done += mine;
            if (st.done == st.count)
                st.finished.notify_all();
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    // One core stays free for the GUI thread: it must keep drawing while a job runs.
    const int spare = std::max(QThread::idealThreadCount() - 2, 0);
    // The caller works too, hence count - 1. With 8 ideal threads spare is 6, so 3 items get 2
    // helpers and 20 items get 6; with 2 threads or fewer the caller does everything.
    const int helpers = static_cast<int>(std::min<std::size_t>(count - 1, static_cast<std::size_t>(spare)));
    for (int h = 0; h < helpers; ++h) {
        if (!vantrel::pool::tryStart(pool, [state, work] { work(*state); }))
            break;
    }
    work(*state);
    // Helpers may still be busy with the last items. The condition is tested before sleeping, so a
    // notification sent earlier is not lost.
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done == state->count; });
}

bool filterGroupSelects(int group, const ChannelKind& channel)
{
    constexpr int kMeg = 1;
    constexpr int kStim = 3;
    constexpr int kVolt = 107;
    switch (group) {
    // A stimulus channel counts only when its unit is volts; others keep their samples unfiltered
    // even under "All".
    case FilterChannelAll:
        return !(channel.kind == kStim && channel.unit != kVolt);
    case FilterChannelMag:
        return channel.kind == kMeg;
    case FilterChannelTrig:
        return channel.kind == kStim && channel.unit == kVolt;
    default:
        return false;
    }
}

// Lower frequencies need longer padding because their filters settle more slowly. A 4th-order
// high-pass at 1 Hz on 1000 Hz data gives max(24, 6000) = 6000 samples, cut to 4999 for a row of
// 5000. Classes with neither an edge frequency nor a notch width use the sampling rate, so the
// frequency term is just 6.
int64_t filterPadding(const FilterConfig& config, double sampFreq, int64_t n)
{
    double reference = sampFreq;
    if (config.filterClass == FilterClassWrapper::FilterClassLowPass
        || config.filterClass == FilterClassWrapper::FilterClassHighPass)
        reference = config.freq;
    else if (filterClassHasNotchDelta(config.filterClass))
        reference = config.notchDelta;
    if (!std::isfinite(reference))
        reference = 0.01;
    const double byOrder = 6.0 * static_cast<double>(config.order);
    const double byFreq = std::ceil(6.0 * sampFreq / std::max(0.01, reference));
    double p = std::max(byOrder, byFreq);
    const int64_t limit = std::max<int64_t>(n - 1, 0);
    // Limited while still a double, since casting a NaN or an oversized value to an integer is
    // undefined.
    if (!std::isfinite(p) || p > static_cast<double>(limit))
        p = static_cast<double>(limit);
    const auto padding = static_cast<int64_t>(p);
    return padding <= 0 ? 1 : padding;
}

// The backward pass cancels the phase shift of the forward one, and the gain therefore acts twice.
void filterRowZeroPhase(double* row, int64_t n, int64_t p, const FilterConfig& config, double sampFreq)
{
    if (n <= 1)
        return;
    // Keeps row[p - j] and row[n - 2 - j] below inside the row.
    p = std::clamp<int64_t>(p, 1, n - 1);
    // Grows and never shrinks, so it may be longer than this row needs; the loops go by total, not
    // by its size.
    thread_local std::vector<double> buffer;
    const auto total = static_cast<std::size_t>(n + 2 * p);
    if (buffer.size() < total)
        buffer.resize(total);
    double* b = buffer.data();
    // Mirrors through the end value, so the signal continues without a jump: the row 3, 5, 9 with
    // p = 2 becomes -3, 1, 3, 5, 9, 13, 15.
    for (int64_t j = 0; j < p; ++j)
        b[j] = 2.0 * row[0] - row[p - j];
    std::copy(row, row + n, b + p);
    for (int64_t j = 0; j < p; ++j)
        b[p + n + j] = 2.0 * row[n - 1] - row[n - 2 - j];

    // Builds the stages anew on each call, so no filter state of the forward pass leaks into the
    // backward one.
    const auto pass = [&] {
        for (const auto& stage : createFilter(config, sampFreq))
            for (std::size_t k = 0; k < total; ++k)
                b[k] = stage->process(b[k]);
    };
    pass();
    std::reverse(b, b + total);
    pass();
    std::reverse(b, b + total);
    // Only the middle goes back; the padding has taken the start-up transients.
    std::copy(b + p, b + p + n, row);
}

// The arguments come in as the file's limits and are only ever narrowed: 0.1 to 330 Hz with a
// high-pass at 1 and low-passes at 40 and 100 gives 1 to 40. Other filter classes leave them
// alone.
void filterLimits(const QList<FilterConfig>& filters, float& highpass, float& lowpass)
{
    double hp = highpass;
    double lp = lowpass;
    for (const FilterConfig& f : filters) {
        if (!f.enabled || (f.channel != FilterChannelAll && f.channel != FilterChannelMag) || !std::isfinite(f.freq))
            continue;
        if (f.filterClass == FilterClassWrapper::FilterClassHighPass && f.freq > hp)
            hp = f.freq;
        else if (f.filterClass == FilterClassWrapper::FilterClassLowPass && f.freq < lp)
            lp = f.freq;
    }
    highpass = static_cast<float>(hp);
    lowpass = static_cast<float>(lp);
}

JobResult computeWorkingData(const JobInput& input)
{
    JobResult result;
    result.highpass = input.fileHighpass;
    result.lowpass = input.fileLowpass;
    // Without raw data the result is an empty matrix, not a null pointer.
    if (!input.raw) {
        result.working = std::make_shared<const Eigen::MatrixXd>();
        return result;
    }
    auto out = std::make_shared<Eigen::MatrixXd>(*input.raw);
    const int64_t n = out->cols();
    const int64_t rows = out->rows();
    auto logger = vantrel::log::get("GUIBackend");

    if (n > 1) {
        struct Pass {
            FilterConfig config;
            int64_t padding;
        };
        // The work list below points into this vector, so it must not grow once that list is being
        // built.
        std::vector<Pass> passes;
        for (const FilterConfig& f : input.filters) {
            if (!f.enabled)
                continue;
            logger->info("performing filtering");
            // Built once up front so that refusals are logged per filter, not per channel. A
            // filter whose build comes out empty is dropped here.
            const FilterBuild build = buildFilters(f, input.sampFreq);
            if (!build.refusals.empty())
                logFilterRefusals(f, build.refusals);
            if (build.filters.empty())
                continue;
            passes.push_back({f, filterPadding(f, input.sampFreq, n)});
        }
        // Each channel goes through its filters in list order: the same result as
        // filter by filter, with one row copy per channel.
        std::vector<std::pair<int64_t, std::vector<const Pass*>>> work;
        std::vector<bool> passUsed(passes.size(), false);
        for (int64_t c = 0; c < rows; ++c) {
            // Rows beyond the channel list get the default kind, which only "All" selects.
            const ChannelKind kind = c < static_cast<int64_t>(input.channels.size()) ? input.channels[c] : ChannelKind{};
            std::vector<const Pass*> mine;
            for (std::size_t p = 0; p < passes.size(); ++p) {
                if (filterGroupSelects(passes[p].config.channel, kind)) {
                    mine.push_back(&passes[p]);
                    passUsed[p] = true;
                }
            }
            if (!mine.empty())
                work.emplace_back(c, std::move(mine));
        }
        // The copy's info records what the samples went through: a filter the
        // factory refused, or one that reached no channel, leaves no limit.
        QList<FilterConfig> applied;
        for (std::size_t p = 0; p < passes.size(); ++p)
            if (passUsed[p])
                applied.append(passes[p].config);
        filterLimits(applied, result.highpass, result.lowpass);
        if (!work.empty()) {
            Eigen::MatrixXd& m = *out;
            // Each call owns a different row of the matrix, so no lock is needed. The row is
            // copied out because its samples are not adjacent in a column-major matrix.
            parallelFor(work.size(), [&m, n, &input, &work](std::size_t w) {
                const auto& item = work[w];
                thread_local std::vector<double> row;
                row.resize(static_cast<std::size_t>(n));
                for (int64_t k = 0; k < n; ++k)
                    row[k] = m(item.first, k);
                for (const Pass* pass : item.second)
                    filterRowZeroPhase(row.data(), n, pass->padding, pass->config, input.sampFreq);
                for (int64_t k = 0; k < n; ++k)
                    m(item.first, k) = row[k];
            });
        }
    }

    if (input.hfcMode > 0) {
        logger->info("HFC numChannels: {} numMagChannels: {} numValidChannels: {}", input.totalChannels,
                     input.dataChannels, input.hfcRows.size());
        const Eigen::MatrixXd P = hfc::computeProjector(input.hfcPositions, input.hfcNormals, input.hfcMode);
        const auto k = static_cast<Eigen::Index>(input.hfcRows.size());
        // The projector must be square and match the selected rows; otherwise the filtered data
        // stays as it is.
        if (k > 0 && P.rows() == k && P.cols() == k) {
            Eigen::MatrixXd& m = *out;
            static constexpr Eigen::Index kBlock = 4096;
            // Rounds up: 10000 columns make 3 blocks, the last of 1808.
            const auto blocks = static_cast<std::size_t>((m.cols() + kBlock - 1) / kBlock);
            // Column blocks are independent: each writes only its own columns.
            parallelFor(blocks, [&m, &P, &input, k](std::size_t b) {
                const Eigen::Index c0 = static_cast<Eigen::Index>(b) * kBlock;
                const Eigen::Index len = std::min(kBlock, m.cols() - c0);
                thread_local Eigen::MatrixXd block;
                thread_local Eigen::MatrixXd projected;
                block.resize(k, len);
                projected.resize(k, len);
                // The rows are gathered first because every output row mixes all input rows;
                // writing straight into the matrix would overwrite values still to be read.
                block = m(input.hfcRows, Eigen::seqN(c0, len));
                projected.noalias() = P * block;
                m(input.hfcRows, Eigen::seqN(c0, len)) = projected;
            });
        } else {
            logger->warn("HFC projector unavailable for {} channels at order {}; data left unprojected", k,
                         input.hfcMode);
        }
    }
    result.working = std::move(out);
    return result;
}

} // namespace analysis
