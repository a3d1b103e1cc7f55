#include "app/Logging.h"

#include "app/SharedKeys.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <atomic>
#include <chrono>
#include <mutex>

std::vector<spdlog::sink_ptr> logSinks;

namespace vantrel::log {

namespace {

std::atomic<bool> registryGone{false};
std::mutex registrationMutex;

// Constructed right after the logging registry, so destroyed right before it:
// from then on lookups answer with the dropping logger instead of touching a
// destroyed registry (the backend's destructor runs after it at process exit).
struct RegistryExitGuard {
    ~RegistryExitGuard() { registryGone = true; }
};

void touchRegistry()
{
    spdlog::details::registry::instance();
    static RegistryExitGuard guard;
}

std::shared_ptr<spdlog::logger> droppingLogger()
{
    // Deliberately leaked so that it outlives every static destructor.
    static auto* logger = [] {
        auto dropped = std::make_shared<spdlog::logger>("dropped", spdlog::sinks_init_list{});
        dropped->set_level(spdlog::level::off);
        return new std::shared_ptr<spdlog::logger>(std::move(dropped));
    }();
    return *logger;
}

} // namespace

void setup(const std::string& logDir)
{
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    console->set_pattern(kLinePattern);

    // Opened (and created) here, appending to an existing file; throws when it cannot be.
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        logDir + kLogFileName, kMaxLogFileSize, kMaxLogFiles, false);
    file->set_pattern(kLinePattern);

    // Filled only once both sinks exist, so a failed set-up leaves no half list behind.
    logSinks.push_back(console);
    logSinks.push_back(file);

    create(loggers::kGuiBackend, true);
    create(loggers::kEventLog, true);
    spdlog::flush_every(std::chrono::seconds(5));
}

std::shared_ptr<spdlog::logger> get(const std::string& name)
{
    if (registryGone)
        return droppingLogger();
    touchRegistry();
    auto logger = spdlog::get(name);
    return logger ? logger : droppingLogger();
}

std::shared_ptr<spdlog::logger> logger()
{
    return get(loggers::kGuiBackend);
}

std::shared_ptr<spdlog::logger> create(const std::string& name, bool registerIt)
{
    auto logger = std::make_shared<spdlog::logger>(name, logSinks.begin(), logSinks.end());
    if (!registerIt || registryGone)
        return logger;
    touchRegistry();
    std::lock_guard lock(registrationMutex);
    if (auto existing = spdlog::get(name))
        return existing;
    spdlog::register_logger(logger);
    return logger;
}

std::shared_ptr<spdlog::logger> getOrCreate(const std::string& name, const std::function<void()>& beforeCreate)
{
    if (registryGone)
        return droppingLogger();
    touchRegistry();
    std::lock_guard lock(registrationMutex);
    if (auto existing = spdlog::get(name))
        return existing;
    if (beforeCreate)
        beforeCreate();
    auto logger = std::make_shared<spdlog::logger>(name, logSinks.begin(), logSinks.end());
    spdlog::register_logger(logger);
    return logger;
}

} // namespace vantrel::log
