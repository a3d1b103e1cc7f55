// A pooled lookup lets go of the answers it no longer needs on the pool: an
// answer may hold a table of hundreds of thousands of rows, and freeing it on
// the GUI thread holds the operator's window for milliseconds.

#include "backend/studies/internal/PooledLookup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Records the thread its last owner let go of it on.
struct Payload {
    explicit Payload(std::atomic<QThread*>& freedOn)
        : freedOn(freedOn)
    {
    }
    ~Payload() { freedOn = QThread::currentThread(); }
    std::atomic<QThread*>& freedOn;
};

struct Answer {
    std::shared_ptr<const Payload> payload;
    int number = 0;
    bool cancelled = false;
};

using Lookup = PooledLookup<Answer>;

class PooledLookupTest : public ::testing::Test {
protected:
    // A receiver keeps a copy of the last answer, as a window's list does,
    // and replaces it with each new one.
    PooledLookupTest()
        : lookup(&owner, quitting, [this](const QString&, const Answer& answer) {
            held = answer;
            ++delivered;
        })
    {
    }

    ~PooledLookupTest() override { QThreadPool::globalInstance()->waitForDone(); }

    // Asks for `key` with a read answering `number` with a payload of its own,
    // and waits for the answer and for the pool to have done what it was given.
    void askAndWait(const QString& key, int number, std::atomic<QThread*>& freedOn)
    {
        const int before = delivered;
        lookup.ask(key, [number, &freedOn](const Answer*, const std::function<bool()>&) {
            return Answer{std::make_shared<const Payload>(freedOn), number};
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return delivered > before; }, 20000));
        QThreadPool::globalInstance()->waitForDone();
    }

    // Before the answers, which outlive each test's body in the receiver and
    // the lookup.
    std::atomic<QThread*> firstFreed{nullptr}, secondFreed{nullptr}, thirdFreed{nullptr};
    QObject owner;
    std::shared_ptr<std::atomic_bool> quitting = std::make_shared<std::atomic_bool>(false);
    std::optional<Answer> held;
    int delivered = 0;
    Lookup lookup;
};

TEST_F(PooledLookupTest, TheAnswerANewOneReplacesIsFreedOffTheGuiThread)
{
    QThread* const gui = QThread::currentThread();
    // The same key (a table read again) and another key (another study) alike.
    askAndWait("study", 1, firstFreed);
    askAndWait("study", 2, secondFreed);
    EXPECT_NE(firstFreed.load(), nullptr);
    EXPECT_NE(firstFreed.load(), gui);
    askAndWait("other study", 3, thirdFreed);
    EXPECT_NE(secondFreed.load(), nullptr);
    EXPECT_NE(secondFreed.load(), gui);
    // The new answer is the one delivered and kept, and it lives on.
    ASSERT_TRUE(held);
    EXPECT_EQ(held->number, 3);
    ASSERT_NE(lookup.keptFor("other study"), nullptr);
    EXPECT_EQ(lookup.keptFor("other study")->number, 3);
    EXPECT_EQ(thirdFreed.load(), nullptr);
}

TEST_F(PooledLookupTest, TheAnswerForgottenIsFreedOffTheGuiThread)
{
    askAndWait("study", 1, firstFreed);
    held.reset(); // the window let go of its copy first
    lookup.forget();
    EXPECT_EQ(lookup.keptFor("study"), nullptr);
    askAndWait("study", 2, secondFreed);
    EXPECT_NE(firstFreed.load(), nullptr);
    EXPECT_NE(firstFreed.load(), QThread::currentThread());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->number, 2);
}

// Nothing half-read or late is delivered: not the answer of a read that says it
// stopped, nor one that finished before the application began to quit but
// whose delivery was still queued then; neither is kept for the next ask.
TEST_F(PooledLookupTest, NoAnswerIsDeliveredOrKeptFromAStoppedReadOrOnceQuitting)
{
    struct Case {
        const char* what;
        bool stopped;     // the read says it stopped
        bool quitQueued;  // quitting begins with the answer in the GUI thread's queue
    };
    for (const Case& c : {Case{"a read that stopped", true, false}, Case{"quitting after the read", false, true}}) {
        SCOPED_TRACE(c.what);
        QObject owner;
        auto quit = std::make_shared<std::atomic_bool>(false);
        int answers = 0;
        Lookup late(&owner, quit, [&](const QString&, const Answer&) { ++answers; });
        const bool stopped = c.stopped;
        late.ask("study", [stopped](const Answer*, const std::function<bool()>&) {
            Answer answer;
            answer.number = 1;
            answer.cancelled = stopped;
            return answer;
        });
        // The read is done and its answer queued: this thread ran no events since.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        if (c.quitQueued)
            quit->store(true);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, 0);
        EXPECT_EQ(late.keptFor("study"), nullptr);
    }
}

// A key asked again while its read runs gets one more read after it, but not
// once the application quits: the pool is waited for on the way out.
TEST_F(PooledLookupTest, AReadAskedAgainIsNotStartedOnceQuitting)
{
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic_int reads{0};
    const auto read = [&reads, released](const Answer*, const std::function<bool()>&) {
        ++reads;
        released.wait();
        return Answer{};
    };
    bool open = false;
    const auto letGo = [&] {
        if (!std::exchange(open, true))
            release.set_value();
    };
    const auto unblockOnFailure = qScopeGuard(letGo);
    lookup.ask("study", read);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.load() == 1; }, 20000));
    lookup.ask("study", read); // served after the read running
    quitting->store(true);
    letGo();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000)); // what a second read would be
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(delivered, 0);
}

} // namespace
