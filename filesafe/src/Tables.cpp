#include "filesafe/Tables.h"

#include "filesafe/FileOps.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"
#include "filesafe/RenameNoReplace.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace filesafe {

const std::string kNotAJsonObject =
    "it holds no JSON object, or one nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";

namespace {

std::string localStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
    return stamp;
}

bool fail(TableFailure& failure, int err, std::string message)
{
    failure.error = err;
    failure.message = std::move(message);
    return false;
}

// Keeps the planted table aside and tells the operator; false when it cannot.
bool keepPlanted(int dir, const std::string& name, const std::string& shownAs, const std::string& reason,
                 const Notify& notify, TableFailure& failure, const RenameNoReplace& rename)
{
    std::string kept;
    int err = 0;
    if (!keepAsideAt(dir, name, kept, err, rename))
        return fail(failure, err,
                    shownAs + " could not be read (" + reason + ") and cannot be kept aside: " + std::strerror(err));
    if (notify) {
        const std::size_t slash = shownAs.rfind('/');
        const std::string keptShown = slash == std::string::npos ? kept : shownAs.substr(0, slash + 1) + kept;
        notify(shownAs + " could not be read (" + reason + "); it was kept as " + keptShown + " and written anew");
    }
    return true;
}

} // namespace

TableRead readTableAt(int dir, const std::string& name)
{
    return readTableAt(*systemFileOps(), dir, name);
}

TableRead readTableAt(FileOps& ops, int dir, const std::string& name)
{
    using Status = TableRead::Status;
    TableRead result;
    const RegularFile file = openRegularFileAt(ops, dir, name, O_RDONLY);
    switch (file.status) {
    case RegularFile::Status::Open:
        break;
    case RegularFile::Status::Missing:
        result.status = Status::Missing;
        return result;
    case RegularFile::Status::NotRegular:
        // A folder is no table a colleague can have swapped in to be replaced:
        // it is neither moved nor written over.
        if (file.err == EISDIR) {
            result.status = Status::Failed;
            result.error = EISDIR;
            return result;
        }
        result.status = Status::Planted;
        result.reason = file.err == ELOOP ? "it is a link" : "it is not a regular file";
        return result;
    case RegularFile::Status::Failed:
        result.status = Status::Failed;
        result.error = file.err;
        return result;
    }
    // Another name of the same file may be anyone's, the operator's own private
    // text too: it is neither read as the table nor given the table's mode.
    if (file.st.st_nlink > 1) {
        result.status = Status::Planted;
        result.reason = "it has other names (hard links)";
        return result;
    }
    int err = 0;
    switch (readWhole(file.fd.get(), file.st, kMaxFileBytes, result.content, err)) {
    case BoundedRead::Read:
        result.status = Status::Read;
        break;
    case BoundedRead::TooLarge:
        result.status = Status::Planted;
        result.reason = "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
        break;
    case BoundedRead::Failed:
        result.status = Status::Failed;
        result.error = err;
        break;
    }
    return result;
}

RenameNoReplace renameThrough(FileOps& ops)
{
    return [&ops](int dir, const std::string& from, const std::string& to) { return ops.rename(dir, from, to, false); };
}

bool keepAsideAt(int dir, const std::string& name, std::string& kept, int& err, const RenameNoReplace& rename)
{
    struct stat taken {};
    if (::fstatat(dir, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
        return false;
    }
    if (S_ISDIR(taken.st_mode)) {
        err = EISDIR;
        return false;
    }
    const std::string base = name + ".bad-" + localStamp();
    for (int number = 1; number <= 100; ++number) {
        kept = number == 1 ? base : base + "-" + std::to_string(number);
        bool moved = false;
        if (rename) {
            moved = rename(dir, name, kept) == 0;
            err = moved ? 0 : errno;
        } else {
            moved = renameNoReplaceAt(dir, name, dir, kept, err);
        }
        if (moved)
            return true;
        if (err != EEXIST)
            return false;
    }
    err = EEXIST;
    return false;
}

namespace {

// The table's text to parse; nothing when there is none or it was kept aside.
bool readPresentTable(int dir, const std::string& name, const std::string& shownAs,
                      std::optional<std::string>& content, const Notify& notify, TableFailure& failure,
                      const RenameNoReplace& rename)
{
    TableRead read = readTableAt(dir, name);
    content.reset();
    switch (read.status) {
    case TableRead::Status::Read:
        content = std::move(read.content);
        return true;
    case TableRead::Status::Missing:
        return true;
    case TableRead::Status::Planted:
        return keepPlanted(dir, name, shownAs, read.reason, notify, failure, rename);
    case TableRead::Status::Failed:
        break;
    }
    return fail(failure, read.error, "Cannot read " + shownAs + ": " + std::strerror(read.error));
}

} // namespace

bool readForRewriteAt(int dir, const std::string& name, const std::string& shownAs, std::string& content,
                      const Notify& notify, TableFailure& failure, const RenameNoReplace& rename)
{
    std::optional<std::string> text;
    const bool ok = readPresentTable(dir, name, shownAs, text, notify, failure, rename);
    content = std::move(text).value_or(std::string());
    return ok;
}

bool readJsonObjectForRewriteAt(int dir, const std::string& name, const std::string& shownAs,
                                nlohmann::json& object, const Notify& notify, TableFailure& failure,
                                const RenameNoReplace& rename)
{
    object = nlohmann::json::object();
    std::optional<std::string> text;
    if (!readPresentTable(dir, name, shownAs, text, notify, failure, rename))
        return false;
    if (!text)
        return true;
    try {
        nlohmann::json parsed = parseJson(*text);
        if (parsed.is_object()) {
            object = std::move(parsed);
            return true;
        }
    } catch (const nlohmann::json::exception&) {
    }
    return keepPlanted(dir, name, shownAs, kNotAJsonObject, notify, failure, rename);
}

bool readTsvTableForRewriteAt(int dir, const std::string& name, const std::string& shownAs,
                              const std::string& firstColumn, TsvTable& table, const Notify& notify,
                              TableFailure& failure, const RenameNoReplace& rename)
{
    table = {};
    std::optional<std::string> text;
    if (!readPresentTable(dir, name, shownAs, text, notify, failure, rename))
        return false;
    if (!text)
        return true;
    std::string reason;
    if (std::optional<TsvTable> parsed = parseTsvTable(*text, firstColumn, reason)) {
        table = std::move(*parsed);
        return true;
    }
    return keepPlanted(dir, name, shownAs, reason, notify, failure, rename);
}

} // namespace filesafe
