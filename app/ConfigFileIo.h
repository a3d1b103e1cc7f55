#pragma once

// File steps shared by the configuration files that keep the operator's
// settings: the one JSON layout they are written in, a write that never leaves
// half a file behind, and setting aside a file that could not be read so that
// the first save after it does not destroy it.

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>
#include <string>

namespace vantrel::configio {

// 4-space indentation, members in ascending byte order of their keys, UTF-8
// without escaping (invalid UTF-8 is replaced, never thrown), no final newline.
std::string formatJson(const nlohmann::json& document);

// Writes text through a temporary file that replaces path only when every step
// succeeded. False on any failure; the previous file is then untouched.
bool writeFileAtomically(const QString& path, const std::string& text);

// The whole content of a readable regular file; nullopt when it cannot be read.
// Anything that is not a regular file (a FIFO, a device, a folder) is refused
// without blocking, as a file that cannot be opened.
std::optional<std::string> readWholeFile(const QString& path);

// Deepest nesting of arrays and objects a configuration document may have. The
// files hold a few levels; a deeper document would make saving grow with the
// square of its depth, or overflow the stack in the serialiser.
inline constexpr int kMaxJsonDepth = 64;

// Parses a configuration document. Throws nlohmann::json::exception for text
// that is not JSON and for nesting deeper than kMaxJsonDepth, so every loader
// treats both as an unreadable file.
nlohmann::json parseJson(const std::string& text);

// Renames the file at path to "<path>.bad-<yyyyMMddTHHmmss>" and logs a warning
// naming both paths (ownerPrefix starts the line). True when nothing is left at
// path, also when there was nothing to move.
bool keepUnreadableFile(const QString& path, const std::string& ownerPrefix);

} // namespace vantrel::configio
