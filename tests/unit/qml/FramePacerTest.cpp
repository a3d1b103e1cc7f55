#include "qml/FramePacer.h"
#include "qml/FrameTurns.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Counts the update requests that reach the window past its pacer, and keeps
// them from the render loop: these windows are never shown. Installed before
// the pacer, so it sees a request only after the pacer let it through.
class PassedRequests : public QObject {
public:
    int count = 0;
    std::function<void()> whenPassed; // what the render loop does with the request

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return false;
        ++count;
        if (whenPassed)
            whenPassed();
        return true;
    }
};

// A window as the platform hands it an update request, its pacer and what got
// past it. One that draws begins a frame as soon as a request gets through, as
// the render thread does at the synchronise step.
struct PacedWindow {
    QQuickWindow window;
    PassedRequests passed;
    std::unique_ptr<FramePacer> pacer = std::make_unique<FramePacer>();

    PacedWindow(bool takesTurns, bool draws)
    {
        if (draws)
            passed.whenPassed = [this] { frameBegins(); };
        window.create(); // a platform window, which requestUpdate needs
        window.installEventFilter(&passed);
        pacer->setTakesTurns(takesTurns);
        pacer->setWindow(&window);
    }

    void platformAsksForFrame()
    {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(&window, &request);
    }
    // What the render thread signals around each frame it draws.
    void frameBegins() { Q_EMIT window.beforeFrameBegin(); }
    void frameEnds() { Q_EMIT window.afterFrameEnd(); }
};

// The windows draw on a software rasteriser for the test's length.
struct OnSoftwareRasteriser {
    OnSoftwareRasteriser() { FrameTurns::setRasteriserShared(true); }
    ~OnSoftwareRasteriser() { FrameTurns::setRasteriserShared(false); }
};

TEST(FramePacer, RequestDuringAFrameWaitsForItsEnd)
{
    PacedWindow w(false, true);
    w.platformAsksForFrame();
    EXPECT_EQ(w.passed.count, 1) << "an idle render thread takes the request at once";

    w.platformAsksForFrame();
    w.platformAsksForFrame();
    EXPECT_EQ(w.passed.count, 1) << "the synchronise step would wait for the frame being drawn";
    EXPECT_TRUE(w.pacer->holdsUpdate());

    w.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.passed.count == 2; })) << "the held request never went on";
    EXPECT_FALSE(w.pacer->holdsUpdate());
    w.frameEnds();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(w.passed.count, 2) << "two held requests are one frame";
}

// A frame whose end never comes (the render loop gave up on it) holds the
// window's updates for a second at most: the window never stops.
TEST(FramePacer, FrameThatNeverEndsHoldsUpdatesForASecondAtMost)
{
    PacedWindow w(false, true);
    w.platformAsksForFrame();
    ASSERT_EQ(w.passed.count, 1);
    w.platformAsksForFrame();
    EXPECT_TRUE(w.pacer->holdsUpdate());
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.passed.count == 2; }, 3000)) << "the window stopped updating";
    EXPECT_GE(held.elapsed(), 900) << "let go before a slow frame could end";
    w.frameEnds();
}

TEST(FramePacer, WindowsTakeTurnsInTheOrderTheyAsked)
{
    const OnSoftwareRasteriser software;
    PacedWindow a(true, true), b(true, true), c(true, true), main(false, false);
    a.platformAsksForFrame();
    ASSERT_EQ(a.passed.count, 1);
    EXPECT_EQ(FrameTurns::instance().holder(), a.pacer.get());

    c.platformAsksForFrame();
    b.platformAsksForFrame();
    main.platformAsksForFrame();
    EXPECT_EQ(b.passed.count + c.passed.count, 0) << "one turn-taking frame at a time";
    EXPECT_EQ(main.passed.count, 1) << "a window that takes no turn draws in between";

    a.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.passed.count == 1; })) << "the first in line never got its turn";
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(b.passed.count, 0);

    a.platformAsksForFrame(); // back in line, behind b
    c.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.passed.count == 1; }));
    EXPECT_EQ(a.passed.count, 1);
    b.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.passed.count == 2; })) << "a window waiting in line must not stop updating";
    a.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([] { return FrameTurns::instance().holder() == nullptr; }));
}

TEST(FramePacer, FrameAnsweringTheOperatorGoesFirst)
{
    const OnSoftwareRasteriser software;
    PacedWindow a(true, true), b(true, true), c(true, true);
    a.platformAsksForFrame();
    b.platformAsksForFrame();
    c.platformAsksForFrame(); // in line behind b, then clicked
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&c.window, &press);
    c.platformAsksForFrame(); // the change the click made

    a.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.passed.count == 1; })) << "the answer to a click waited for the others";
    EXPECT_EQ(b.passed.count, 0);
    c.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.passed.count == 1; }));
    b.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([] { return FrameTurns::instance().holder() == nullptr; }));
}

TEST(FramePacer, TurnWhoseFrameNeverStartsIsGivenOn)
{
    const OnSoftwareRasteriser software;
    PacedWindow a(true, false), b(true, true);
    a.platformAsksForFrame(); // its window does not draw (hidden, say): no frame begins
    ASSERT_EQ(a.passed.count, 1);
    b.platformAsksForFrame();
    EXPECT_EQ(b.passed.count, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.passed.count == 1; }, 3000)) << "a turn without a frame kept the others waiting";
    b.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([] { return FrameTurns::instance().holder() == nullptr; }));
}

TEST(FramePacer, PacerGoingAwayLeavesTheLine)
{
    const OnSoftwareRasteriser software;
    PacedWindow a(true, true), b(true, true), c(true, true);
    a.platformAsksForFrame();
    b.platformAsksForFrame();
    c.platformAsksForFrame();

    b.pacer.reset(); // its window closed while waiting
    a.pacer.reset(); // and this one with its frame under way
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.passed.count == 1; })) << "the line stopped at a pacer that is gone";
    c.frameEnds();
    ASSERT_TRUE(QTest::qWaitFor([] { return FrameTurns::instance().holder() == nullptr; }));
}

} // namespace

// On a graphics card each window draws apart: no window waits for another's
// frame, or eight windows' swaps would be tied to one display refresh each.
TEST(FramePacer, WindowsOnAGraphicsCardTakeNoTurns)
{
    PacedWindow a(true, true), b(true, true);
    a.platformAsksForFrame();
    b.platformAsksForFrame();
    EXPECT_EQ(a.passed.count, 1);
    EXPECT_EQ(b.passed.count, 1) << "b waited for a's frame";
    EXPECT_EQ(FrameTurns::instance().holder(), nullptr);
    a.frameEnds();
    b.frameEnds();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST(FramePacer, SoftwareRasterisersAreToldByTheirRendererString)
{
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
        {"Mesa Intel(R) UHD Graphics 630 (CFL GT2)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameTurns::isSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}
