// The offline analysis backend on a recording of the largest system (bz/by of every
// sensor with locations and a helmet, 16 stimulus channels, 1000 Hz; 600 s by
// default, --seconds N to change, --smoke a few seconds of a few sensors):
// loading and all spectra against MNE-Python (read_raw_fif + compute_psd), one
// re-filtering and an HFC job with the GUI thread's longest stall meanwhile, and
// the GUI-thread work of traces, a detector edit and an exclusion toggle.
#include "AnalysisRecording.h"
#include "PythonReference.h"

#include "analysis/AnalysisBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtCharts/QLineSeries>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Peak resident set of this process so far (VmHWM), bytes.
double peakRss()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

bool waitFor(QApplication& app, const std::function<bool()>& done)
{
    while (!done())
        app.processEvents(QEventLoop::AllEvents, 5);
    return true;
}

// Longest lateness of a 0 ms timer while `busy` holds, ms.
double longestStall(QApplication& app, const std::function<bool()>& busy)
{
    double worst = 0;
    auto last = Clock::now();
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    timer.start();
    while (busy())
        app.processEvents(QEventLoop::AllEvents, 5);
    timer.stop();
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    int64_t secs = 600;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            secs = std::atoll(argv[++i]);
    }
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int sensors = smoke ? 12 : 176;
    const int64_t samples = (smoke ? 5 : secs) * 1000;
    const fs::path dir = fs::temp_directory_path() / "vantrel-bench-analysis";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const QString path = QString::fromStdString((dir / "bench_raw.fif").string());
    if (!bench::writeAnalysisRecording(path, sensors, samples, 16,
                                      [](int, int64_t s) { return (s % 2000) < 5 && s > 0; })) {
        std::fprintf(stderr, "cannot write the benchmark file\n");
        return 1;
    }
    const int channels = 2 * sensors + 16;
    const double matrixBytes = double(channels) * double(samples) * 8.0;
    std::printf("file: %d channels x %lld samples (%.0f MB as doubles)\n", channels, (long long)samples,
                matrixBytes / 1e6);

    AnalysisBackend backend;
    double load = 1e30, spectra = 1e30, loadPeak = 0;
    for (int run = 0; run < 3; ++run) {
        std::vector<OrFFTPointer> engines;
        auto c = QObject::connect(&backend, &AnalysisBackend::newFFTConfig,
                                  [&](uint, OrFFTPointer f) { engines.push_back(f); });
        auto t0 = Clock::now();
        backend.loadAnalysisFile(path, false);
        waitFor(app, [&] { return !backend.fileLoading(); });
        load = std::min(load, seconds(t0));
        if (run == 0)
            loadPeak = peakRss();
        std::atomic<int> announced{0};
        t0 = Clock::now();
        backend.prepareFFT();
        for (const auto& e : engines)
            QObject::connect(e.get(), &OrFFT::fftReady, [&] { ++announced; }); // once per engine, at its end
        waitFor(app, [&] {
            std::vector<double> out(512);
            return std::all_of(engines.begin(), engines.end(),
                               [&](const OrFFTPointer& e) { return e->getAveragedSpectrum(out); });
        });
        spectra = std::min(spectra, seconds(t0));
        QObject::disconnect(c);
        if (run < 2)
            backend.shutdownFFT();
    }
    std::printf("ours: load best %.3f s (peak RSS %.0f MB = %.2f x the matrix), all %d spectra best %.3f s\n", load,
                loadPeak / 1e6, loadPeak / matrixBytes, backend.numSelectedChannels(), spectra);
    backend.shutdownFFT();

    // One re-filtering and an HFC job, with the GUI thread's longest stall meanwhile.
    backend.addFilter(FilterClassWrapper::FilterClassLowPass);
    backend.updateFilterFreq(0, 40.0);
    backend.updateFilterOrder(0, 4);
    auto t0 = Clock::now();
    backend.setAllFiltersEnabled(true);
    const double filterStall = longestStall(app, [&] { return backend.filteringActive(); });
    const double filterTime = seconds(t0);
    t0 = Clock::now();
    backend.setHfc(1);
    const double hfcStall = longestStall(app, [&] { return backend.hfcActive(); });
    const double hfcTime = seconds(t0);
    std::printf("ours: one low-pass re-filtering %.3f s (GUI stall %.1f ms), HFC job %.3f s (GUI stall %.1f ms); "
                "target stall under 50 ms\n",
                filterTime, filterStall, hfcTime, hfcStall);

    // GUI-thread work: 40 traces at width 1800, a detector edit, an exclusion toggle.
    std::vector<std::unique_ptr<QLineSeries>> series;
    for (int i = 0; i < 40; ++i)
        series.push_back(std::make_unique<QLineSeries>());
    for (double window : {10.0, double(samples) / 1000.0}) {
        double best = 1e30;
        double firstRequest = 0.0;
        for (int r = 0; r < 4; ++r) {
            t0 = Clock::now();
            for (int i = 0; i < 40; ++i)
                backend.updateSeries(series[i].get(), i, 0.0, window, 1800);
            const double took = seconds(t0);
            if (r == 0)
                firstRequest = took;  // builds the block extremes of the 40 channels
            else
                best = std::min(best, took);
        }
        std::printf("updateSeries 40 channels, %.0f s window: %.2f ms (target under 16 ms); first request %.2f ms\n",
                    window, best * 1e3, firstRequest * 1e3);
    }
    EventModelBase* events = backend.getEventModelBase();
    for (int t = 0; t < 10; ++t) {
        events->addEvent(EventTypeWrapper::EventTypeTrigger);
        events->updateChannelName(t, QStringLiteral("trig%1").arg(t + 1, 2, 10, QLatin1Char('0')));
        events->updateEventEnabled(t, true);
    }
    // The trigger channels pulse every 2 s: 299 events in 600 s, the epochs this figure
    // is for (manual events on top would double them).
    backend.performEpoching(-100, 400, false, 0, 0);
    t0 = Clock::now();
    events->updateMinTimeBetweenEventsMs(0, 2);
    const double detectorEdit = seconds(t0);
    std::printf("detector edit with 10 detectors (detection + %d epochs of %d channels): %.1f ms (target under 100 ms)\n",
                backend.epochCount(), backend.averageChannelCount(), detectorEdit * 1e3);
    t0 = Clock::now();
    backend.setEpochExcluded(0, true);
    std::printf("exclusion toggle over %d epochs: %.1f ms (target under 50 ms)\n", backend.epochCount(),
                seconds(t0) * 1e3);

    const auto python = bench::referencePython();
    if (fs::exists(python)) {
        const auto ref = bench::jsonPrintedBy("'" + python.string() + "' '" +
                                              bench::referenceScript("analysis_reference.py").string() + "' '" +
                                              path.toStdString() + "' 1024");
        if (ref.is_object()) {
            const double mneLoad = ref.value("load_s", 0.0);
            const double mnePsd = ref.value("psd_s", 0.0);
            std::printf("MNE-Python: read_raw_fif %.3f s (peak RSS %.0f MB), compute_psd %.3f s, filter %.3f s",
                        mneLoad, ref.value("load_peak_kb", 0.0) / 1e3, mnePsd, ref.value("filter_s", 0.0));
            if (ref.contains("hfc_s"))
                std::printf(", HFC apply_proj %.3f s", ref.value("hfc_s", 0.0));
            std::printf("\nratios (MNE-Python / ours): load %.2f, spectra %.2f, re-filtering %.2f (targets above 1)\n",
                        mneLoad / load, mnePsd / spectra, ref.value("filter_s", 0.0) / filterTime);
        } else {
            std::printf("MNE-Python reference gave no answer\n");
        }
    } else {
        std::printf("MNE-Python not available (.venv): no ratios\n");
    }
    fs::remove_all(dir);
    return 0;
}
