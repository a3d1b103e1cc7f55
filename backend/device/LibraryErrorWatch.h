#pragma once

// The device library tells why an operation failed only in its log lines, which
// it may deliver on its own thread after the operation has returned. A watch
// spans one call, or an operation from its start to its reported end: when it
// has failed, the error lines logged while it ran are reported on this object's
// thread, late ones too; lines of a span that succeeded, and lines logged
// outside it, are not. A watch of one component takes only that component's
// lines, so that an operation which runs for hours is not given the reasons of
// other operations' failures meanwhile.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LibraryErrorWatch : public QObject {
public:
    using Report = std::function<void(const QString& message)>;
    explicit LibraryErrorWatch(Report report, QObject* parent = nullptr);
    // Only the lines of the named library component.
    LibraryErrorWatch(Report report, std::string component, QObject* parent = nullptr);

    // Around the call, on this object's thread.
    void begin();
    void end(bool failed);
    // A log line of the library, on any thread.
    void offer(std::chrono::system_clock::time_point time, int level, const std::string& component,
               const std::string& message);

private:
    using Clock = std::chrono::system_clock;
    enum class State { Idle, Running, Failed };
    void post(const std::string& message); // under mutex

    Report report;
    const std::string component; // empty: every component
    std::mutex mutex;
    State state = State::Idle;
    Clock::time_point from;
    Clock::time_point to;
    std::vector<std::string> heldLines; // arrived while the call ran
};
