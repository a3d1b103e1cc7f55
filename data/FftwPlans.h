#pragma once

// FFTW's planner is not thread-safe: every FFTW call except the execution of a
// plan goes through here, under one process-wide lock. Forward plans of real
// frames are made once per length and layout (out of place) and shared; each
// user executes the shared plan on its own buffers from allocReal and
// allocComplex. Two layouts: FFTW's real-to-complex transform, and the packed
// one the spectrum engines run, the complex transform of half the length on
// the frame read as pairs (x[2m] + i x[2m + 1]), whose last pass the engine
// makes itself, with the amplitudes (spectrumkernels::foldPackedAmplitudes).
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

enum class Layout { RealToComplex, Packed };

// The shared plan of one length and layout. Plans are never destroyed (they
// live as long as the process), so a thread still executing the estimated
// plan when the measured one replaces it finishes its frame safely; a plan is
// published only once FFTW has finished making it.
class RealForwardPlan {
public:
    RealForwardPlan(int n, Layout layout) : m_length(n), m_layout(layout) {}
    RealForwardPlan(const RealForwardPlan&) = delete;
    RealForwardPlan& operator=(const RealForwardPlan&) = delete;

    int length() const { return m_length; } // of the real frame
    Layout layout() const { return m_layout; }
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
    const Layout m_layout;
    std::atomic<fftw_plan> m_current{nullptr};
    mutable std::mutex m_mutex; // guards the flags below, not FFTW
    mutable std::condition_variable m_changed;
    bool m_first = false;
    bool m_settled = false;
    bool m_measured = false;
};

// The shared plan record of length n; nullptr for n < 2 (packed: n < 4 or
// odd). Never blocks on the planner lock: the first plan of a length up to
// kMeasuredUpTo is made at once when the planner is free; otherwise, and for
// longer lengths, it is queued to the planning thread ahead of any
// measurement. A packed plan executes with fftw_execute_dft on the frame cast
// to fftw_complex* and an output of n / 2 elements; the first packed request
// also queues the estimated packed plans of the other engine lengths.
const RealForwardPlan* realForwardPlan(int n);
const RealForwardPlan* packedForwardPlan(int n);
// The one the spectrum engines run: packed where the plan is measured (the
// half-length complex plan FFTW measures is faster than its r2c one, whose
// last pass the engine then makes with the amplitudes), r2c above, where
// FFTW's estimated r2c plans are the faster.
const RealForwardPlan* spectrumPlan(int n);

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
