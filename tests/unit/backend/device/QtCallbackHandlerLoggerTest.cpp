// The library's log lines in the application's logging: one logger per
// component over the shared sinks, the library's time stamps and levels.

#include "backend/device/QtCallbackHandlerLogger.h"

#include "backend/BackendTestSupport.h"
#include "backend/RecordingSink.h"
#include "app/Logging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace backend_test;

// The shared sinks are process-wide: each case runs in a process of its own.
TEST(QtCallbackHandlerLogger, CreatesOneLoggerPerComponentAndKeepsTheLibraryTimeStamp)
{
    BACKEND_ISOLATED({
        auto sink = std::make_shared<RecordingSink>();
        logSinks.push_back(sink);
        LogCapture gui("GUIBackend");
        QtCallbackHandlerLogger bridge;

        const auto stamp = std::chrono::system_clock::now() - std::chrono::hours(3);
        bridge.Log(stamp, 3, "chassis-io", "link {} slow");
        bridge.Log(stamp, 1, "chassis-io", "debug detail");
        bridge.Log(stamp, 4, "chassis-io", "link lost");
        bridge.Log(stamp, 42, "chassis-io", "beyond the range");
        bridge.Log(stamp, -3, "chassis-io", "below the range");

        EXPECT_EQ(gui.count("Creating logger for component chassis-io"), 1);
        const auto records = sink->records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].logger, "chassis-io");
        EXPECT_EQ(records[0].level, spdlog::level::warn);
        EXPECT_EQ(records[0].text, "link {} slow"); // never a format string
        EXPECT_EQ(records[0].time, stamp);
        EXPECT_EQ(records[1].level, spdlog::level::err);
        EXPECT_EQ(records[1].text, "link lost");
        // Out of range: clamped to "off" (not written) and to trace (below the
        // logger's threshold); neither reaches past the level tables.
        EXPECT_EQ(spdlog::get("chassis-io")->level(), spdlog::level::info);
    });
}

TEST(QtCallbackHandlerLogger, FirstLinesFromSeveralThreadsCreateOneLogger)
{
    BACKEND_ISOLATED({
        auto sink = std::make_shared<RecordingSink>();
        logSinks.push_back(sink);
        LogCapture gui("GUIBackend");
        QtCallbackHandlerLogger bridge;

        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 50; ++i)
                    bridge.Log(std::chrono::system_clock::now(), 2, "acq-thread", "line " + std::to_string(t));
            });
        go = true;
        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ(gui.count("Creating logger for component acq-thread"), 1);
        EXPECT_EQ(sink->records().size(), 200u);
    });
}

TEST(QtCallbackHandlerLogger, FlushFlushesTheSharedSinks)
{
    BACKEND_ISOLATED({
        auto sink = std::make_shared<RecordingSink>();
        logSinks.push_back(sink);
        vantrel::log::create("GUIBackend", true);
        QtCallbackHandlerLogger bridge;
        bridge.Flush();
        EXPECT_EQ(sink->flushes.load(), 1);
    });
}

} // namespace
