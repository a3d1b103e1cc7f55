#include "backend/device/QtCallbackHandlerLogger.h"

#include "app/Logging.h"
#include "backend/device/LibraryErrorWatch.h"
#include "filesafe/ShownText.h"

#include <algorithm>

QtCallbackHandlerLogger::QtCallbackHandlerLogger(QObject* parent)
    : QObject(parent)
{
}

void QtCallbackHandlerLogger::Log(std::chrono::system_clock::time_point time, int level, const std::string& component,
                                  const std::string& message)
{
    // The library's lines name files, channels and chassis: each goes on as one
    // bounded line that shows what it carries, to the log file and the operator alike.
    const std::string shown = filesafe::shownMessage(message);
    for (const auto& slot : errorWatches)
        if (LibraryErrorWatch* watch = slot.load())
            watch->offer(time, level, component, shown);
    if (level == static_cast<int>(spdlog::level::warn) && component == kRecorderComponent)
        Q_EMIT operatorNotice(QString::fromStdString(shown));
    auto logger = vantrel::log::getOrCreate(component, [&component]() {
        vantrel::log::get("GUIBackend")->info("Creating logger for component {}", component);
    });
    // A level outside the library's range would index the logging library's level
    // tables out of bounds.
    const int clamped = std::clamp(level, static_cast<int>(spdlog::level::trace), static_cast<int>(spdlog::level::off));
    const auto lvl = static_cast<spdlog::level::level_enum>(clamped);
    if (lvl == spdlog::level::off || !logger->should_log(lvl))
        return;
    logger->log(time, spdlog::source_loc{}, lvl, spdlog::string_view_t(shown.data(), shown.size()));
}

void QtCallbackHandlerLogger::Flush()
{
    vantrel::log::get("GUIBackend")->flush();
}
