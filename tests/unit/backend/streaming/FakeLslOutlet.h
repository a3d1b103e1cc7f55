/*
 * Lets streaming code run without liblsl and shows a test what was opened, pushed and logged. The
 * factory records each description and, unless told to refuse, returns an outlet that writes to
 * the factory's shared log. That log is held by shared pointer, so it can still be read after an
 * outlet is gone. The capture at the end collects log lines from loggers that are built while it
 * exists.
 */
#pragma once

// A recording stand-in for liblsl's outlet: keeps the description it was opened
// with and every pushed sample, or refuses to open with a given error.

#include "backend/streaming/LslStreamer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lsl_test {

struct Push {
    std::vector<float> values;
    double timestamp = -1.0;
    bool pushThrough = false;
};

// The mutex guards the list of pushes; the two counters are atomic and can be read without it.
struct OutletLog {
    std::mutex mutex;
    std::vector<Push> pushes;
    std::atomic<int> pushCount{0};
    std::atomic<int> openOutlets{0};
    // When false, samples are counted but not stored. It is a plain bool read without the lock, so
    // set it before pushing starts.
    bool keepPushes = true;
};

class FakeOutlet : public LslOutlet {
public:
    FakeOutlet(std::shared_ptr<OutletLog> log, int channels) : log_(std::move(log)), channels_(channels)
    {
        ++log_->openOutlets;
    }
    ~FakeOutlet() override { --log_->openOutlets; }
    void pushSample(const float* data, double timestamp, bool pushThrough) override
    {
        // Counted before the sample is stored, so another thread may see a count of 3 while the
        // list still holds two.
        ++log_->pushCount;
        if (!log_->keepPushes)
            return;
        std::lock_guard lock(log_->mutex);
        // Copies as many floats as the outlet has channels, so the data must hold at least that
        // many.
        log_->pushes.push_back({std::vector<float>(data, data + channels_), timestamp, pushThrough});
    }

private:
    std::shared_ptr<OutletLog> log_;
    int channels_;
};

class FakeOutletFactory : public LslOutletFactory {
public:
    std::shared_ptr<OutletLog> log = std::make_shared<OutletLog>();
    std::vector<LslStreamDescription> opened;
    std::string refuseWith; // non-empty: open fails with this error
    bool libraryMissing = false;

    LslOpenResult open(const LslStreamDescription& description) override
    {
        // Recorded before the refusal check, so failed attempts are listed too.
        opened.push_back(description);
        LslOpenResult r;
        if (!refuseWith.empty()) {
            r.error = refuseWith;
            // Passed on only together with an error; it does nothing while refuseWith is empty.
            r.libraryMissing = libraryMissing;
            return r;
        }
        r.outlet = std::make_unique<FakeOutlet>(log, description.channelCount);
        return r;
    }
};

} // namespace lsl_test

#include "app/Logging.h"

#include <algorithm>
#include <spdlog/sinks/base_sink.h>

namespace lsl_test {

// Adds a capturing sink to the shared sink list for its lifetime, so loggers made
// on the shared sinks meanwhile (the unregistered "LslStreamer") are seen.
class SharedSinkCapture {
public:
    SharedSinkCapture() : sink_(std::make_shared<Sink>()) { logSinks.push_back(sink_); }
    ~SharedSinkCapture()
    {
        // Removes this sink by pointer and leaves the others. A logger that copied the list keeps
        // the sink alive through its own shared pointer.
        logSinks.erase(std::remove(logSinks.begin(), logSinks.end(), sink_), logSinks.end());
    }
    // Returns a copy made under the lock, so logging can go on while the caller reads it.
    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() const
    {
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }
    std::vector<std::string> texts(const std::string& logger) const
    {
        std::lock_guard lock(sink_->linesMutex);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < sink_->lines.size(); ++i)
            if (sink_->loggers[i] == logger)
                out.push_back(sink_->lines[i].second);
        return out;
    }
    std::vector<std::string> errors(const std::string& logger) const
    {
        std::lock_guard lock(sink_->linesMutex);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < sink_->lines.size(); ++i)
            if (sink_->loggers[i] == logger && sink_->lines[i].first == spdlog::level::err)
                out.push_back(sink_->lines[i].second);
        return out;
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        // Runs in step with loggers: index i in both belongs to one message, so they must be
        // appended under the same lock.
        std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;
        std::vector<std::string> loggers;
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            std::lock_guard lock(linesMutex);
            // The message only refers to its text during this call, so it is copied into a string.
            lines.emplace_back(msg.level, std::string(msg.payload.data(), msg.payload.size()));
            loggers.emplace_back(msg.logger_name.data(), msg.logger_name.size());
        }
        void flush_() override {}
    };
    std::shared_ptr<Sink> sink_;
};

} // namespace lsl_test
