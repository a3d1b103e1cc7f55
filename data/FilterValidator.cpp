/*
 * Checks a proposed name for emptiness, then against the saved sets, then against a file on disk;
 * only a name that passes all three is Acceptable, and Invalid is never returned.
 */
#include "data/FilterValidator.h"

#include "app/FilterConfigFile.h"

#include <QDir>

#include <filesystem>
#include <system_error>

QValidator::State FilterValidator::validate(QString& input, int& /*pos*/) const
{
    if (input.isEmpty())
        return Intermediate;
    // Saved sets live in "filters.json": saving under an existing name replaces it.
    if (FilterConfigFile* file = FilterConfigFile::instance(); file && file->filterSetNames().contains(input))
        return Intermediate;
    // The error_code overload reports failure without throwing; a missing file is not a regular
    // file, so its name counts as free.
    std::error_code error;
    const auto status = std::filesystem::status(std::filesystem::path(filterFilePath(input).toStdU32String()), error);
    if (!error && std::filesystem::is_regular_file(status))
        return Intermediate;
    return Acceptable;
}

QString FilterValidator::filtersDir()
{
    return QStringList{QDir::homePath(), ".local", "share", "Vantrel", "config", "filters"}.join("/");
}

QString FilterValidator::filterFilePath(const QString& name)
{
    return filtersDir() + "/" + name + ".json";
}
