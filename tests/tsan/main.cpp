// Entry point of the backend's TSan tests: a fresh temporary HOME, the offscreen
// platform and an application object whose notify() passes through the
// hand-off mutex before it dispatches an event.
#include "TsanHandoff.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

class HandoffApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // An event posted inside a handler call exists only while the library
        // holds the mutex, so taking it here orders that call before this
        // delivery. It is released before dispatching: the dispatched work may
        // stop the library's threads, which may be waiting for it.
        { std::lock_guard handoff(Vantrel::tsan::handoffMutex()); }
        return QApplication::notify(receiver, event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home(QDir::tempPath() + "/vantrel-tsan-home.XXXXXX");
    if (!home.isValid())
        return 2;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    HandoffApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
