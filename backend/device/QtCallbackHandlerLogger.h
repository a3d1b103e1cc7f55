#pragma once

// Writes the device library's log lines, called on the library's threads, into
// the application's logging: one logger per library component over the shared
// sinks, keeping the library's time stamps.

#include <vantrel/CallbackHandler.h>

#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

class LibraryErrorWatch;

class QtCallbackHandlerLogger : public QObject, public Vantrel::CallbackHandlerLogger {
    Q_OBJECT

public:
    explicit QtCallbackHandlerLogger(QObject* parent = nullptr);

    void Log(std::chrono::system_clock::time_point time, int level, const std::string& component,
             const std::string& message) override;
    void Flush() override;

    // Also hands every line to the watches, which pick the reasons of a failed
    // call or recording. Set before the library is given this logger.
    static constexpr std::size_t kMaxErrorWatches = 2;
    void setErrorWatch(LibraryErrorWatch* watch, std::size_t slot = 0) { errorWatches.at(slot) = watch; }

    // The recorder's component: its warnings are what the operator must act on
    // (a table kept aside as "<name>.bad-<time>", a recording not noted).
    static constexpr const char* kRecorderComponent = "vantrel-recorder";

Q_SIGNALS:
    // A warning of the recorder, for the operator's event log; emitted on the
    // library's thread.
    void operatorNotice(const QString& text);

private:
    std::array<std::atomic<LibraryErrorWatch*>, kMaxErrorWatches> errorWatches{};
};
