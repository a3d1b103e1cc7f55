/*
 * Keeps named filter lists in a table and mirrors that table to one JSON file. load() fills it
 * with the sets readSets() builds from the parsed document, setFilterSet() replaces an entry and
 * marks the table dirty, and save() writes the whole table back. unreadableFileOnDisk carries the
 * outcome of a load to the next save, which then puts the old file aside first. The instance
 * methods hold one mutex for their whole run.
 */
#include "app/FilterConfigFile.h"

#include "app/AppPaths.h"
#include "app/ConfigFileIo.h"
#include "app/Logging.h"
#include "app/SharedKeys.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

#include <exception>
#include <mutex>
#include <optional>

using nlohmann::json;

namespace {

constexpr const char* kFilterSetsFileName = "filters.json";
constexpr const char* kLogPrefix = "FilterConfigFile:";

// A document that is valid JSON but not of the filter-set layout.
struct LayoutError : std::exception {
    const char* what() const noexcept override { return "not a filter-set document"; }
};

using vantrel::log::logger;

// Reads the sets of a parsed document. Malformed filters are skipped with a
// warning (skipped is set); any other deviation from the layout throws
// LayoutError.
QMap<QString, QList<FilterConfig>> readSets(const json& root, const std::string& path, bool& skipped)
{
    using namespace vantrel::filterSetKeys;
    QMap<QString, QList<FilterConfig>> sets;
    // A null document, or a missing or null list of sets, counts as "no sets" and not as a layout
    // error.
    if (root.is_null())
        return sets;
    if (!root.is_object())
        throw LayoutError{};
    const auto configs = root.find(kConfigs);
    if (configs == root.end() || configs->is_null())
        return sets;
    if (!configs->is_array())
        throw LayoutError{};

    for (const json& element : *configs) {
        // One bad element also discards the sets read before it, because they live in a local
        // until the end.
        if (!element.is_object())
            throw LayoutError{};
        const auto name = element.find(kName);
        if (name == element.end() || !name->is_string())
            throw LayoutError{};
        QList<FilterConfig> filters;
        const auto list = element.find(kFilters);
        if (list != element.end() && !list->is_null()) {
            if (!list->is_array())
                throw LayoutError{};
            for (const json& filter : *list) {
                // Caught per filter, so a bad entry costs only itself: of three filters with a
                // malformed second, the first and third are kept.
                try {
                    filters.append(filterConfigFromJson(filter));
                } catch (const json::exception& error) {
                    logger()->warn("FilterConfigFile: skipping malformed filter entry in {}: {}", path, error.what());
                    skipped = true;
                }
            }
        }
        // A set without filters does not claim its name: an empty "A" followed by an "A" with two
        // filters yields those two.
        const QString setName = QString::fromStdString(name->get<std::string>());
        // The first set of a name wins; a set without filters is not kept.
        if (!filters.isEmpty() && !sets.contains(setName))
            sets.insert(setName, filters);
    }
    return sets;
}

} // namespace

QString FilterConfigFile::filePath()
{
    // Joined without a separator, so the directory path has to end in one.
    return QString::fromStdString(vantrel::paths::configDirPath()) + QLatin1String(kFilterSetsFileName);
}

QStringList FilterConfigFile::filterSetNames()
{
    std::lock_guard lock(mutex);
    return filterSets.keys();
}

QList<FilterConfig> FilterConfigFile::getFilterSet(const QString& name)
{
    std::lock_guard lock(mutex);
    return filterSets.value(name);
}

void FilterConfigFile::setFilterSet(const QString& name, const QList<FilterConfig>& filters)
{
    std::lock_guard lock(mutex);
    // Always a change, even for an equal list: the set was stored again.
    filterSets.insert(name, filters);
    markDirty();
}

bool FilterConfigFile::load()
{
    std::lock_guard lock(mutex);
    if (const vantrel::paths::FolderResult folder = vantrel::paths::configDir(); !folder.ok()) {
        logger()->error("FilterConfigFile: no configuration directory: {}", folder.error());
        return false;
    }
    const QString path = filePath();
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return true;
    const std::string pathText = path.toStdString();
    bool skipped = false;
    try {
        const std::optional<json> root = vantrel::configio::readJsonFile(path);
        if (!root)
            return false;
        // Assigned only once readSets() has returned, so an exception leaves the table as it was.
        filterSets = readSets(*root, pathText, skipped);
    } catch (const std::exception& e) {
        // json::exception, including number overflow and a file too large, or LayoutError.
        unreadableFileOnDisk = true;
        logger()->error("FilterConfigFile: encountered parse error, fix or remove file {}: {}", pathText, e.what());
        return false;
    }
    // The sets that were read stay usable; the file keeps what was skipped.
    unreadableFileOnDisk = skipped;
    return true;
}

bool FilterConfigFile::save()
{
    std::lock_guard lock(mutex);
    using namespace vantrel::filterSetKeys;
    json configs = json::array();
    for (auto it = filterSets.cbegin(); it != filterSets.cend(); ++it) {
        json filters = json::array();
        for (const FilterConfig& filter : it.value())
            filters.push_back(filterConfigToJson(filter));
        // Inner pairs that each begin with a string make the JSON library build an object here,
        // not a nested array.
        configs.push_back({{kName, it.key().toStdString()}, {kFilters, std::move(filters)}});
    }
    const json root = {{kConfigs, std::move(configs)}};

    const QString path = filePath();
    const vantrel::paths::FolderResult folder = vantrel::paths::configDir();
    // Each step runs only if the one before it succeeded. The unreadable file must be kept before
    // the write, which would replace it; if it cannot be kept, nothing is written.
    bool saved = folder.ok();
    if (saved && unreadableFileOnDisk)
        saved = vantrel::configio::keepUnreadableFile(path, kLogPrefix);
    if (saved)
        saved = vantrel::configio::writeFileAtomically(path, vantrel::configio::formatJson(root)).ok();
    // The file now holds this table, so later saves may replace it directly. After a failure the
    // flag stays as it was.
    if (saved)
        unreadableFileOnDisk = false;
    else if (!inFailedSaveRun())
        logger()->error("FilterConfigFile: failed to save {}{}", path.toStdString(),
                        folder.ok() ? std::string() : ": " + folder.error());
    return saved;
}
