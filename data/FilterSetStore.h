#pragma once

// What the filter models and the filter-set name validator need of the store
// of named filter sets ("filters.json"). The process-wide filter-set file
// implements it and is registered at start-up; until then (and in tests that
// register none) there are no saved sets and saving fails.

#include "data/FilterConfig.h"

#include <QList>
#include <QString>
#include <QStringList>

class FilterSetStore {
public:
    virtual QStringList filterSetNames() = 0;                       // ascending
    virtual QList<FilterConfig> getFilterSet(const QString& name) = 0; // empty when unknown
    virtual bool setFilterSet(const QString& name, const QList<FilterConfig>& filters) = 0;

protected:
    ~FilterSetStore() = default;
};

// The registered store, or nullptr. Registration happens on the GUI thread
// before any filter model is used.
FilterSetStore* filterSetStore();
void setFilterSetStore(FilterSetStore* store);
