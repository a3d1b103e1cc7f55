#pragma once

// A log sink for tests that keeps every record written through it: logger
// name, level, time stamp and text.

#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace backend_test {

struct LogRecord {
    std::string logger;
    spdlog::level::level_enum level;
    std::chrono::system_clock::time_point time;
    std::string text;
};

class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogRecord> records()
    {
        std::lock_guard lock(mutex_);
        return captured;
    }

    std::atomic<int> flushes{0};

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        captured.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level, msg.time,
            std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override { ++flushes; }

private:
    std::vector<LogRecord> captured;
};

} // namespace backend_test
