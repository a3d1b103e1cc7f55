#pragma once

// Generated damaged configuration input shared by the loader tests: documents
// nested to a given depth, a FIFO or folder in a file's place, and a bound on a
// step that a FIFO could stall.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace damaged {

// A document whose arrays or objects nest `depth` levels, the outermost one an
// object so that every loader accepts its shape: {"deep": [[...]]}.
inline std::string nestedDocument(int depth, bool objects)
{
    if (depth <= 1)
        return "{}";
    // The outer object is one level; the chain under "deep" holds the rest.
    const int chain = depth - 1;
    std::string inner;
    for (int level = 1; level < chain; ++level)
        inner += objects ? "{\"a\":" : "[";
    inner += objects ? "{}" : "[]";
    for (int level = 1; level < chain; ++level)
        inner += objects ? "}" : "]";
    return "{\"deep\": " + inner + "}";
}

enum class Blocker { Fifo, Folder };

inline bool placeBlocker(const QString& path, Blocker kind)
{
    QDir().mkpath(QString(path).section('/', 0, -2));
    if (kind == Blocker::Folder)
        return QDir().mkpath(path);
    return ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
}

// Runs `work` on a thread of its own; true when it finished within `limit`. A
// run still waiting then is released by opening and closing each of `fifos`
// (which ends an open or a read blocked on one), so that the test fails instead
// of hanging. An exception of `work` is thrown here.
inline bool finishesWithin(std::chrono::milliseconds limit, const std::function<void()>& work,
                           const std::vector<std::string>& fifos)
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    const bool finished = done.wait_for(limit) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    runner.join();
    done.get();
    return finished;
}

} // namespace damaged
