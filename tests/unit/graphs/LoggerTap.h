#pragma once

// Keeps the lines an existing logger writes (a window's "DataVis<n>" logger is
// made by the item itself, so a test taps it instead of registering its own).

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace loggertap {

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        return captured;
    }
    int count(const std::string& text)
    {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), text));
    }
    int countContaining(const std::string& part)
    {
        int n = 0;
        for (const auto& l : lines())
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        captured.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> captured;
};

inline std::shared_ptr<CaptureSink> capture(const std::shared_ptr<spdlog::logger>& logger)
{
    auto sink = std::make_shared<CaptureSink>();
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::debug);
    return sink;
}

} // namespace loggertap
