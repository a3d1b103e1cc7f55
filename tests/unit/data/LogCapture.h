/*
 * Puts a logger whose only sink stores lines in memory into spdlog's global registry. Code that
 * looks the name up while the object lives logs into captured through sink_it_, and the query
 * methods work on copies of it. Writers and readers share linesMutex, so lines can be read while
 * other threads log.
 */
#pragma once

// Registers a logger under a name for the life of the object and keeps every
// line it receives, so tests can check the exact log lines of a component.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class LogCapture {
public:
    explicit LogCapture(std::string name = "GUIBackend")
        : loggerName(std::move(name)), sink(std::make_shared<Sink>())
    {
        // register_logger throws if the name is taken, so an existing logger goes first. It is not
        // put back afterwards.
        spdlog::drop(loggerName);
        auto logger = std::make_shared<spdlog::logger>(loggerName, sink);
        // spdlog loggers start at info; without this, debug and trace lines would never reach the
        // sink.
        logger->set_level(spdlog::level::trace);
        spdlog::register_logger(logger);
    }
    ~LogCapture() { spdlog::drop(loggerName); }
    // A copy's destructor would drop the name while the first object still relied on it.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const
    {
        std::lock_guard lock(sink->linesMutex);
        return sink->captured;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines())
            out.push_back(line.text);
        return out;
    }
    // Matches the whole text, while countContaining counts each line holding the part once,
    // however often it occurs there.
    int count(const std::string& text) const
    {
        const auto all = texts();
        return static_cast<int>(std::count(all.begin(), all.end(), text));
    }
    int countContaining(const std::string& part) const
    {
        int n = 0;
        for (const auto& t : texts())
            n += t.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(sink->linesMutex);
        sink->captured.clear();
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        std::vector<LogLine> captured;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            std::lock_guard lock(linesMutex);
            // The payload is a view valid only during the call, so it is copied. It is the bare
            // message, without the pattern's time or level.
            captured.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::string loggerName;
    std::shared_ptr<Sink> sink;
};
