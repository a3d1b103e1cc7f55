#include "filesafe/Tables.h"
#include "FileSafetyInternals.h"

#include "filesafe/FileOps.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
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

// Keeps the planted table aside and tells the operator; why when it cannot
// (KeepAside, the table as shown).
Error keepPlanted(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                  const std::string& reason, const Notify& notify)
{
    const Result<std::string> keptAside = keepAsideAt(ops, dir, name);
    if (!keptAside)
        return {keptAside.error().error, shownAs, Error::Operation::KeepAside, reason};
    const std::string& kept = *keptAside;
    if (notify) {
        const std::size_t slash = shownAs.rfind('/');
        const std::string keptShown = slash == std::string::npos ? kept : shownAs.substr(0, slash + 1) + kept;
        notify(shownAs + " could not be read (" + reason + "); it was kept as " + keptShown + " and written anew");
    }
    return {};
}

} // namespace

Result<std::optional<std::string>> readTableAt(FileOps& ops, int dir, const std::string& name)
{
    const auto stopped = [&name](int err) { return Error{err, name, Error::Operation::Read}; };
    const Result<RegularFile> opened = openRegularFileAt(ops, dir, name, O_RDONLY);
    if (!opened && isMissing(opened.error()))
        return std::optional<std::string>();
    if (!opened)
        return stopped(opened.error().error);
    const RegularFile& file = *opened;
    // Another name of the same file may be anyone's, the operator's own private
    // text too: it is neither read as the table nor given the table's mode.
    if (file.st.st_nlink > 1)
        return stopped(EMLINK);
    Result<std::string> read = readWhole(ops, file.fd.get(), file.st, kMaxFileBytes);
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

Result<std::string> keepAsideAt(FileOps& ops, int dir, const std::string& name)
{
    struct stat taken {};
    if (ops.statAt(dir, name, taken) != 0)
        return Error{errno, name, Error::Operation::Examine};
    if (S_ISDIR(taken.st_mode))
        return Error{EISDIR, name, Error::Operation::Rename};
    const std::string base = name + ".bad-" + localStamp();
    for (int number = 1; number <= 100; ++number) {
        std::string kept = number == 1 ? base : base + "-" + std::to_string(number);
        if (ops.rename(dir, name, kept, false) == 0)
            return kept;
        if (errno != EEXIST)
            return Error{errno, name, Error::Operation::Rename};
    }
    return Error{EEXIST, name, Error::Operation::Rename};
}

namespace {

// The table's text to parse; nothing when there is none or it was kept aside.
Result<std::optional<std::string>> readPresentTable(FileOps& ops, int dir, const std::string& name,
                                                    const std::string& shownAs, const Notify& notify)
{
    Result<std::optional<std::string>> read = readTableAt(ops, dir, name);
    if (read)
        return read;
    if (isPlanted(read.error())) {
        if (Error notKept = keepPlanted(ops, dir, name, shownAs, plantedReason(read.error()), notify); notKept.failed())
            return notKept;
        return std::optional<std::string>();
    }
    // "Cannot read <shownAs>: ...", the table shown as the operator knows it.
    Error shown = read.error();
    shown.component = shownAs;
    return shown;
}

// What `text` parses to with `parse` (failing where it is no such table, its
// error's reason why), or the empty `none` when there is no table; what does
// not parse is kept aside and reads as `none` too.
template <typename T, typename Parse>
Result<T> parsedForRewrite(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                           const Notify& notify, T none, const Parse& parse)
{
    Result<std::optional<std::string>> text = readPresentTable(ops, dir, name, shownAs, notify);
    if (!text)
        return text.error();
    if (!*text)
        return none;
    Result<T> parsed = parse(**text);
    if (parsed)
        return parsed;
    if (Error notKept = keepPlanted(ops, dir, name, shownAs, parsed.error().reason, notify); notKept.failed())
        return notKept;
    return none;
}

} // namespace

Result<std::string> readForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                                     const Notify& notify)
{
    Result<std::optional<std::string>> text = readPresentTable(ops, dir, name, shownAs, notify);
    if (!text)
        return text.error();
    return std::move(text).value().value_or(std::string());
}

Result<nlohmann::json> readJsonObjectForRewriteAt(FileOps& ops, int dir, const std::string& name,
                                                  const std::string& shownAs, const Notify& notify)
{
    return parsedForRewrite<nlohmann::json>(ops, dir, name, shownAs, notify, nlohmann::json::object(),
                                            [](const std::string& text) -> Result<nlohmann::json> {
                                                try {
                                                    if (nlohmann::json parsed = parseJson(text); parsed.is_object())
                                                        return parsed;
                                                } catch (const nlohmann::json::exception&) {
                                                }
                                                return Error(EINVAL, {}, Error::Operation::Read, kNotAJsonObject);
                                            });
}

Result<TsvTable> readTsvTableForRewriteAt(FileOps& ops, int dir, const std::string& name, const std::string& shownAs,
                                          const std::string& firstColumn, const Notify& notify)
{
    return parsedForRewrite<TsvTable>(ops, dir, name, shownAs, notify, TsvTable{},
                                      [&firstColumn](const std::string& text) {
                                          return parseTsvTable(text, firstColumn);
                                      });
}

} // namespace filesafe
