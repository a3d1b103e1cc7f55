#pragma once

// Helpers of the app/ unit tests: a private HOME per test, a capturing
// "GUIBackend" logger, file reading and writing in one call, and (from
// FileModes.h) the process's file-creation mask set for a test.

#include "app/FileModes.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Points HOME (and with it every folder of the application) at a fresh temporary
// folder for the lifetime of the object.
class TempHome
{
public:
    TempHome()
        : dir(QDir::tempPath() + "/vantrel-test-home.XXXXXX")
        , previous(qgetenv("HOME"))
    {
        qputenv("HOME", dir.path().toUtf8());
    }
    ~TempHome() { qputenv("HOME", previous); }

    std::string path() const { return dir.path().toStdString(); }

private:
    QTemporaryDir dir;
    QByteArray previous;
};

// Registers a logger of the given name that records "level|message" lines, and
// puts back whatever was registered under that name before.
class LogCapture
{
public:
    explicit LogCapture(std::string loggerName = "GUIBackend")
        : name(std::move(loggerName))
        , previous(spdlog::get(name))
    {
        if (previous)
            spdlog::drop(name);
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
        sink->set_pattern("%l|%v");
        spdlog::register_logger(std::make_shared<spdlog::logger>(name, sink));
    }
    ~LogCapture()
    {
        spdlog::drop(name);
        if (previous)
            spdlog::register_logger(previous);
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in(stream.str());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    // Number of lines that contain the given text.
    int count(const std::string& text) const
    {
        int found = 0;
        for (const auto& line : lines())
            found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

private:
    std::string name;
    std::shared_ptr<spdlog::logger> previous;
    std::ostringstream stream;
};

// Sends standard output to a file while it lives (the console sink writes there).
class StdoutRedirect
{
public:
    explicit StdoutRedirect(const std::string& path)
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(target, STDOUT_FILENO);
        close(target);
    }
    ~StdoutRedirect()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }

private:
    int saved = -1;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The same for a Qt path; a file that cannot be opened fails the test.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace testsupport
