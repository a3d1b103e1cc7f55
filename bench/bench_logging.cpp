// Log throughput: 4 threads, each fetching its logger by name per line as
// components do, writing through both sinks with stdout sent to /dev/null.
#include "app/Logging.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// Each worker thread records its own call durations in its own vector, so the timings need no
// lock. Only after all threads are joined does it merge and sort them for the p99. The rate
// divides all lines by the wall time from before the first thread starts to after the last join,
// so thread start-up counts too.
int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int threads = 4;
    const int linesPerThread = smoke ? 200 : 100000;

    // The process id keeps the directories of simultaneous runs apart.
    const std::string dir = std::filesystem::temp_directory_path() / ("vantrel-bench-log-" + std::to_string(getpid()) + "/");
    std::filesystem::create_directories(dir);
    // Measure with stdout going nowhere; the figures go to stderr.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    vantrel::log::setup(dir);

    std::vector<std::vector<double>> callTimes(threads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, linesPerThread, &callTimes]() {
            auto& times = callTimes[t];
            // Reserved up front so that no reallocation slows the loop and lowers the measured
            // rate.
            times.reserve(linesPerThread);
            for (int i = 0; i < linesPerThread; ++i) {
                // The interval spans the lookup by name as well as the write.
                const auto t0 = std::chrono::steady_clock::now();
                vantrel::log::get("GUIBackend")->info("Benchmark line {} of thread {}", i, t);
                times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
        });
    }
    for (auto& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<double> all;
    for (auto& v : callTimes)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    // With 400000 timings the index is 396000, and with the 800 of a smoke run 792, below the size
    // in both cases.
    const double p99 = all[static_cast<size_t>(all.size() * 0.99)];
    const double rate = all.size() / seconds;
    std::fprintf(stderr, "log throughput: %.0f lines/s total (%d threads, target >= 100000), p99 per call %.1f us\n",
                 rate, threads, p99);
    std::filesystem::remove_all(dir);
    return 0;
}
