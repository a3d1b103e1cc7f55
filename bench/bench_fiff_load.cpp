// Loading a FIFF file (FiffReader::loadFile + getData of everything) against two
// references on the same file from the page cache: reading its bytes into one
// buffer, and MNE-Python's read_raw_fif(preload=True). The three alternate in
// one run (nine rounds, each load timed right after an untimed one, as
// MNE-Python's is); each ratio prints as its median and
// range, the one against MNE-Python also as the ratio of the best times (its
// target), beside the page faults of each load; peak memory is measured in a
// child process of its own. Default
// about 250 MB; --smoke a few MB; --large a split set above 2 GiB.
#include "../tests/unit/fiff/CopyTargetSupport.h"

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
#include <memory>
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

long MinorFaults()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// The load's time, and the page faults it took (every thread of the process).
double LoadOnce(const QString& path, bool& ok, long* faults = nullptr)
{
    const long faults0 = MinorFaults();
    const auto t0 = Clock::now();
    FiffReader reader;
    Eigen::MatrixXd data, times;
    ok = reader.loadFile(path) && reader.getData(data, times);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (faults)
        *faults = MinorFaults() - faults0;
    return seconds;
}

// The kernel's transparent huge page mode, the bracketed word of its setting.
std::string HugePageMode()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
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

// One MNE-Python load, timed inside Python after a warm-up load in the same
// process (start-up and first-call costs excluded), with that process's peak memory.
bool MneOnce(const std::string& path, double& seconds, long& peakKb)
{
    const std::string python = VANTREL_SOURCE_DIR "/.venv/bin/python";
    if (!fs::exists(python))
        return false;
    const std::string script =
        "import resource, sys, time, mne\n"
        "mne.set_log_level('ERROR')\n"
        "mne.io.read_raw_fif(sys.argv[1], preload=True)\n"
        "t0 = time.perf_counter()\n"
        "raw = mne.io.read_raw_fif(sys.argv[1], preload=True)\n"
        "print(time.perf_counter() - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n";
    const std::string command = "'" + python + "' -c \"" + script + "\" '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    const int n = std::fscanf(p, "%lf %ld", &seconds, &peakKb);
    pclose(p);
    return n == 2;
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    const int nchan = 100;
    const int64_t bytes = smoke ? (4LL << 20) : large ? (2300LL << 20) : (250LL << 20);
    const int64_t nsamp = bytes / (8 * nchan);
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-fiff-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const QString path = QString::fromStdString((dir / "bench_raw.fif").string());
    if (!WriteFile(path, nchan, nsamp)) {
        std::fprintf(stderr, "cannot write the benchmark file\n");
        return 1;
    }
    uint64_t onDisk = 0;
    int parts = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        onDisk += fs::file_size(e.path());
        ++parts;
    }
    WarmCache(dir);
    std::printf("file: %d channels x %lld samples, %.0f MB in %d part(s)\n", nchan, static_cast<long long>(nsamp),
        double(onDisk) / 1e6, parts);

    bool ok = false;
    LoadOnce(path, ok); // warm-up
    if (!ok) {
        std::fprintf(stderr, "FiffReader could not load the file\n");
        return 1;
    }
    const int rounds = smoke ? 2 : 9;
    std::vector<double> ours, plain, mne, vsPlain, vsMne, faults;
    long mnePeakKb = 0;
    bool haveMne = true;
    for (int r = 0; r < rounds; ++r) {
        long loadFaults = 0;
        // Timed right after a load of its own, as MNE-Python's load is timed
        // after its warm-up in the same process: a round's first load after
        // the other programs ran meets cores that went idle meanwhile.
        LoadOnce(path, ok);
        ours.push_back(LoadOnce(path, ok, &loadFaults));
        faults.push_back(double(loadFaults));
        plain.push_back(PlainReadOnce(dir));
        vsPlain.push_back(ours.back() / plain.back());
        double seconds = 0;
        long kb = 0;
        if (haveMne && MneOnce(path.toStdString(), seconds, kb)) {
            mne.push_back(seconds);
            mnePeakKb = std::max(mnePeakKb, kb);
            vsMne.push_back(seconds / ours.back());
        } else {
            haveMne = false;
        }
    }
    const double matrixMb = double(nchan) * double(nsamp) * 8.0 / (1024.0 * 1024.0);
    const long oursKb = PeakOfOneLoadKb(path);
    const Spread o = SpreadOf(ours), pr = SpreadOf(plain), rp = SpreadOf(vsPlain);
    std::printf("FiffReader load + getData: median %.3f s (%.3f..%.3f), peak %.0f MB for a %.0f MB matrix (%.2fx; "
                "target at most 1.1x)\n",
        o.median, o.low, o.high, oursKb / 1024.0, matrixMb, oursKb / 1024.0 / matrixMb);
    const Spread f = SpreadOf(faults);
    std::printf("page faults per load: median %.0f (%.0f..%.0f), %.0f for the matrix in 4 KiB pages; transparent "
        "huge pages: %s\n", f.median, f.low, f.high, matrixMb * 256.0, HugePageMode().c_str());
    std::printf("plain read of the file's bytes: median %.3f s (%.3f..%.3f)\n", pr.median, pr.low, pr.high);
    std::printf("ratio ours / plain read: median %.2f (%.2f..%.2f) (target at most 2)\n", rp.median, rp.low, rp.high);
    if (haveMne && !vsMne.empty()) {
        const Spread m = SpreadOf(mne), rm = SpreadOf(vsMne);
        std::printf("mne.io.read_raw_fif(preload=True): median %.3f s (%.3f..%.3f), peak %.0f MB\n", m.median, m.low,
            m.high, mnePeakKb / 1024.0);
        // The target on the best of each, as the other benchmarks take it: on a
        // shared machine a round's ratio is mostly what the rest of it did then.
        std::printf("ratio MNE-Python / ours: best of %d rounds %.2f (%.3f s / %.3f s; target at least 8); per round "
            "median %.2f (%.2f..%.2f)\n",
            rounds, m.low / o.low, m.low, o.low, rm.median, rm.low, rm.high);
    } else {
        std::printf("MNE-Python not available (.venv): no ratio\n");
    }
    fs::remove_all(dir);
    return 0;
}
