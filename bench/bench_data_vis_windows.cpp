// Eight data-visualiser windows on llvmpipe, in a private X server, over the
// default simulated system with its 40 sensors ready: each window shows every
// channel and plays its spectrum pane at the defaults. Over 20 s: each window's
// frames per second and frame-time p99 (from frameSwapped), the process's CPU
// and the render loop in use (whether frames are swapped off the GUI thread);
// then, over 5 s, the GUI thread's event latency p99 (the gaps between firings
// of a repeating 0 ms timer, weighted by length; measured apart, as the probe
// keeps the GUI thread busy). Reference, same run: one window alone, measured the same way first.
// Target on 8 cores: every window at least 10 frames/s, GUI p99 at most 50 ms;
// fewer cores print the figures without a target.
#include "DataVisBench.h"

#include <QtQml/qqmlextensionplugin.h>

#include <cstring>
#include <thread>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

using namespace bench;

constexpr double kMinFps = 10;
constexpr double kMaxLatencyMs = 50;

struct Run {
    std::vector<std::pair<double, double>> windows; // fps, frame-time p99 (ms)
    double cpuPercent = 0;                          // of one core
    GuiLatency latency;
    bool threaded = false;
};

Run measure(std::vector<std::unique_ptr<FrameTimes>>& frames, int framesMs, int latencyMs)
{
    Run run;
    for (auto& f : frames)
        f->clear();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    spin(framesMs);
    run.cpuPercent = 100.0 * (cpuSeconds() - cpu0) / (msBetween(t0, Clock::now()) / 1000.0);
    for (auto& f : frames) {
        run.windows.push_back(f->figures());
        run.threaded = run.threaded || f->renderedOffGuiThread();
    }
    run.latency = guiLatency(latencyMs);
    return run;
}

void print(const char* label, const Run& run)
{
    double minFps = 1e300, worstP99 = 0;
    for (const auto& [fps, p99] : run.windows) {
        minFps = std::min(minFps, fps);
        worstP99 = std::max(worstP99, p99);
    }
    std::printf("%s: frames/s per window", label);
    for (const auto& w : run.windows)
        std::printf(" %.1f", w.first);
    std::printf(" (lowest %.1f); frame-time p99 per window", minFps);
    for (const auto& w : run.windows)
        std::printf(" %.0f", w.second);
    std::printf(" ms (worst %.0f); GUI latency p99 %.1f ms (max %.0f); CPU %.0f %% of one core; render loop %s\n", worstP99,
                run.latency.p99, run.latency.max, run.cpuPercent, run.threaded ? "threaded" : "basic (GUI thread)");
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int framesMs = smoke ? 1500 : 20000;
    const int latencyMs = smoke ? 500 : 5000;
    const int windowCount = smoke ? 2 : 8;

    Session session;
    if (!session.start(argc, argv, "default.json", QStringLiteral("VantrelSim"), QStringLiteral("127.0.0.1")))
        return 1;
    Shell& shell = *session.shell;
    const int sensors = session.sensors;
    {
        std::vector<std::unique_ptr<FrameTimes>> frames;
        const auto open = [&](int n) {
            QQuickWindow* w = shell.openDataVis(n);
            if (!w || !playSpectrumPane(w)) {
                std::fprintf(stderr, "DataVis %d: no window or no spectrum pane\n", n);
                return false;
            }
            frames.push_back(std::make_unique<FrameTimes>(w));
            return true;
        };
        if (!open(1))
            return 1;
        spin(smoke ? 1000 : 3000); // the first spectra and the start-up settle
        const Run alone = measure(frames, framesMs, latencyMs);
        for (int n = 2; n <= windowCount; ++n)
            if (!open(n))
                return 1;
        spin(smoke ? 1000 : 3000);
        const Run all = measure(frames, framesMs, latencyMs);

        std::printf("data visualiser windows, %d sensors (%d cores):\n", sensors,
                    static_cast<int>(std::thread::hardware_concurrency()));
        print("  reference, one window alone", alone);
        char label[64];
        std::snprintf(label, sizeof label, "  %d windows", windowCount);
        print(label, all);
        if (!smoke) {
            double minFps = 1e300;
            for (const auto& w : all.windows)
                minFps = std::min(minFps, w.first);
            const bool met = minFps >= kMinFps && all.latency.p99 <= kMaxLatencyMs;
            if (std::thread::hardware_concurrency() >= 8)
                std::printf("  target (every window >= %.0f frames/s, GUI p99 <= %.0f ms): %s\n", kMinFps, kMaxLatencyMs,
                            met ? "met" : "MISSED");
            else
                std::printf("  no target below 8 cores\n");
        }
        // Fewer than two frames in the span (a loaded machine) is a figure too, never a failure.
        if (std::any_of(all.windows.begin(), all.windows.end(), [](const auto& w) { return w.first <= 0; }))
            std::printf("  a window rendered fewer than two frames in %.1f s\n", framesMs / 1000.0);
    }
    return 0;
}
