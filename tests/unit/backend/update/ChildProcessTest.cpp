// Children started for the application: the update file server ends with the
// thread that started it, however that thread ends; other children do not. The
// server inherits its socket and the file it serves, and no other descriptor.

#include "backend/update/internal/ChildProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

TEST(ChildProcess, ServerInheritsItsInputAndKeptFileOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both open without close-on-exec: only the one handed over may reach the child.
    const auto openWith = [&](const char* name, const char* text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return -1;
        file.close();
        return ::open(QFile::encodeName(path).constData(), O_RDONLY);
    };
    const int input = openWith("input", "on standard input");
    const int kept = openWith("kept", "kept at its number");
    const int other = openWith("other", "not for the child");
    ASSERT_GE(input, 0);
    ASSERT_GE(kept, 0);
    ASSERT_GE(other, 0);

    struct Case {
        const char* what;
        QStringList arguments;
        bool read;
        QByteArray output;
    };
    const Case cases[] = {
        {"standard input", {QStringLiteral("-")}, true, "on standard input"},
        {"the kept descriptor", {QStringLiteral("/proc/self/fd/%1").arg(kept)}, true, "kept at its number"},
        {"any other descriptor", {QStringLiteral("/proc/self/fd/%1").arg(other)}, false, {}},
        {"the input's own number", {QStringLiteral("/proc/self/fd/%1").arg(input)}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::lseek(input, 0, SEEK_SET);
        QProcess child;
        child.setProgram(QStringLiteral("/bin/cat"));
        child.setArguments(c.arguments);
        inheritNoDescriptorsAndEndWithStarter(child, input, kept);
        child.start();
        ASSERT_TRUE(child.waitForFinished(5000));
        EXPECT_EQ(child.exitCode() == 0, c.read) << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput(), c.output);
    }
    for (const int fd : {input, kept, other})
        ::close(fd);
}
