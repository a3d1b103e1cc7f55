#include "vantrel/fiff/Recorder.h"

#include "fiff/BidsRecordingFiles.h"
#include "fiff/ByteSink.h"
#include "fiff/FiffConstants.h"
#include "fiff/RawFileWriter.h"
#include "filesafe/Clock.h"
#include "filesafe/FileOps.h"
#include "filesafe/FileSystemId.h"
#include "fiff/RecordingNoteFile.h"

#include "filesafe/FreeFormParts.h"
#include "filesafe/Walk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel {

using namespace FIFFLIB;
using namespace FIFFLIB::detail;
using filesafe::FileOps;
using filesafe::noFileLocks;
using filesafe::noUnnamedFiles;
using filesafe::systemFileOps;
using recording::RecordingCompleteStatus;
using Op = filesafe::Error::Operation;
namespace fs = std::filesystem;

namespace {

constexpr int kStreamBz = 26, kStreamBy = 27, kStreamBx = 28;
constexpr int kStreamTrig = 143, kStreamAin = 134, kStreamAout = 137, kStreamDin = 133;

bool isSensorAxis(int t) { return t == kStreamBz || t == kStreamBy || t == kStreamBx; }

struct ChannelKind {
    int kind, unit, coil;
    const char* bidsType;
};

ChannelKind kindOf(const RecorderChannel& c)
{
    if (isSensorAxis(c.streamType))
        return {fiffc::kKindMeg, fiffc::kUnitT, fiffc::kCoilPointMagnetometer, "MEGMAG"};
    if (c.streamType == kStreamTrig || c.streamType == kStreamAin || c.streamType == kStreamAout)
        return {fiffc::kKindStim, fiffc::kUnitV, fiffc::kCoilNone, "TRIG"};
    if (c.streamType == kStreamDin)
        return {fiffc::kKindStim, fiffc::kUnitNone, fiffc::kCoilNone, "TRIG"};
    int unit = c.units == "T" ? fiffc::kUnitT : c.units == "V" ? fiffc::kUnitV
             : c.units == "A" ? fiffc::kUnitA : fiffc::kUnitNone;
    return {fiffc::kKindMisc, unit, fiffc::kCoilNone, "MISC"};
}

const char* bidsUnits(int unit)
{
    switch (unit) {
    case fiffc::kUnitT: return "T";
    case fiffc::kUnitV: return "V";
    case fiffc::kUnitA: return "A";
    default: return "n/a";
    }
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Samples as the file holds them: big-endian doubles.
uint64_t fileWord(double x)
{
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return __builtin_bswap64(u);
}

double fromFileWord(uint64_t w)
{
    const uint64_t u = __builtin_bswap64(w);
    double x;
    std::memcpy(&x, &u, 8);
    return x;
}

FiffInfo buildInfo(const RecorderSetup& s, int64_t startSecs, int32_t startUsecs)
{
    FiffInfo info;
    info.sfreq = static_cast<float>(s.sampleRate);
    info.nchan = static_cast<int>(s.channels.size());
    info.highpass = static_cast<float>(s.highpass);
    info.lowpass = static_cast<float>(std::min(s.lowpass, s.sampleRate / 2));
    if (s.params.lineFreq > 0)
        info.lineFreq = static_cast<float>(s.params.lineFreq);
    info.measDateSecs = startSecs;
    info.measDateUsecs = startUsecs;
    info.description = q(s.params.guiMetadata);
    info.experimenter = q(s.params.operatorName);
    info.proj_name = q(s.params.project);
    FiffExtension& ext = info.extension;
    ext.present = true;
    for (size_t i = 0; i < s.channels.size(); ++i) {
        const RecorderChannel& c = s.channels[i];
        const ChannelKind k = kindOf(c);
        FiffChInfo ch;
        ch.scanNo = static_cast<int>(i) + 1;
        ch.logNo = c.sensorNum > 0 && isSensorAxis(c.streamType) ? c.sensorNum : static_cast<int>(i) + 1;
        ch.kind = k.kind;
        ch.unit = k.unit;
        ch.coilType = k.coil;
        ch.coordFrame = k.kind == fiffc::kKindMeg ? fiffc::kFrameDevice : fiffc::kFrameUnknown;
        ch.ch_name = q(c.name);
        if (k.kind == fiffc::kKindMeg && c.position && c.normal) {
            for (int a = 0; a < 3; ++a) {
                ch.loc[a] = static_cast<float>((*c.position)[a]);
                ch.loc[9 + a] = static_cast<float>((*c.normal)[a]);
            }
        }
        info.chs.push_back(ch);
        info.ch_names.push_back(ch.ch_name);
        ext.channels.push_back({c.streamType, isSensorAxis(c.streamType) ? c.sensorNum : -1, q(c.location)});
        if (isSensorAxis(c.streamType) && c.sensorNum > 0
            && std::find(s.badSensors.begin(), s.badSensors.end(), c.sensorNum) != s.badSensors.end())
            info.bads.push_back(ch.ch_name);
    }
    for (const auto& [num, sensor] : s.sensors) {
        FiffSensorExtra e;
        if (!sensor.serial.empty())
            e.serial = q(sensor.serial);
        e.location = q(sensor.location);
        if (sensor.fields)
            e.fields = std::array<float, 3>{float((*sensor.fields)[0]), float((*sensor.fields)[1]),
                                            float((*sensor.fields)[2])};
        ext.sensors[num] = e;
    }
    ext.helmetType = q(s.helmetType);
    ext.helmetVersion = q(s.helmetVersion);
    ext.helmetSerial = q(s.helmetSerial);
    ext.source = q(s.params.source);
    ext.guiMetadata = q(s.params.guiMetadata);
    ext.hpiValid = s.params.hpiValid;
    ext.useSensorsAsDigPoints = s.params.useSensorsAsDigPoints;
    ext.operatorInitiated = s.params.writeToDisk;
    ext.lengthSec = s.params.lengthSec;
    ext.epochCount = s.params.epochCount;
    return info;
}

std::string freeFormPart(const recording::RecordingParams& p, int index)
{
    return filesafe::freeFormPartName(p.fileName, index);
}

// Why `name` in `folder` (its status `status`) cannot be removed, as far as
// can be known before trying: a folder, or another user's file in a folder
// with the sticky bit. 0 when nothing stands in the way.
int whyNotRemovable(const filesafe::Root& folder, const struct stat& status, const std::string& name)
{
    const filesafe::Result<struct stat> standing = folder.status(name);
    if (!standing) {
        const int err = standing.error().error;
        return err == ENOENT ? 0 : err;
    }
    const struct stat& st = *standing;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    const uid_t me = ::geteuid();
    if ((status.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && status.st_uid != me)
        return EPERM;
    return 0;
}

// A free-form recording replaces one of its name (the operator has confirmed
// that): every former part goes first, whatever parts are missing in between,
// a link as the link itself, so that each part is then created new and nothing
// planted at a name is written through. Each is checked first, so that a start
// refused for one of them removes none.
filesafe::Result<void> removeFormerParts(const filesafe::Root& folder, const std::string& dir,
                                         const recording::RecordingParams& p)
{
    const auto failed = [](int err, const std::string& component, Op operation, const std::string& what) {
        return filesafe::Error(err, component, operation).toldAs(what + ": " + std::strerror(err));
    };
    const filesafe::Result<std::vector<std::string>> listed =
        filesafe::listFreeFormPartsAt(folder.ops(), folder.fd(), p.fileName);
    if (!listed)
        return failed(listed.error().error, {}, Op::List, "Cannot list " + dir);
    const std::vector<std::string>& former = *listed;
    struct stat status {};
    if (!former.empty() && folder.ops().fstat(folder.fd(), status) != 0) {
        const int err = errno;
        return failed(err, {}, Op::Examine, "Cannot examine " + dir);
    }
    for (const std::string& name : former)
        if (const int err = whyNotRemovable(folder, status, name))
            return failed(err, name, Op::Remove, "Cannot replace " + dir + "/" + name);
    for (const std::string& name : former)
        if (const filesafe::Result<void> removed = folder.remove(name); !removed && removed.error().error != ENOENT)
            return failed(removed.error().error, name, Op::Remove, "Cannot replace " + dir + "/" + name);
    return {};
}

// The folder the operator chose, as the parts' paths show it: the note names
// the parts beneath it.
std::string chosenFolderOf(const recording::RecordingParams& p)
{
    if (!p.folder)
        return p.directory;
    return p.bids || p.directory.empty() ? p.folder->path() : p.directory;
}

std::string fileIdHex(const FiffId& id)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int32_t v : id)
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto byte = static_cast<unsigned char>((static_cast<uint32_t>(v) >> shift) & 0xff);
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
    return hex;
}

} // namespace

struct Recorder::Impl {
    RecorderSetup setup;
    FiffInfo info;
    std::unique_ptr<detail::RecordingNoteKeeper> note; // outlives the writer
    std::unique_ptr<RawFileWriter> writer;
    std::unique_ptr<detail::BidsRecordingFiles> bids;
    std::string firstPath;
    std::shared_ptr<filesafe::FileOps> ops;
    std::shared_ptr<filesafe::Clock> clock;
    std::optional<filesafe::Root> folder; // of the parts, held through `ops` once started
    // The part being opened: created without a name, it takes it once noted.
    bool partUnnamed = false;
    bool partNamed = false; // it has its name in the folder
    // The part before the one being opened, for the note.
    std::string lastPartPath;
    uint64_t lastPartInode = 0;
    std::string lastPartFileId;
    std::function<std::string(int)> partPath;
    std::function<std::string(int)> partName;

    std::shared_ptr<WriteBudget> budget;
    std::unordered_map<uint32_t, int> channelOf;
    int nchan = 0;
    int64_t targetSamples = 0; // 0: untimed
    int64_t queueCapacity = 0;
    int64_t startUs = 0; // the measurement's date, microseconds since the epoch

    // A block in the file's form (sample-major, see fileWord), encoded on the
    // data thread so that the writer only hands the bytes to the file.
    struct Block {
        std::unique_ptr<uint64_t[]> words;
        int64_t nsamp = 0;
    };

    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<Block> queue;
    int64_t queuedSamples = 0;
    bool accepting = true;
    bool overflow = false;
    std::optional<RecordingCompleteStatus> endRequest;
    bool silent = false;
    bool done = false;
    std::thread thread;

    // writer-thread state
    std::deque<Block> pending;
    int64_t pendingOffset = 0; // samples of the first pending block already written
    int64_t pendingSamples = 0;
    std::vector<iovec> pieces;
    int64_t buffersWritten = 0;
    std::vector<int> trigRows;
    std::vector<double> trigPrev;
    std::vector<detail::BidsEventRow> events;

    void log(int level, const std::string& m) const
    {
        if (setup.log)
            setup.log(level, m);
    }
    filesafe::Result<void> openFiles();
    void setFirstPath(const std::string& path);
    void writeRecording(bool filesMade);
    void started();
    void run();
    bool flushPending(int64_t upTo);
    void collectEvents(const uint64_t* words, int64_t nsamp, int64_t firstSample);
    void complete(RecordingCompleteStatus status);
    filesafe::Result<std::unique_ptr<ByteSink>> openPart(int index);
    filesafe::Result<void> partOpened(int index, ByteSink& part, const FiffId& fileId);
    bool discardPart(int index);
    void removeNote();
};

// Every part is created new: whatever stands at its name now was not written
// by this recording, and the create (or the link that names it) fails rather
// than use it. It is locked at once, for as long as it is written.
filesafe::Result<std::unique_ptr<ByteSink>> Recorder::Impl::openPart(int index)
{
    const std::string path = partPath(index);
    filesafe::Result<filesafe::OwnedFd> unnamed = folder->createUnnamed("");
    filesafe::OwnedFd fd = unnamed ? std::move(*unnamed) : filesafe::OwnedFd();
    filesafe::Error created{unnamed.error().error, partName(index), Op::CreateFile};
    partUnnamed = fd.valid();
    if (!partUnnamed && noUnnamedFiles(created.error)) {
        // Named before it is noted: a note that names it goes first, so that
        // the repair can remove the empty part a kill leaves.
        if (index == 0) {
            RecordingNote n;
            n.root = chosenFolderOf(setup.params);
            n.filePath = path;
            n.nextPath = path;
            if (const filesafe::Result<void> noted = note->note(n); !noted)
                log(3, "The recording in progress is not noted (it cannot be repaired if it is cut short): "
                           + noted.error().message({}));
        }
        filesafe::Result<filesafe::OwnedFd> named = folder->createFile(partName(index), O_RDWR, 0644);
        created = named.error();
        if (named)
            fd = std::move(*named);
    }
    if (created.failed())
        return created.toldAs("Cannot create " + path + ": " + std::strerror(created.error));
    partNamed = !partUnnamed;
    auto sink = std::make_unique<PosixFileSink>(ops, clock, fd.release(), path);
    if (ops->lock(sink->fd()) != 0) {
        const int lockErr = errno;
        // Where the file system keeps no locks, the note's lock alone guards the file.
        if (!noFileLocks(lockErr)) {
            std::string line = "Cannot lock " + path + ": " + std::strerror(lockErr);
            if (!discardPart(index))
                line += "; it could not be removed again";
            return filesafe::Error(lockErr, partName(index), Op::Lock).toldAs(line);
        }
        log(3, "The recording " + path + " cannot be locked: " + std::strerror(lockErr));
    }
    sink->setBudget(budget);
    return std::unique_ptr<ByteSink>(std::move(sink));
}

// The note names the part (and the one before it) before the part has its name
// or its first byte; a BIDS set's first part takes its split name only once
// the note knows both of its names and the second part has its own.
filesafe::Result<void> Recorder::Impl::partOpened(int index, ByteSink& part, const FiffId& fileId)
{
    auto& file = static_cast<PosixFileSink&>(part);
    struct stat st {};
    if (folder->ops().fstat(file.fd(), st) != 0) {
        const int err = errno;
        return filesafe::Error(err, partName(index), Op::Examine)
            .toldAs("Cannot examine " + file.path() + ": " + std::strerror(err));
    }
    const bool renamesFirst = bids && index == 1;
    RecordingNote n;
    n.root = chosenFolderOf(setup.params);
    n.filePath = partPath(index);
    n.device = static_cast<uint64_t>(st.st_dev);
    n.fileSystem = filesafe::fileSystemIdOf(folder->ops(), file.fd());
    n.inode = static_cast<uint64_t>(st.st_ino);
    n.fileId = fileIdHex(fileId);
    n.nextPath = partPath(index + 1);
    if (index > 0) {
        n.previousPath = renamesFirst ? bids->splitPartPath(0) : lastPartPath;
        n.previousOldPath = renamesFirst ? lastPartPath : std::string();
        n.previousInode = lastPartInode;
        n.previousFileId = lastPartFileId;
    }
    // The first part never takes a name its note does not know: the repair
    // would find no file, and the side files would keep naming the old one. A
    // disk that failed one write may take the next, so the note is tried once
    // more; where it still cannot be written, the set ends with the first part
    // under the name it has.
    filesafe::Result<void> noted = note->note(n);
    if (!noted && renamesFirst)
        noted = note->note(n);
    if (!noted) {
        // A full disk stays one to the operator, not a write error.
        if (renamesFirst)
            return noted.error().toldAs("Cannot go on in a new part of " + lastPartPath
                                        + ", as its note cannot be written: " + noted.error().message({}));
        // The note of the part before stands: the repair follows the set's references from it.
        if (index > 0 && note->holdsNote())
            log(3, "The recording in progress is not noted in its new part " + n.filePath
                       + " (cut short, it is still repaired from the note of the part before): "
                       + noted.error().message({}));
        else
            log(3, "The recording in progress is not noted (it cannot be repaired if it is cut short): "
                       + noted.error().message({}));
    }
    if (bids && index == 0)
        if (filesafe::Result<void> begun = bids->firstPartBegins(*ops); !begun)
            return begun;
    if (const filesafe::Result<void> linked = partUnnamed ? folder->linkUnnamed(file.fd(), partName(index))
                                                          : filesafe::Result<void>();
        !linked) {
        const int err = linked.error().error;
        return filesafe::Error(err, partName(index), Op::CreateFile)
            .toldAs("Cannot create " + file.path() + ": " + std::strerror(err));
    }
    partNamed = true;
    if (renamesFirst)
        if (filesafe::Result<void> renamed = bids->renameFirstPartForSplit(*folder); !renamed)
            return renamed;
    // The part's name survives a power cut. Not Root::sync, which passes over
    // a folder that cannot be synced (EINVAL).
    if (folder->ops().fsync(folder->fd()) != 0) {
        const int err = errno;
        return filesafe::Error(err, "", Op::Sync)
            .toldAs("Cannot write " + file.path() + " to the disk: " + std::strerror(err));
    }
    // The side files name the parts there are now. A disk that cannot take
    // them cannot take the recording either: it ends with the part before, and
    // the end (or the repair) writes them for the set that stands.
    if (bids)
        if (const filesafe::Result<void> named = bids->partNamed(*ops, index, writer->samplesWritten() / setup.sampleRate);
            !named)
            return named;
    lastPartPath = n.filePath;
    lastPartInode = n.inode;
    lastPartFileId = n.fileId;
    return {};
}

// Nothing is left to repair; a note still on the disk says so.
void Recorder::Impl::removeNote()
{
    if (const filesafe::Result<void> removed = note->remove(); !removed)
        log(3, removed.error().message({}) + ": it says the recording ended whole, and the next start removes it");
}

// A part that never held a whole buffer leaves the folder again, on the disk.
bool Recorder::Impl::discardPart(int index)
{
    if (!partNamed)
        return true;
    if (const filesafe::Result<void> removed = folder->remove(partName(index));
        !removed && removed.error().error != ENOENT) {
        log(4, "Cannot remove " + partPath(index) + ": " + std::strerror(removed.error().error));
        return false;
    }
    partNamed = false;
    if (folder->ops().fsync(folder->fd()) != 0) {
        const int err = errno;
        log(4, "Cannot remove " + partPath(index) + " on the disk: " + std::strerror(err));
        return false;
    }
    return true;
}

Recorder::Recorder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Recorder::~Recorder()
{
    abort();
}

filesafe::Result<std::unique_ptr<Recorder>> Recorder::start(RecorderSetup setup)
{
    // A request that cannot be recorded: nothing is touched on the disk.
    const auto refused = [](const std::string& why) {
        return filesafe::Error(EINVAL, {}, filesafe::Error::Operation::Write).toldAs(why);
    };
    if (setup.channels.empty())
        return refused("No stream to record");
    if (!(setup.sampleRate > 0))
        return refused("Invalid sample rate");
    if (const recording::RecordingParams& p = setup.params; p.bids) {
        if (p.datasetRoot.empty())
            return refused("A BIDS recording needs a dataset root");
        if (!detail::isBidsLabel(p.entities.subject) || !detail::isBidsLabel(p.entities.task)
            || (!p.entities.session.empty() && !detail::isBidsLabel(p.entities.session)))
            return refused("BIDS subject, session and task must be letters and digits only");
    } else if (p.fileName.empty() || p.fileName == "." || p.fileName == ".."
               || p.fileName.find('/') != std::string::npos) {
        return refused("Invalid recording file name");
    }

    auto impl = std::make_unique<Impl>();
    impl->setup = std::move(setup);
    Impl& m = *impl;
    const RecorderSetup& s = m.setup; // the caller's record is gone after the move
    m.nchan = static_cast<int>(s.channels.size());
    for (int i = 0; i < m.nchan; ++i) {
        m.channelOf[s.channels[i].streamValue] = i;
        if (s.channels[i].streamType == kStreamTrig) {
            m.trigRows.push_back(i);
            m.trigPrev.push_back(std::numeric_limits<double>::quiet_NaN());
        }
    }
    m.targetSamples = static_cast<int64_t>(std::llround(s.params.lengthSec * s.sampleRate));
    m.queueCapacity = std::max<int64_t>(1, static_cast<int64_t>(s.queueSeconds * s.sampleRate));
    if (s.diskFullAfterBytes || s.killWhileWriting) {
        m.budget = std::make_shared<WriteBudget>();
        m.budget->remaining = s.diskFullAfterBytes.value_or(std::numeric_limits<int64_t>::max());
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    m.startUs = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    m.info = buildInfo(s, m.startUs / 1000000, static_cast<int32_t>(m.startUs % 1000000));
    m.ops = s.fileOps ? s.fileOps : systemFileOps();
    m.clock = s.clock ? s.clock : filesafe::systemClock();
    const bool filesNow = !s.filesOnWriterThread;
    if (filesNow)
        if (const filesafe::Result<void> opened = m.openFiles(); !opened)
            return opened.error();
    std::unique_ptr<Recorder> rec(new Recorder(std::move(impl)));
    Impl* raw = rec->impl_.get();
    raw->thread = std::thread([raw, filesNow] { raw->writeRecording(filesNow); });
    return rec;
}

// The folders, the BIDS files of the start and the first part with its header;
// else the error that stopped them, nothing of the recording left on the disk.
filesafe::Result<void> Recorder::Impl::openFiles()
{
    Impl& m = *this;
    const RecorderSetup& s = m.setup;
    const recording::RecordingParams& p = s.params;
    RawFileWriter::Callbacks cb;
    m.note = std::make_unique<detail::RecordingNoteKeeper>(detail::recordingNoteFolder(), m.ops, p.folder);
    if (p.bids) {
        std::vector<detail::BidsChannelRow> rows;
        for (int i = 0; i < m.nchan; ++i)
            rows.push_back({s.channels[i].name, kindOf(s.channels[i]).bidsType,
                            bidsUnits(m.info.chs[i].unit), m.info.bads.contains(m.info.ch_names[i])});
        m.bids = std::make_unique<detail::BidsRecordingFiles>([&m](const std::string& text) { m.log(3, text); });
        // Noted as the first part is before it is created: the repair of the
        // note settles a start cut short in the dataset's own files, and takes
        // back what the start made. Only the note can, so a start whose note
        // cannot be written makes nothing; a disk that failed one write may
        // take the next, so it is tried once more.
        const auto noteRun = [&m](const std::string& fifPath,
                                  const RecordingNote::BidsStart& made) -> filesafe::Result<void> {
            RecordingNote n;
            n.root = chosenFolderOf(m.setup.params);
            n.filePath = fifPath;
            n.nextPath = fifPath;
            n.bidsStart = made;
            filesafe::Result<void> noted = m.note->note(n);
            if (!noted)
                noted = m.note->note(n);
            if (!noted)
                return noted.error().toldAs("Cannot start " + fifPath + ", as its note cannot be written: "
                                            + noted.error().message({}));
            return {};
        };
        if (filesafe::Result<void> started = m.bids->start(m.ops, p, rows, s.sampleRate, m.info.highpass,
                                                           m.info.lowpass, m.startUs / 1000000, noteRun);
            !started) {
            // Nothing of the run was written; the note goes once what the start made is gone.
            if (m.bids->abandonSubject(*m.ops))
                m.removeNote();
            else
                m.note->leave();
            return started;
        }
        m.setFirstPath(m.bids->fifPath());
        detail::BidsRecordingFiles* bids = m.bids.get();
        m.partPath = [bids](int index) { return index == 0 ? bids->fifPath() : bids->splitPartPath(index); };
        m.partName = [bids](int index) { return index == 0 ? bids->fifName() : bids->splitPartName(index); };
        // Names of the parts once the set is split: the first part is renamed then.
        cb.partName = [bids](int index) { return bids->splitPartName(index); };
        // The meg folder the side files went into, held once more for the parts.
        filesafe::Result<filesafe::Root> meg = bids->megFolder().beneath("", false);
        if (!meg)
            return meg.error().toldAs("Cannot open " + fs::path(m.firstPath).parent_path().string() + ": "
                                      + std::strerror(meg.error().error));
        m.folder = std::move(meg).value();
    } else {
        // The recordings folder the caller holds; the sub-folder beneath it is
        // walked without following any link, its missing folders made beneath
        // held ones.
        const filesafe::Result<filesafe::Root> root = filesafe::Root::sameFolderAs(p.folder, p.directory, m.ops);
        if (!root)
            return root.error().toldAs(root.error().message(p.directory));
        filesafe::Result<filesafe::Root> sub = root->beneath(p.subDirectory, true);
        if (!sub)
            return sub.error().toldAs(sub.error().message(p.directory));
        m.folder = std::move(sub).value();
        const std::string dir = root->pathOf(p.subDirectory);
        m.setFirstPath(dir + "/" + freeFormPart(p, 0));
        // Whatever stopped it is a write error to the operator, never a full disk.
        if (const filesafe::Result<void> removed = removeFormerParts(*m.folder, dir, p); !removed)
            return filesafe::Error{EIO, p.subDirectory, filesafe::Error::Operation::Remove}.toldAs(
                removed.error().message({}));
        const recording::RecordingParams params = p;
        m.partPath = [dir, params](int index) { return dir + "/" + freeFormPart(params, index); };
        m.partName = [params](int index) { return freeFormPart(params, index); };
        cb.partName = m.partName;
    }
    cb.openPart = [&m](int index) { return m.openPart(index); };
    cb.onPartOpened = [&m](int index, ByteSink& part, const FiffId& id) { return m.partOpened(index, part, id); };
    cb.discardPart = [&m](int index) { return m.discardPart(index); };
    m.writer = std::make_unique<RawFileWriter>(m.info, cb, s.splitThreshold);
    if (!m.writer->begin()) {
        const filesafe::Error failure = filesafe::Error{m.writer->lastErrno(), m.firstPath, filesafe::Error::Operation::Write}
                                            .toldAs(m.writer->errorText());
        m.writer.reset(); // never what another writer put at the name: only a part it named goes
        const bool partGone = m.discardPart(0);
        // What is left of the run (a disk that stays full) is the repair\'s, by the note.
        const bool sideFilesGone = !m.bids || m.bids->abandon(*m.ops);
        // A subject left with nothing of the run: a part or side file that stays keeps its folders.
        if (partGone && sideFilesGone && (!m.bids || m.bids->abandonSubject(*m.ops)))
            m.removeNote();
        else
            m.note->leave();
        return failure;
    }
    return {};
}

void Recorder::Impl::setFirstPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    firstPath = path;
}

// The writer thread: the files where they are its to make, then the blocks.
void Recorder::Impl::writeRecording(bool filesMade)
{
    if (!filesMade) {
        if (const filesafe::Result<void> opened = openFiles(); !opened) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                accepting = false;
                queue.clear();
                queuedSamples = 0;
                firstPath.clear(); // nothing of it is on the disk
            }
            // What it holds open goes now, not when the recorder is let go.
            bids.reset();
            folder.reset();
            log(4, "Recording not started: " + opened.error().message({}));
            complete(opened.error().error == ENOSPC ? RecordingCompleteStatus::DiskFull
                                                    : RecordingCompleteStatus::WriteError);
            return;
        }
    }
    started();
    run();
}

void Recorder::Impl::started()
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (silent || !setup.onStarted)
            return;
        path = firstPath;
    }
    auto callback = setup.onStarted;
    if (setup.postEvent)
        setup.postEvent([callback, path] { callback(path); });
    else
        callback(path);
}

void Recorder::push(const RecorderBlockEntry* entries, size_t count)
{
    Impl& m = *impl_;
    size_t nsamp = 0;
    for (size_t i = 0; i < count; ++i)
        if (m.channelOf.count(entries[i].streamValue))
            nsamp = std::max(nsamp, entries[i].count);
    if (nsamp == 0)
        return;
    const size_t nchan = static_cast<size_t>(m.nchan);
    Impl::Block block{std::unique_ptr<uint64_t[]>(new uint64_t[nsamp * nchan]), static_cast<int64_t>(nsamp)};
    uint64_t* words = block.words.get();
    // Samples a stream has in the block; the rest of its column (a stream
    // withdrawn, stopped or short) is written as NaN.
    std::vector<size_t> given(nchan, 0);
    for (size_t i = 0; i < count; ++i) {
        auto it = m.channelOf.find(entries[i].streamValue);
        if (it == m.channelOf.end() || !entries[i].samples)
            continue;
        const size_t c = static_cast<size_t>(it->second);
        const double* x = entries[i].samples;
        for (size_t k = 0; k < entries[i].count; ++k)
            words[k * nchan + c] = fileWord(x[k]);
        given[c] = std::max(given[c], entries[i].count);
    }
    const uint64_t nan = fileWord(std::numeric_limits<double>::quiet_NaN());
    for (size_t c = 0; c < nchan; ++c)
        for (size_t k = given[c]; k < nsamp; ++k)
            words[k * nchan + c] = nan;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.accepting)
            return;
        if (m.queuedSamples + static_cast<int64_t>(nsamp) > m.queueCapacity) {
            m.overflow = true; // never dropped silently: the recording ends with status 5
            m.accepting = false;
        } else {
            m.queue.push_back(std::move(block));
            m.queuedSamples += static_cast<int64_t>(nsamp);
        }
    }
    m.cv.notify_one();
}

void Recorder::Impl::collectEvents(const uint64_t* words, int64_t nsamp, int64_t firstSample)
{
    for (size_t t = 0; t < trigRows.size(); ++t) {
        const int row = trigRows[t];
        const RecorderChannel& c = setup.channels[row];
        for (int64_t k = 0; k < nsamp; ++k) {
            const double v = fromFileWord(words[k * nchan + row]);
            const double prev = trigPrev[t];
            if (!std::isnan(prev) && prev == 0.0 && v != 0.0 && !std::isnan(v)) {
                auto name = setup.triggerNames.find(c.triggerNumber);
                events.push_back({double(firstSample + k) / setup.sampleRate, firstSample + k, c.triggerNumber,
                                  name != setup.triggerNames.end() ? name->second
                                                                   : "trigger" + std::to_string(c.triggerNumber)});
            }
            trigPrev[t] = v;
        }
    }
}

// Writes up to upTo pending samples, a data buffer at a time, each gathered
// straight from the blocks it spans.
bool Recorder::Impl::flushPending(int64_t upTo)
{
    const int64_t bufferSamples = writer->bufferSamples();
    const size_t rowBytes = static_cast<size_t>(nchan) * 8;
    for (int64_t n = std::min(upTo, pendingSamples); n > 0;) {
        const int64_t chunk = std::min<int64_t>(n, bufferSamples);
        pieces.clear();
        size_t used = 0; // blocks written to their end
        int64_t offset = pendingOffset;
        for (int64_t got = 0; got < chunk;) {
            Block& b = pending[used];
            const int64_t take = std::min(b.nsamp - offset, chunk - got);
            pieces.push_back({b.words.get() + offset * nchan, static_cast<size_t>(take) * rowBytes});
            got += take;
            offset += take;
            if (offset == b.nsamp) {
                ++used;
                offset = 0;
            }
        }
        if (setup.killWhileWriting && buffersWritten == setup.killWhileWriting->buffer) {
            budget->remaining = setup.killWhileWriting->byte;
            budget->killWhenSpent = true;
        }
        if (!writer->writeEncodedBuffer(pieces.data(), pieces.size(), chunk))
            return false;
        ++buffersWritten;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
        pendingOffset = offset;
        pendingSamples -= chunk;
        n -= chunk;
    }
    return true;
}

void Recorder::Impl::run()
{
    using clock = std::chrono::steady_clock;
    const int64_t bufferSamples = writer->bufferSamples();
    auto lastWrite = clock::now();
    std::optional<RecordingCompleteStatus> status;
    bool writeFailed = false;
    while (!status) {
        std::deque<Block> blocks;
        std::optional<RecordingCompleteStatus> request;
        bool overflowed = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait_for(lock, std::chrono::milliseconds(200),
                        [&] { return !queue.empty() || endRequest || overflow; });
            blocks.swap(queue);
            queuedSamples = 0;
            request = endRequest;
            overflowed = overflow;
        }
        for (Block& block : blocks) {
            int64_t take = block.nsamp;
            const int64_t have = writer->samplesWritten() + pendingSamples;
            if (targetSamples > 0)
                take = std::min(take, targetSamples - have);
            if (take <= 0)
                break;
            collectEvents(block.words.get(), take, have);
            block.nsamp = take; // a block cut at the length keeps only what is recorded
            pending.push_back(std::move(block));
            pendingSamples += take;
        }
        while (pendingSamples >= bufferSamples && !writeFailed) {
            writeFailed = !flushPending(bufferSamples);
            lastWrite = clock::now();
        }
        // Data reach the operating system at least once a second.
        if (!writeFailed && pendingSamples > 0 && clock::now() - lastWrite >= std::chrono::seconds(1)) {
            writeFailed = !flushPending(pendingSamples);
            lastWrite = clock::now();
        }
        // Data reach the disk at least once a second.
        if (!writeFailed)
            writeFailed = !writer->keepDurable();
        if (writeFailed)
            break;
        if (targetSamples > 0 && writer->samplesWritten() + pendingSamples >= targetSamples)
            status = RecordingCompleteStatus::LengthReached;
        else if (overflowed)
            status = RecordingCompleteStatus::WriteError;
        else if (request)
            status = request;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        accepting = false;
    }
    if (!writeFailed)
        writeFailed = !flushPending(pendingSamples);
    if (writeFailed) {
        status = writer->lastErrno() == ENOSPC ? RecordingCompleteStatus::DiskFull : RecordingCompleteStatus::WriteError;
        log(4, "Recording write failed: " + writer->errorText());
    } else if (!writer->finish()) {
        status = writer->lastErrno() == ENOSPC ? RecordingCompleteStatus::DiskFull : RecordingCompleteStatus::WriteError;
        log(4, "Recording could not be finished: " + writer->errorText());
    }
    if (overflow && status != RecordingCompleteStatus::DiskFull)
        log(4, "Recording ended: the writer fell behind the data");
    // A BIDS run without a sample is no recording a reader loads: it goes, with
    // its side files and what its start made; what stays is the repair's, by the note.
    if (bids && writer->samplesWritten() == 0) {
        log(3, "The recording " + bids->fifPath() + " holds no sample: it is removed, with its BIDS side files");
        if (discardPart(0) && bids->abandon(*ops) && bids->abandonSubject(*ops))
            removeNote();
        else
            note->leave();
        complete(*status);
        return;
    }
    bool sideFilesWhole = true;
    if (bids) {
        const double duration = writer->samplesWritten() / setup.sampleRate;
        if (const filesafe::Result<void> finished = bids->finish(*ops, duration, writer->partCount(), events);
            !finished) {
            sideFilesWhole = false;
            log(4, "Cannot complete the BIDS side files (they are settled at the next start): "
                       + finished.error().message({}));
            if (*status < RecordingCompleteStatus::DiskFull)
                status = finished.error().error == ENOSPC ? RecordingCompleteStatus::DiskFull
                                                          : RecordingCompleteStatus::WriteError;
        }
        setFirstPath(bids->fifPath());
    }
    // Nothing more is written to the file (finished, or cut back to its last
    // buffer) nor to its side files: a crash before this is repaired. Where the
    // file or its side files could not be made sure to be whole, the next
    // start repairs them.
    if (writer->leftWhole() && sideFilesWhole) {
        removeNote();
    } else {
        note->leave();
        if (!writer->leftWhole())
            log(4, "The recording " + partPath(0) + " may not be whole on the disk: it is repaired at the next start");
    }
    complete(*status);
}

void Recorder::Impl::complete(RecordingCompleteStatus status)
{
    bool silentNow;
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        silentNow = silent;
    }
    if (silentNow || !setup.onComplete)
        return;
    auto callback = setup.onComplete;
    const std::string path = firstPath;
    if (setup.postEvent)
        setup.postEvent([callback, path, status] { callback(path, status); });
    else
        callback(path, status);
}

bool Recorder::requestStop()
{
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (m.done || m.endRequest)
            return false;
        m.endRequest = RecordingCompleteStatus::Stopped;
        m.accepting = false;
    }
    m.cv.notify_one();
    return true;
}

bool Recorder::stop(std::string& path)
{
    if (!requestStop())
        return false;
    impl_->thread.join();
    path = impl_->firstPath;
    return true;
}

void Recorder::endWithChassisLoss()
{
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        if (!m.endRequest)
            m.endRequest = RecordingCompleteStatus::ChassisLost;
        m.accepting = false;
    }
    m.cv.notify_one();
    if (m.thread.joinable())
        m.thread.join();
}

void Recorder::abort()
{
    if (!impl_)
        return;
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        m.silent = true;
        if (!m.endRequest)
            m.endRequest = RecordingCompleteStatus::Stopped;
        m.accepting = false;
    }
    m.cv.notify_one();
    if (m.thread.joinable())
        m.thread.join();
}

bool Recorder::running() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return !impl_->done;
}

std::string Recorder::path() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->firstPath;
}

uint64_t Recorder::estimateSize(const std::vector<RecorderChannel>& channels, double sampleRate,
                                uint32_t seconds, int64_t splitThreshold)
{
    if (channels.empty() || !(sampleRate > 0))
        return 0;
    RecorderSetup s;
    s.channels = channels;
    // Room for what a real recording adds: location names and the sensor records.
    for (RecorderChannel& c : s.channels) {
        if (c.location.size() < 16)
            c.location.resize(16, 'x');
        if (c.sensorNum > 0)
            s.sensors[c.sensorNum] = {std::string(16, 'x'), c.location, std::array<double, 3>{-1e10, -1e10, -1e10}};
    }
    s.sampleRate = sampleRate;
    s.lowpass = sampleRate / 2;
    s.params.guiMetadata = std::string(256, 'x');
    s.params.operatorName = std::string(64, 'x');
    s.params.project = std::string(64, 'x');
    s.params.source = std::string(16, 'x');
    s.helmetType = s.helmetVersion = s.helmetSerial = std::string(32, 'x');
    FiffInfo info = buildInfo(s, 0, 0);
    const int64_t nsamp = static_cast<int64_t>(std::llround(seconds * sampleRate));
    // Margin for the BIDS side files: sidecars and one table row per channel.
    const int64_t sideFiles = 2048 + static_cast<int64_t>(channels.size()) * 96;
    return static_cast<uint64_t>(RawFileWriter::estimateBytes(info, nsamp, splitThreshold) + sideFiles);
}

} // namespace Vantrel
