#pragma once
// The dataset file steps of a recording, by path: the file-safety library's
// atomic write and table rule, with each file's folder opened by its path.
// Dataset-level files are written beneath the chosen root by descriptors
// (BidsWriter); the recording's own files come to that walk too.

#include "filesafe/Tables.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Vantrel::detail {

using filesafe::Notify;

// filesafe::writeFileAtomicAt in the folder of `path`; false with `err` = errno.
bool writeFileAtomic(const std::string& path, const std::string& content, int& err);

// filesafe::readForRewriteAt and readJsonObjectForRewriteAt in the folder of
// `path`: a planted table is kept aside and `notify` told; false with `err`
// when it cannot be read (no permission, an I/O error) or kept aside.
bool readForRewrite(const std::string& path, std::string& content, const Notify& notify, int& err);
bool readJsonObjectForRewrite(const std::string& path, nlohmann::json& object, const Notify& notify, int& err);

bool makeDirectories(const std::string& path, int& err);

} // namespace Vantrel::detail
