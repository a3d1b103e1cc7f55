#include "fiff/RecordingNoteFile.h"

#include "fiff/AtomicFile.h"
#include "fiff/BidsJson.h"
#include "fiff/FiffTail.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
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
    if (file == doc.end() || !file->is_string() || file->get<std::string>().empty() || device == doc.end()
        || !device->is_number_unsigned() || inode == doc.end() || !inode->is_number_unsigned() || id == doc.end()
        || !id->is_string())
        return false;
    note.filePath = file->get<std::string>();
    note.device = device->get<uint64_t>();
    note.inode = inode->get<uint64_t>();
    note.fileId = id->get<std::string>();
    return true;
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
    const int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText("Cannot open " + filePath, errno);
        return false;
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    const int statErr = errno;
    const auto id = FIFFLIB::detail::readFiffFileId(fd);
    ::close(fd);
    if (!statted) {
        error = errnoText("Cannot examine " + filePath, statErr);
        return false;
    }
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
    int err = 0;
    if (!writeFileAtomic(notePath_, noteText(note), err)) {
        error = errnoText("Cannot write " + notePath_, err);
        if (!written_) {
            std::lock_guard lock(registryMutex);
            ownNotes.erase(notePath_);
        }
        return false;
    }
    written_ = true;
    syncFolder(std::filesystem::path(notePath_).parent_path().string());
    return true;
}

void RecordingNoteKeeper::remove()
{
    if (!written_)
        return;
    ::unlink(notePath_.c_str());
    written_ = false;
    std::lock_guard lock(registryMutex);
    ownNotes.erase(notePath_);
}

} // namespace Vantrel::detail
