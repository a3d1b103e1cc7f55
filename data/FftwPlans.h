#pragma once

// FFTW's planner is not thread-safe: every FFTW call except the execution of a
// plan goes through here, under one process-wide lock. Real-to-complex plans
// are made once per length (out of place) and shared; each user executes the
// shared plan on its own buffers from allocReal and allocComplex.
//
// Asking for a plan never waits for the planner: measuring a length takes up
// to kPlanningSeconds, and the engines are set up from the GUI thread. A
// length is first given an estimated plan (microseconds), and lengths up to
// kMeasuredUpTo are then measured by a planning thread of their own (on
// scratch arrays, which FFTW_MEASURE overwrites); the measured plan replaces
// the estimated one when it is made. Longer lengths, whose measurement would
// take seconds, keep the estimated plan.

#include <fftw3.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace fftw {

constexpr int kMeasuredUpTo = 1 << 14;
constexpr double kPlanningSeconds = 0.3;

// The flags the final plan of length n is made with.
unsigned plannerFlags(int n);

// The shared r2c plan of one length. Plans are never destroyed (they live as
// long as the process), so a thread still executing the estimated plan when
// the measured one replaces it finishes its frame safely; a plan is published
// only once FFTW has finished making it.
class RealForwardPlan {
public:
    explicit RealForwardPlan(int n) : m_length(n) {}
    RealForwardPlan(const RealForwardPlan&) = delete;
    RealForwardPlan& operator=(const RealForwardPlan&) = delete;

    int length() const { return m_length; }
    // The best plan made so far; nullptr while the first one is still queued.
    fftw_plan current() const { return m_current.load(std::memory_order_acquire); }
    // current(), waiting for the first plan where it is still queued behind a
    // measurement (off the GUI thread only); nullptr when FFTW made none.
    fftw_plan ready() const
    {
        const fftw_plan plan = current();
        return plan ? plan : waitForFirst();
    }
    // Whether the plan in place is the final one: measured, estimated where
    // no measurement follows, or none because FFTW failed.
    bool settled() const;
    // Waits for the final plan, at most the given seconds; whether it came.
    bool waitUntilSettled(double seconds) const;
    // Whether the plan in place was measured.
    bool measured() const;

private:
    friend class Planner;
    fftw_plan waitForFirst() const;
    void publish(fftw_plan plan, bool measured, bool final);

    const int m_length;
    std::atomic<fftw_plan> m_current{nullptr};
    mutable std::mutex m_mutex; // guards the flags below, not FFTW
    mutable std::condition_variable m_changed;
    bool m_first = false;
    bool m_settled = false;
    bool m_measured = false;
};

// The shared plan record of length n; nullptr for n < 2. Never blocks on the
// planner lock: the first plan of a length up to kMeasuredUpTo is made at once
// when the planner is free; otherwise, and for longer lengths, it is queued to
// the planning thread ahead of any measurement.
const RealForwardPlan* realForwardPlan(int n);

// Holds every planner call back while it lives, the planning thread's
// included; lets tests and benchmarks see a length before its measured plan.
std::unique_lock<std::mutex> holdPlanner();

// A plan of its own for length n on the given arrays, under the planner lock;
// for measuring against the shared one. Destroyed with destroyPlan.
fftw_plan plainPlan(int n, double* in, fftw_complex* out, unsigned flags);
void destroyPlan(fftw_plan plan);

// Buffers aligned to kBufferAlignment; nullptr on failure. Freed with release.
constexpr std::size_t kBufferAlignment = 64;
double* allocReal(std::size_t count);
fftw_complex* allocComplex(std::size_t count);
void release(void* buffer);

} // namespace fftw
