// Eight data-visualiser windows on llvmpipe, in a private X server, over the
// default simulated system with its 40 sensors ready: each window shows every
// channel and plays its spectrum pane at the defaults. Over 20 s: each window's
// frames per second and frame-time p99 (from frameSwapped), the process's CPU
// and the render loop in use (whether frames are swapped off the GUI thread);
// then, over 5 s, the GUI thread's event latency p99 (the gaps between firings
// of a repeating 0 ms timer, weighted by length; measured apart, as the probe
// keeps the GUI thread busy); then how soon the operator's click on "Data Vis",
// refused at the limit, is answered by its bubble: from the click posted to the
// GUI thread to the end of the window's first frame that shows it (the median
// and longest of several), in the data visualiser on top and in the main window.
// Reference, same run: one window alone, measured the same way first, its
// bubble opened by a call posted the same way.
// Target on 8 cores: every window at least 10 frames/s, GUI p99 at most 50 ms;
// fewer cores print the figures without a target.
#include "DataVisBench.h"

#include <QtQml/qqmlextensionplugin.h>
#include <qpa/qwindowsysteminterface.h>

#include <cstring>
#include <thread>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

using namespace bench;

constexpr double kMinFps = 10;
constexpr double kMaxLatencyMs = 50;

struct Run {
    std::vector<std::pair<double, double>> windows; // fps, frame-time p99 (ms)
    double cpuPercent = 0;                          // of one core
    GuiLatency latency;
    bool threaded = false;
};

Run measure(std::vector<std::unique_ptr<FrameTimes>>& frames, int framesMs, int latencyMs)
{
    Run run;
    for (auto& f : frames)
        f->clear();
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    spin(framesMs);
    run.cpuPercent = 100.0 * (cpuSeconds() - cpu0) / (msBetween(t0, Clock::now()) / 1000.0);
    for (auto& f : frames) {
        run.windows.push_back(f->figures());
        run.threaded = run.threaded || f->renderedOffGuiThread();
    }
    run.latency = guiLatency(latencyMs);
    return run;
}

void print(const char* label, const Run& run)
{
    double minFps = 1e300, worstP99 = 0;
    for (const auto& [fps, p99] : run.windows) {
        minFps = std::min(minFps, fps);
        worstP99 = std::max(worstP99, p99);
    }
    std::printf("%s: frames/s per window", label);
    for (const auto& w : run.windows)
        std::printf(" %.1f", w.first);
    std::printf(" (lowest %.1f); frame-time p99 per window", minFps);
    for (const auto& w : run.windows)
        std::printf(" %.0f", w.second);
    std::printf(" ms (worst %.0f); GUI latency p99 %.1f ms (max %.0f); CPU %.0f %% of one core; render loop %s\n", worstP99,
                run.latency.p99, run.latency.max, run.cpuPercent, run.threaded ? "threaded" : "basic (GUI thread)");
}

// The main window's answer to the operator: from an event posted to the GUI
// thread (a click on "Data Vis", or a call that opens its bubble) to the end of
// the first frame of the window that was synchronised with the bubble shown:
// the main window, or a data visualiser, whose header has the same button.
// Each sample closes the bubble first and lets the windows settle.
class BubbleAnswer {
public:
    explicit BubbleAnswer(QQuickWindow* w)
        : window(w)
        , button(qobject_cast<QQuickItem*>(findNamed(window ? window->contentItem() : nullptr, QStringLiteral("dataVisButton"))))
        , tip(findNamed(window ? window->contentItem() : nullptr, QStringLiteral("dataVisRefusedTip")))
    {
        if (!window || !button || !tip)
            return;
        // Both on the render thread: the synchronise step runs while the GUI thread
        // waits, so the bubble's state read there is the state of that frame.
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window, [this] {
            if (tip->property("visible").toBool())
                frameHasBubble.store(true);
        }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            if (frameHasBubble.load() && !answered.exchange(true)) {
                answeredAt.store(Clock::now().time_since_epoch().count());
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            }
        }, Qt::DirectConnection);
    }

    bool usable() const { return window && button && tip; }

    struct Answers {
        double median = 0, longest = 0;
        int unanswered = 0; // no frame with the bubble within 10 s
    };

    // Over `count` samples; the click when `click`, else the bubble opened directly.
    Answers measure(int count, bool click)
    {
        std::vector<double> samples;
        Answers out;
        for (int i = 0; i < count; ++i) {
            QMetaObject::invokeMethod(tip, "close");
            waitFor([&] { return !tip->property("visible").toBool(); }, 5000);
            spin(700);
            frameHasBubble.store(false);
            answered.store(false);
            const auto t0 = Clock::now();
            if (click)
                postClick();
            else
                QMetaObject::invokeMethod(tip, "open", Qt::QueuedConnection);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            if (!answered.load()) {
                ++out.unanswered;
                continue;
            }
            const auto at = Clock::time_point(Clock::duration(answeredAt.load()));
            samples.push_back(msBetween(t0, at));
        }
        QMetaObject::invokeMethod(tip, "close");
        out.median = quantile(samples, 0.5);
        out.longest = quantile(samples, 1.0);
        return out;
    }

private:
    // Queued as the window system queues the operator's press and release, for
    // the GUI thread to take up when it next looks.
    void postClick()
    {
        using Input = QWindowSystemInterface;
        const QPointF local = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        const QPointF global = window->mapToGlobal(local);
        Input::handleMouseEvent<Input::AsynchronousDelivery>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                             QEvent::MouseButtonPress);
        Input::handleMouseEvent<Input::AsynchronousDelivery>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                             QEvent::MouseButtonRelease);
    }

    QQuickWindow* window;
    QQuickItem* button;
    QObject* tip;
    QEventLoop loop;
    std::atomic<bool> frameHasBubble{false};
    std::atomic<bool> answered{false};
    std::atomic<Clock::rep> answeredAt{0};
};

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int framesMs = smoke ? 1500 : 20000;
    const int latencyMs = smoke ? 500 : 5000;
    const int windowCount = smoke ? 2 : 8;

    Session session;
    if (!session.start(argc, argv, "default.json", QStringLiteral("VantrelSim"), QStringLiteral("127.0.0.1")))
        return 1;
    Shell& shell = *session.shell;
    const int sensors = session.sensors;
    {
        std::vector<std::unique_ptr<FrameTimes>> frames;
        const auto open = [&](int n) {
            QQuickWindow* w = shell.openDataVis(n);
            if (!w || !playSpectrumPane(w)) {
                std::fprintf(stderr, "DataVis %d: no window or no spectrum pane\n", n);
                return false;
            }
            frames.push_back(std::make_unique<FrameTimes>(w));
            return true;
        };
        if (!open(1))
            return 1;
        spin(smoke ? 1000 : 3000); // the first spectra and the start-up settle
        const Run alone = measure(frames, framesMs, latencyMs);
        BubbleAnswer mainBubble(qobject_cast<QQuickWindow*>(shell.root));
        BubbleAnswer firstBubble(frames.front()->window);
        if (!mainBubble.usable() || !firstBubble.usable()) {
            std::fprintf(stderr, "no Data Vis button or bubble in the main window or the data visualiser\n");
            return 1;
        }
        const int bubbleSamples = smoke ? 2 : 7;
        const auto bubbleAlone = firstBubble.measure(bubbleSamples, false);
        for (int n = 2; n <= windowCount; ++n)
            if (!open(n))
                return 1;
        spin(smoke ? 1000 : 3000);
        const Run all = measure(frames, framesMs, latencyMs);
        // Below the limit (the smoke run's two windows) a click would open another window.
        const bool atLimit = windowCount >= shell.root->property("maxWindowCount").toInt();
        // The operator clicks the window on top, the last opened, or the main window.
        BubbleAnswer topBubble(frames.back()->window);
        if (!topBubble.usable()) {
            std::fprintf(stderr, "no Data Vis button or bubble in the last data visualiser\n");
            return 1;
        }
        const auto bubbleTop = topBubble.measure(bubbleSamples, atLimit);
        const auto bubbleMain = mainBubble.measure(bubbleSamples, atLimit);

        std::printf("data visualiser windows, %d sensors (%d cores):\n", sensors,
                    static_cast<int>(std::thread::hardware_concurrency()));
        print("  reference, one window alone", alone);
        char label[64];
        std::snprintf(label, sizeof label, "  %d windows", windowCount);
        print(label, all);
        const auto printBubble = [&](const char* where, const BubbleAnswer::Answers& a) {
            std::printf("  the bubble drawn after %s in %s with %d windows open: median %.0f ms (max %.0f) over %d, %d "
                        "without an answer in 10 s; reference, the data visualiser's bubble opened with one window: "
                        "median %.0f ms (max %.0f)\n",
                        atLimit ? "the click on Data Vis" : "it was opened", where, windowCount, a.median, a.longest,
                        bubbleSamples, a.unanswered, bubbleAlone.median, bubbleAlone.longest);
        };
        printBubble("the data visualiser on top", bubbleTop);
        printBubble("the main window", bubbleMain);
        if (!smoke) {
            double minFps = 1e300;
            for (const auto& w : all.windows)
                minFps = std::min(minFps, w.first);
            const bool met = minFps >= kMinFps && all.latency.p99 <= kMaxLatencyMs;
            if (std::thread::hardware_concurrency() >= 8)
                std::printf("  target (every window >= %.0f frames/s, GUI p99 <= %.0f ms): %s\n", kMinFps, kMaxLatencyMs,
                            met ? "met" : "MISSED");
            else
                std::printf("  no target below 8 cores\n");
        }
        // Fewer than two frames in the span (a loaded machine) is a figure too, never a failure.
        if (std::any_of(all.windows.begin(), all.windows.end(), [](const auto& w) { return w.first <= 0; }))
            std::printf("  a window rendered fewer than two frames in %.1f s\n", framesMs / 1000.0);
    }
    return 0;
}
