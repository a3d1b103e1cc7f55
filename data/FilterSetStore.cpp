/*
 * Keeps one process-wide store pointer in an atomic, null until set and never deleted here.
 */
#include "data/FilterSetStore.h"

#include <atomic>

namespace {
std::atomic<FilterSetStore*> registeredStore{nullptr};
}

FilterSetStore* filterSetStore()
{
    return registeredStore.load();
}

void setFilterSetStore(FilterSetStore* store)
{
    registeredStore.store(store);
}
