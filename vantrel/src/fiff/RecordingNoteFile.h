#pragma once
// One recorder's note of the FIFF file it is writing (see RecordingNotes.h): its
// JSON form, where notes are kept, and which notes this process keeps itself.

#include "vantrel/fiff/RecordingNotes.h"

#include <string>

namespace Vantrel::detail {

constexpr const char* kNoteSuffix = ".json";
constexpr const char* kNoteTempInfix = ".json.tmp-";

// The folder recorders started now keep their notes in; empty: none.
std::string recordingNoteFolder();
void setRecordingNoteFolder(const std::string& folder);
// A note this process wrote and has not removed yet.
bool isOwnRecordingNote(const std::string& notePath);
// The path of the note `name` in `folder`, spelt the same way by writer and reader.
std::string notePathIn(const std::string& folder, const std::string& name);

std::string noteText(const RecordingNote& note);
bool parseNote(const std::string& text, RecordingNote& note);

// Written once the file's header is on disk, replaced when the recording goes
// on in another file part, removed when the file is closed.
class RecordingNoteKeeper {
public:
    explicit RecordingNoteKeeper(const std::string& folder); // an empty folder keeps nothing
    ~RecordingNoteKeeper();
    RecordingNoteKeeper(const RecordingNoteKeeper&) = delete;
    RecordingNoteKeeper& operator=(const RecordingNoteKeeper&) = delete;

    // Notes `filePath` (replacing the note of an earlier part); false with `error`.
    bool note(const std::string& filePath, std::string& error);
    void remove();

private:
    std::string notePath_;
    bool written_ = false;
};

} // namespace Vantrel::detail
