#include "data/FftwPlans.h"

#include <chrono>
#include <deque>
#include <map>
#include <new>
#include <thread>
#include <utility>

namespace fftw {

namespace {

// Leaked on purpose, like the plans: the planning thread may still be
// measuring while the process exits.
std::mutex& plannerMutex()
{
    static auto* m = new std::mutex;
    return *m;
}

// The lengths the spectrum engines use and measure.
constexpr int kEngineMinLength = 32;

} // namespace

unsigned plannerFlags(int n)
{
    return n <= kMeasuredUpTo ? FFTW_MEASURE : FFTW_ESTIMATE;
}

fftw_plan RealForwardPlan::waitForFirst() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_first; });
    return current();
}

bool RealForwardPlan::settled() const
{
    std::lock_guard lock(m_mutex);
    return m_settled;
}

bool RealForwardPlan::waitUntilSettled(double seconds) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_settled; });
}

bool RealForwardPlan::measured() const
{
    std::lock_guard lock(m_mutex);
    return m_measured;
}

void RealForwardPlan::publish(fftw_plan plan, bool measured, bool final)
{
    {
        std::lock_guard lock(m_mutex);
        // A measured plan is never replaced by an estimated one.
        if (plan && (measured || !m_measured)) {
            m_current.store(plan, std::memory_order_release);
            m_measured = measured;
        }
        m_first = true;
        m_settled = m_settled || final;
    }
    m_changed.notify_all();
}

// Makes the plans: the first (estimated) one of a length up to kMeasuredUpTo
// at once where the planner lock is free, every other one on a planning
// thread of its own, in order, first plans ahead of measurements.
class Planner {
public:
    static Planner& instance()
    {
        static auto* planner = new Planner;
        return *planner;
    }

    const RealForwardPlan* request(int n, Layout layout)
    {
        // A long length's first plan takes milliseconds (its twiddles), and
        // its first frame many more to fill: made on the planning thread.
        entry({n, layout}, false, n <= kMeasuredUpTo);
        // Estimated plans of the other engine lengths, queued ahead of any
        // measurement: a new engine length then finds its first plan made,
        // whatever is being measured when it is asked for.
        if (layout == Layout::Packed)
            std::call_once(m_enginesEstimated, [this] {
                for (int m = kEngineMinLength; m <= kMeasuredUpTo; m *= 2)
                    entry({m, Layout::Packed}, false, false);
            });
        return entry({n, layout}, n <= kMeasuredUpTo, n <= kMeasuredUpTo);
    }

private:
    struct Entry {
        RealForwardPlan* record = nullptr;
        bool measureAsked = false;
    };
    struct Job {
        RealForwardPlan* record;
        bool measure;
    };

    // The record of n, made and given its first plan where new: at once
    // when now and the planner is free, else by the planning thread.
    const RealForwardPlan* entry(std::pair<int, Layout> key, bool measure, bool now)
    {
        const int n = key.first;
        RealForwardPlan* record = nullptr;
        bool isNew = false;
        bool measureNow = false;
        {
            std::lock_guard lock(m_tableMutex);
            Entry& e = m_entries[key];
            if (!e.record) {
                e.record = new RealForwardPlan(n, key.second);
                isNew = true;
            }
            record = e.record;
            measureNow = measure && !e.measureAsked;
            e.measureAsked = e.measureAsked || measure;
        }
        if (isNew && now)
            makeFirst(record, n <= kMeasuredUpTo);
        else if (isNew)
            enqueue({record, false}, true);
        if (measureNow)
            enqueue({record, true}, false);
        return record;
    }

    // The estimated plan, now where the planner is free, else first in the
    // planning thread's queue; final unless measuredLater.
    void makeFirst(RealForwardPlan* record, bool measuredLater)
    {
        std::unique_lock lock(plannerMutex(), std::try_to_lock);
        if (!lock.owns_lock()) {
            enqueue({record, false}, true);
            return;
        }
        const fftw_plan plan = makePlan(*record, FFTW_ESTIMATE);
        lock.unlock();
        record->publish(plan, false, !plan || !measuredLater);
    }

    // Caller holds the planner lock.
    static fftw_plan makePlan(const RealForwardPlan& record, unsigned flags)
    {
        const int n = record.length();
        // Scratch arrays as aligned as the users' buffers, so that every user
        // may execute the plan on its own.
        double* in = allocReal(static_cast<std::size_t>(n));
        fftw_complex* out = allocComplex(static_cast<std::size_t>(n / 2 + 1));
        fftw_plan plan = nullptr;
        if (in && out) {
            if (flags & FFTW_MEASURE)
                fftw_set_timelimit(kPlanningSeconds);
            plan = record.layout() == Layout::Packed
                ? fftw_plan_dft_1d(n / 2, reinterpret_cast<fftw_complex*>(in), out, FFTW_FORWARD, flags)
                : fftw_plan_dft_r2c_1d(n, in, out, flags);
            fftw_set_timelimit(FFTW_NO_TIMELIMIT);
        }
        release(in);
        release(out);
        return plan;
    }

    void enqueue(Job job, bool first)
    {
        {
            std::lock_guard lock(m_queueMutex);
            if (first)
                m_queue.push_front(job);
            else
                m_queue.push_back(job);
            if (!m_threadStarted) {
                m_threadStarted = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_queued.notify_one();
    }

    [[noreturn]] void run()
    {
        for (;;) {
            Job job{};
            {
                std::unique_lock lock(m_queueMutex);
                m_queued.wait(lock, [this] { return !m_queue.empty(); });
                job = m_queue.front();
                m_queue.pop_front();
            }
            const int n = job.record->length();
            fftw_plan plan = nullptr;
            {
                std::lock_guard lock(plannerMutex());
                plan = makePlan(*job.record, job.measure ? FFTW_MEASURE : FFTW_ESTIMATE);
            }
            if (job.measure)
                job.record->publish(plan, true, true);
            else
                job.record->publish(plan, false, !plan || n > kMeasuredUpTo);
        }
    }

    std::once_flag m_enginesEstimated;
    std::mutex m_tableMutex;
    std::map<std::pair<int, Layout>, Entry> m_entries;
    std::mutex m_queueMutex;
    std::condition_variable m_queued;
    std::deque<Job> m_queue;
    bool m_threadStarted = false;
};

const RealForwardPlan* realForwardPlan(int n)
{
    if (n < 2)
        return nullptr;
    return Planner::instance().request(n, Layout::RealToComplex);
}

const RealForwardPlan* packedForwardPlan(int n)
{
    if (n < 4 || n % 2 != 0)
        return nullptr;
    return Planner::instance().request(n, Layout::Packed);
}

const RealForwardPlan* spectrumPlan(int n)
{
    return n <= kMeasuredUpTo ? packedForwardPlan(n) : realForwardPlan(n);
}

std::unique_lock<std::mutex> holdPlanner()
{
    return std::unique_lock(plannerMutex());
}

fftw_plan plainPlan(int n, double* in, fftw_complex* out, unsigned flags)
{
    std::lock_guard lock(plannerMutex());
    return fftw_plan_dft_r2c_1d(n, in, out, flags);
}

void destroyPlan(fftw_plan plan)
{
    if (!plan)
        return;
    std::lock_guard lock(plannerMutex());
    fftw_destroy_plan(plan);
}

// Buffers of whole cache lines from a cache line boundary (fftw_malloc gives
// 32 bytes): the frame loops' AVX-512 accesses never straddle two lines, and
// FFTW sees the alignment its SIMD plans need. No FFTW call: no lock.
namespace {

void* allocLines(std::size_t bytes)
{
    const std::size_t rounded = (bytes + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    return ::operator new(rounded, std::align_val_t{kBufferAlignment}, std::nothrow);
}

} // namespace

double* allocReal(std::size_t count)
{
    return static_cast<double*>(allocLines(sizeof(double) * count));
}

fftw_complex* allocComplex(std::size_t count)
{
    return static_cast<fftw_complex*>(allocLines(sizeof(fftw_complex) * count));
}

void release(void* buffer)
{
    ::operator delete(buffer, std::align_val_t{kBufferAlignment});
}

} // namespace fftw
