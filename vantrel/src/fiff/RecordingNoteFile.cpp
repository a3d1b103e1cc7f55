#include "fiff/RecordingNoteFile.h"

#include "fiff/BidsJson.h"

#include "filesafe/FileOps.h"
#include "filesafe/FileSystemId.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Walk.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

namespace {

std::mutex registryMutex;
std::string folderInUse;
std::set<std::string> ownNotes;

std::string uniqueNoteName()
{
    static std::atomic<unsigned> counter{0};
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    return "recording-" + std::to_string(::getpid()) + "-" + std::to_string(us) + "-"
        + std::to_string(counter.fetch_add(1)) + kNoteSuffix;
}

std::string errnoText(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

// A step on the note (`component` beneath the notes folder) that failed with
// `err`, told as "<what>: <why>".
filesafe::Error noteFailure(int err, const std::string& component, filesafe::Error::Operation operation,
                            const std::string& what)
{
    return filesafe::Error(err, component, operation).toldAs(errnoText(what, err));
}

} // namespace

std::string recordingNoteFolder()
{
    std::lock_guard lock(registryMutex);
    return folderInUse;
}

void setRecordingNoteFolder(const std::string& folder)
{
    std::lock_guard lock(registryMutex);
    folderInUse = folder;
}

bool isOwnRecordingNote(const std::string& notePath)
{
    std::lock_guard lock(registryMutex);
    return ownNotes.count(notePath) > 0;
}

std::string notePathIn(const std::string& folder, const std::string& name)
{
    return (std::filesystem::path(folder) / name).lexically_normal().string();
}

std::string shownBeneath(const std::string& root, const std::string& relative)
{
    return root.empty() || root.back() == '/' ? root + relative : root + "/" + relative;
}

std::optional<std::string> nameBeneath(const std::string& root, const std::string& path)
{
    const std::string prefix = shownBeneath(root, "");
    if (root.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return path.substr(prefix.size());
}

std::string noteText(const RecordingNote& note)
{
    // Relative to the chosen folder when every file is beneath it.
    bool rooted = !note.root.empty();
    for (const std::string* path : {&note.filePath, &note.firstPath, &note.nextPath, &note.previousPath,
                                    &note.previousOldPath})
        rooted = rooted && (path->empty() || nameBeneath(note.root, *path));
    const auto named = [&](const std::string& path) { return rooted ? *nameBeneath(note.root, path) : path; };
    nlohmann::json j{{"file", named(note.filePath)}, {"device", note.device}, {"inode", note.inode},
                     {"fileId", note.fileId}};
    if (rooted)
        j["root"] = note.root;
    if (note.fileSystem != 0)
        j["fileSystem"] = note.fileSystem;
    if (rooted && note.rootInode != 0) {
        j["rootFolder"] = {{"device", note.rootDevice}, {"inode", note.rootInode}};
        if (note.rootFileSystem != 0)
            j["rootFolder"]["fileSystem"] = note.rootFileSystem;
    }
    if (!note.firstPath.empty())
        j["first"] = {{"file", named(note.firstPath)}, {"part", note.part}};
    if (!note.nextPath.empty())
        j["next"] = named(note.nextPath);
    if (!note.previousPath.empty()) {
        j["previous"] = {{"file", named(note.previousPath)}, {"inode", note.previousInode},
                         {"fileId", note.previousFileId}};
        if (!note.previousOldPath.empty())
            j["previous"]["formerly"] = named(note.previousOldPath);
    }
    if (note.ended)
        j["ended"] = true;
    if (rooted && note.bidsStart) {
        const RecordingNote::BidsStart& made = *note.bidsStart;
        j["bidsStart"] = {{"dataset", made.dataset}, {"folders", made.folders}, {"scansTable", made.scansTable},
                          {"participant", made.participant},
                          {"participantsTable", made.participantsTable},
                          {"participantsSidecar", made.participantsSidecar}};
    }
    if (!note.copyParts.empty()) {
        nlohmann::json parts = nlohmann::json::array();
        for (const RecordingNote::CopyPart& part : note.copyParts) {
            parts.push_back({{"name", part.name}, {"temporary", part.temporary}, {"inode", part.inode},
                             {"aside", part.setAside}});
            if (part.setAsideInode)
                parts.back()["asideInode"] = *part.setAsideInode;
        }
        j["copy"] = {{"parts", parts}, {"renaming", note.copyRenaming}};
    }
    return j.dump(1) + "\n";
}

namespace {

// A name of folders beneath the note's root: relative, and no step out of it.
bool isNameBeneath(const std::string& name, bool emptyAllowed)
{
    if (name.empty())
        return emptyAllowed;
    if (name.front() == '/' || name.back() == '/')
        return false;
    for (size_t at = 0; at <= name.size();) {
        const size_t end = std::min(name.find('/', at), name.size());
        if (!filesafe::isSingleComponent(name.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return true;
}

// What a BIDS start made, as its note says; false for anything else.
bool parseBidsStart(const nlohmann::json& start, RecordingNote& note)
{
    if (!start.is_object())
        return false;
    const auto dataset = start.find("dataset"), folders = start.find("folders"), scans = start.find("scansTable"),
               participant = start.find("participant"), table = start.find("participantsTable"),
               sidecar = start.find("participantsSidecar");
    if (dataset == start.end() || !dataset->is_string() || !isNameBeneath(dataset->get<std::string>(), true)
        || folders == start.end() || !folders->is_array() || scans == start.end() || !scans->is_boolean()
        || participant == start.end()
        || !participant->is_string() || table == start.end() || !table->is_boolean() || sidecar == start.end()
        || !sidecar->is_boolean())
        return false;
    RecordingNote::BidsStart made;
    made.dataset = dataset->get<std::string>();
    for (const nlohmann::json& folder : *folders) {
        if (!folder.is_string() || !isNameBeneath(folder.get<std::string>(), false))
            return false;
        made.folders.push_back(folder.get<std::string>());
    }
    made.scansTable = scans->get<bool>();
    made.participant = participant->get<std::string>();
    if (!made.participant.empty() && !isNameBeneath(made.participant, false))
        return false;
    made.participantsTable = table->get<bool>();
    made.participantsSidecar = sidecar->get<bool>();
    note.bidsStart = std::move(made);
    return true;
}

} // namespace

bool parseNote(const std::string& text, RecordingNote& note)
{
    nlohmann::json doc;
    try {
        doc = parseLimitedJson(text);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    if (!doc.is_object())
        return false;
    const auto file = doc.find("file"), device = doc.find("device"), inode = doc.find("inode"),
               id = doc.find("fileId");
    // The device is still written for readers that ask for it; the file is known without it.
    if (file == doc.end() || !file->is_string() || file->get<std::string>().empty()
        || (device != doc.end() && !device->is_number_unsigned()) || inode == doc.end()
        || !inode->is_number_unsigned() || id == doc.end() || !id->is_string())
        return false;
    note.filePath = file->get<std::string>();
    note.device = device != doc.end() ? device->get<uint64_t>() : 0;
    note.inode = inode->get<uint64_t>();
    note.fileId = id->get<std::string>();
    // Notes of an earlier version know the file system by its device alone.
    if (const auto fileSystem = doc.find("fileSystem"); fileSystem != doc.end()) {
        if (!fileSystem->is_number_unsigned())
            return false;
        note.fileSystem = fileSystem->get<uint64_t>();
    }
    // Notes of an earlier version do not say; the file is repaired as well without.
    if (const auto first = doc.find("first"); first != doc.end()) {
        if (!first->is_object())
            return false;
        const auto fFile = first->find("file"), fPart = first->find("part");
        if (fFile == first->end() || !fFile->is_string() || fFile->get<std::string>().empty()
            || fPart == first->end() || !fPart->is_number_unsigned() || fPart->get<uint64_t>() < 1
            || fPart->get<uint64_t>() > uint64_t(std::numeric_limits<int>::max()))
            return false;
        note.firstPath = fFile->get<std::string>();
        note.part = int(fPart->get<uint64_t>());
    }
    if (const auto next = doc.find("next"); next != doc.end()) {
        if (!next->is_string())
            return false;
        note.nextPath = next->get<std::string>();
    }
    if (const auto previous = doc.find("previous"); previous != doc.end()) {
        if (!previous->is_object())
            return false;
        const auto pFile = previous->find("file"), pInode = previous->find("inode"), pId = previous->find("fileId"),
                   pFormerly = previous->find("formerly");
        if (pFile == previous->end() || !pFile->is_string() || pFile->get<std::string>().empty()
            || pInode == previous->end() || !pInode->is_number_unsigned() || pId == previous->end()
            || !pId->is_string() || (pFormerly != previous->end() && !pFormerly->is_string()))
            return false;
        note.previousPath = pFile->get<std::string>();
        note.previousInode = pInode->get<uint64_t>();
        note.previousFileId = pId->get<std::string>();
        if (pFormerly != previous->end())
            note.previousOldPath = pFormerly->get<std::string>();
    }
    if (const auto ended = doc.find("ended"); ended != doc.end()) {
        if (!ended->is_boolean())
            return false;
        note.ended = ended->get<bool>();
    }
    if (const auto start = doc.find("bidsStart"); start != doc.end()) {
        if (!parseBidsStart(*start, note))
            return false;
    }
    if (const auto copy = doc.find("copy"); copy != doc.end()) {
        if (!copy->is_object())
            return false;
        const auto parts = copy->find("parts"), renaming = copy->find("renaming");
        if (parts == copy->end() || !parts->is_array() || parts->empty() || renaming == copy->end()
            || !renaming->is_boolean())
            return false;
        // Every name is one of the copy's folder: nothing else is touched.
        const auto oneName = [](const nlohmann::json& part, const char* key, bool optional) {
            const auto it = part.find(key);
            if (it == part.end() || !it->is_string())
                return false;
            const std::string name = it->get<std::string>();
            return (optional && name.empty()) || filesafe::isSingleComponent(name);
        };
        for (const nlohmann::json& part : *parts) {
            if (!part.is_object() || !oneName(part, "name", false) || !oneName(part, "temporary", true)
                || !oneName(part, "aside", true) || !part.contains("inode") || !part["inode"].is_number_unsigned())
                return false;
            // Notes of an earlier version do not say what was set aside.
            const auto asideInode = part.find("asideInode");
            if (asideInode != part.end() && !asideInode->is_number_unsigned())
                return false;
            note.copyParts.push_back({part["name"].get<std::string>(), part["temporary"].get<std::string>(),
                                      part["inode"].get<uint64_t>(), part["aside"].get<std::string>(),
                                      asideInode != part.end() ? std::optional(asideInode->get<uint64_t>())
                                                               : std::nullopt});
        }
        note.copyRenaming = renaming->get<bool>();
    }
    // Notes of an earlier version name every file by its whole path.
    if (const auto root = doc.find("root"); root != doc.end()) {
        if (!root->is_string() || root->get<std::string>().empty())
            return false;
        note.root = root->get<std::string>();
        // Notes of an earlier version do not say which folder was held.
        if (const auto held = doc.find("rootFolder"); held != doc.end()) {
            if (!held->is_object())
                return false;
            const auto hDevice = held->find("device"), hInode = held->find("inode");
            if (hDevice == held->end() || !hDevice->is_number_unsigned() || hInode == held->end()
                || !hInode->is_number_unsigned())
                return false;
            note.rootDevice = hDevice->get<uint64_t>();
            note.rootInode = hInode->get<uint64_t>();
            if (const auto hFileSystem = held->find("fileSystem"); hFileSystem != held->end()) {
                if (!hFileSystem->is_number_unsigned())
                    return false;
                note.rootFileSystem = hFileSystem->get<uint64_t>();
            }
        }
        for (std::string* path : {&note.filePath, &note.firstPath, &note.nextPath, &note.previousPath,
                                  &note.previousOldPath}) {
            if (!path->empty() && path->front() == '/')
                return false;
            if (!path->empty())
                *path = shownBeneath(note.root, *path);
        }
    }
    return true;
}

bool readNote(filesafe::FileOps& ops, int fd, const struct stat& st, std::string& text, std::string& problem)
{
    filesafe::Result<std::string> read = filesafe::readWhole(ops, fd, st, size_t(kMaxNoteBytes));
    if (read) {
        text = std::move(read).value();
        return true;
    }
    problem = read.error().error == EFBIG ? "is larger than a note can be"
                                          : errnoText("cannot be read", read.error().error);
    return false;
}

RecordingNoteKeeper::RecordingNoteKeeper(const std::string& folder, std::shared_ptr<filesafe::FileOps> ops,
                                         filesafe::SharedRoot chosenFolder)
    : ops_(std::move(ops))
    , chosenFolder_(std::move(chosenFolder))
{
    if (!folder.empty()) {
        folder_ = folder;
        noteName_ = uniqueNoteName();
        notePath_ = notePathIn(folder, noteName_);
    }
}

RecordingNoteKeeper::~RecordingNoteKeeper()
{
    if (lockedNote_.valid())
        (void)unlinkNote(); // a note left is the next start's to repair
    leave();
}

namespace {

// Read by a later process, whose working folder may differ.
std::string absolutePath(const std::string& path)
{
    std::error_code ec;
    std::string out = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec)
        return path;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

} // namespace

filesafe::Result<void> RecordingNoteKeeper::note(RecordingNote note)
{
    using Op = filesafe::Error::Operation;
    if (notePath_.empty())
        return {};
    if (!note.root.empty())
        note.root = absolutePath(note.root);
    // The folder held, as the repair is to find it again at the root's path.
    struct stat held {};
    if (!note.root.empty() && note.rootInode == 0 && chosenFolder_
        && ops_->fstat(chosenFolder_->fd(), held) == 0) {
        note.rootDevice = uint64_t(held.st_dev);
        note.rootFileSystem = filesafe::fileSystemIdOf(*ops_, chosenFolder_->fd());
        note.rootInode = uint64_t(held.st_ino);
    }
    note.filePath = absolutePath(note.filePath);
    if (!note.previousPath.empty())
        note.previousPath = absolutePath(note.previousPath);
    if (!note.previousOldPath.empty())
        note.previousOldPath = absolutePath(note.previousOldPath);
    if (!note.nextPath.empty())
        note.nextPath = absolutePath(note.nextPath);
    // The first part noted is the recording's first; it keeps its place under
    // the name it is given when the set is split.
    if (firstPath_.empty())
        firstPath_ = note.filePath;
    else if (note.filePath != lastPath_)
        ++part_;
    if (!note.previousOldPath.empty() && note.previousOldPath == firstPath_)
        firstPath_ = note.previousPath;
    lastPath_ = note.filePath;
    note.firstPath = firstPath_;
    note.part = part_;
    // What the start made stays the repair's to take back for as long as the recording is noted.
    if (note.bidsStart)
        bidsStart_ = note.bidsStart;
    else
        note.bidsStart = bidsStart_;
    lastNote_ = note;
    if (!notes_) {
        filesafe::Result<filesafe::Root> opened = filesafe::Root::open(folder_, false, ops_);
        if (!opened)
            return noteFailure(opened.error().error, {}, Op::OpenFolder, "Cannot open " + folder_);
        notes_ = std::move(*opened);
    }
    {
        // Registered first: a listing in this process never takes it for another's.
        std::lock_guard lock(registryMutex);
        ownNotes.insert(notePath_);
    }
    filesafe::Result<void> written = writeLockedNote(noteText(note));
    if (!written && !lockedNote_.valid()) {
        std::lock_guard lock(registryMutex);
        ownNotes.erase(notePath_);
    }
    return written;
}

// The new note is locked before it has a name (a file of the folder with none
// yet, where the file system has them), and the note it replaces keeps its lock
// until then: at no moment is a live note unlocked under a name.
filesafe::Result<void> RecordingNoteKeeper::writeLockedNote(const std::string& text)
{
    using Op = filesafe::Error::Operation;
    const std::string temp = noteName_ + ".tmp-" + std::to_string(replacements_++);
    filesafe::Result<filesafe::OwnedFd> created = notes_->createUnnamed("");
    int err = created.error().error;
    const bool unnamed = created.ok();
    if (!unnamed && filesafe::noUnnamedFiles(err)) {
        created = notes_->createExclusive(temp); // named for a moment before its lock
        err = created.error().error;
    }
    if (!created)
        return noteFailure(err, noteName_, Op::CreateFile, "Cannot create a note in " + folder_);
    filesafe::OwnedFd fd = std::move(*created);
    bool tempNamed = !unnamed;
    // The line names the failed step's own error, read before the clean-up.
    const auto failed = [&](Op operation, const std::string& what) {
        if (tempNamed)
            (void)notes_->remove(temp);
        return noteFailure(err, noteName_, operation, what);
    };
    if (ops_->lock(fd.get()) != 0) {
        err = errno;
        return failed(Op::Lock, "Cannot lock a note in " + folder_);
    }
    const std::string writing = "Cannot write " + notePath_;
    if (const filesafe::Written written = filesafe::writeAll(*ops_, fd.get(), text.data(), text.size()); !written) {
        err = written.error().error;
        return failed(Op::Write, writing);
    }
    if (ops_->fsync(fd.get()) != 0) {
        err = errno;
        return failed(Op::Sync, writing);
    }
    if (unnamed && !lockedNote_.valid()) {
        if (const filesafe::Result<void> linked = notes_->linkUnnamed(fd.get(), noteName_); !linked) {
            err = linked.error().error;
            return failed(Op::Write, writing);
        }
    } else {
        if (unnamed) {
            if (const filesafe::Result<void> linked = notes_->linkUnnamed(fd.get(), temp); !linked) {
                err = linked.error().error;
                return failed(Op::Write, writing);
            }
            tempNamed = true;
        }
        if (const filesafe::Result<void> replaced = notes_->replace(temp, noteName_); !replaced) {
            err = replaced.error().error;
            return failed(Op::Write, writing);
        }
    }
    lockedNote_ = std::move(fd); // the replaced note's lock goes with it
    // A note survives a power failure only once its folder is on the disk too.
    if (ops_->fsync(notes_->fd()) != 0) {
        err = errno;
        return noteFailure(err, {}, Op::Sync, "Cannot write " + notePath_ + " to the disk");
    }
    return {};
}

filesafe::Result<void> RecordingNoteKeeper::remove()
{
    if (!lockedNote_.valid())
        return {};
    // Marked first: should its removal fail or not reach the disk, the note
    // found at the next start says that nothing is left to repair.
    lastNote_.ended = true;
    (void)writeLockedNote(noteText(lastNote_)); // unmarked, the removal still goes ahead
    filesafe::Result<void> removed = unlinkNote();
    lockedNote_.reset();
    std::lock_guard lock(registryMutex);
    ownNotes.erase(notePath_);
    return removed;
}

// Out of the folder before its lock is let go: no other process finds it
// unlocked; and out of it on the disk, so that a power cut after a clean end
// brings back no note.
filesafe::Result<void> RecordingNoteKeeper::unlinkNote()
{
    if (const filesafe::Result<void> removed = notes_->remove(noteName_); !removed)
        return removed.error().toldAs(errnoText("Cannot remove " + notePath_, removed.error().error));
    if (ops_->fsync(notes_->fd()) != 0) {
        const int err = errno;
        return noteFailure(err, {}, filesafe::Error::Operation::Sync, "Cannot remove " + notePath_ + " on the disk");
    }
    return {};
}

void RecordingNoteKeeper::leave()
{
    if (!lockedNote_.valid())
        return;
    lockedNote_.reset();
    std::lock_guard lock(registryMutex);
    ownNotes.erase(notePath_);
}

} // namespace Vantrel::detail
