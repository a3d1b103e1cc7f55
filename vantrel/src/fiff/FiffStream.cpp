#include "vantrel/fiff/FiffStream.h"

#include "fiff/CopyPartNames.h"
#include "fiff/FiffConstants.h"
#include "fiff/RawFileWriter.h"
#include "fiff/RecordingNoteFile.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Root.h"
#include "filesafe/SameFile.h"
#include "filesafe/Walk.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace FIFFLIB {

namespace detail {

// The folder of a copy's target, held open as a root from the first part to
// the last rename: every name in it is resolved from its descriptor, so a link
// planted at a part's name is replaced by the rename, never written through.
// The copy's hidden files are locked while they are its own, so that the
// clean-up of another save takes none of them.
struct CopyFolder {
    explicit CopyFolder(filesafe::Root held) : root(std::move(held)) {}

    filesafe::Root root;
    CopyPartNames names;
    // By part: the temporary name, and the file created there (kept, and its
    // lock with it, to give it its final mode and to know that the name still
    // is it).
    std::vector<std::string> temporaries;
    std::vector<filesafe::OwnedFd> files;
    // By part, while the parts are renamed: the hidden name under which what
    // stood at its final name waits ("" where nothing stood), and the open
    // that holds its lock meanwhile.
    std::vector<std::string> setAside;
    std::vector<filesafe::OwnedFd> setAsideHeld;
    mode_t permissionLimit = 07777; // the source's bits: a copy is no more open than what it copies
    // The first failure of an operation on a part, named as the operator will know the part.
    std::shared_ptr<filesafe::Error> failure = std::make_shared<filesafe::Error>();
    // The save's note, kept as a recording's is (RecordingNotes), from its
    // first hidden file until nothing of it is hidden: a save cut short is
    // completed or put back by the next start.
    std::unique_ptr<Vantrel::detail::RecordingNoteKeeper> keeper;
    Vantrel::RecordingNote note;

    // Writes the note as it stands now. Where it cannot be written the save
    // stops: a hidden name the note does not know would be left by a kill,
    // and the next start would tell the save as settled.
    filesafe::Error noteNow()
    {
        const filesafe::Result<void> noted = keeper->note(note);
        if (noted)
            return {};
        return filesafe::Error(noted.error().error, names.part(0), filesafe::Error::Operation::Write)
            .toldAs("The save of the copy " + root.pathOf(names.part(0)) + " stopped, as its note cannot be written: "
                    + noted.error().message({}));
    }
    // Nothing of the save is hidden any more: its note goes, or, where
    // something may still be (`settled` false), stays for the next start.
    void settle(bool settled)
    {
        if (!settled || !keeper->remove())
            keeper->leave();
    }
};

} // namespace detail

using namespace detail;

namespace {

using Op = filesafe::Error::Operation;

// Whether `name` beneath `root` still is the file open at `fd`: in a folder
// others may write to, a name can be swapped while the copy is written.
bool nameIsFile(const filesafe::Root& root, const std::string& name, int fd)
{
    return filesafe::nameIsOpenFile(root.ops(), root.fd(), name, fd);
}

// Removes `name` beneath `root` when it still is the file open at `fd`.
void removeIfStill(const filesafe::Root& root, const std::string& name, int fd)
{
    if (nameIsFile(root, name, fd))
        (void)root.remove(name);
}

QString operatorLine(const filesafe::Error& error, const filesafe::Root& root)
{
    return QString::fromStdString(error.message(root.path()));
}

std::atomic<int64_t> gSplitThreshold{kDefaultSplitThreshold};

// What stands at a part's name: nothing, a folder (which a copy never moves),
// or a file or link that the copy sets aside before its part takes the name.
enum class AtPartName { Nothing, Folder, Other };

AtPartName standingAt(const filesafe::Root& root, const std::string& name)
{
    const filesafe::Result<struct stat> st = root.status(name);
    if (!st)
        return AtPartName::Nothing;
    return S_ISDIR(st->st_mode) ? AtPartName::Folder : AtPartName::Other;
}

// An open of what stands at `name` (an earlier copy's part) holding its
// writer's lock, taken before it is set aside so that no clean-up takes it
// while it waits. Without one (no regular file, one this user may not write,
// a lock that another program holds or the file system refuses) it waits
// unlocked: a save never fails for a lock on what it replaces.
filesafe::OwnedFd lockBeforeSettingAside(const filesafe::Root& root, const std::string& name)
{
    filesafe::Result<filesafe::RegularFile> file = filesafe::openRegularFileAt(root.ops(), root.fd(), name, O_WRONLY);
    if (file && root.ops().lock(file->fd.get()) == 0)
        return std::move(file->fd);
    return {};
}

// The inode of what stands at `name` (0: nothing), as the note gives it for
// what goes aside there: the next start puts back that file and no other.
uint64_t inodeStandingAt(const filesafe::Root& root, const std::string& name)
{
    const filesafe::Result<struct stat> st = root.status(name);
    return st ? uint64_t(st->st_ino) : 0;
}

// Sets aside what stands at part `index`'s name under a hidden name of the
// part, locked, to be removed once the copy stands or put back should it fail.
// A folder there is refused (EISDIR): it is no part, and never moved. What
// stands there now is in the note before it goes aside (the name may have
// changed hands since the note was written).
filesafe::Error setAsidePart(CopyFolder& folder, int index)
{
    const std::string target = folder.names.part(index);
    switch (standingAt(folder.root, target)) {
    case AtPartName::Nothing:
        return {};
    case AtPartName::Folder:
        return {EISDIR, target, Op::Rename};
    case AtPartName::Other:
        break;
    }
    folder.setAsideHeld[index] = lockBeforeSettingAside(folder.root, target);
    Vantrel::RecordingNote::CopyPart& noted = folder.note.copyParts.at(size_t(index));
    struct stat st {};
    int err = 0;
    if (folder.setAsideHeld[index].valid()) {
        if (folder.root.ops().fstat(folder.setAsideHeld[index].get(), st) != 0)
            err = errno;
    } else if (const filesafe::Result<struct stat> standing = folder.root.status(target); standing) {
        st = *standing;
    } else {
        err = standing.error().error;
    }
    if (err != 0)
        return err == ENOENT ? filesafe::Error() : filesafe::Error{err, target, Op::Examine}; // gone meanwhile
    if (noted.setAsideInode != uint64_t(st.st_ino)) {
        noted.setAsideInode = uint64_t(st.st_ino);
        if (const filesafe::Error unnoted = folder.noteNow(); unnoted.failed())
            return unnoted;
    }
    const std::string aside = noted.setAside; // named in the note before
    if (const filesafe::Result<void> set = folder.root.replace(target, aside); !set)
        return {set.error().error, target, Op::Rename};
    folder.setAside[index] = aside;
    return {};
}

// The hidden file part `index` is written in, created exclusively under a
// fresh name that the save's note gives first, so that a kill at any moment
// leaves no hidden file the next start does not know of; locked as its
// writer's (filesafe::createTemporaryFile). A CreateFile failure of the
// hidden file leaves nothing; a note that cannot be written (told as the
// save's stop, filesafe::Error::line set) leaves no file either.
filesafe::Result<filesafe::TemporaryFile> createNotedTemporary(CopyFolder& folder, int index)
{
    filesafe::FileOps& ops = folder.root.ops();
    auto& parts = folder.note.copyParts;
    parts.resize(std::max(parts.size(), size_t(index) + 1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = filesafe::newTemporaryName(folder.names.hidden(index));
        parts[size_t(index)] = {folder.names.part(index), candidate, 0, {}, {}};
        if (const filesafe::Error unnoted = folder.noteNow(); unnoted.failed())
            return unnoted;
        filesafe::Result<filesafe::OwnedFd> created = folder.root.createFile(candidate, O_WRONLY, 0600);
        if (!created && created.error().error == EEXIST)
            continue;
        if (!created)
            return filesafe::Error(created.error().error, candidate, Op::CreateFile);
        const int fd = created->release();
        if (const int refused = filesafe::lockAsWriter(ops, fd); refused != 0) {
            (void)folder.root.remove(candidate);
            ops.close(fd);
            return filesafe::Error(refused, candidate, Op::CreateFile);
        }
        return filesafe::TemporaryFile{fd, candidate};
    }
    return filesafe::Error(EEXIST, folder.names.hidden(index), Op::CreateFile);
}

// The index past the last part of an earlier copy that stands beyond the
// `parts` of the new one: its parts are named without a gap, so the first
// free name (or a folder) ends them.
int earlierCopyEnd(const CopyFolder& folder, int parts)
{
    int end = parts;
    while (standingAt(folder.root, folder.names.part(end)) == AtPartName::Other)
        ++end;
    return end;
}

// Whether an earlier copy of more than one part stands: a part of it at any
// name after the first, before `end`.
bool earlierSplit(const CopyFolder& folder, int end)
{
    for (int i = 1; i < end; ++i)
        if (standingAt(folder.root, folder.names.part(i)) == AtPartName::Other)
            return true;
    return false;
}

} // namespace

void FiffStream::setSplitThreshold(int64_t bytes)
{
    gSplitThreshold = bytes > 0 ? bytes : kDefaultSplitThreshold;
}

int64_t FiffStream::splitThreshold()
{
    return gSplitThreshold;
}

FiffStream::FiffStream() = default;

FiffStream::~FiffStream()
{
    if (!finished_)
        discard();
}

void FiffStream::discard()
{
    if (writer_)
        writer_->closeAfterFailure();
    writer_.reset();
    if (folder_) {
        for (size_t i = 0; i < folder_->temporaries.size(); ++i)
            removeIfStill(folder_->root, folder_->temporaries[i], folder_->files[i].get());
        folder_->temporaries.clear();
        folder_->files.clear();
        folder_->settle(true);
    }
}

// Why the writer stopped: the folder's error where an operation on a part
// failed, else what the writer says.
QString FiffStream::writerFailure() const
{
    if (folder_ && folder_->failure->failed())
        return operatorLine(*folder_->failure, folder_->root);
    return writer_ ? QString::fromStdString(writer_->errorText()) : QString();
}

// The stream with its picked channels, and the info it writes; null when the
// info or the picks cannot be written.
std::shared_ptr<FiffStream> FiffStream::prepare(const FiffInfo& info, const Eigen::MatrixXi& picks, bool resetRange,
                                                FiffInfo& out)
{
    if (info.nchan <= 0 || info.chs.size() != info.nchan || info.ch_names.size() != info.nchan
        || !(info.sfreq > 0))
        return nullptr;
    std::shared_ptr<FiffStream> stream(new FiffStream());
    std::vector<int> sel;
    if (picks.size() == 0) {
        for (int i = 0; i < info.nchan; ++i)
            sel.push_back(i);
    } else {
        for (Eigen::Index i = 0; i < picks.size(); ++i) {
            int p = picks.data()[i];
            if (p < 0 || p >= info.nchan)
                return nullptr;
            sel.push_back(p);
        }
    }
    out = info;
    out.chs.clear();
    out.ch_names.clear();
    out.bads.clear();
    out.extension.channels.clear();
    out.filename.clear();
    for (int k = 0; k < static_cast<int>(sel.size()); ++k) {
        FiffChInfo ch = info.chs[sel[k]];
        ch.scanNo = k + 1;
        if (resetRange)
            ch.range = 1.0f;
        if (!(ch.cal != 0.0f) || !std::isfinite(ch.cal))
            ch.cal = 1.0f;
        if (!(ch.range != 0.0f) || !std::isfinite(ch.range))
            ch.range = 1.0f;
        out.chs.push_back(ch);
        out.ch_names.push_back(ch.ch_name);
        if (info.bads.contains(ch.ch_name))
            out.bads.push_back(ch.ch_name);
        if (info.extension.present && info.extension.channels.size() == info.nchan)
            out.extension.channels.push_back(info.extension.channels[sel[k]]);
    }
    out.nchan = static_cast<int>(sel.size());
    if (out.extension.present && out.extension.channels.size() != out.nchan)
        out.extension.present = false;
    stream->picks_ = sel;
    stream->sourceChannels_ = info.nchan;
    stream->writtenCals_.resize(out.nchan);
    for (int k = 0; k < out.nchan; ++k)
        stream->writtenCals_[k] = double(out.chs[k].cal) * double(out.chs[k].range);
    return stream;
}

std::shared_ptr<FiffStream> FiffStream::start_writing_raw(QIODevice& device, const FiffInfo& info,
                                                          Eigen::RowVectorXd& cals,
                                                          const Eigen::MatrixXi& picks, bool resetRange)
{
    // Never opened here: a file is written only through a held folder (the
    // FiffCopyTarget overload).
    if (!device.isOpen() || !device.isWritable())
        return nullptr;
    FiffInfo out;
    std::shared_ptr<FiffStream> stream = prepare(info, picks, resetRange, out);
    if (!stream)
        return nullptr;
    stream->device_ = &device;
    return stream->begin(out, cals) ? stream : nullptr;
}

filesafe::Result<std::shared_ptr<FiffStream>> FiffStream::try_start_writing_raw(const FiffCopyTarget& target,
                                                                               const FiffInfo& info,
                                                                               Eigen::RowVectorXd& cals,
                                                                               const Eigen::MatrixXi& picks,
                                                                               bool resetRange)
{
    FiffInfo out;
    std::shared_ptr<FiffStream> stream = prepare(info, picks, resetRange, out);
    if (!stream)
        return filesafe::Error(EINVAL, {}, Op::Write)
            .toldAs("The measurement info or the picked channels cannot be written");
    if (stream->holdFolder(target) && stream->begin(out, cals))
        return stream;
    return filesafe::Error(EIO, {}, Op::Write).toldAs(stream->error_.toStdString());
}

std::shared_ptr<FiffStream> FiffStream::start_writing_raw(const FiffCopyTarget& target, const FiffInfo& info,
                                                          Eigen::RowVectorXd& cals,
                                                          const Eigen::MatrixXi& picks, bool resetRange)
{
    filesafe::Result<std::shared_ptr<FiffStream>> started = try_start_writing_raw(target, info, cals, picks, resetRange);
    return started ? std::move(*started) : nullptr;
}

// The stream's own root on the target's folder, opened from the descriptor
// given (never by path): the folder stays the one the caller holds.
bool FiffStream::holdFolder(const FiffCopyTarget& target)
{
    const QString& name = target.fileName;
    const std::string shown = QFile::encodeName(target.folderPath).toStdString();
    const std::string nativeName = QFile::encodeName(name).toStdString();
    if (!filesafe::isSingleComponent(nativeName)) {
        error_ = QString::fromStdString(filesafe::Error{EINVAL, nativeName, Op::CreateFile}.message(shown));
        return false;
    }
    std::shared_ptr<filesafe::FileOps> ops = target.fileOps ? target.fileOps : filesafe::systemFileOps();
    filesafe::Result<filesafe::Root> held = filesafe::Root::sameFolderAs(target.folder, shown, std::move(ops));
    if (!held) { // EBADF: no folder is held
        error_ = QString::fromStdString(
            held.error().message(shown.empty() && target.folder ? target.folder->path() : shown));
        return false;
    }
    auto folder = std::make_unique<CopyFolder>(std::move(*held));
    folder->permissionLimit = target.permissionLimit & 07777;
    folder->names = CopyPartNames(name);
    // The notes go through the same operations where they are a recording's too.
    folder->keeper = std::make_unique<Vantrel::detail::RecordingNoteKeeper>(
        Vantrel::detail::recordingNoteFolder(), target.fileOps ? target.fileOps : filesafe::systemFileOps(),
        target.folder);
    folder->note.root = folder->root.path();
    folder->note.filePath = folder->root.pathOf(folder->names.part(0));
    // What saves of this copy cut short left beside its parts goes first; the
    // hidden files of a save in progress elsewhere are locked, and stay.
    const CopyPartNames& names = folder->names;
    filesafe::removeLeftovers(folder->root.ops(), folder->root.fd(),
                              [&names](std::string_view entry) { return names.isHiddenFile(entry); });
    folder_ = std::move(folder);
    fileTarget_ = true;
    return true;
}

// Starts the writer into the held folder's parts or the device.
bool FiffStream::begin(const FiffInfo& out, Eigen::RowVectorXd& cals)
{
    RawFileWriter::Callbacks cb;
    FiffStream* self = this;
    if (fileTarget_) {
        cb.partName = [self](int index) { return self->folder_->names.part(index); };
        cb.openPart = [self](int index) -> filesafe::Result<std::unique_ptr<ByteSink>> {
            CopyFolder& folder = *self->folder_;
            const std::string part = folder.names.part(index);
            const filesafe::Result<filesafe::TemporaryFile> created = createNotedTemporary(folder, index);
            if (!created && !created.error().line.empty()) { // its note: told as it is
                if (!folder.failure->failed())
                    *folder.failure = created.error();
                return created.error();
            }
            int err = created.error().error;
            if (created) {
                filesafe::OwnedFd fd(created->fd);
                const std::string& temporary = created->name;
                filesafe::OwnedFd kept(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
                struct stat st {};
                if (kept.valid() && folder.root.ops().fstat(kept.get(), st) == 0) {
                    folder.temporaries.push_back(temporary);
                    folder.files.push_back(std::move(kept));
                    // In the note from the next one on: by it the next start knows the part at its final name.
                    folder.note.copyParts.at(size_t(index)).inode = uint64_t(st.st_ino);
                    if (index == 0) {
                        folder.note.device = uint64_t(st.st_dev);
                        folder.note.inode = uint64_t(st.st_ino);
                    }
                    return std::unique_ptr<ByteSink>(
                        std::make_unique<HeldFileSink>(folder.root, std::move(fd), part, folder.failure));
                }
                err = errno;
                (void)folder.root.remove(temporary);
            }
            // Named as its part: its temporary name is the copy's own affair.
            const filesafe::Error failed{err, part, Op::CreateFile};
            if (!folder.failure->failed())
                *folder.failure = failed;
            return failed.toldAs(failed.message(folder.root.path()));
        };
    } else {
        cb.partName = [](int) { return std::string(); };
        cb.openPart = [self](int index) -> filesafe::Result<std::unique_ptr<ByteSink>> {
            if (index > 0)
                return filesafe::Error(EIO, {}, Op::Write).toldAs("A copy into a device that is not a file cannot be split");
            return std::unique_ptr<ByteSink>(std::make_unique<QIODeviceSink>(*self->device_));
        };
    }
    const int64_t threshold = fileTarget_ ? gSplitThreshold.load() : INT64_MAX;
    writer_ = std::make_unique<RawFileWriter>(out, cb, threshold);
    if (!writer_->begin()) {
        error_ = writerFailure();
        discard();
        return false;
    }
    cals = writtenCals_;
    return true;
}

bool FiffStream::write_raw_buffer(const Eigen::MatrixXd& data, const Eigen::RowVectorXd& cals)
{
    if (!writer_ || failed_ || finished_)
        return false;
    const int nchan = static_cast<int>(picks_.size());
    const bool sourceRows = data.rows() == sourceChannels_ && sourceChannels_ != nchan;
    if (data.rows() != nchan && !sourceRows) {
        error_ = QStringLiteral("The data have %1 rows for %2 channels").arg(data.rows()).arg(nchan);
        return false;
    }
    if (cals.size() != 0 && cals.size() != sourceChannels_ && cals.size() != nchan) {
        error_ = QStringLiteral("The calibration row does not match the channels");
        return false;
    }
    // Data arrive in physical units; the file holds them divided by the written
    // calibration, whatever the source's calibration was.
    const int64_t chunk = std::max(1, writer_->bufferSamples());
    std::vector<double> frame;
    for (Eigen::Index s0 = 0; s0 < data.cols(); s0 += chunk) {
        const int64_t n = std::min<int64_t>(chunk, data.cols() - s0);
        frame.resize(static_cast<size_t>(n * nchan));
        for (int64_t s = 0; s < n; ++s)
            for (int k = 0; k < nchan; ++k) {
                const int row = sourceRows ? picks_[k] : k;
                frame[s * nchan + k] = data(row, s0 + s) / writtenCals_[k];
            }
        if (!writer_->writeSamples(frame.data(), n)) {
            failed_ = true;
            error_ = writerFailure();
            discard();
            return false;
        }
    }
    return true;
}

bool FiffStream::finish_writing_raw()
{
    if (!writer_ || failed_ || finished_) {
        discard();
        return false;
    }
    if (!writer_->finish()) {
        error_ = writerFailure();
        failed_ = true;
        discard();
        return false;
    }
    const int parts = writer_->partCount();
    writer_.reset();
    finished_ = true;
    if (!fileTarget_) {
        device_->close();
        return true;
    }
    CopyFolder& folder = *folder_;
    const filesafe::Root& root = folder.root;
    if (static_cast<int>(folder.temporaries.size()) < parts) {
        error_ = QStringLiteral("The copy lost track of its parts");
        discard();
        return false;
    }
    // Given their final mode only now: while written they were the operator's alone.
    const mode_t finalMode = filesafe::modeFromUmask() & folder.permissionLimit;
    for (int i = 0; i < parts; ++i)
        if (root.ops().setMode(folder.files[i].get(), finalMode) != 0)
            return abandonParts({errno, folder.names.part(i), Op::Write}, parts);
    // A reader starts at the first part and follows the names it refers to,
    // so the first part's name never holds an earlier copy's part while any
    // later name holds a new one: when the save touches a later name, what
    // stands at the first goes aside before anything else, and the earlier
    // copy's parts past the new copy's last go aside too (highest first, so
    // that what stands of them stays without a gap). Then the last part is
    // renamed first and the first last: the first name holds the earlier
    // copy whole, nothing, or the new copy whole. What was set aside is put
    // back should a rename fail, and goes once the copy stands; nothing is
    // synced before the last rename, so that a power cut keeps the earlier
    // copy whole or the new one.
    const int earlierEnd = earlierCopyEnd(folder, parts);
    folder.setAside.assign(earlierEnd, std::string());
    folder.setAsideHeld = std::vector<filesafe::OwnedFd>(earlierEnd);
    // The note knows where each earlier part goes aside, and which file that
    // is, before any name changes.
    folder.note.copyParts.resize(size_t(std::max(parts, earlierEnd)));
    for (int i = 0; i < static_cast<int>(folder.note.copyParts.size()); ++i) {
        Vantrel::RecordingNote::CopyPart& part = folder.note.copyParts[size_t(i)];
        part.name = folder.names.part(i);
        part.setAside = filesafe::newTemporaryName(folder.names.hidden(i));
        part.setAsideInode = inodeStandingAt(root, part.name);
    }
    folder.note.copyRenaming = true;
    // A note left as it was would have the next start take the new parts
    // away once they have their names: the save stops here.
    if (const filesafe::Error unnoted = folder.noteNow(); unnoted.failed())
        return abandonParts(unnoted, parts);
    // An earlier copy of one part refers to no later name: the new parts may
    // take theirs while it stands, and the rename of the first over it is atomic.
    if (earlierSplit(folder, earlierEnd)) {
        if (const filesafe::Error set = setAsidePart(folder, 0); set.failed())
            return abandonParts(set, parts);
        for (int i = earlierEnd - 1; i >= parts; --i)
            if (const filesafe::Error set = setAsidePart(folder, i); set.failed())
                return abandonParts(set, parts);
    }
    for (int i = parts - 1; i >= 0; --i) {
        const std::string target = folder.names.part(i);
        const std::string& temporary = folder.temporaries[i];
        if (!nameIsFile(root, temporary, folder.files[i].get()))
            return abandonParts({ESTALE, target, Op::Rename}, i + 1); // taken over while it was written
        if (i > 0)
            if (const filesafe::Error set = setAsidePart(folder, i); set.failed())
                return abandonParts(set, i + 1);
        if (const filesafe::Result<void> renamed = root.replace(temporary, target); !renamed)
            return abandonParts({renamed.error().error, target, Op::Rename}, i + 1);
    }
    // What was set aside goes before the one sync, which makes its removal
    // durable with the renames.
    filesafe::Error failed;
    for (const std::string& aside : folder.setAside)
        if (const filesafe::Error removed = aside.empty() ? filesafe::Error() : root.remove(aside).error();
            removed.failed() && !failed.failed())
            failed = removed;
    if (const filesafe::Result<void> synced = root.sync(""); !synced && !failed.failed())
        failed = synced.error();
    folder.temporaries.clear();
    folder.files.clear();
    folder.setAside.clear();
    folder.setAsideHeld.clear();
    folder.settle(!failed.failed());
    if (failed.failed()) {
        // The copy stands, but a power cut may still take its names back, or
        // an earlier part is left under a hidden name.
        error_ = operatorLine(failed, root);
        return false;
    }
    return true;
}

// After `failure`: the parts from `renamedFrom` on already have their final
// names, those before it their temporary ones; whichever still is the copy's
// own goes, and what was set aside is put back in the reverse of the order it
// went aside: the later names from the lowest up, so that what stands of an
// earlier copy past the new one's parts stays without a gap (the next save
// finds its end by the first free name), and the first part last, so that
// its name holds the earlier copy again only once all of it stands.
bool FiffStream::abandonParts(const filesafe::Error& failure, int renamedFrom)
{
    CopyFolder& folder = *folder_;
    error_ = operatorLine(failure, folder.root);
    const int parts = static_cast<int>(folder.temporaries.size());
    const int names = std::max(parts, static_cast<int>(folder.setAside.size()));
    bool whole = true; // everything put back: nothing is left for the note's repair
    const auto putBack = [&](int i) {
        const std::string target = folder.names.part(i);
        const bool wasSetAside = i < static_cast<int>(folder.setAside.size()) && !folder.setAside[i].empty();
        if (i < parts && (i < renamedFrom || !wasSetAside))
            removeIfStill(folder.root, i < renamedFrom ? folder.temporaries[i] : target, folder.files[i].get());
        if (wasSetAside && !folder.root.replace(folder.setAside[i], target)) // over the part renamed there
            whole = false;
    };
    for (int i = 1; i < names; ++i)
        putBack(i);
    if (names > 0)
        putBack(0);
    // Put back on the disk before the note goes.
    whole = whole && folder.root.sync("").ok();
    folder.temporaries.clear();
    folder.files.clear();
    folder.setAside.clear();
    folder.setAsideHeld.clear();
    folder.settle(whole);
    return false;
}

} // namespace FIFFLIB
