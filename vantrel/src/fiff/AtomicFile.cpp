/*
 * Offers the filesafe library's file steps by path and reports failure as false with an error
 * number in err. The two reads open the file's folder first and pass its descriptor on with the
 * bare name, while the write hands over the path whole.
 */
#include "fiff/AtomicFile.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/OwnedFd.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <filesystem>
#include <utility>

#include <fcntl.h>

namespace Vantrel::detail {

namespace {

// The folder part ("." when there is none) and the name part of `path`.
std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    // A file directly under the root needs "/" as its folder, since the part before the slash is
    // empty. "sub/a.tsv" gives "sub" and "a.tsv".
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// Sets err itself on failure, so callers only test valid() and return false.
filesafe::OwnedFd openFolderOf(const std::string& folder, int& err)
{
    filesafe::OwnedFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        err = errno;
    return dir;
}

} // namespace

bool writeFileAtomic(const std::string& path, const std::string& content, int& err)
{
    filesafe::WriteFailure failure;
    if (filesafe::writeFileAtomic(path, content, &failure))
        return true;
    err = failure.error;
    return false;
}

bool readForRewrite(const std::string& path, std::string& content, const Notify& notify, int& err)
{
    const auto [folder, name] = splitPath(path);
    // dir owns the descriptor and must stay in scope until the read returns.
    const filesafe::OwnedFd dir = openFolderOf(folder, err);
    if (!dir.valid())
        return false;
    filesafe::TableFailure failure;
    if (filesafe::readForRewriteAt(dir.get(), name, path, content, notify, failure))
        return true;
    err = failure.error;
    return false;
}

bool readJsonObjectForRewrite(const std::string& path, nlohmann::json& object, const Notify& notify, int& err)
{
    const auto [folder, name] = splitPath(path);
    const filesafe::OwnedFd dir = openFolderOf(folder, err);
    if (!dir.valid())
        return false;
    filesafe::TableFailure failure;
    if (filesafe::readJsonObjectForRewriteAt(dir.get(), name, path, object, notify, failure))
        return true;
    err = failure.error;
    return false;
}

bool makeDirectories(const std::string& path, int& err)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec || !std::filesystem::is_directory(path, ec)) {
        // ENOTDIR covers the case where neither call reports an error but the path is not a
        // folder.
        err = ec ? ec.value() : ENOTDIR;
        return false;
    }
    return true;
}

} // namespace Vantrel::detail
