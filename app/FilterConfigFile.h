#pragma once

// The named filter sets the operator saved from a graph's filter dialog, kept in
// "filters.json" in the configuration directory. Sets are listed in name order
// (UTF-16 code units, so "Beta" before "a"); storing a set replaces one of the
// same name. The file is written behind by the backend's periodic save.

#include "app/ConfigBase.h"
#include "app/ConfigSingleton.h"
#include "data/FilterConfig.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class FilterConfigFile : public ConfigSingleton<FilterConfigFile>, public ConfigBase {
public:
    FilterConfigFile() = default;

    QStringList filterSetNames();
    // A copy of the named set; empty when no set has that name.
    QList<FilterConfig> getFilterSet(const QString& name);
    void setFilterSet(const QString& name, const QList<FilterConfig>& filters);

    // No file is not an error: no sets. A file that cannot be parsed, or that is
    // not of the filter-set layout, leaves the table empty and returns false; a
    // malformed filter is skipped with a warning. Either way the file is moved
    // aside before the next save replaces it.
    bool load() override;
    bool save() override;

    // The file's path, only named: load and save make the configuration directory.
    static QString filePath();

private:
    QMap<QString, QList<FilterConfig>> filterSets;
    // The file on disk could not be read completely and must not be overwritten.
    bool unreadableFileOnDisk = false;
};
