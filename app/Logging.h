#pragma once

// Process-wide logging: one colour console sink and one rotating file sink that
// every logger of the program writes through, and the by-name lookup every
// component uses to find its logger.

#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The shared sink list: filled once by start-up before anything logs, never
// changed afterwards. Every logger is created over all of it, in order.
extern std::vector<spdlog::sink_ptr> logSinks;

namespace vantrel::log {

inline constexpr const char* kLinePattern = "[%Y-%m-%d %H:%M:%S.%e|%^%l%$|%n] %v";
inline constexpr const char* kLogFileName = "vantrel-gui.log";
inline constexpr std::size_t kMaxLogFileSize = 5242880;
inline constexpr std::size_t kMaxLogFiles = 10;

// Builds the console sink and the rotating file sink "vantrel-gui.log" in logDir,
// registers "GUIBackend" and then "EventLog" and starts the 5-second flush.
// Throws spdlog::spdlog_ex when the log file cannot be opened.
void setup(const std::string& logDir);

// The registered logger of that name; when none is registered (before start-up
// registered it, or after the registry is gone at process exit) a logger that
// drops everything. Never null.
std::shared_ptr<spdlog::logger> get(const std::string& name);

// get("GUIBackend"): the application's own logger, which start-up, the backend,
// the configuration and the analysis write to. A source that writes to it takes
// it with `using vantrel::log::logger;` rather than a helper of its own.
std::shared_ptr<spdlog::logger> logger();

// A new logger over the whole of logSinks. Registered by name when asked; a name
// that is already registered returns the registered logger instead of throwing.
std::shared_ptr<spdlog::logger> create(const std::string& name, bool registerIt);

// The registered logger of that name, or a new registered one over logSinks; the
// lookup, creation and registration are one step under the registration mutex,
// and beforeCreate runs inside it only when this call creates the logger. Once
// the registry is gone, the dropping logger.
std::shared_ptr<spdlog::logger> getOrCreate(const std::string& name, const std::function<void()>& beforeCreate);

} // namespace vantrel::log
