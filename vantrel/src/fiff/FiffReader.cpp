#include "vantrel/fiff/FiffReader.h"

#include "fiff/BigEndianDoubles.h"
#include "fiff/FiffConstants.h"
#include "fiff/FiffFileOpen.h"
#include "fiff/FiffFileParser.h"
#include "fiff/HugePageAdvice.h"
#include "fiff/UnwrittenZeros.h"

#include "filesafe/Result.h"

#include <QFileInfo>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

using namespace FIFFLIB;
using namespace FIFFLIB::detail;
using filesafe::OwnedFd;

namespace {
constexpr int kMaxParts = 10000;
constexpr int kStreamTypeTrig = 143;
}

struct FiffReader::Part {
    QString path;
    QString name;  // beneath the folder of the first part
    FiffName kind = FiffName::NamedByFile;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<BufferEntry> buffers;
};

FiffReader::FiffReader() = default;
FiffReader::~FiffReader() = default;
FiffReader::FiffReader(const FiffReader&) = default;
FiffReader& FiffReader::operator=(const FiffReader&) = default;
FiffReader::FiffReader(FiffReader&&) noexcept = default;
FiffReader& FiffReader::operator=(FiffReader&&) noexcept = default;

void FiffReader::clear()
{
    *this = FiffReader();
}

filesafe::SharedRoot FiffReader::heldFolder() const
{
    return folder_;
}

bool FiffReader::fail(const QString& text)
{
    clear();
    error_ = text;
    return false;
}

bool FiffReader::loadFile(const QString& path)
{
    return loadFile(path, nullptr);
}

bool FiffReader::loadFile(const QString& path, std::shared_ptr<filesafe::FileOps> ops)
{
    clear();
    // Every part is opened beneath the folder of the first, the one the
    // operator chose, through the same non-blocking open of regular files,
    // and read through the operations of that folder.
    const auto told = [](const filesafe::Error& failure) { return QString::fromStdString(failure.line); };
    filesafe::Result<filesafe::Root> held = openFiffFolder(path, std::move(ops));
    if (!held)
        return fail(told(held.error()));
    auto folder = std::make_shared<const filesafe::Root>(std::move(*held));
    const QString firstName = QFileInfo(path).fileName();
    filesafe::Result<FiffFileOpen> opened = openFiffFile(*folder, firstName, FiffName::Chosen, path);
    if (!opened)
        return fail(told(opened.error()));
    FiffFileOpen file = std::move(*opened);
    filesafe::Result<ParsedPart> parsed = parseFiffFile(folder->ops(), file.fd.get(), file.st.st_size);
    if (!parsed)
        return fail(told(parsed.error()));
    ParsedPart first = std::move(*parsed);

    std::vector<Part> parts;
    parts.push_back({path, firstName, FiffName::Chosen, file.st.st_dev, file.st.st_ino, first.buffers});
    mode_t permissions = file.st.st_mode & 07777;
    QStringList warnings = first.warnings;
    std::optional<QString> next = first.nextFileName;
    std::optional<std::string> nextId = first.nextFileId;
    QString referringName = firstName;
    const QString folderPath = QFileInfo(path).path();
    while (next) {
        const QString name = *next;
        if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..")
            return fail(QStringLiteral("The next-file reference \"%1\" is not a bare file name").arg(name));
        const QString nextPath = folderPath + '/' + name;
        opened = openFiffFile(*folder, name, FiffName::NamedByFile, nextPath);
        if (!opened)
            return fail(filesafe::isMissing(opened.error())
                            ? QStringLiteral("The next part %1 of the split set is missing").arg(name)
                            : QStringLiteral("Split part %1: %2").arg(name, told(opened.error())));
        file = std::move(*opened);
        const bool seen = std::any_of(parts.begin(), parts.end(),
                                      [&](const Part& p) { return p.device == file.st.st_dev && p.inode == file.st.st_ino; });
        if (seen || static_cast<int>(parts.size()) >= kMaxParts)
            return fail(QStringLiteral("The chain of split parts loops at %1").arg(name));
        parsed = parseFiffFile(folder->ops(), file.fd.get(), file.st.st_size);
        if (!parsed)
            return fail(QStringLiteral("Split part %1: %2").arg(name, told(parsed.error())));
        ParsedPart part = std::move(*parsed);
        // The part the set names carries the id the part before refers to: its
        // own file id, or the measurement's id that the parts of a set share.
        if (nextId && part.fileId != *nextId
            && std::find(part.setIds.begin(), part.setIds.end(), *nextId) == part.setIds.end())
            return fail(QStringLiteral("Split part %1 is not the part %2 refers to: its file id does not match")
                            .arg(nextPath, referringName));
        if (part.info.nchan != first.info.nchan)
            return fail(QStringLiteral("Split part %1 has another channel count").arg(name));
        warnings += part.warnings;
        permissions &= file.st.st_mode & 07777;
        parts.push_back({nextPath, name, FiffName::NamedByFile, file.st.st_dev, file.st.st_ino, std::move(part.buffers)});
        next = part.nextFileName;
        nextId = part.nextFileId;
        referringName = name;
    }

    FiffInfo info = first.info;
    info.filename = path;
    int64_t total = 0, skipped = 0;
    int skips = 0;
    for (const Part& p : parts)
        for (const BufferEntry& b : p.buffers) {
            // Each skip is bounded, their sum over a forged set of buffers not.
            if (__builtin_add_overflow(total, b.zerosBefore + b.nsamp, &total))
                return fail(QStringLiteral("The data skips of the file claim more samples than can be counted"));
            skipped += b.zerosBefore;
            skips += b.zerosBefore > 0;
        }

    if (total <= 0)
        return fail(QStringLiteral("The file holds no raw data samples"));
    // A channel that cannot be calibrated would read as zeros or garbage.
    for (int c = 0; c < info.nchan; ++c) {
        const FiffChInfo& ch = info.chs[c];
        if (!std::isfinite(ch.cal) || !std::isfinite(ch.range) || ch.cal == 0.0f || ch.range == 0.0f)
            return fail(QStringLiteral("Channel %1 has an unusable calibration (cal %2, range %3)")
                            .arg(ch.ch_name)
                            .arg(static_cast<double>(ch.cal))
                            .arg(static_cast<double>(ch.range)));
    }

    raw_.info = info;
    raw_.first_samp = first.firstSample;
    raw_.last_samp = first.firstSample + total - 1;
    raw_.cals.resize(info.nchan);
    for (int c = 0; c < info.nchan; ++c)
        raw_.cals[c] = static_cast<double>(info.chs[c].cal) * static_cast<double>(info.chs[c].range);

    const FiffExtension& ext = info.extension;
    for (int c = 0; c < info.nchan; ++c) {
        const FiffChInfo& ch = info.chs[c];
        if (ch.kind == fiffc::kKindStim) {
            FiffStimChannel s{ch.ch_name, ext.present ? ext.channels[c].streamType : kStreamTypeTrig};
            stimChannels_.emplace(ch.ch_name, s);
        } else {
            FiffDataChannel d;
            d.name = ch.ch_name;
            if (ext.present) {
                d.streamType = ext.channels[c].streamType;
                d.sensorNum = ext.channels[c].sensorNum;
                d.location = ext.channels[c].location.toUtf8().toStdString();
            }
            dataChannels_.emplace(c, d);
        }
    }
    if (ext.present)
        for (const auto& [num, s] : ext.sensors)
            sensors_[num] = FiffSensorRecord{s.serial, s.location, s.fields};

    info_ = std::move(info);
    parts_ = std::move(parts);
    warnings_ = warnings;
    fileName_ = path;
    folder_ = std::move(folder);
    permissionBits_ = permissions;
    skippedSamples_ = skipped;
    skipCount_ = skips;
    loaded_ = true;
    return true;
}

namespace {

template <typename T>
T beLoad(const char* p)
{
    T v;
    if constexpr (sizeof(T) == 2) {
        uint16_t u;
        std::memcpy(&u, p, 2);
        u = __builtin_bswap16(u);
        std::memcpy(&v, &u, 2);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, p, 4);
        u = __builtin_bswap32(u);
        std::memcpy(&v, &u, 4);
    } else {
        uint64_t u;
        std::memcpy(&u, p, 8);
        u = __builtin_bswap64(u);
        std::memcpy(&v, &u, 8);
    }
    return v;
}

double sampleAt(const char* p, int32_t type)
{
    switch (type) {
    case fiffc::kTypeShort:
    case fiffc::kTypeDauPack16: return beLoad<int16_t>(p);
    case fiffc::kTypeInt: return beLoad<int32_t>(p);
    case fiffc::kTypeFloat: return beLoad<float>(p);
    default: return beLoad<double>(p);
    }
}

} // namespace

namespace {

// One stretch of a data buffer to decode: whole frames, so that calibration
// stays per channel.
struct DecodeTask {
    int part = 0;
    int64_t filePos = 0;   // first byte in the part's file
    int64_t frames = 0;    // samples (columns)
    int32_t type = 0;
    int64_t column = 0;    // first destination column
};

// The work one thread takes at a time: the tasks [first, end) of the columns
// that start in one 2 MiB page of the matrix (the first and last take what
// the block's partial pages hold), so that no two threads fault in one page
// or wait on the lock of one page table.
struct WorkUnit {
    size_t first = 0, end = 0;
};

// Columns of the matrix the file holds no samples for.
struct ColumnGap {
    int64_t column = 0, count = 0;
};

// Which buffer stretch lands in which columns, in column order, cut where the
// columns' first bytes cross into another 2 MiB page of the matrix at `base`.
class DecodePlan {
public:
    DecodePlan(const double* base, int nchan)
        : base_(reinterpret_cast<uintptr_t>(base))
        , columnBytes_(int64_t{nchan} * int64_t{sizeof(double)})
        , aligned_((base_ + kPage - 1) & ~(kPage - 1))
    {
    }

    // `frames` columns from `column` on, read from `filePos` of a part.
    void add(int part, int64_t filePos, int64_t frames, int32_t type, int64_t column, int64_t frameBytes)
    {
        if (column > filled_)
            gaps.push_back({filled_, column - filled_});
        while (frames > 0) {
            const int64_t page = pageOf(column);
            const int64_t n = std::min(frames, firstColumnOf(page + 1) - column);
            if (units.empty() || page != lastPage_) {
                units.push_back({tasks.size(), tasks.size()});
                lastPage_ = page;
            }
            tasks.push_back({part, filePos, n, type, column});
            ++units.back().end;
            filePos += n * frameBytes;
            column += n;
            frames -= n;
        }
        filled_ = column;
    }

    // The columns after the last buffer's, up to `columns`.
    void finish(int64_t columns)
    {
        if (columns > filled_)
            gaps.push_back({filled_, columns - filled_});
    }

    std::vector<DecodeTask> tasks;
    std::vector<WorkUnit> units;
    std::vector<ColumnGap> gaps;

private:
    static constexpr uintptr_t kPage = uintptr_t{2} << 20;

    // 0 for the page before the first 2 MiB boundary, then one per 2 MiB.
    int64_t pageOf(int64_t column) const
    {
        const uintptr_t at = base_ + static_cast<uintptr_t>(column * columnBytes_);
        return at < aligned_ ? 0 : 1 + static_cast<int64_t>((at - aligned_) / kPage);
    }
    int64_t firstColumnOf(int64_t page) const
    {
        const uintptr_t at = aligned_ + static_cast<uintptr_t>(page - 1) * kPage;
        return static_cast<int64_t>((at - base_ + static_cast<uintptr_t>(columnBytes_) - 1)
                                    / static_cast<uintptr_t>(columnBytes_));
    }

    uintptr_t base_;
    int64_t columnBytes_;
    uintptr_t aligned_;
    int64_t filled_ = 0;
    int64_t lastPage_ = -1;
};

// Reads all `bytes` at `pos`. A Read failure with the errno of the failed
// read, or, when the file ended first, EIO told as that.
filesafe::Result<void> preadAll(filesafe::FileOps& ops, int fd, char* target, int64_t bytes, int64_t pos)
{
    while (bytes > 0) {
        const ssize_t got = ops.pread(fd, target, static_cast<size_t>(std::min<int64_t>(bytes, int64_t{1} << 30)),
                                      static_cast<off_t>(pos));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return filesafe::Error(errno, {}, filesafe::Error::Operation::Read);
        if (got == 0) {
            // A file that ends early was cut since the load measured it.
            return filesafe::Error(EIO, {}, filesafe::Error::Operation::Read)
                .toldAs("it ends before the samples the load found in it");
        }
        target += got;
        pos += got;
        bytes -= got;
    }
    return {};
}

// The most of a task read at once: small enough to stay in the core's cache
// between its read and its decoding.
constexpr int64_t kScratchBytes = int64_t{256} << 10;

// Reads one task's frames and writes them calibrated straight into the
// destination columns, a stretch at a time through a scratch that stays in
// the core's cache: the destination is written once, in one pass.
filesafe::Result<void> decodeTask(const DecodeTask& t, filesafe::FileOps& ops, int fd, int nchan, const double* cals,
                                  bool unity, double* dest, MatrixPages& pages, std::vector<char>& scratch)
{
    const int item = sampleTypeSize(t.type);
    const int64_t frameBytes = int64_t{item} * nchan;
    const int64_t framesPerRead = std::max<int64_t>(1, kScratchBytes / frameBytes);
    scratch.resize(std::max(scratch.size(), static_cast<size_t>(std::min(framesPerRead, t.frames) * frameBytes)));
    for (int64_t done = 0; done < t.frames; done += framesPerRead) {
        const int64_t frames = std::min(framesPerRead, t.frames - done);
        pages.faultIn(dest + done * nchan, static_cast<size_t>(frames * nchan) * sizeof(double));
        if (filesafe::Result<void> read = preadAll(ops, fd, scratch.data(), frames * frameBytes,
                                                   t.filePos + done * frameBytes);
            !read)
            return read;
        const char* src = scratch.data();
        double* out = dest + done * nchan;
        if (t.type == fiffc::kTypeDouble && unity) {
            doublesFromBigEndian(src, out, frames * nchan);
            continue;
        }
        for (int64_t s = 0; s < frames; ++s) {
            double* frame = out + s * nchan;
            const char* raw = src + s * frameBytes;
            for (int c = 0; c < nchan; ++c)
                frame[c] = sampleAt(raw + c * item, t.type) * cals[c];
        }
    }
    return {};
}

// What a huge page is worth, in its small pages' faults, on a matrix read
// through a channel at a time again and again: one such pass over small pages
// takes about five times their faults longer than over huge ones, so that a
// huge page the host has to back first (two to three times its small faults)
// repays at the first pass; one the kernel has to compact memory for, tens of
// milliseconds, does not.
constexpr double kReadOftenWorth = 6.0;

// The cores this process may run on (its affinity mask), at least one.
unsigned usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

bool FiffReader::getData(Eigen::MatrixXd& data, Eigen::MatrixXd& times, int64_t from, int64_t to)
{
    times.resize(0, 0);
    if (!getData(data, from, to))
        return false;
    const int64_t n = data.cols();
    times.resize(1, n);
    const double sfreq = info_->sfreq;
    for (int64_t k = 0; k < n; ++k)
        times(0, k) = static_cast<double>(k) / sfreq;
    return true;
}

bool FiffReader::getData(Eigen::MatrixXd& data, int64_t from, int64_t to, Reads reads)
{
    data.resize(0, 0);
    if (!loaded_ || !info_) {
        error_ = QStringLiteral("No file is loaded");
        return false;
    }
    const int64_t total = raw_.sampleCount();
    if (from < 0 && to < 0 && total == 0) {
        data.resize(info_->nchan, 0);
        return true;
    }
    if (from < 0 && to < 0) {
        from = 0;
        to = total - 1;
    }
    if (from < 0 || to < from || to >= total) {
        error_ = QStringLiteral("Sample range %1..%2 outside 0..%3").arg(from).arg(to).arg(total - 1);
        return false;
    }
    const int nchan = info_->nchan;
    const int64_t n = to - from + 1;

    // The plan: which stretch of which buffer lands in which columns. Every
    // column a buffer covers is written once, by the thread that decodes it;
    // the others (skips in the file) read as zeros without being written.
    data.resize(nchan, n);
    double* base = data.data();
    DecodePlan plan(base, nchan);
    int64_t cursor = 0; // sample index of the next sample in the file
    for (size_t p = 0; p < parts_.size(); ++p) {
        for (const BufferEntry& b : parts_[p].buffers) {
            cursor += b.zerosBefore;
            const int64_t bFirst = cursor;
            const int64_t bLast = cursor + b.nsamp - 1;
            cursor += b.nsamp;
            if (bLast < from || bFirst > to)
                continue;
            const int64_t frameBytes = static_cast<int64_t>(sampleTypeSize(b.type)) * nchan;
            const int64_t s0 = std::max(from, bFirst) - bFirst;
            const int64_t s1 = std::min(to, bLast) - bFirst;
            plan.add(static_cast<int>(p), b.dataPos + s0 * frameBytes, s1 - s0 + 1, b.type, bFirst + s0 - from,
                     frameBytes);
        }
    }
    plan.finish(n);

    // Opened again the way the load opened them, and only while they are the
    // files the load read.
    std::vector<FiffFileOpen> files(parts_.size());
    std::vector<int> fds;
    {
        QString err = QStringLiteral("No file is loaded");
        for (size_t p = 0; folder_ && p < parts_.size(); ++p) {
            const Part& part = parts_[p];
            filesafe::Result<FiffFileOpen> opened = openFiffFile(*folder_, part.name, part.kind, part.path);
            if (!opened) {
                err = QString::fromStdString(opened.error().line);
                break;
            }
            files[p] = std::move(*opened);
            if (files[p].st.st_dev != part.device || files[p].st.st_ino != part.inode) {
                err = QStringLiteral("%1 was replaced since it was loaded").arg(part.path);
                break;
            }
            fds.push_back(files[p].fd.get());
        }
        if (fds.size() != parts_.size()) {
            data.resize(0, 0);
            error_ = err;
            return false;
        }
    }

    const double* cals = raw_.cals.data();
    bool unity = true;
    for (int c = 0; c < nchan; ++c)
        unity = unity && cals[c] == 1.0;

    // Decoding is bound by memory and the page cache: one thread per core this
    // process may use takes unit after unit, each with its own scratch.
    MatrixPages pages(base, static_cast<size_t>(data.size()) * sizeof(double),
                      reads == Reads::ByChannelOften ? kReadOftenWorth : 1.0);
    std::atomic<size_t> nextUnit{0};
    std::atomic<int> failedPart{-1};
    filesafe::Error failure; // written by the task that set failedPart, read once all have joined
    filesafe::FileOps& ops = folder_->ops();
    const std::vector<DecodeTask>& tasks = plan.tasks;
    const std::vector<WorkUnit>& units = plan.units;
    // The scratches are made before any thread starts: each is above glibc's
    // first mmap threshold, a mapping of its own, and a mapping waits for
    // every fault in progress (a slow huge page's takes milliseconds).
    const size_t threads = std::min<size_t>(units.size(), usableCores());
    std::vector<std::vector<char>> scratches(threads, std::vector<char>(static_cast<size_t>(kScratchBytes)));
    auto work = [&](std::vector<char>& scratch) {
        for (size_t u = nextUnit++; u < units.size() && failedPart.load() < 0; u = nextUnit++) {
            for (size_t i = units[u].first; i < units[u].end && failedPart.load() < 0; ++i) {
                const DecodeTask& t = tasks[i];
                if (const filesafe::Result<void> decoded
                    = decodeTask(t, ops, fds[t.part], nchan, cals, unity, base + t.column * nchan, pages, scratch);
                    !decoded) {
                    int none = -1;
                    if (failedPart.compare_exchange_strong(none, t.part))
                        failure = decoded.error();
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (size_t k = 1; k < threads; ++k)
        pool.emplace_back([&, k] { work(scratches[k]); });
    if (!units.empty())
        work(scratches[0]);
    for (std::thread& t : pool)
        t.join();
    files.clear();
    if (failedPart >= 0) {
        data.resize(0, 0);
        error_ = QStringLiteral("Cannot read %1: %2")
                     .arg(parts_[failedPart].path,
                          failure.line.empty() ? QString::fromLocal8Bit(std::strerror(failure.error))
                                               : QString::fromStdString(failure.line));
        return false;
    }
    // After the decoding, which may have faulted in a page or two of a skip.
    for (const ColumnGap& gap : plan.gaps)
        zeroWithoutWriting(base + gap.column * nchan, static_cast<size_t>(gap.count * nchan));
    return true;
}

QStringList FiffReader::badChannels() const
{
    return info_ ? info_->bads : QStringList();
}

QStringList FiffReader::stimChannels() const
{
    QStringList out;
    for (const auto& [name, s] : stimChannels_)
        out.push_back(name);
    return out;
}

QStringList FiffReader::channelNames() const
{
    return info_ ? info_->ch_names : QStringList();
}

int FiffReader::getSensorNumForChannel(const QString& name) const
{
    for (const auto& [idx, ch] : dataChannels_)
        if (ch.name == name)
            return ch.sensorNum > 0 ? ch.sensorNum : -1;
    return -1;
}

int FiffReader::getIndexForChannelName(const QString& name) const
{
    return info_ ? info_->ch_names.indexOf(name) : -1;
}

std::optional<QString> FiffReader::getSensorInfo(int sensor) const
{
    auto it = sensors_.find(sensor);
    if (it == sensors_.end())
        return std::nullopt;
    return it->second.serial;
}

bool FiffReader::helmetType(QString& type, QString& version) const
{
    if (!info_ || !info_->extension.present || info_->extension.helmetType.isEmpty())
        return false;
    type = info_->extension.helmetType;
    version = info_->extension.helmetVersion;
    return true;
}

std::vector<int64_t> FiffReader::findEventsForChannelIdx(const Eigen::MatrixXd& data, int row,
                                                         double min, double max, int minSepMs) const
{
    std::vector<int64_t> out;
    if (row < 0 || row >= data.rows() || min > max)
        return out;
    const double sfreq = info_ ? info_->sfreq : 0.0;
    int64_t minSep = 0;
    if (minSepMs > 0 && sfreq > 0)
        minSep = static_cast<int64_t>(std::ceil(minSepMs * sfreq / 1000.0));
    auto inside = [&](double v) { return v >= min && v <= max; }; // NaN is never inside
    int64_t lastKept = -1;
    for (int64_t k = 1; k < data.cols(); ++k) {
        if (inside(data(row, k)) && !inside(data(row, k - 1))) {
            if (lastKept >= 0 && minSep > 0 && k - lastKept < minSep)
                continue;
            out.push_back(k);
            lastKept = k;
        }
    }
    return out;
}
