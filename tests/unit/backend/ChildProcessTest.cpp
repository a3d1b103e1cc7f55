// Children started for the application: the update file server ends with the
// thread that started it, however that thread ends; other children do not.

#include "backend/ChildProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <signal.h>

#include <chrono>
#include <thread>

namespace {

// Running, as opposed to gone or a zombie waiting to be reaped.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

// Starts `sleep 30` from a thread of its own that then ends; the QProcess is
// left alive on purpose, so that only the thread's end can stop the child.
qint64 startFromEndingThread(void (*prepare)(QProcess&))
{
    qint64 pid = 0;
    std::thread starter([&] {
        auto* process = new QProcess; // outlives the thread
        process->setProgram(QStringLiteral("/bin/sleep"));
        process->setArguments({QStringLiteral("30")});
        prepare(*process);
        process->start();
        if (process->waitForStarted())
            pid = process->processId();
    });
    starter.join();
    return pid;
}

bool goneWithin(qint64 pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !running(pid);
}

} // namespace

TEST(ChildProcess, ServerEndsWithItsStarterOthersDoNot)
{
    const qint64 server = startFromEndingThread([](QProcess& p) { inheritNoDescriptorsAndEndWithStarter(p); });
    const qint64 plain = startFromEndingThread(inheritNoDescriptors);
    ASSERT_GT(server, 0);
    ASSERT_GT(plain, 0);
    EXPECT_TRUE(goneWithin(server, std::chrono::seconds(5)));
    EXPECT_TRUE(running(plain));
    ::kill(static_cast<pid_t>(plain), SIGKILL);
}
