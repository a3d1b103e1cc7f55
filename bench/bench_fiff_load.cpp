// Loading a FIFF file (FiffReader::loadFile + getData of everything) from the
// page cache, beside its floor and beside MNE-Python's read_raw_fif(preload=True)
// of the same file, for three kinds of load: the first of a fresh process, one
// right after another load in the same process, and the first after the machine
// sat idle for a few seconds (no 2 MiB blocks freed just before are ready).
// The floor (LoadFloor.h) reads and byte-swaps the file's bytes with the
// reader's threads into a fresh buffer, in 4 KiB and in 2 MiB pages; beside it
// its parts (the faults alone, the copy and swap into memory faulted in before,
// the copy alone) and the reader's own tag walk tell what bounds a load.
// Every figure comes from fresh processes, each round in an order where every one
// follows every other equally often over the rounds (RunOrder.h):
// ours by default, with huge pages always asked for (VANTREL_FIFF_HUGE_PAGES=1)
// and off (=0), the floors, MNE-Python with numpy's huge-page advice on (as it
// runs) and off, and the same program of other heads given with --against
// (their own child mode, ours by default; with --each-way also with huge pages
// always asked for and off, where their reader reads the setting), for an A/B in
// one run. Each ratio is the median over the rounds' pairs, with its range.
// Default about 250 MB; --smoke a few MB; --large a split set above 2 GiB;
// --rounds N and --idle-rounds N set the number of rounds.
#include "../tests/unit/fiff/CopyTargetSupport.h"
#include "LoadFloor.h"
#include "PythonReference.h"
#include "RunOrder.h"

#include <vantrel/fiff/FiffReader.h>
#include <vantrel/fiff/FiffStream.h>

#include <Eigen/Core>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>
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

std::vector<std::string> FilesIn(const fs::path& dir)
{
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

void WarmCache(const fs::path& dir)
{
    std::vector<char> buf(1 << 20);
    for (const std::string& f : FilesIn(dir)) {
        std::ifstream in(f, std::ios::binary);
        while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
        }
    }
}

// One load: its whole time, the tag walk's share (loadFile), and how much of
// the matrix it got in 2 MiB pages (MB).
struct Load {
    double seconds = 0, walk = 0, hugeMb = 0;
};

Load LoadOnce(const QString& path, bool& ok)
{
    Load load;
    const long huge0 = bench::hugePagesKb();
    const auto t0 = Clock::now();
    FiffReader reader;
    Eigen::MatrixXd data, times;
    ok = reader.loadFile(path);
    load.walk = std::chrono::duration<double>(Clock::now() - t0).count();
    ok = ok && reader.getData(data, times);
    load.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    load.hugeMb = double(bench::hugePagesKb() - huge0) / 1024.0;
    return load;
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

// This program's child mode: two loads of `path`, printed as JSON.
int LoadTwiceAndPrint(const QString& path)
{
    bool ok = false, okAgain = false;
    const Load first = LoadOnce(path, ok);
    const Load second = LoadOnce(path, okAgain);
    if (!ok || !okAgain)
        return 1;
    std::printf("{\"first\": %.6f, \"second\": %.6f, \"first_walk\": %.6f, \"second_walk\": %.6f, "
                "\"first_huge_mb\": %.1f, \"second_huge_mb\": %.1f}\n",
                first.seconds, second.seconds, first.walk, second.walk, first.hugeMb, second.hugeMb);
    return 0;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::string Self()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// One process a round runs, and what it answered in each round (null: no answer).
struct Runner {
    std::string label;
    std::string command;
    std::vector<nlohmann::json> answers;

    double value(size_t round, const char* key) const
    {
        const nlohmann::json& a = answers[round];
        return a.is_object() ? a.value(key, 0.0) : 0.0;
    }
};

struct Spread {
    double median = 0, low = 0, high = 0;
    size_t count = 0;
};

Spread SpreadOf(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return !(x > 0) || !std::isfinite(x); }), v.end());
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back(), v.size()};
}

std::string Shown(const Spread& s, const char* unit = "")
{
    if (s.count == 0)
        return "n/a";
    char text[128];
    std::snprintf(text, sizeof text, "%.3f%s (%.3f..%.3f)", s.median, unit, s.low, s.high);
    return text;
}

// Per round: a's key over b's key, the pairs both answered.
Spread Ratios(const Runner& a, const char* keyA, const Runner& b, const char* keyB)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.answers.size() && i < b.answers.size(); ++i) {
        const double x = a.value(i, keyA), y = b.value(i, keyB);
        if (x > 0 && y > 0)
            r.push_back(x / y);
    }
    return SpreadOf(r);
}

Spread Values(const Runner& r, const char* key)
{
    std::vector<double> v;
    for (size_t i = 0; i < r.answers.size(); ++i)
        v.push_back(r.value(i, key));
    return SpreadOf(v);
}

// In how many rounds a's key was above b's, of the rounds both answered.
std::pair<int, int> TimesAbove(const Runner& a, const Runner& b, const char* key)
{
    int above = 0, both = 0;
    for (size_t i = 0; i < a.answers.size() && i < b.answers.size(); ++i) {
        const double x = a.value(i, key), y = b.value(i, key);
        if (x > 0 && y > 0) {
            ++both;
            above += x > y;
        }
    }
    return {above, both};
}

// Runs each runner once per round, in the order of RunOrder.h (a process meets
// the memory the one before it freed), each after `idleSeconds` of sleep.
void RunRounds(std::vector<Runner*> runners, int rounds, unsigned idleSeconds)
{
    for (Runner* r : runners)
        r->answers.assign(static_cast<size_t>(rounds), nullptr);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i : bench::runOrder(runners.size(), static_cast<size_t>(round))) {
            if (idleSeconds > 0)
                sleep(idleSeconds);
            runners[i]->answers[static_cast<size_t>(round)] = bench::jsonPrintedBy(runners[i]->command);
        }
    }
}

std::string LoadAverage()
{
    double avg[3] = {0, 0, 0};
    if (getloadavg(avg, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %.1f %.1f", avg[0], avg[1], avg[2]);
    return text;
}

// One kind of load as every runner met it, each beside the floors of its rounds
// and MNE-Python's time.
void PrintKind(const char* title, const char* key, const char* walkKey, const char* hugeKey,
               const std::vector<const Runner*>& loaders, const Runner& floorSmall, const Runner& floorHuge,
               const Runner* mne, const Runner* mneOff)
{
    std::printf("%s:\n", title);
    std::printf("  floor, 4 KiB pages  %s s\n", Shown(Values(floorSmall, key)).c_str());
    std::printf("  floor, 2 MiB pages  %s s (in 2 MiB pages %s MB)\n", Shown(Values(floorHuge, key)).c_str(),
                Shown(Values(floorHuge, hugeKey)).c_str());
    if (mne)
        std::printf("  MNE-Python          %s s", Shown(Values(*mne, key)).c_str());
    if (mneOff)
        std::printf("; with numpy's advice off %s s", Shown(Values(*mneOff, key)).c_str());
    if (mne || mneOff)
        std::printf("\n");
    for (const Runner* r : loaders) {
        std::printf("  %-50s %s s: x the 4 KiB floor %s, x the 2 MiB floor %s", r->label.c_str(),
                    Shown(Values(*r, key)).c_str(), Shown(Ratios(*r, key, floorSmall, key)).c_str(),
                    Shown(Ratios(*r, key, floorHuge, key)).c_str());
        if (mne)
            std::printf(", MNE-Python / it %s", Shown(Ratios(*mne, key, *r, key)).c_str());
        std::printf("; tag walk %s s, in 2 MiB pages %s MB\n", Shown(Values(*r, walkKey)).c_str(),
                    Shown(Values(*r, hugeKey)).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load-twice") == 0)
        return LoadTwiceAndPrint(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return bench::printFloor(FilesIn(argv[2]), argv[3]);
    bool smoke = false, large = false, eachWay = false;
    int rounds = 9, idleRounds = 5;
    std::vector<std::string> against;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--large") == 0)
            large = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-rounds") == 0 && i + 1 < argc)
            idleRounds = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
            against.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--each-way") == 0)
            eachWay = true;
    }
    if (smoke) {
        rounds = std::min(rounds, 2);
        idleRounds = std::min(idleRounds, 1);
    }
    const unsigned idleSeconds = smoke ? 0 : 3;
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
    for (const std::string& f : FilesIn(dir))
        onDisk += fs::file_size(f);
    WarmCache(dir);
    WarmCache(smallDir);
    std::printf("file: %d channels x %lld samples, %.0f MB in %zu part(s)\n", nchan, static_cast<long long>(nsamp),
                double(onDisk) / 1e6, FilesIn(dir).size());
    bool ok = false;
    LoadOnce(path, ok); // the file checked, and its pages in the cache
    if (!ok) {
        std::fprintf(stderr, "FiffReader could not load the file\n");
        return 1;
    }

    const std::string file = Quoted(path.toStdString());
    const std::string self = Quoted(Self());
    Runner byDefault{"ours by default", self + " --load-twice " + file, {}};
    Runner always{"ours, VANTREL_FIFF_HUGE_PAGES=1", "VANTREL_FIFF_HUGE_PAGES=1 " + self + " --load-twice " + file, {}};
    Runner off{"ours, VANTREL_FIFF_HUGE_PAGES=0", "VANTREL_FIFF_HUGE_PAGES=0 " + self + " --load-twice " + file, {}};
    std::vector<Runner> heads, headsEachWay;
    for (const std::string& other : against) {
        std::string label = other;
        if (const size_t at = label.find("/build/"); at != std::string::npos)
            label.erase(at);
        heads.push_back({label + " by default", Quoted(other) + " --load-twice " + file, {}});
        if (!eachWay)
            continue;
        for (const char* setting : {"1", "0"})
            headsEachWay.push_back({label + ", VANTREL_FIFF_HUGE_PAGES=" + setting,
                                    std::string("VANTREL_FIFF_HUGE_PAGES=") + setting + " " + Quoted(other)
                                        + " --load-twice " + file,
                                    {}});
    }
    Runner floorSmall{"floor, 4 KiB pages", self + " --floor " + Quoted(dir.string()) + " small", {}};
    Runner floorHuge{"floor, 2 MiB pages", self + " --floor " + Quoted(dir.string()) + " huge", {}};
    const fs::path python = bench::referencePython();
    const bool haveMne = fs::exists(python);
    const std::string mneCommand = Quoted(python.string()) + " "
        + Quoted(bench::referenceScript("fiff_load_reference.py").string()) + " " + file + " "
        + Quoted(smallPath.toStdString());
    Runner mne{"MNE-Python", mneCommand, {}};
    Runner mneOff{"MNE-Python, numpy's advice off", "NUMPY_MADVISE_HUGEPAGE=0 " + mneCommand, {}};

    const std::string loadBefore = LoadAverage();
    std::vector<Runner*> all = {&byDefault, &always, &off, &floorSmall, &floorHuge};
    for (Runner& h : heads)
        all.push_back(&h);
    for (Runner& h : headsEachWay)
        all.push_back(&h);
    if (haveMne) {
        all.push_back(&mne);
        all.push_back(&mneOff);
    }
    RunRounds(all, rounds, 0);
    // The first load as the operator meets it: the machine idle for a while
    // before each process.
    Runner idleDefault = byDefault, idleOff = off, idleFloorSmall = floorSmall, idleFloorHuge = floorHuge,
           idleMne = mne;
    std::vector<Runner> idleHeads = heads;
    std::vector<Runner*> idle = {&idleDefault, &idleOff, &idleFloorSmall, &idleFloorHuge};
    for (Runner& h : idleHeads)
        idle.push_back(&h);
    if (haveMne)
        idle.push_back(&idleMne);
    if (idleRounds > 0)
        RunRounds(idle, idleRounds, idleSeconds);
    const std::string loadAfter = LoadAverage();

    for (const Runner* r : all)
        for (const nlohmann::json& a : r->answers)
            if (!a.is_object() && r != &mne && r != &mneOff) {
                std::fprintf(stderr, "%s gave no answer\n", r->label.c_str());
                fs::remove_all(dir);
                fs::remove_all(smallDir);
                return 1;
            }

    const double matrixMb = double(nchan) * double(nsamp) * 8.0 / (1024.0 * 1024.0);
    const long oursKb = PeakOfOneLoadKb(path);
    std::printf("rounds: %d of %zu runners (each follows each other equally often after %zu), %d after idle of %zu "
                "(after %zu)\n",
                rounds, all.size(), bench::balancedRounds(all.size()), idleRounds, idle.size(),
                bench::balancedRounds(idle.size()));
    std::printf("machine: load average %s before, %s after; %u threads decode; transparent huge pages %s "
                "(defrag %s); the matrix is %.0f MB, %.0f pages of 2 MiB\n",
                loadBefore.c_str(), loadAfter.c_str(), bench::readerThreads(), HugePageMode().c_str(),
                HugePageMode("defrag").c_str(), matrixMb, matrixMb / 2.0);
    std::printf("FiffReader load + getData: peak %.0f MB for a %.0f MB matrix (%.2fx; target at most 1.1x)\n",
                oursKb / 1024.0, matrixMb, oursKb / 1024.0 / matrixMb);
    std::printf("parts of the floor (fresh processes, %d rounds): faults alone, 4 KiB pages %s s, 2 MiB pages %s s; "
                "copy and swap into memory faulted in before %s s; copy alone %s s\n",
                rounds, Shown(Values(floorSmall, "faults")).c_str(), Shown(Values(floorHuge, "faults")).c_str(),
                Shown(Values(floorSmall, "decode")).c_str(), Shown(Values(floorSmall, "copy")).c_str());

    std::vector<const Runner*> loaders = {&byDefault, &always, &off};
    for (const Runner& h : heads)
        loaders.push_back(&h);
    for (const Runner& h : headsEachWay)
        loaders.push_back(&h);
    const Runner* withMne = haveMne ? &mne : nullptr;
    const Runner* withMneOff = haveMne ? &mneOff : nullptr;
    PrintKind("first load of a process", "first", "first_walk", "first_huge_mb", loaders, floorSmall, floorHuge,
              withMne, withMneOff);
    PrintKind("a load right after a load", "second", "second_walk", "second_huge_mb", loaders, floorSmall,
              floorHuge, withMne, withMneOff);
    std::vector<const Runner*> idleLoaders = {&idleDefault, &idleOff};
    for (const Runner& h : idleHeads)
        idleLoaders.push_back(&h);
    if (idleRounds > 0) {
        char title[96];
        std::snprintf(title, sizeof title, "first load after %u s idle before each process", idleSeconds);
        PrintKind(title, "first", "first_walk", "first_huge_mb", idleLoaders, idleFloorSmall, idleFloorHuge,
                  haveMne ? &idleMne : nullptr, nullptr);
    }

    // The targets.
    std::printf("targets:\n");
    if (haveMne) {
        const Spread after = Ratios(mne, "second", byDefault, "second");
        std::printf("  after a load, MNE-Python / ours by default %.2f (target at least 8): %s\n", after.median,
                    after.median >= 8 ? "met" : "NOT met");
    }
    const Spread first = Ratios(byDefault, "first", floorSmall, "first");
    std::printf("  first load, ours by default / the 4 KiB floor %.2f (target at most 1.3): %s\n", first.median,
                first.median <= 1.3 ? "met" : "NOT met");
    if (idleRounds > 0) {
        const Spread idleFirst = Ratios(idleDefault, "first", idleFloorSmall, "first");
        std::printf("  first load after idle, ours by default / the 4 KiB floor %.2f (target at most 1.3): %s\n",
                    idleFirst.median, idleFirst.median <= 1.3 ? "met" : "NOT met");
    }
    auto slower = [](const char* kind, const Runner& a, const Runner& b, const char* key) {
        const auto [above, both] = TimesAbove(a, b, key);
        const Spread r = Ratios(a, key, b, key);
        std::printf("  %s, %s / %s %.2f (%.2f..%.2f), slower in %d of %d rounds (target: not slower)\n", kind,
                    a.label.c_str(), b.label.c_str(), r.median, r.low, r.high, above, both);
    };
    slower("first load", byDefault, off, "first");
    slower("after a load", byDefault, off, "second");
    if (idleRounds > 0)
        slower("first load after idle", idleDefault, idleOff, "first");
    for (size_t h = 0; h < heads.size(); ++h) {
        slower("first load", byDefault, heads[h], "first");
        slower("after a load", byDefault, heads[h], "second");
        if (idleRounds > 0)
            slower("first load after idle", idleDefault, idleHeads[h], "first");
    }
    fs::remove_all(dir);
    fs::remove_all(smallDir);
    return 0;
}
