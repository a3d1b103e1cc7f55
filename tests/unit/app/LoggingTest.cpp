/*
 * Checks the logging set-up by what reaches real files: the format and level filter of the lines,
 * the console copy, appending, rotation, and how loggers are looked up and registered. Each test
 * gets a temporary folder that holds both the log files and the captured console. The usual path
 * is to set up with stdout redirected, log within a redirect of its own, flush, and then read the
 * files back by path. Loggers and sinks are process-wide, so the fixture clears them around each
 * test.
 */
#include "app/Logging.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using testsupport::readFile;
using testsupport::readLines;
using testsupport::StdoutRedirect;

namespace {

// setup() fills the process-wide registry and sink list; every test starts and
// ends without them so that the cases also run one after another in one process.
class LoggingTest : public ::testing::Test
{
protected:
    void SetUp() override { forgetProgramLoggers(); }
    void TearDown() override { forgetProgramLoggers(); }

    static void forgetProgramLoggers()
    {
        // Both the registry and the sink list must let go: a logger holds shared pointers to its
        // sinks, so clearing the list alone would keep the old log file open. Dropping a name that
        // is not registered does nothing.
        spdlog::drop("GUIBackend");
        spdlog::drop("EventLog");
        logSinks.clear();
    }

    // Logging set-up with the console sent to a file of its own.
    void setupQuietly()
    {
        // The redirect covers the set-up only; a test that logs afterwards opens its own.
        StdoutRedirect toFile(consolePath());
        vantrel::log::setup(logDir());
    }

    // The tests read the log file by path while the loggers still have it open, so buffered lines
    // must be written out first.
    static void flushProgramLoggers()
    {
        vantrel::log::get("GUIBackend")->flush();
        vantrel::log::get("EventLog")->flush();
    }

    // Ends in a slash because logFile() simply appends the name.
    std::string logDir() const { return dir.path().toStdString() + "/"; }
    std::string logFile(const std::string& name = "vantrel-gui.log") const { return logDir() + name; }
    std::string consolePath() const { return dir.path().toStdString() + "/console.txt"; }

    QTemporaryDir dir;
};

// Group 1 is the level, group 2 the logger's name, and the match's suffix is the bare message. The
// name group takes letters only, so a name with a digit, such as DataVis3, would not match.
const std::regex kLinePrefix(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\|([a-z]+)\|([A-Za-z]+)\] )");

TEST_F(LoggingTest, FileLinesCarryTimeLevelAndLoggerAndDropDebug)
{
    setupQuietly();
    {
        StdoutRedirect toFile(consolePath());
        vantrel::log::get("GUIBackend")->info("Init version {}", "0.12.18-g18de60c");
        vantrel::log::get("GUIBackend")->debug("a debug line");
        vantrel::log::get("GUIBackend")->trace("a trace line");
        vantrel::log::get("EventLog")->warn("Sensor {} failed", 7);
        flushProgramLoggers();
    }

    const auto lines = readLines(logFile());
    // Four calls were made; the debug and trace lines must be missing. The assertion stops the
    // test here, as the code below indexes both lines.
    ASSERT_EQ(lines.size(), 2u) << readFile(logFile());
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[0], match, kLinePrefix)) << lines[0];
    EXPECT_EQ(match[1], "info");
    EXPECT_EQ(match[2], "GUIBackend");
    EXPECT_EQ(match.suffix(), "Init version 0.12.18-g18de60c");
    ASSERT_TRUE(std::regex_search(lines[1], match, kLinePrefix)) << lines[1];
    // spdlog writes the level of warn() out in full as "warning".
    EXPECT_EQ(match[1], "warning");
    EXPECT_EQ(match[2], "EventLog");
    EXPECT_EQ(match.suffix(), "Sensor 7 failed");
}

TEST_F(LoggingTest, ConsoleHasTheSameLinesWithoutColourWhenNotATerminal)
{
    {
        // Set-up and logging share one redirect here, so the captured file is the whole console
        // output of the run.
        StdoutRedirect toFile(consolePath());
        vantrel::log::setup(logDir());
        vantrel::log::get("GUIBackend")->info("Starting application");
        vantrel::log::get("GUIBackend")->error("A copy of the application is already running");
        vantrel::log::get("GUIBackend")->debug("a debug line");
    }

    const std::string console = readFile(consolePath());
    // The escape character starts every ANSI colour sequence, so its absence shows that no colour
    // was written.
    EXPECT_EQ(console.find('\x1b'), std::string::npos) << console;
    const auto lines = readLines(consolePath());
    ASSERT_EQ(lines.size(), 2u) << console;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(lines[0], match, kLinePrefix)) << lines[0];
    EXPECT_EQ(match.suffix(), "Starting application");
    ASSERT_TRUE(std::regex_search(lines[1], match, kLinePrefix)) << lines[1];
    EXPECT_EQ(match[1], "error");
}

TEST_F(LoggingTest, ReopeningAppendsToTheExistingFile)
{
    setupQuietly();
    {
        StdoutRedirect toFile(consolePath());
        vantrel::log::get("GUIBackend")->info("first run");
        flushProgramLoggers();
    }
    // Imitates a restart of the program: with the old loggers and sinks gone, the next set-up has
    // to open the existing file anew.
    forgetProgramLoggers();

    setupQuietly();
    {
        StdoutRedirect toFile(consolePath());
        vantrel::log::get("GUIBackend")->info("second run");
        flushProgramLoggers();
    }

    const auto lines = readLines(logFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("first run"), std::string::npos);
    EXPECT_NE(lines[1].find("second run"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(logFile("vantrel-gui.1.log")));
}

TEST_F(LoggingTest, RotationStartsAFreshFileWithTheOverflowingLineAndKeepsTenFiles)
{
    // Two of these exceed 5,242,880 bytes together, one does not.
    const std::string first(3'000'000, 'a');
    // A different letter from the first, so the checks can tell which line landed in which file.
    const std::string second(3'000'000, 'b');
    setupQuietly();
    {
        StdoutRedirect toFile("/dev/null");
        auto log = vantrel::log::get("GUIBackend");
        log->info("before rotation");
        log->info("{}", first);
        log->info("{}", second);
        flushProgramLoggers();
    }

    // The rotated file keeps the short line and the first long one; the second would have passed
    // the limit, so it went whole into the new file instead of being split.
    const auto rotated = readLines(logFile("vantrel-gui.1.log"));
    ASSERT_EQ(rotated.size(), 2u);
    EXPECT_NE(rotated[0].find("before rotation"), std::string::npos);
    EXPECT_NE(rotated[1].find(first), std::string::npos);
    const auto active = readLines(logFile());
    ASSERT_EQ(active.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(active[0], match, kLinePrefix));
    EXPECT_EQ(match.suffix(), second);

    {
        StdoutRedirect toFile("/dev/null");
        // The active file already holds one line of 3,000,000 characters, so each further one
        // forces a rotation. Twelve more make thirteen in all, enough to push the oldest files
        // past the tenth number.
        for (int line = 0; line < 12; ++line)
            vantrel::log::get("GUIBackend")->info("{}", second);
        flushProgramLoggers();
    }
    for (int number = 1; number <= 10; ++number)
        EXPECT_TRUE(std::filesystem::exists(logFile("vantrel-gui." + std::to_string(number) + ".log"))) << number;
    EXPECT_FALSE(std::filesystem::exists(logFile("vantrel-gui.11.log")));
    // Counting every entry also catches leftovers under names the checks above do not try.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(logDir()))
        ++files;
    EXPECT_EQ(files, 12) << "the active file, ten numbered files and the console capture";
}

TEST_F(LoggingTest, LookupOfAnUnregisteredNameGivesALoggerThatDropsEverything)
{
    // Asked before any set-up, when the fixture has emptied the registry; callers may therefore
    // use the result without a null check.
    auto missing = vantrel::log::get("NoSuchLogger");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->should_log(spdlog::level::critical));
    missing->critical("goes nowhere {}", 1);

    setupQuietly();
    EXPECT_NE(vantrel::log::get("NoSuchLogger"), nullptr);
    EXPECT_EQ(vantrel::log::get("GUIBackend"), spdlog::get("GUIBackend"));
}

TEST_F(LoggingTest, LoggersAreCreatedOverAllSinksInOrder)
{
    setupQuietly();
    ASSERT_EQ(logSinks.size(), 2u);
    // Compares shared pointers, so the loggers must use the very same sink objects in the same
    // order, not equal copies.
    for (const char* name : {"GUIBackend", "EventLog"})
        EXPECT_EQ(vantrel::log::get(name)->sinks(), logSinks) << name;

    auto own = vantrel::log::create("LslStreamer", false);
    EXPECT_EQ(own->sinks(), logSinks);
    EXPECT_EQ(spdlog::get("LslStreamer"), nullptr) << "a logger its owner keeps is not registered";
}

TEST_F(LoggingTest, RegisteringOneNameFromManyThreadsGivesOneLogger)
{
    setupQuietly();
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<std::shared_ptr<spdlog::logger>> created(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < created.size(); ++i)
        threads.emplace_back([&created, i] { created[i] = vantrel::log::create("DataVis3", true); });
    for (auto& thread : threads)
        thread.join();

    // Every caller must get the registered logger, including those that lost the race to register
    // the name.
    for (const auto& logger : created)
        EXPECT_EQ(logger, spdlog::get("DataVis3"));
    // The fixture drops only its two fixed names, so this one would otherwise stay registered for
    // later tests.
    spdlog::drop("DataVis3");
}

} // namespace
