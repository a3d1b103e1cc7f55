// Loading a FIFF file (FiffReader::loadFile + getData of everything) against
// MNE-Python's read_raw_fif(preload=True) on the same file, page cache warm for
// both, best of three, with each side's peak memory. Default about 250 MB;
// --smoke a few MB; --large a split set above 2 GiB.
#include <vantrel/fiff/FiffReader.h>
#include <vantrel/fiff/FiffStream.h>

#include <Eigen/Core>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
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
    QFile file(path);
    Eigen::RowVectorXd cals;
    auto stream = FIFFLIB::FiffStream::start_writing_raw(file, info, cals);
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

// Best of three in a child process, so that its peak memory is the load's own.
bool TimeOurs(const QString& path, double& best, long& peakKb)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double b = 1e30;
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            const auto t0 = Clock::now();
            FiffReader reader;
            Eigen::MatrixXd data, times;
            ok = reader.loadFile(path) && reader.getData(data, times);
            b = std::min(b, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        double result[2] = {ok ? b : -1.0, double(ru.ru_maxrss)};
        if (write(fds[1], result, sizeof result) != sizeof result)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double result[2] = {-1, 0};
    const bool got = read(fds[0], result, sizeof result) == sizeof result;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    best = result[0];
    peakKb = long(result[1]);
    return got && best >= 0;
}

bool TimeMne(const std::string& path, double& best, long& peakKb)
{
    const std::string python = VANTREL_SOURCE_DIR "/.venv/bin/python";
    if (!fs::exists(python))
        return false;
    const std::string script =
        "import resource, sys, time, mne\n"
        "mne.set_log_level('ERROR')\n"
        "best = 1e30\n"
        "for _ in range(3):\n"
        "    t0 = time.perf_counter()\n"
        "    raw = mne.io.read_raw_fif(sys.argv[1], preload=True)\n"
        "    best = min(best, time.perf_counter() - t0)\n"
        "    del raw\n"
        "print(best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n";
    const std::string command = "'" + python + "' -c \"" + script + "\" '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return false;
    double b = -1;
    long kb = 0;
    const int n = std::fscanf(p, "%lf %ld", &b, &kb);
    pclose(p);
    best = b;
    peakKb = kb;
    return n == 2;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    const int nchan = 100;
    const int64_t bytes = smoke ? (4LL << 20) : large ? (2300LL << 20) : (250LL << 20);
    const int64_t nsamp = bytes / (8 * nchan);
    const fs::path dir = fs::temp_directory_path() / "vantrel-bench-fiff";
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
    double ours = 0, mne = 0;
    long oursKb = 0, mneKb = 0;
    if (!TimeOurs(path, ours, oursKb)) {
        std::fprintf(stderr, "FiffReader could not load the file\n");
        return 1;
    }
    std::printf("file: %d channels x %lld samples, %.0f MB in %d part(s)\n", nchan, static_cast<long long>(nsamp),
        double(onDisk) / 1e6, parts);
    std::printf("FiffReader load + getData: best %.3f s, peak %.0f MB\n", ours, oursKb / 1024.0);
    if (TimeMne(path.toStdString(), mne, mneKb)) {
        std::printf("mne.io.read_raw_fif(preload=True): best %.3f s, peak %.0f MB\n", mne, mneKb / 1024.0);
        std::printf("ratio (MNE-Python time / ours): %.2f (figure: above 1; aim 5)\n", mne / ours);
    } else {
        std::printf("MNE-Python not available (.venv): no ratio\n");
    }
    fs::remove_all(dir);
    return 0;
}
