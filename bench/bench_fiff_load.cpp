// Loading a FIFF file (FiffReader::loadFile + getData of everything) beside
// MNE-Python's read_raw_fif(preload=True) of the same file from the page cache,
// for the two kinds of load: the first of a fresh process (what the operator
// meets on opening the analysis window) and one right after another load in
// the same process. Every measurement is a fresh process of ours and one of
// MNE-Python's (which reads a small file first, untimed, so that its imports
// are not in its figure), one after the other; each ratio is the median over
// those pairs, with its range. Three ways with huge pages: the reader's
// choice (it asks for them only where small pages fault in slowly) and its
// advice always on (VANTREL_FIFF_HUGE_PAGES=1), each beside numpy's advice
// on, and its advice off (VANTREL_FIFF_HUGE_PAGES=0) beside numpy's off
// (NUMPY_MADVISE_HUGEPAGE=0) and also beside MNE-Python as it runs by
// default; and the first load after the machine sat idle for a few seconds
// before each process, as the operator meets it. Each load also tells how
// much of its matrix it got in 2 MiB pages.
// A plain read of the file's bytes is the floor; peak memory is measured in a
// child process of its own. Default about 250 MB; --smoke a few
// MB; --large a split set above 2 GiB.
#include "../tests/unit/fiff/CopyTargetSupport.h"
#include "PythonReference.h"

#include <vantrel/fiff/FiffReader.h>
#include <vantrel/fiff/FiffStream.h>

#include <Eigen/Core>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool WriteFile(const QString& path, int nchan, int64_t nsamp)
{
    FIFFLIB::FiffInfo info;
    info.sfreq = 1000.0f;
    info.nchan = nchan;
    info.lowpass = 500.0f;
    for (int c = 0; c < nchan; ++c) {
        FIFFLIB::FiffChInfo ch;
        ch.scanNo = c + 1;
        ch.logNo = c + 1;
        ch.kind = c + 1 < nchan ? 1 : 3;
        ch.unit = c + 1 < nchan ? 112 : 107;
        ch.coilType = c + 1 < nchan ? 2000 : 0;
        ch.ch_name = QStringLiteral("s%1_bz").arg(c + 1);
        info.chs.push_back(ch);
        info.ch_names.push_back(ch.ch_name);
    }
    Eigen::RowVectorXd cals;
    auto stream = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(path), info, cals);
    if (!stream)
        return false;
    const int64_t chunk = 60000;
    for (int64_t at = 0; at < nsamp; at += chunk) {
        const int64_t n = std::min(chunk, nsamp - at);
        Eigen::MatrixXd data(nchan, n);
        for (int64_t s = 0; s < n; ++s)
            for (int c = 0; c < nchan; ++c)
                data(c, s) = 1e-12 * std::sin(1e-3 * double((at + s) * (c + 1)));
        if (!stream->write_raw_buffer(data))
            return false;
    }
    return stream->finish_writing_raw();
}

void WarmCache(const fs::path& dir)
{
    std::vector<char> buf(1 << 20);
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
        }
    }
}

// The 2 MiB pages this process holds now, in KiB (AnonHugePages of
// /proc/self/smaps_rollup); 0 where it cannot be read.
long HugePagesKb()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("AnonHugePages:", 0) == 0)
            return std::strtol(line.c_str() + 14, nullptr, 10);
    return 0;
}

// The load's time, and how much of the matrix it got in 2 MiB pages (MB).
double LoadOnce(const QString& path, bool& ok, double* hugeMb = nullptr)
{
    const long huge0 = HugePagesKb();
    const auto t0 = Clock::now();
    FiffReader reader;
    Eigen::MatrixXd data, times;
    ok = reader.loadFile(path) && reader.getData(data, times);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (hugeMb)
        *hugeMb = double(HugePagesKb() - huge0) / 1024.0;
    return seconds;
}

// A transparent huge page setting of the kernel, the bracketed word of it.
std::string HugePageMode(const std::string& setting = "enabled")
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/" + setting);
    std::string line;
    std::getline(in, line);
    const size_t open = line.find('['), close = line.find(']');
    return open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : "unavailable";
}

// The floor: every byte of the file read once into one buffer.
double PlainReadOnce(const fs::path& dir)
{
    const auto t0 = Clock::now();
    for (const auto& e : fs::directory_iterator(dir)) {
        const int fd = open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Fresh and not zeroed, as the loader's matrix is: both pay the first touch.
        const size_t size = fs::file_size(e.path());
        std::unique_ptr<char[]> buffer(new char[size]);
        size_t at = 0;
        while (at < size) {
            const ssize_t got = read(fd, buffer.get() + at, size - at);
            if (got <= 0)
                break;
            at += size_t(got);
        }
        close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Peak memory of one load, in a child process so that it is the load's own.
long PeakOfOneLoadKb(const QString& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        bool ok = false;
        LoadOnce(path, ok);
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        const long kb = ok ? ru.ru_maxrss : -1;
        if (write(fds[1], &kb, sizeof kb) != sizeof kb)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long kb = -1;
    if (read(fds[0], &kb, sizeof kb) != sizeof kb)
        kb = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return kb;
}

// The two loads of a fresh process, as its own run of this program prints them.
struct TwoLoads {
    double first = 0, second = 0;
    double firstHugeMb = 0, secondHugeMb = 0;
};

// This program's child mode: two loads of `path`, printed as JSON.
int LoadTwiceAndPrint(const QString& path)
{
    bool ok = false, okAgain = false;
    double huge = 0, hugeAgain = 0;
    const double first = LoadOnce(path, ok, &huge);
    const double second = LoadOnce(path, okAgain, &hugeAgain);
    if (!ok || !okAgain)
        return 1;
    std::printf("{\"first\": %.6f, \"second\": %.6f, \"first_huge_mb\": %.1f, \"second_huge_mb\": %.1f}\n", first,
        second, huge, hugeAgain);
    return 0;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The reader's ways with huge pages, each beside numpy's advice on or off.
struct HugePageWay {
    const char* environment; // before our command
    bool numpyAdvice;
    const char* label;
    double target; // at least this many times MNE-Python's speed
};
constexpr HugePageWay kWays[] = {
    {"", true, "by default (huge pages only where small ones are slow)", 8},
    {"VANTREL_FIFF_HUGE_PAGES=1 ", true, "huge pages always asked for (VANTREL_FIFF_HUGE_PAGES=1)", 8},
    {"VANTREL_FIFF_HUGE_PAGES=0 ", false, "huge pages off (VANTREL_FIFF_HUGE_PAGES=0)", 6},
};
constexpr int kWayCount = int(std::size(kWays));
constexpr int kDefaultWay = 0, kOffWay = 2;

std::optional<TwoLoads> OursFreshProcess(const std::string& path, const HugePageWay& way)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = std::string(way.environment) + Quoted(self)
        + " --load-twice " + Quoted(path);
    const nlohmann::json answer = bench::jsonPrintedBy(command);
    if (!answer.is_object())
        return std::nullopt;
    return TwoLoads{answer.value("first", 0.0), answer.value("second", 0.0), answer.value("first_huge_mb", 0.0),
        answer.value("second_huge_mb", 0.0)};
}

std::optional<TwoLoads> MneFreshProcess(const std::string& path, const std::string& smallPath, bool numpyHugePages,
    long& peakKb)
{
    const fs::path python = bench::referencePython();
    if (!fs::exists(python))
        return std::nullopt;
    const std::string command = std::string(numpyHugePages ? "" : "NUMPY_MADVISE_HUGEPAGE=0 ") + Quoted(python)
        + " " + Quoted(bench::referenceScript("fiff_load_reference.py")) + " " + Quoted(path) + " "
        + Quoted(smallPath);
    const nlohmann::json answer = bench::jsonPrintedBy(command);
    if (!answer.is_object())
        return std::nullopt;
    peakKb = std::max(peakKb, answer.value("peak_kb", 0L));
    return TwoLoads{answer.value("first", 0.0), answer.value("second", 0.0), 0, 0};
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// One kind of load over the rounds: ours and the reference's times, in pairs.
struct Series {
    std::vector<double> ours, reference;

    void add(double oursSeconds, double referenceSeconds)
    {
        ours.push_back(oursSeconds);
        reference.push_back(referenceSeconds);
    }
};

void PrintRatio(const char* kind, const char* reference, const Series& s, double target)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < s.ours.size(); ++i)
        ratios.push_back(s.reference[i] / s.ours[i]);
    const Spread o = SpreadOf(s.ours), r = SpreadOf(s.reference), q = SpreadOf(ratios);
    std::printf("  %-22s ours median %.3f s (%.3f..%.3f), %s %.3f s (%.3f..%.3f): ratio median of %zu pairs %.2f "
                "(%.2f..%.2f)",
        kind, o.median, o.low, o.high, reference, r.median, r.low, r.high, ratios.size(), q.median, q.low, q.high);
    if (target > 0)
        std::printf(" (target at least %.0f): %s", target, q.median >= target ? "met" : "NOT met");
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load-twice") == 0)
        return LoadTwiceAndPrint(QString::fromLocal8Bit(argv[2]));
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    const int nchan = 100;
    const int64_t bytes = smoke ? (4LL << 20) : large ? (2300LL << 20) : (250LL << 20);
    const int64_t nsamp = bytes / (8 * nchan);
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-fiff-" + std::to_string(getpid()));
    const fs::path smallDir = dir.string() + "-small";
    fs::remove_all(dir);
    fs::remove_all(smallDir);
    fs::create_directories(dir);
    fs::create_directories(smallDir);
    const QString path = QString::fromStdString((dir / "bench_raw.fif").string());
    const QString smallPath = QString::fromStdString((smallDir / "warm_up_raw.fif").string());
    if (!WriteFile(path, nchan, nsamp) || !WriteFile(smallPath, nchan, 2000)) {
        std::fprintf(stderr, "cannot write the benchmark files\n");
        return 1;
    }
    uint64_t onDisk = 0;
    int parts = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        onDisk += fs::file_size(e.path());
        ++parts;
    }
    WarmCache(dir);
    WarmCache(smallDir);
    std::printf("file: %d channels x %lld samples, %.0f MB in %d part(s)\n", nchan, static_cast<long long>(nsamp),
        double(onDisk) / 1e6, parts);

    bool ok = false;
    LoadOnce(path, ok); // the file checked, and its pages in the cache
    if (!ok) {
        std::fprintf(stderr, "FiffReader could not load the file\n");
        return 1;
    }
    const int rounds = smoke ? 2 : 9;
    // For each way with huge pages: the first load of a process and the one
    // after it, against MNE-Python with numpy's advice as that way says; and
    // ours without huge pages against MNE-Python as it runs by default.
    Series first[kWayCount], second[kWayCount], firstVsDefault, secondVsDefault;
    std::vector<double> plain, vsPlain, hugeFirst[kWayCount], hugeSecond[kWayCount];
    long mnePeakKb = 0;
    bool haveMne = true;
    const std::string file = path.toStdString(), small = smallPath.toStdString();
    for (int r = 0; r < rounds && ok; ++r) {
        std::optional<TwoLoads> ours[kWayCount], mne[kWayCount];
        for (int w = 0; w < kWayCount; ++w) {
            ours[w] = OursFreshProcess(file, kWays[w]);
            if (!ours[w]) {
                std::fprintf(stderr, "the load in a fresh process failed\n");
                ok = false;
                break;
            }
            hugeFirst[w].push_back(ours[w]->firstHugeMb);
            hugeSecond[w].push_back(ours[w]->secondHugeMb);
            if (haveMne)
                mne[w] = MneFreshProcess(file, small, kWays[w].numpyAdvice, mnePeakKb);
            haveMne = haveMne && mne[w];
        }
        if (!ok)
            break;
        plain.push_back(PlainReadOnce(dir));
        vsPlain.push_back(ours[kDefaultWay]->second / plain.back());
        if (!haveMne)
            continue;
        for (int w = 0; w < kWayCount; ++w) {
            first[w].add(ours[w]->first, mne[w]->first);
            second[w].add(ours[w]->second, mne[w]->second);
        }
        firstVsDefault.add(ours[kOffWay]->first, mne[kDefaultWay]->first);
        secondVsDefault.add(ours[kOffWay]->second, mne[kDefaultWay]->second);
    }
    // The first load as the operator meets it: the machine idle for a while
    // before the process starts, so that no 2 MiB blocks freed just before
    // are ready. The same pause comes before MNE-Python's process.
    const int idleRounds = smoke ? 1 : 5;
    const unsigned idleSeconds = smoke ? 0 : 3;
    Series idleFirst[kWayCount];
    std::vector<double> idleHuge[kWayCount];
    for (int r = 0; r < idleRounds && ok && haveMne; ++r)
        for (int w = 0; w < kWayCount && ok; ++w) {
            sleep(idleSeconds);
            const std::optional<TwoLoads> ours = OursFreshProcess(file, kWays[w]);
            sleep(idleSeconds);
            const std::optional<TwoLoads> mne = MneFreshProcess(file, small, kWays[w].numpyAdvice, mnePeakKb);
            ok = ours.has_value();
            if (ours && mne)
                idleFirst[w].add(ours->first, mne->first);
            if (ours)
                idleHuge[w].push_back(ours->firstHugeMb);
        }
    if (!ok) {
        std::fprintf(stderr, "the load in a fresh process failed\n");
        fs::remove_all(dir);
        fs::remove_all(smallDir);
        return 1;
    }
    const double matrixMb = double(nchan) * double(nsamp) * 8.0 / (1024.0 * 1024.0);
    const long oursKb = PeakOfOneLoadKb(path);
    std::printf("FiffReader load + getData: peak %.0f MB for a %.0f MB matrix (%.2fx; target at most 1.1x)\n",
        oursKb / 1024.0, matrixMb, oursKb / 1024.0 / matrixMb);
    std::printf("transparent huge pages: %s (defrag %s); the matrix is %.0f MB, %.0f pages of 2 MiB\n",
        HugePageMode().c_str(), HugePageMode("defrag").c_str(), matrixMb, matrixMb / 2.0);
    for (int w = 0; w < kWayCount; ++w) {
        const Spread f1 = SpreadOf(hugeFirst[w]), f2 = SpreadOf(hugeSecond[w]);
        std::printf("  of it in 2 MiB pages, %s: first load median %.0f MB (%.0f..%.0f), after a load %.0f MB "
                    "(%.0f..%.0f)\n",
            kWays[w].label, f1.median, f1.low, f1.high, f2.median, f2.low, f2.high);
    }
    const Spread pr = SpreadOf(plain), rp = SpreadOf(vsPlain);
    std::printf("plain read of the file's bytes: median %.3f s (%.3f..%.3f)\n", pr.median, pr.low, pr.high);
    std::printf("ratio ours (by default, after a load) / plain read: median %.2f (%.2f..%.2f) (target at most 2)\n",
        rp.median, rp.low, rp.high);
    if (!haveMne || first[kDefaultWay].ours.empty()) {
        std::printf("MNE-Python not available (.venv): no ratio\n");
    } else {
        std::printf("ours beside mne.io.read_raw_fif(preload=True), each in fresh processes (MNE-Python's peak %.0f "
                    "MB); ratio = MNE-Python's time / ours:\n",
            mnePeakKb / 1024.0);
        for (int w = 0; w < kWayCount; ++w) {
            std::printf(" ours %s, numpy's advice %s:\n", kWays[w].label,
                kWays[w].numpyAdvice ? "on" : "off (NUMPY_MADVISE_HUGEPAGE=0)");
            PrintRatio("first load:", "MNE-Python", first[w], kWays[w].target);
            PrintRatio("after a load:", "MNE-Python", second[w], kWays[w].target);
        }
        std::printf(" ours %s, MNE-Python as it runs (numpy's advice on):\n", kWays[kOffWay].label);
        PrintRatio("first load:", "MNE-Python", firstVsDefault, kWays[kOffWay].target);
        PrintRatio("after a load:", "MNE-Python", secondVsDefault, kWays[kOffWay].target);
        if (!idleFirst[kDefaultWay].ours.empty()) {
            std::printf(" first load after %u s idle before each process:\n", idleSeconds);
            for (int w = 0; w < kWayCount; ++w) {
                if (idleFirst[w].ours.empty())
                    continue;
                const Spread h = SpreadOf(idleHuge[w]);
                std::printf("  %s (of it in 2 MiB pages: median %.0f MB):\n", kWays[w].label, h.median);
                PrintRatio("first load:", "MNE-Python", idleFirst[w], kWays[w].target);
            }
        }
    }
    fs::remove_all(dir);
    fs::remove_all(smallDir);
    return 0;
}
