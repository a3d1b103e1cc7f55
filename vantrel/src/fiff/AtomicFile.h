#pragma once
// Small file helpers of the BIDS side: every side file is replaced atomically
// (temporary file in the same folder, then rename), so a failure leaves the
// previous version. The temporary file is created exclusively, never through a
// link, with the mode the umask gives; the rename replaces a link at the path
// itself, so whoever can write the study folder cannot redirect the write.

#include <string>

namespace Vantrel::detail {

// False with `err` = errno on failure.
bool writeFileAtomic(const std::string& path, const std::string& content, int& err);
bool readFile(const std::string& path, std::string& content);
bool makeDirectories(const std::string& path, int& err);

} // namespace Vantrel::detail
