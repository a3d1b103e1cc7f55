#pragma once

#include "vantrel/SensorRecords.h"

#include <string>
#include <vector>

namespace Vantrel::Sim {

// Writes text to exactly that path without following a symlink; refuses a target that
// is not a regular file. False on any open, write or close error.
bool WriteFileNoFollow(const std::string& path, const std::string& text, bool exclusive = false);

// A new, uniquely named file or folder under dir (never following symlinks).
std::string UniqueFile(const std::string& dir, const std::string& prefix, const std::string& suffix);
std::string UniqueFolder(const std::string& dir, const std::string& prefix);

// Copies a regular file or a folder tree into dir by descriptors (new files
// 0600, folders 0700); symlinks and special files are skipped, never followed.
bool CopyNoFollow(const std::string& source, const std::string& targetDir);

// Creates dir and its parents (mode 0700 for new ones).
bool MakeDirectories(const std::string& dir);

} // namespace Vantrel::Sim
