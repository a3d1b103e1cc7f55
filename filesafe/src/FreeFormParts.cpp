/*
 * Builds and recognises the names of a recording's parts, and lists them in order. For "rest" the
 * parts are "rest_raw.fif", "rest_raw-1.fif", "rest_raw-2.fif" and so on. Only names are looked
 * at, so a gap in the numbers goes unreported.
 */
#include "filesafe/FreeFormParts.h"

#include "filesafe/FileOps.h"

#include <algorithm>
#include <cerrno>

namespace filesafe {

namespace {

constexpr std::string_view kFirstSuffix = "_raw.fif";
constexpr std::string_view kMoreInfix = "_raw-";
constexpr std::string_view kMoreSuffix = ".fif";

// The number of a continuation part's name, or empty.
std::string_view continuationNumber(std::string_view entry, std::string_view fileName)
{
    const std::size_t head = fileName.size() + kMoreInfix.size();
    // Longer than head and suffix together leaves at least one digit, which front() below needs.
    // "rest_raw-12.fif" with "rest" has 15 characters against 9 + 4, so two are left: "12".
    if (entry.size() <= head + kMoreSuffix.size() || entry.substr(0, fileName.size()) != fileName
        || entry.substr(fileName.size(), kMoreInfix.size()) != kMoreInfix
        || entry.substr(entry.size() - kMoreSuffix.size()) != kMoreSuffix)
        return {};
    const std::string_view digits = entry.substr(head, entry.size() - head - kMoreSuffix.size());
    // "0" and "01" are refused: freeFormPartName() never writes them, as index 0 has the first
    // part's name.
    if (digits.front() == '0' || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    // A view into `entry`, valid only as long as its characters are.
    return digits;
}

bool isFirstPart(std::string_view entry, std::string_view fileName)
{
    return entry.size() == fileName.size() + kFirstSuffix.size() && entry.substr(0, fileName.size()) == fileName
        && entry.substr(fileName.size()) == kFirstSuffix;
}

} // namespace

std::string freeFormPartName(const std::string& fileName, int index)
{
    if (index == 0)
        return fileName + std::string(kFirstSuffix);
    return fileName + std::string(kMoreInfix) + std::to_string(index) + std::string(kMoreSuffix);
}

bool isFreeFormPartName(std::string_view entry, std::string_view fileName)
{
    // A name with a folder in it has no parts in any one folder.
    if (fileName.find('/') != std::string_view::npos)
        return false;
    return isFirstPart(entry, fileName) || !continuationNumber(entry, fileName).empty();
}

std::vector<std::string> freeFormPartsAmong(std::vector<std::string> names, const std::string& fileName)
{
    std::vector<std::string> parts;
    for (std::string& name : names)
        if (isFreeFormPartName(name, fileName))
            parts.push_back(std::move(name));
    // The first part first; numbers without leading zeros order by length, then by digits.
    const auto key = [&fileName](const std::string& name) {
        // The first part has no number and gives {0, ""}, ahead of the others. "2" gives {1, "2"}
        // and "10" gives {2, "10"}, so 2 precedes 10, and a number of any length cannot overflow.
        const std::string_view digits = continuationNumber(name, fileName);
        return std::pair{digits.size(), digits};
    };
    // Keys are made anew for each comparison, since the sort moves the strings their views point
    // into.
    std::sort(parts.begin(), parts.end(), [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return parts;
}

Result<std::vector<std::string>> listFreeFormPartsAt(FileOps& ops, int dir, const std::string& fileName)
{
    std::vector<std::string> names;
    if (ops.listNames(dir, names) != 0)
        return Error(errno, {}, Error::Operation::List);
    return freeFormPartsAmong(std::move(names), fileName);
}

} // namespace filesafe
