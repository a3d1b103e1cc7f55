#pragma once
// Recordings with the notes they had while they were written, for tests of the
// repair: a kill is played back from a finished recording, its note put back
// and its file cut where the kill would have left it.

#include "fiff/RecorderTestSupport.h"

#include "filesafe/CrashingFileOps.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace notetest {

// A call that could block on a special file ends the test program instead of hanging it.
struct HangGuard {
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

using namespace recordertest;

constexpr int kChannels = 2;
constexpr double kRate = 100;                      // buffers of 100 samples
constexpr int64_t kTag = 16 + 100 * kChannels * 8; // one data buffer's tag
constexpr int64_t kEndTags = 2 * 20 + 16;          // two block ends and the closing tag

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written in place: the file keeps its inode.
inline void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file a note names, as the operator knows it: beneath the note's chosen
// folder when it names one (a name relative to it), else the whole path.
inline std::string NotedPath(const nlohmann::json& note, const std::string& name)
{
    const std::string root = note.value("root", "");
    return root.empty() || name.empty() ? name : root + "/" + name;
}

// The notes folder of one test; no notes are kept after it.
struct NoteFolder {
    QTemporaryDir dir;
    NoteFolder() { Vantrel::RecordingNotes::setFolder(path()); }
    ~NoteFolder() { Vantrel::RecordingNotes::setFolder({}); }
    std::string path() const { return dir.path().toStdString(); }
};

// A notes folder and a folder for the recordings.
struct Scene {
    NoteFolder notes;
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
};

// The fault double, keeping every note text the recorder writes while it
// records (not the last, which marks the recording ended), read from each
// note's file as it is synced, before it takes the note's name. A BIDS
// recording syncs its JSON side files too: a note is told apart by the
// identity of the file it names.
class NoteCapture {
public:
    NoteCapture()
    {
        ops->before(Call::Sync, [kept = kept_](const Logged& e) {
            if (e.onFolder)
                return;
            char first = 0;
            if (::pread(e.fd, &first, 1, 0) != 1 || first != '{')
                return;
            std::string text = contentOf(e.fd);
            const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
            if (doc.is_object() && doc.contains("inode") && doc.contains("fileId") && !doc.contains("ended")) {
                std::lock_guard lock(kept->m);
                kept->notes.push_back(std::move(text));
            }
        });
    }
    std::vector<std::string> notes() const
    {
        std::lock_guard lock(kept_->m);
        return kept_->notes;
    }

    const std::shared_ptr<CrashingFileOps> ops = std::make_shared<CrashingFileOps>();

private:
    struct Kept {
        std::mutex m;
        std::vector<std::string> notes;
    };
    const std::shared_ptr<Kept> kept_ = std::make_shared<Kept>();
};

// A data buffer's tag header starts with its kind (300) and holds its size (1600 bytes).
inline const std::string kBufferKind("\x00\x00\x01\x2c", 4);
inline const std::string kBufferSize("\x00\x00\x06\x40", 4);

// Whether a data buffer's tag header starts at `at`.
inline bool BufferTagAt(const std::string& bytes, size_t at)
{
    return at + 16 <= bytes.size() && bytes.compare(at, 4, kBufferKind) == 0
        && bytes.compare(at + 8, 4, kBufferSize) == 0;
}

// Where the first data buffer of a file the recorder wrote begins (its header's end).
inline size_t FirstBufferAt(const std::string& bytes)
{
    for (size_t at = bytes.find(kBufferKind); at != std::string::npos;
         at = bytes.find(kBufferKind, at + 1))
        if (BufferTagAt(bytes, at))
            return at;
    return std::string::npos;
}

// Where the run of whole data buffers from the first one ends.
inline size_t LastBufferEnd(const std::string& bytes)
{
    size_t at = FirstBufferAt(bytes);
    while (at != std::string::npos && at + size_t(kTag) <= bytes.size() && BufferTagAt(bytes, at))
        at += size_t(kTag);
    return at;
}

// A finished recording of `buffers` whole buffers in parts of about `partBuffers`
// (0: one part), with the last note it had while it was being written.
struct Noted {
    std::vector<std::string> parts; // the set, first part first
    std::string file;               // its last part, the one the note names
    std::string bytes;              // the last part as finished
    std::string notePath;
    std::string note;
    std::vector<std::string> notes; // every note it had while it was written, the first first
    int64_t header = 0; // bytes of the last part before its first data buffer

    // Where a kill in the last part's buffer `buffer`, after `byte` bytes of its
    // tag, leaves it; its note is back in place.
    void killAt(int buffer, int64_t byte) const
    {
        WriteAll(file, bytes.substr(0, size_t(header + buffer * kTag + byte)));
        WriteAll(notePath, note);
    }
};

inline Noted RecordNoted(const NoteFolder& notes, const std::string& dir, const std::string& name, int buffers,
                         int partBuffers = 0)
{
    Noted n;
    Completion done;
    const auto capture = std::make_shared<NoteCapture>();
    auto rec = Start(dir, kChannels, kRate, uint32_t(buffers), done, partBuffers ? partBuffers * kTag + 4096 : 0,
                     1000, [&](RecorderSetup& s) {
                         s.params.fileName = name;
                         s.fileOps = capture->ops;
                         s.clock = capture->ops ? capture->ops->clock() : nullptr;
                     });
    if (!rec)
        return n;
    // The header is on disk once the start returns, and the file noted.
    const auto noted = FilesIn(notes.path());
    EXPECT_EQ(noted.size(), 1u);
    if (noted.size() == 1)
        n.notePath = notes.path() + "/" + noted.front();
    Feed(*rec, kChannels, int64_t(buffers * kRate), int(kRate)); // a block per buffer: every buffer whole
    EXPECT_TRUE(done.wait());
    EXPECT_TRUE(FilesIn(notes.path()).empty()) << "a finished recording's note was left";
    const auto written = capture->notes();
    if (written.empty())
        return n;
    n.note = written.back();
    n.notes = written;
    n.parts.push_back(done.path);
    for (int part = 1; std::filesystem::exists(dir + "/" + name + "_raw-" + std::to_string(part) + ".fif"); ++part)
        n.parts.push_back(dir + "/" + name + "_raw-" + std::to_string(part) + ".fif");
    n.file = n.parts.back();
    n.bytes = ReadAll(n.file);
    const size_t first = FirstBufferAt(n.bytes);
    EXPECT_NE(first, std::string::npos) << "the last part holds no buffer";
    n.header = first == std::string::npos ? 0 : int64_t(first);
    return n;
}

inline Vantrel::RecordingRepair RepairTheOneNote(const NoteFolder& notes)
{
    const Vantrel::RecordingNotes::Listing listing = Vantrel::RecordingNotes::read(notes.path());
    EXPECT_TRUE(listing.error.empty()) << listing.error;
    EXPECT_EQ(listing.notes.size(), 1u);
    return listing.notes.empty() ? Vantrel::RecordingRepair{} : Vantrel::RecordingNotes::repair(listing.notes.front());
}

} // namespace notetest
