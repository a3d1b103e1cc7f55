#pragma once

// File steps shared by the configuration files that keep the operator's
// settings: the one JSON layout they are written in, a write that never leaves
// half a file behind, and setting aside a file that could not be read so that
// the first save after it does not destroy it. The write and the bounded JSON
// reader serve every file the application writes or reads in folders that others
// may control too: study files, the analysis session sidecar, exported logs.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::configio {

// 4-space indentation, members in ascending byte order of their keys, UTF-8
// without escaping (invalid UTF-8 is replaced, never thrown), no final newline.
std::string formatJson(const nlohmann::json& document);

// Why writeFileAtomically failed: the step, and the system's error number.
struct WriteFailure {
    enum class Step { Open, Write, Commit };
    Step step = Step::Open;
    int error = 0;
};

// Writes text through a temporary file in path's folder, created exclusively
// and never through a link, that is then renamed over path itself, and syncs
// the folder after, so that a power cut cannot undo the save: whoever can write
// the folder (a shared data disk, a colleague's study) cannot redirect the
// write to another file. A link or a folder at path is refused when opening
// (ELOOP, EISDIR). A file of the user's at path passes its permission bits on;
// another user's file passes on none that the umask would not give; a new one
// gets those the umask leaves. Leftover temporary files of path from a save
// cut short ("<path>.tmp-" and six letters or digits, regular files only) are
// removed. False on any failure, with the step and error in *failure when
// given; no temporary file is then left and, unless only the final folder sync
// failed, the previous file is untouched.
bool writeFileAtomically(const QString& path, const std::string& text, WriteFailure* failure = nullptr);

// Largest file readWholeFile reads. The largest file the application keeps, an
// analysis session with many thousands of events, stays within a few MiB; a
// document at the limit still parses in well under a second and a few hundred
// MiB, where an unbounded one took gigabytes.
inline constexpr std::size_t kMaxJsonFileBytes = std::size_t{16} << 20;

// Why readWholeFile returned nothing.
enum class ReadFailure { Unreadable, TooLarge };

// The whole content of a readable regular file; nullopt when it cannot be read
// or holds more than kMaxJsonFileBytes, with the reason in *failure when given.
// Anything that is not a regular file (a FIFO, a device, a folder) is refused
// without blocking, as a file that cannot be opened; a file that is too large is
// refused without being read whole.
std::optional<std::string> readWholeFile(const QString& path, ReadFailure* failure = nullptr);

// Deepest nesting of arrays and objects a configuration document may have. The
// files hold a few levels; a deeper document would make saving grow with the
// square of its depth, or overflow the stack in the serialiser.
inline constexpr int kMaxJsonDepth = 64;

// Parses a configuration document. Throws nlohmann::json::exception for text
// that is not JSON and for nesting deeper than kMaxJsonDepth, so every loader
// treats both as an unreadable file.
nlohmann::json parseJson(std::string_view text);

// Reads and parses the JSON file at path: nullopt when it cannot be read (as
// readWholeFile). Throws nlohmann::json::exception for everything parseJson
// refuses and for a file larger than kMaxJsonFileBytes ("<path> is larger than
// 16 MiB"), so every loader treats all of them as an unreadable file.
std::optional<nlohmann::json> readJsonFile(const QString& path);

// Renames the file at path to "<path>.bad-<yyyyMMddTHHmmss>" and logs a warning
// naming both paths (ownerPrefix starts the line). True when nothing is left at
// path, also when there was nothing to move.
bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix);

} // namespace vantrel::configio
