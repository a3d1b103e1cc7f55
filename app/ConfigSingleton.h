#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

// One process-wide configuration object of type T (which derives from
// ConfigSingleton<T> and ConfigBase), created and loaded on first use.
//
// After release() instance() returns null for the rest of the process, and every
// user checks for that. The released object itself stays allocated until process
// exit: the QML engine and the render thread outlive the backend's shutdown and
// may still hold a pointer fetched just before it; their late writes are dropped
// (nothing saves the object again) instead of landing in freed memory.
template <typename T>
class ConfigSingleton
{
public:
    static T* instance()
    {
        std::call_once(onceFlag, &ConfigSingleton::createInstance);
        return published.load(std::memory_order_acquire);
    }

    // Writes the object when dirty and withdraws it from instance().
    static void release()
    {
        T* released = published.exchange(nullptr, std::memory_order_acq_rel);
        if (released)
            released->saveIfDirty(std::chrono::nanoseconds::zero());
    }

private:
    static void createInstance()
    {
        instanceHolder = std::make_unique<T>();
        published.store(instanceHolder.get(), std::memory_order_release);
        instanceHolder->loadLocked();
    }

    // Owner until process exit, where the object is deleted without being saved.
    static inline std::unique_ptr<T> instanceHolder;
    static inline std::atomic<T*> published{nullptr};
    static inline std::once_flag onceFlag;
};
