#include "filesafe/Tables.h"

#include "filesafe/FileOps.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"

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

bool fail(TableFailure& failure, Error error, std::string message)
{
    failure.error = std::move(error);
    failure.message = std::move(message);
    return false;
}

// Why a planted table cannot be one, in the operator's notice.
std::string plantedReason(const Error& planted)
{
    switch (planted.error) {
    case ELOOP:
        return "it is a link";
    case EMLINK:
        return "it has other names (hard links)";
    case EFBIG:
        return "it is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    default:
        return "it is not a regular file";
    }
}

// Keeps the planted table aside and tells the operator; false when it cannot.
bool keepPlanted(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                 const std::string& reason, const Notify& notify, TableFailure& failure)
{
    std::string kept;
    if (Error notKept = keepAsideAt(ops, dir, name, kept); notKept.failed()) {
        const int err = notKept.error;
        return fail(failure, std::move(notKept),
                    shownAs + " could not be read (" + reason + ") and cannot be kept aside: " + std::strerror(err));
    }
    if (notify) {
        const std::size_t slash = shownAs.rfind('/');
        const std::string keptShown = slash == std::string::npos ? kept : shownAs.substr(0, slash + 1) + kept;
        notify(shownAs + " could not be read (" + reason + "); it was kept as " + keptShown + " and written anew");
    }
    return true;
}

} // namespace

Result<std::optional<std::string>> readTableAt(FileOps& ops, int dir, const std::string& name)
{
    const auto stopped = [&name](int err) { return Error{err, name, Error::Operation::Read}; };
    const RegularFile file = openRegularFileAt(ops, dir, name, O_RDONLY);
    if (file.status == RegularFile::Status::Missing)
        return std::optional<std::string>();
    if (file.status != RegularFile::Status::Open)
        return stopped(file.error.error);
    // Another name of the same file may be anyone's, the operator's own private
    // text too: it is neither read as the table nor given the table's mode.
    if (file.st.st_nlink > 1)
        return stopped(EMLINK);
    Result<std::string> read = readWhole(file.fd.get(), file.st, kMaxFileBytes);
    if (!read)
        return stopped(read.error().error);
    return std::optional<std::string>(std::move(read).value());
}

bool isPlanted(const Error& readError)
{
    // A folder is no table a colleague can have swapped in to be replaced: it
    // is neither moved nor written over.
    switch (readError.error) {
    case ELOOP:
    case ENXIO:
    case EMLINK:
    case EFBIG:
        return true;
    default:
        return false;
    }
}

Error keepAsideAt(FileOps& ops, int dir, const std::string& name, std::string& kept)
{
    struct stat taken {};
    if (ops.statAt(dir, name, taken) != 0)
        return {errno, name, Error::Operation::Examine};
    if (S_ISDIR(taken.st_mode))
        return {EISDIR, name, Error::Operation::Rename};
    const std::string base = name + ".bad-" + localStamp();
    for (int number = 1; number <= 100; ++number) {
        kept = number == 1 ? base : base + "-" + std::to_string(number);
        if (ops.rename(dir, name, kept, false) == 0)
            return {};
        if (errno != EEXIST)
            return {errno, name, Error::Operation::Rename};
    }
    return {EEXIST, name, Error::Operation::Rename};
}

namespace {

// The table's text to parse; nothing when there is none or it was kept aside.
bool readPresentTable(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                      std::optional<std::string>& content, const Notify& notify, TableFailure& failure)
{
    Result<std::optional<std::string>> read = readTableAt(ops, dir, name);
    content.reset();
    if (read) {
        content = std::move(read).value();
        return true;
    }
    if (isPlanted(read.error()))
        return keepPlanted(ops, dir, name, shownAs, plantedReason(read.error()), notify, failure);
    // "Cannot read <shownAs>: ...", the table shown as the operator knows it.
    Error shown = read.error();
    shown.component = shownAs;
    const std::string line = shown.message({});
    return fail(failure, read.error(), line);
}

} // namespace

bool readForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                      std::string& content, const Notify& notify, TableFailure& failure)
{
    std::optional<std::string> text;
    const bool ok = readPresentTable(ops, dir, name, shownAs, text, notify, failure);
    content = std::move(text).value_or(std::string());
    return ok;
}

bool readJsonObjectForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                                nlohmann::json& object, const Notify& notify, TableFailure& failure)
{
    object = nlohmann::json::object();
    std::optional<std::string> text;
    if (!readPresentTable(ops, dir, name, shownAs, text, notify, failure))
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
    return keepPlanted(ops, dir, name, shownAs, kNotAJsonObject, notify, failure);
}

bool readTsvTableForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                              const std::string& firstColumn, TsvTable& table, const Notify& notify,
                              TableFailure& failure)
{
    table = {};
    std::optional<std::string> text;
    if (!readPresentTable(ops, dir, name, shownAs, text, notify, failure))
        return false;
    if (!text)
        return true;
    std::string reason;
    if (std::optional<TsvTable> parsed = parseTsvTable(*text, firstColumn, reason)) {
        table = std::move(*parsed);
        return true;
    }
    return keepPlanted(ops, dir, name, shownAs, reason, notify, failure);
}

} // namespace filesafe
