// Spectrum engine cost per frame in CPU time, pinned to one core, ours and the
// reference alternating (a warm-up pair, then pairs; median ratio and range):
//  - the whole frame through the engine (window, transform, amplitude,
//    averaging) against the bare r2c transform of the same length, the shared
//    measured r2c plan executed on a frame already windowed; target:
//    ratio <= 1.35 up to N = 1024, <= 1.5 above, where the engine's buffers
//    outgrow the first-level cache. The engine runs the packed layout (the
//    complex transform of N / 2 points, its last pass made with the
//    amplitudes) up to N = 16384, where its plans are measured, the r2c one
//    above: the engine's transform alone is printed against the same
//    reference;
//  - the transform of an FFTW_ESTIMATE plan against that same bare transform
//    (what measuring the shared plans gains where they are measured).
// Printed besides: the caller's stall on the first plan request of a length
// (target under 2 ms) beside the time the length's final plan takes to make
// on the planning thread (target under 1 s), the engine's set-up time, ns per
// addSample, and numpy's rfft plus the amplitude. First of all, the request
// the application meets first: the spectrum view's engines ask for the plan
// of its default length from the GUI thread (GraphView::loadFFT) before any
// other FFTW call of the process, which also starts the planning thread.
// The stall is the caller's wall time where the planning thread has a core
// of its own, as beside the GUI thread: the bench keeps its other threads off
// the caller's core. Run on one core only (taskset), the planning thread's
// slices would count in the wall time: the caller's own CPU time is judged
// then, and the line says so.
//
// Every wide vector form of the frame kernels this processor runs is measured
// (AVX-512, AVX2), one after the other; --form=NAME (baseline, avx2, avx512)
// measures that form only.
#include "Interleaved.h"
#include "PythonReference.h"

#include "data/FftwPlans.h"
#include "data/OrFFT.h"
#include "data/VectorWidth.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The GUI thread's frame budget is some 16 ms; a first init must stay well
// inside it.
constexpr double kStallTargetMs = 2.0;
// The spectrum view's default window (GraphView).
constexpr int kFirstLength = 1024;

// Whether the planning thread runs on cores other than the caller's.
bool plannerBesideCaller = false;

struct Stall {
    double wallMs = 0, cpuMs = 0;
    // What the caller waited: its wall time, or its own CPU time where the
    // planning thread shares its core.
    double judgedMs() const { return plannerBesideCaller ? wallMs : cpuMs; }
};

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

template <typename F>
Stall timed(F&& request)
{
    const double cpu0 = threadCpuMs();
    const auto t0 = Clock::now();
    request();
    Stall s;
    s.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    s.cpuMs = threadCpuMs() - cpu0;
    return s;
}

// The process's other threads (the planning thread) onto the cores of
// `allowed` but `cpu`, as the application's planning thread never waits for
// the GUI thread's core; false when `allowed` has no other core.
bool keepOtherThreadsOff(int cpu, const cpu_set_t& allowed)
{
    cpu_set_t others = allowed;
    if (cpu >= 0)
        CPU_CLR(cpu, &others);
    if (CPU_COUNT(&others) == 0)
        return false;
    bool moved = true;
    const pid_t self = gettid();
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        if (tid != self)
            moved = sched_setaffinity(tid, sizeof others, &others) == 0 && moved;
    }
    return moved;
}

double threadCpuMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec * 1e-3;
}

// Microseconds of this thread's CPU time per frame over a batch of frames:
// time slices given to the machine's other work are not counted.
template <typename F>
double microsPerFrame(int frames, F&& frame)
{
    const double t0 = threadCpuMicros();
    for (int f = 0; f < frames; ++f)
        frame();
    return (threadCpuMicros() - t0) / frames;
}

nlohmann::json numpyReference(const std::vector<int>& sizes, int cpu)
{
    const auto python = bench::referencePython();
    if (!std::filesystem::exists(python))
        return nullptr;
    const auto script = bench::referenceScript("rfft_reference.py");
    // The same core as ours where this one is pinned.
    std::string command = (cpu >= 0 ? "taskset -c " + std::to_string(cpu) + " " : std::string()) + "'"
        + python.string() + "' '" + script.string() + "'";
    for (int n : sizes)
        command += " " + std::to_string(n);
    return bench::jsonPrintedBy(command);
}

struct Buffers {
    double* x;
    fftw_complex* y;
    explicit Buffers(int n) : x(fftw::allocReal(n)), y(fftw::allocComplex(n / 2 + 1)) {}
    ~Buffers()
    {
        fftw::release(x);
        fftw::release(y);
    }
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
};

// FFTW_ESTIMATE plans of every length, made before any measured plan: once
// a length was measured, FFTW's wisdom would make an estimated plan the same.
struct EstimatedPlan {
    std::unique_ptr<Buffers> buffers;
    fftw_plan plan = nullptr;
};
std::map<int, EstimatedPlan> estimatedPlans(const std::vector<int>& sizes)
{
    std::map<int, EstimatedPlan> plans;
    for (int n : sizes) {
        EstimatedPlan p;
        p.buffers = std::make_unique<Buffers>(n);
        p.plan = fftw::plainPlan(n, p.buffers->x, p.buffers->y, FFTW_ESTIMATE);
        plans.emplace(n, std::move(p));
    }
    return plans;
}

std::vector<int> sizesOf(bool smoke)
{
    return smoke ? std::vector<int>{256, 1024} : std::vector<int>{256, 1024, 4096, 8192, 65536, 1 << 20};
}

// The frame figures of every length in the given form; false when a target
// was missed.
bool measureForm(vwidth::Width form, bool smoke, int cpu, const std::map<int, EstimatedPlan>& estimated)
{
    vwidth::useWidth(form);
    const std::vector<int> sizes = sizesOf(smoke);
    const int pairs = smoke ? 5 : 9;
    std::mt19937 rng(2);
    std::normal_distribution<double> noise;

    std::printf("spectra, %s frame kernels, Hann window, pinned to core %d, %d interleaved pairs after a warm-up; "
                "ratios as median (range)\n",
                vwidth::nameOf(vwidth::activeWidth()), cpu, pairs);
    std::printf("target: whole frame / bare transform of the same plan <= 1.35 up to N = 1024, <= 1.5 above; "
                "planning under 1 s per length\n");
    std::printf("first plan request of a length: the caller's stall <= %.0f ms (%s), beside the final plan's making "
                "on the planning thread (what a caller planning itself would stall; N = %d was asked first, above); init "
                "ms: the engine's set-up\n",
                kStallTargetMs,
                plannerBesideCaller ? "wall time, the planning thread on other cores"
                                    : "its CPU time: one core only, shared with the planning thread",
                kFirstLength);
    std::printf("bare: the r2c transform alone; own: the engine's own transform alone (the packed layout up to "
                "N = %d)\n",
                fftw::kMeasuredUpTo);
    std::printf("%8s %10s %10s %10s %10s %10s %20s %20s %20s %10s %10s\n", "N", "stall ms", "plan ms", "init ms",
                "bare us", "frame us", "frame/bare", "own/bare", "ESTIMATE/bare", "plan", "ns/sample");
    bool allMet = true;
    for (int n : sizes) {
        const int frames = std::max(3, (smoke ? (1 << 15) : (1 << 21)) / n);
        std::vector<double> signal(n);
        for (auto& v : signal)
            v = noise(rng);

        // The first request of this length's plan, timed once: what the
        // caller waits for planning (the first-call stall); the final plan is
        // made on the planning thread meanwhile, and its time is what a
        // caller planning on its own thread would have waited (the
        // reference). Beside them, the rest of the engine's set-up (window
        // table, averaging ring).
        const auto p0 = Clock::now();
        const fftw::RealForwardPlan* record = nullptr;
        const Stall stall = timed([&] { record = fftw::spectrumPlan(n); });
        OrFFT fft(5000);
        const auto i0 = Clock::now();
        fft.init(n, 0, 10, false);
        const double initMs = std::chrono::duration<double, std::milli>(Clock::now() - i0).count();
        const bool settled = record && record->waitUntilSettled(60);
        const double planMs = std::chrono::duration<double, std::milli>(Clock::now() - p0).count();
        const fftw::RealForwardPlan* realRecord = fftw::realForwardPlan(n);
        const bool realSettled = realRecord && realRecord->waitUntilSettled(60);
        const fftw_plan own = record ? record->current() : nullptr;
        const fftw_plan shared = realRecord ? realRecord->current() : nullptr;
        if (!settled || !realSettled || !own || !shared) {
            std::fprintf(stderr, "no plan for N = %d\n", n);
            return false;
        }
        fft.start();

        // The bare reference: the shared r2c plan (measured like the
        // engine's) on arrays of its own, fed a frame already windowed; beside
        // it, the engine's own plan the same way, and the estimated r2c plan.
        Buffers bare(n), bareOfOwn(n);
        const EstimatedPlan& estimate = estimated.at(n);
        std::copy(signal.begin(), signal.end(), bare.x);
        std::copy(signal.begin(), signal.end(), bareOfOwn.x);
        std::copy(signal.begin(), signal.end(), estimate.buffers->x);

        const auto bareFrame = [&] {
            return microsPerFrame(frames, [&] { fftw_execute_dft_r2c(shared, bare.x, bare.y); });
        };
        const bench::Pairs whole = bench::interleave(
            pairs, [&] { return microsPerFrame(frames, [&] { fft.addSamples(signal.data(), n); }); }, bareFrame);
        const bool packed = record->layout() == fftw::Layout::Packed;
        const bench::Pairs ownFrames = bench::interleave(
            pairs,
            [&] {
                return microsPerFrame(frames, [&] {
                    if (packed)
                        fftw_execute_dft(own, reinterpret_cast<fftw_complex*>(bareOfOwn.x), bareOfOwn.y);
                    else
                        fftw_execute_dft_r2c(own, bareOfOwn.x, bareOfOwn.y);
                });
            },
            bareFrame);
        const bench::Pairs estimatedFrames = bench::interleave(
            pairs, [&] { return microsPerFrame(frames, [&] { fftw_execute(estimate.plan); }); }, bareFrame);

        // The per-sample live feed, after the frame measurements.
        const auto t0 = Clock::now();
        for (int f = 0; f < std::max(1, frames / 4); ++f)
            for (double v : signal)
                fft.addSample(v);
        const double perSample =
            std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (double(std::max(1, frames / 4)) * n);

        const bench::Spread w = bench::spreadOf(whole.ratio), e = bench::spreadOf(estimatedFrames.ratio),
                            pk = bench::spreadOf(ownFrames.ratio);
        const double target = n <= 1024 ? 1.35 : 1.5;
        const bool met = w.median <= target && planMs < 1000 && stall.judgedMs() < kStallTargetMs;
        allMet = allMet && met;
        char wholeText[40], ownText[40], estimateText[40];
        std::snprintf(wholeText, sizeof wholeText, "%.2f (%.2f..%.2f)", w.median, w.low, w.high);
        std::snprintf(ownText, sizeof ownText, "%.2f (%.2f..%.2f)", pk.median, pk.low, pk.high);
        std::snprintf(estimateText, sizeof estimateText, "%.2f (%.2f..%.2f)", e.median, e.low, e.high);
        std::printf("%8d %10.3f %10.1f %10.2f %10.2f %10.2f %20s %20s %20s %10s %10.2f %s\n", n, stall.judgedMs(), planMs,
                    initMs, bench::spreadOf(whole.reference).median, bench::spreadOf(whole.ours).median, wholeText,
                    ownText, estimateText, record->measured() ? "measured" : "estimated", perSample,
                    met ? "ok" : "OVER TARGET");
        std::fflush(stdout);
    }
    std::printf("%s form: whole frame <= 1.35x the bare transform up to N = 1024, 1.5x above: %s\n",
                vwidth::nameOf(vwidth::activeWidth()), allMet ? "met" : "NOT met");
    return allMet;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    const char* form = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strncmp(argv[i], "--form=", 7) == 0)
            form = argv[i] + 7;
    }
    // The application's first request, timed before anything else of FFTW
    // and before pinning: it starts the planning thread, which may then run
    // on every core.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    const Stall first = timed([] { fftw::spectrumPlan(kFirstLength); });
    fftw::packedForwardPlan(2 * fftw::kMeasuredUpTo)->waitUntilSettled(60);
    const int cpu = bench::pinToOneCore();
    plannerBesideCaller = keepOtherThreadsOff(cpu, allowed);
    const bool firstMet = (plannerBesideCaller || CPU_COUNT(&allowed) > 1 ? first.wallMs : first.cpuMs) < kStallTargetMs;
    std::printf("the application's first plan request (N = %d, the spectrum view's default, from the GUI thread "
                "before any other FFTW call): the caller's stall %.3f ms wall, %.3f ms of its CPU time (target "
                "<= %.0f ms on the %s): %s\n",
                kFirstLength, first.wallMs, first.cpuMs, kStallTargetMs,
                CPU_COUNT(&allowed) > 1 ? "wall time" : "CPU time: one core only, shared with the planning thread",
                firstMet ? "met" : "NOT met");
    std::printf("planning thread %s\n",
                plannerBesideCaller ? "kept off the caller's core"
                                    : "on the caller's core (the process runs on that core only)");
    std::vector<vwidth::Width> forms;
    if (form) {
        const vwidth::Width asked = vwidth::parse(form, vwidth::Width::Baseline);
        if (!vwidth::runs(asked) || std::strcmp(vwidth::nameOf(asked), form) != 0) {
            std::printf("form %s: not run (unknown, or this processor lacks it)\n", form);
            return 1;
        }
        forms.push_back(asked);
    } else {
        for (vwidth::Width w : {vwidth::Width::Avx512, vwidth::Width::Avx2})
            if (vwidth::runs(w))
                forms.push_back(w);
        if (forms.empty())
            forms.push_back(vwidth::Width::Baseline);
        std::printf("forms this processor runs, each measured: ");
        for (vwidth::Width w : forms)
            std::printf("%s ", vwidth::nameOf(w));
        std::printf("\n");
    }
    const std::map<int, EstimatedPlan> estimated = estimatedPlans(sizesOf(smoke));
    bool allMet = true;
    for (vwidth::Width w : forms)
        allMet = measureForm(w, smoke, cpu, estimated) && allMet;
    for (const auto& [n, p] : estimated)
        fftw::destroyPlan(p.plan);
    // numpy last, so that its process does not share the core with ours.
    if (!smoke) {
        const std::vector<int> sizes{256, 1024, 4096, 8192, 65536, 1 << 20};
        const nlohmann::json numpy = numpyReference(sizes, cpu);
        if (numpy.is_object()) {
            std::printf("numpy rfft + amplitude, same core:");
            for (int n : sizes)
                if (numpy.contains(std::to_string(n)))
                    std::printf("  N=%d %.2f us", n, numpy.at(std::to_string(n)).get<double>());
            std::printf("\n");
        } else {
            std::printf("numpy reference not available (.venv)\n");
        }
    }
    std::printf("every form measured: whole frame within its target: %s\n", allMet && firstMet ? "met" : "NOT met");
    return 0;
}
