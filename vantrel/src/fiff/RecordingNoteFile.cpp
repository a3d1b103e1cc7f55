#include "fiff/RecordingNoteFile.h"

#include "fiff/BidsJson.h"
#include "fiff/FiffFileOpen.h"
#include "fiff/FiffTail.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// A renamed note survives a power failure only once its folder is on disk too.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string errnoText(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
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

std::string noteText(const RecordingNote& note)
{
    return nlohmann::json{{"file", note.filePath}, {"device", note.device}, {"inode", note.inode},
                          {"fileId", note.fileId}}
        .dump(1) + "\n";
}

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
    return true;
}

bool lockNote(int fd)
{
    // Bound to this open of the note, not to the process: another open in this
    // process cannot take it either, and it goes with the last descriptor.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole note
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool pathNamesOpenFile(const std::string& path, int fd)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

bool readNote(int fd, const struct stat& st, std::string& text, std::string& problem)
{
    int err = 0;
    switch (readWhole(fd, st, size_t(kMaxNoteBytes), text, err)) {
    case BoundedRead::Read:
        return true;
    case BoundedRead::TooLarge:
        problem = "is larger than a note can be";
        return false;
    case BoundedRead::Failed:
        break;
    }
    problem = errnoText("cannot be read", err);
    return false;
}

RecordingNoteKeeper::RecordingNoteKeeper(const std::string& folder)
{
    if (!folder.empty())
        notePath_ = notePathIn(folder, uniqueNoteName());
}

RecordingNoteKeeper::~RecordingNoteKeeper()
{
    remove();
}

bool RecordingNoteKeeper::note(const std::string& filePath, std::string& error)
{
    if (notePath_.empty())
        return true;
    RecordingNote note;
    // Read by a later process, whose working folder may differ.
    std::error_code ec;
    note.filePath = std::filesystem::absolute(filePath, ec).lexically_normal().string();
    if (ec)
        note.filePath = filePath;
    // The recording's own name, where a FIFO or a link may have been put since.
    FIFFLIB::detail::FiffFileOpen file;
    QString openError;
    if (!FIFFLIB::detail::openFiffPath(QFile::decodeName(QByteArray::fromStdString(filePath)),
                                       FIFFLIB::detail::FiffName::NamedByFile, file, openError)) {
        error = openError.toStdString();
        return false;
    }
    const struct stat st = file.st;
    const auto id = FIFFLIB::detail::readFiffFileId(file.fd.get());
    file.fd.reset();
    if (!id) {
        error = filePath + " does not start with a FIFF file id";
        return false;
    }
    note.device = static_cast<uint64_t>(st.st_dev);
    note.inode = static_cast<uint64_t>(st.st_ino);
    note.fileId = *id;
    {
        // Registered first: a listing in this process never takes it for another's.
        std::lock_guard lock(registryMutex);
        ownNotes.insert(notePath_);
    }
    if (!writeLockedNote(noteText(note), error)) {
        if (!lockedNote_.valid()) {
            std::lock_guard lock(registryMutex);
            ownNotes.erase(notePath_);
        }
        return false;
    }
    syncFolder(std::filesystem::path(notePath_).parent_path().string());
    return true;
}

bool RecordingNoteKeeper::writeLockedNote(const std::string& text, std::string& error)
{
    // The new note is locked before it takes the note's name, and the note it
    // replaces keeps its lock until then: at no moment is a live note unlocked.
    const std::string temp = notePath_ + ".tmp-" + std::to_string(replacements_++);
    OwnedFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        error = errnoText("Cannot create " + temp, errno);
        return false;
    }
    const auto failed = [&](const std::string& what) {
        error = errnoText(what, errno);
        ::unlink(temp.c_str());
        return false;
    };
    if (!lockNote(fd.get()))
        return failed("Cannot lock " + temp);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed("Cannot write " + temp);
        done += size_t(n);
    }
    if (::fsync(fd.get()) != 0)
        return failed("Cannot write " + temp);
    if (::rename(temp.c_str(), notePath_.c_str()) != 0)
        return failed("Cannot write " + notePath_);
    lockedNote_ = std::move(fd); // the replaced note's lock goes with it
    return true;
}

void RecordingNoteKeeper::remove()
{
    if (!lockedNote_.valid())
        return;
    // Out of the folder before its lock is let go: no other process finds it unlocked.
    ::unlink(notePath_.c_str());
    lockedNote_.reset();
    std::lock_guard lock(registryMutex);
    ownNotes.erase(notePath_);
}

} // namespace Vantrel::detail
