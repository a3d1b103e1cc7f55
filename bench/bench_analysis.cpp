// The offline analysis backend on a recording of the largest system (bz/by of every
// sensor with locations and a helmet, 16 stimulus channels, 1000 Hz; 600 s by
// default, --seconds N to change, --smoke a few seconds of a few sensors;
// --recording PATH takes one it wrote before instead of writing it):
// loading and all spectra against MNE-Python (read_raw_fif + compute_psd), one
// re-filtering and an HFC job with the GUI thread's longest stall meanwhile, and
// the GUI-thread work of traces, a detector edit and an exclusion toggle.
// The loads and spectra are also measured in fresh processes, best of 3 in each
// beside the first load of each: ours, ours with huge pages always asked for and
// off, the same program of other heads given with --against (an A/B in one run),
// and the floor of the load (LoadFloor.h: the file read and byte-swapped by the
// reader's threads into a fresh buffer, in 4 KiB and in 2 MiB pages) and its
// parts. Twice: one process right after the other, in an order where each
// follows each other equally often over the rounds (RunOrder.h; --rounds N),
// and each after the machine sat idle for a few seconds (--idle-rounds N), as
// an operator's first load meets it. --fresh-only stops after them.
#include "AnalysisRecording.h"
#include "LoadFloor.h"
#include "PythonReference.h"
#include "RunOrder.h"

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

// Loads `path` and computes all its spectra, `runs` times in `backend`: the
// best of each, and the peak resident memory after the first load.
struct LoadsAndSpectra {
    double firstLoad = 0, load = 1e30, spectra = 1e30, loadPeak = 0;
};

LoadsAndSpectra loadAndSpectra(QApplication& app, AnalysisBackend& backend, const QString& path, int runs,
                               bool keepLast)
{
    LoadsAndSpectra best;
    for (int run = 0; run < runs; ++run) {
        std::vector<OrFFTPointer> engines;
        auto c = QObject::connect(&backend, &AnalysisBackend::newFFTConfig,
                                  [&](uint, OrFFTPointer f) { engines.push_back(f); });
        auto t0 = Clock::now();
        backend.loadAnalysisFile(path, false);
        waitFor(app, [&] { return !backend.fileLoading(); });
        best.load = std::min(best.load, seconds(t0));
        if (run == 0) {
            best.firstLoad = best.load;
            best.loadPeak = peakRss();
        }
        t0 = Clock::now();
        backend.prepareFFT();
        waitFor(app, [&] {
            std::vector<double> out(512);
            return std::all_of(engines.begin(), engines.end(),
                               [&](const OrFFTPointer& e) { return e->getAveragedSpectrum(out); });
        });
        best.spectra = std::min(best.spectra, seconds(t0));
        QObject::disconnect(c);
        if (run < runs - 1 || !keepLast)
            backend.shutdownFFT();
    }
    return best;
}

// This program's child mode: the recording at `path` of `sensors` sensors
// (whose helmet it registers, as the writer does) loaded and its spectra
// computed three times in a fresh process; printed as JSON.
int loadsAndPrint(QApplication& app, const QString& path, int sensors)
{
    const fs::path helmet = fs::temp_directory_path() / ("vantrel-bench-helmet-" + std::to_string(getpid()) + ".fif");
    const bool registered = bench::writeAnalysisRecording(QString::fromStdString(helmet.string()), sensors, 10, 16,
                                                         [](int, int64_t) { return false; });
    fs::remove(helmet);
    if (!registered)
        return 1;
    AnalysisBackend backend;
    const LoadsAndSpectra best = loadAndSpectra(app, backend, path, 3, false);
    if (!backend.fileLoaded())
        return 1;
    std::printf("{\"first_load\": %.6f, \"load\": %.6f, \"spectra\": %.6f, \"peak_rss\": %.0f, \"huge_mb\": %.1f}\n",
                best.firstLoad, best.load, best.spectra, best.loadPeak, double(bench::hugePagesKb()) / 1024.0);
    return 0;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x > 0); }), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

std::string shown(const Spread& s)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.3f s (%.3f..%.3f)", s.median, s.low, s.high);
    return text;
}

// One process of the fresh-process rounds, and what it answered in each.
struct Runner {
    std::string label, command;
    std::vector<nlohmann::json> answers;

    double value(size_t round, const char* key) const
    {
        return round < answers.size() && answers[round].is_object() ? answers[round].value(key, 0.0) : 0.0;
    }
    Spread of(const char* key) const
    {
        std::vector<double> v;
        for (size_t i = 0; i < answers.size(); ++i)
            v.push_back(value(i, key));
        return spreadOf(v);
    }
};

// Each runner once a round in the order of RunOrder.h (a process meets the
// memory the one before it freed), each after `idleSeconds` of sleep.
void runRounds(std::vector<Runner>& runners, int rounds, unsigned idleSeconds)
{
    for (Runner& r : runners)
        r.answers.assign(static_cast<size_t>(rounds), nullptr);
    for (int round = 0; round < rounds; ++round)
        for (size_t i : bench::runOrder(runners.size(), static_cast<size_t>(round))) {
            if (idleSeconds > 0)
                sleep(idleSeconds);
            nlohmann::json answer = bench::jsonPrintedBy(runners[i].command);
            // What an operator waits for after opening a recording: it loaded and its spectra shown.
            if (answer.is_object() && answer.contains("first_load") && answer.contains("spectra"))
                answer["first_look"] = answer.value("first_load", 0.0) + answer.value("spectra", 0.0);
            runners[i].answers[static_cast<size_t>(round)] = std::move(answer);
        }
}

// a's key over b's in the rounds both answered: the median ratio with its
// range, and in how many of them a was the slower.
void printAgainst(const Runner& a, const Runner& b, const char* key, const char* what)
{
    std::vector<double> ratios;
    int slower = 0;
    for (size_t i = 0; i < a.answers.size() && i < b.answers.size(); ++i) {
        const double x = a.value(i, key), y = b.value(i, key);
        if (x > 0 && y > 0) {
            ratios.push_back(x / y);
            slower += x > y;
        }
    }
    const Spread r = spreadOf(ratios);
    std::printf("    %-18s %s / %s %.2f (%.2f..%.2f), slower in %d of %zu rounds\n", what, a.label.c_str(),
                b.label.c_str(), r.median, r.low, r.high, slower, ratios.size());
}

// One kind of fresh process: the floors' parts, every head's loads and spectra
// beside them, and ours against each other runner round by round.
void printKind(const char* title, const std::vector<Runner>& runners, size_t heads)
{
    std::printf("%s; medians over the rounds:\n", title);
    const Runner& small = runners[runners.size() - 2];
    const Runner& huge = runners.back();
    for (const Runner* f : {&small, &huge})
        std::printf("  %-34s first %s, after one %s; faults alone %s; copy and swap into faulted memory %s; "
                    "copy alone %s; in 2 MiB pages %.0f MB\n",
                    f->label.c_str(), shown(f->of("first")).c_str(), shown(f->of("second")).c_str(),
                    shown(f->of("faults")).c_str(), shown(f->of("decode")).c_str(), shown(f->of("copy")).c_str(),
                    f->of("first_huge_mb").median);
    const double floorSmall = std::min(small.of("first").median, small.of("second").median);
    const double floorHuge = std::min(huge.of("first").median, huge.of("second").median);
    for (size_t i = 0; i < heads; ++i) {
        const Runner& r = runners[i];
        const Spread load = r.of("load");
        const Spread first = r.of("first_load");
        std::printf("  %-34s first load %s = %.2f x the first 4 KiB floor, %.2f x the first 2 MiB floor; load best "
                    "of 3 %s = %.2f x the 4 KiB floor, %.2f x the 2 MiB floor; all spectra best of 3 %s; peak RSS "
                    "%.0f MB; in 2 MiB pages after the loads %.0f MB; first load and spectra %s\n",
                    r.label.c_str(), shown(first).c_str(), first.median / small.of("first").median,
                    first.median / huge.of("first").median, shown(load).c_str(), load.median / floorSmall,
                    load.median / floorHuge, shown(r.of("spectra")).c_str(), r.of("peak_rss").median / 1e6,
                    r.of("huge_mb").median, shown(r.of("first_look")).c_str());
    }
    std::printf("  round by round (target: ours by default not slower):\n");
    for (size_t i = 1; i < heads; ++i) {
        printAgainst(runners[0], runners[i], "first_load", "first load");
        printAgainst(runners[0], runners[i], "load", "load best of 3");
        printAgainst(runners[0], runners[i], "spectra", "spectra");
        printAgainst(runners[0], runners[i], "first_look", "first load+spectra");
    }
}

// Fresh processes of this head (by default, with huge pages always asked for
// and off) and the heads `against` (their bench_analysis), loads and spectra
// best of 3 in each, and the floors of the load: one after the other, where a
// process meets memory the one before freed a moment ago, and each after the
// machine sat idle, as an operator's first load meets it.
void printLoadsBesideFloors(const QString& path, int sensors, const std::vector<std::string>& against, int rounds,
                            int idleRounds, unsigned idleSeconds)
{
    const std::string file = "'" + path.toStdString() + "'";
    const std::string self = "'" + fs::read_symlink("/proc/self/exe").string() + "'";
    const std::string dir = "'" + fs::path(path.toStdString()).parent_path().string() + "'";
    const std::string loads = " --loads " + file + " " + std::to_string(sensors);
    std::vector<Runner> runners;
    runners.push_back({"ours", self + loads, {}});
    runners.push_back({"ours, VANTREL_FIFF_HUGE_PAGES=1", "VANTREL_FIFF_HUGE_PAGES=1 " + self + loads, {}});
    runners.push_back({"ours, VANTREL_FIFF_HUGE_PAGES=0", "VANTREL_FIFF_HUGE_PAGES=0 " + self + loads, {}});
    for (const std::string& other : against) {
        std::string label = other;
        if (const size_t at = label.find("/build/"); at != std::string::npos)
            label.erase(at);
        runners.push_back({label, "'" + other + "'" + loads, {}});
    }
    const size_t heads = runners.size();
    runners.push_back({"floor, 4 KiB pages", self + " --floor " + dir + " small", {}});
    runners.push_back({"floor, 2 MiB pages", self + " --floor " + dir + " huge", {}});
    std::vector<Runner> idle = runners;
    double avg[3] = {0, 0, 0};
    getloadavg(avg, 3);
    runRounds(runners, rounds, 0);
    runRounds(idle, idleRounds, idleSeconds);
    double after[3] = {0, 0, 0};
    getloadavg(after, 3);
    std::printf("fresh processes: load average %.1f before, %.1f after; %u threads decode\n", avg[0], after[0],
                bench::readerThreads());
    char title[192];
    std::snprintf(title, sizeof title,
                  "one after the other, %d rounds (each follows each other equally often after %zu)", rounds,
                  bench::balancedRounds(runners.size()));
    printKind(title, runners, heads);
    if (idleRounds > 0) {
        std::snprintf(title, sizeof title, "each after %u s idle, %d rounds", idleSeconds, idleRounds);
        printKind(title, idle, heads);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false, freshOnly = false;
    int64_t secs = 600;
    int rounds = 3, idleRounds = 3;
    QString recording;
    std::vector<std::string> against;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            secs = std::atoll(argv[++i]);
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-rounds") == 0 && i + 1 < argc)
            idleRounds = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
            against.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--fresh-only") == 0)
            freshOnly = true;
        else if (std::strcmp(argv[i], "--recording") == 0 && i + 1 < argc)
            recording = QString::fromLocal8Bit(argv[++i]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return bench::printFloor({argv[2] + std::string("/bench_raw.fif")}, argv[3]);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--loads") == 0)
        return loadsAndPrint(app, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    const int sensors = smoke ? 12 : 176;
    const int64_t samples = (smoke ? 5 : secs) * 1000;
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-analysis-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const QString path = QString::fromStdString((dir / "bench_raw.fif").string());
    if (!recording.isEmpty()) {
        // A recording this benchmark wrote before, of as many sensors and seconds.
        std::error_code error;
        fs::create_symlink(fs::absolute(recording.toStdString()), path.toStdString(), error);
        if (error) {
            std::fprintf(stderr, "cannot use %s: %s\n", recording.toLocal8Bit().constData(), error.message().c_str());
            return 1;
        }
    } else if (!bench::writeAnalysisRecording(path, sensors, samples, 16,
                                             [](int, int64_t s) { return (s % 2000) < 5 && s > 0; })) {
        std::fprintf(stderr, "cannot write the benchmark file\n");
        return 1;
    }
    const int channels = 2 * sensors + 16;
    const double matrixBytes = double(channels) * double(samples) * 8.0;
    std::printf("file: %d channels x %lld samples (%.0f MB as doubles)\n", channels, (long long)samples,
                matrixBytes / 1e6);

    // Past the 2 s after which the kernel of a virtual machine may hand the
    // 2 MiB blocks freed a moment ago back to the host.
    const unsigned idleSeconds = 5;
    printLoadsBesideFloors(path, sensors, against, smoke ? 1 : rounds, smoke ? 0 : idleRounds, idleSeconds);
    if (freshOnly) {
        fs::remove_all(dir);
        return 0;
    }

    AnalysisBackend backend;
    const LoadsAndSpectra best = loadAndSpectra(app, backend, path, 3, true);
    const double load = best.load, spectra = best.spectra, loadPeak = best.loadPeak;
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
