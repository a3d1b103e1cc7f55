// Log bridge: the device library's log lines written from 4 threads through
// QtCallbackHandlerLogger into the shared sinks (file and stdout, stdout sent to
// /dev/null), each thread naming a few library components as the library does.
// Figures: lines per second together (target >= 100 000) and the p99 time of
// one call (target < 200 us).
#include "app/Logging.h"
#include "backend/device/QtCallbackHandlerLogger.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int threads = 4;
    const int linesPerThread = smoke ? 200 : 100000;

    const std::string dir = std::filesystem::temp_directory_path() / ("vantrel-bench-log-bridge-" + std::to_string(getpid()) + "/");
    std::filesystem::create_directories(dir);
    // Measure with stdout going nowhere; the figures go to stderr.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    vantrel::log::setup(dir);

    QtCallbackHandlerLogger bridge;
    const std::vector<std::string> components{"Session", "Manager", "Chassis", "Recorder"};
    std::vector<std::vector<double>> callTimes(threads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, linesPerThread, &callTimes, &bridge, &components]() {
            auto& times = callTimes[static_cast<std::size_t>(t)];
            times.reserve(static_cast<std::size_t>(linesPerThread));
            for (int i = 0; i < linesPerThread; ++i) {
                const std::string message = "Block " + std::to_string(i) + " handled on worker " + std::to_string(t);
                const auto& component = components[static_cast<std::size_t>((i + t) % components.size())];
                const auto t0 = std::chrono::steady_clock::now();
                bridge.Log(std::chrono::system_clock::now(), 2 /* info */, component, message);
                times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    }
    for (auto& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bridge.Flush();

    std::vector<double> all;
    for (auto& v : callTimes)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    const double p99 = all[static_cast<std::size_t>(static_cast<double>(all.size()) * 0.99)];
    const double rate = static_cast<double>(all.size()) / seconds;
    std::fprintf(stderr, "log bridge throughput, %d threads: %.0f lines/s together (target >= 100000): %s\n", threads,
                 rate, rate >= 100000 ? "met" : "MISSED");
    std::fprintf(stderr, "log bridge p99 time per call: %.1f us (target < 200 us): %s\n", p99,
                 p99 < 200 ? "met" : "MISSED");
    std::filesystem::remove_all(dir);
    return 0;
}
