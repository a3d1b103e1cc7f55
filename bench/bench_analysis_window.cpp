// The analysis window on llvmpipe, in a private X server, over recordings of 600 s
// at 1000 Hz (--smoke: 30 s and fewer channels, steps and events):
// - trace redraw: a span drag of 50 steps of 2 s over a 10 s window, the graph about
//   1800 px wide. Per step, the time from loadSeries() to the next swapped frame
//   (the window moved just before, in the same turn of the event loop), median and
//   p95 of the best of three drags, and beside it the whole step from the window's
//   move; at 40 and 200 shown channels, with Charts' default painter and with the
//   series' useOpenGL. Target: median from loadSeries() under 33 ms at 40 channels.
// - markers: the markers of 1,000 and 10,000 events in the window rebuilt, to the frame.
// - epoch view: a stepper click to its frame, 200 channels x 500 samples.
// Reference, same run: a frame of the same window with nothing changed.
#include "AnalysisRecording.h"
#include "BackendBench.h"
#include "OwnXvfb.h"
#include "QuickItems.h"

#include "analysis/AnalysisBackend.h"
#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "qml/VantrelSaveDialog.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtCharts/QAbstractSeries>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::findNamed;

constexpr double kRedrawTargetMs = 33;

// Frames of one window, with the time each was swapped (render thread).
class FrameLog {
public:
    explicit FrameLog(QQuickWindow* window)
    {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            std::lock_guard lock(m);
            last = Clock::now();
            ++count;
        }, Qt::DirectConnection);
    }

    // Lets the window go quiet (no frame for `quietMs`), at most 3 s.
    void settle(int quietMs = 60)
    {
        const auto start = Clock::now();
        int seen = frames();
        auto since = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(3)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
            if (frames() != seen) {
                seen = frames();
                since = Clock::now();
            } else if (Clock::now() - since > std::chrono::milliseconds(quietMs)) {
                return;
            }
        }
    }

    // Milliseconds from the start of `act`, the window quiet, to the next swapped
    // frame; negative if none came within 10 s.
    double timeToFrame(const std::function<void()>& act)
    {
        return timeToFrame([] {}, act).fromAct;
    }

    // The same with an untimed first part, done in the same turn of the event
    // loop, so that the frame shows both; also timed from the start of `first`.
    struct Split {
        double fromAct = -1, fromFirst = -1;
    };
    Split timeToFrame(const std::function<void()>& first, const std::function<void()>& act)
    {
        // Quiet for longer than a frame of the largest graph takes, so that no frame
        // is still being drawn when the step starts.
        settle(250);
        const int before = frames();
        const auto t0 = Clock::now();
        first();
        const auto t1 = Clock::now();
        act();
        if (!bench::waitFor([&] { return frames() > before; }, 10000))
            return {};
        std::lock_guard lock(m);
        return {std::chrono::duration<double, std::milli>(last - t1).count(),
                std::chrono::duration<double, std::milli>(last - t0).count()};
    }

    int frames()
    {
        std::lock_guard lock(m);
        return count;
    }

private:
    std::mutex m;
    Clock::time_point last;
    int count = 0;
};

struct Percentiles {
    double median = 0, p95 = 0;
};

Percentiles percentiles(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.95)};
}

double median(std::vector<double> v) { return percentiles(std::move(v)).median; }

bool loadFile(AnalysisBackend& backend, const QString& path)
{
    backend.loadAnalysisFile(path, false);
    return bench::waitFor([&] { return !backend.fileLoading() && !backend.filteringActive(); }, 120000)
           && backend.fileLoaded();
}

class Bench {
public:
    Bench(QQuickWindow* window, bool smoke)
        : window(window), smoke(smoke), frames(window)
    {
        graphArea = findNamed(window->contentItem(), QStringLiteral("graphArea"));
    }

    QObject* graphArea = nullptr;

    int seriesCount() const { return graphArea->property("series").toList().size(); }

    void setOpenGL(bool on)
    {
        for (const QVariant& v : graphArea->property("series").toList())
            if (auto* s = qobject_cast<QAbstractSeries*>(v.value<QObject*>()))
                s->setUseOpenGL(on);
        frames.settle(200);
    }

    void setWindow(double start, double end)
    {
        QMetaObject::invokeMethod(graphArea, "setWindow", Q_ARG(QVariant, start), Q_ARG(QVariant, end));
    }

    // The median and p95 of the steps of the best of three drags: from
    // loadSeries(), and from the window's move just before it.
    struct Drag {
        Percentiles fromLoad, wholeStep;
    };
    Drag drag()
    {
        const int steps = smoke ? 10 : 50;
        Drag best {{1e300, 1e300}, {1e300, 1e300}};
        for (int run = 0; run < 3; ++run) {
            setWindow(0, 10);
            QMetaObject::invokeMethod(graphArea, "loadSeries", Q_ARG(QVariant, false));
            frames.settle(200);
            std::vector<double> fromLoad, wholeStep;
            for (int k = 1; k <= steps; ++k) {
                const double start = 2.0 * k;
                const FrameLog::Split t = frames.timeToFrame([&] { setWindow(start, start + 10); }, [&] {
                    QMetaObject::invokeMethod(graphArea, "loadSeries", Q_ARG(QVariant, false));
                });
                fromLoad.push_back(t.fromAct);
                wholeStep.push_back(t.fromFirst);
            }
            if (*std::min_element(fromLoad.begin(), fromLoad.end()) < 0)
                return {{-1, -1}, {-1, -1}};
            const Percentiles p = percentiles(fromLoad);
            if (p.median < best.fromLoad.median)
                best = {p, percentiles(wholeStep)};
        }
        return best;
    }

    double referenceFrame()
    {
        std::vector<double> times;
        for (int i = 0; i < 9; ++i)
            times.push_back(frames.timeToFrame([&] { window->requestUpdate(); }));
        return median(times);
    }

    // The markers of the events in [0, seconds] rebuilt from nothing, to the frame.
    double markers(double seconds)
    {
        setWindow(0, seconds);
        QMetaObject::invokeMethod(graphArea, "loadSeries", Q_ARG(QVariant, false));
        frames.settle(200);
        double best = 1e300;
        for (int run = 0; run < 3; ++run) {
            graphArea->setProperty("markerTimes", QVariantList());
            frames.settle(100);
            best = std::min(best, frames.timeToFrame([&] { QMetaObject::invokeMethod(graphArea, "updateMarkers"); }));
        }
        return best;
    }

    // A right-stepper click in the epoch view, to the frame; the median of a few.
    double stepper(QObject* stepperItem)
    {
        std::vector<double> times;
        for (int i = 0; i < (smoke ? 3 : 15); ++i)
            times.push_back(frames.timeToFrame([&] { QMetaObject::invokeMethod(stepperItem, "rightPress"); }));
        return median(times);
    }

    FrameLog& frameLog() { return frames; }

private:
    QQuickWindow* window;
    bool smoke;
    FrameLog frames;
};

void printRedraw(const char* path, int channels, const Bench::Drag& d, double reference, bool targeted)
{
    std::printf("trace redraw, %s, %d channels: from loadSeries() median %.1f ms, p95 %.1f ms", path, channels,
                d.fromLoad.median, d.fromLoad.p95);
    if (targeted)
        std::printf(" (target median under %.0f ms: %s)", kRedrawTargetMs,
                    d.fromLoad.median < kRedrawTargetMs ? "met" : "MISSED");
    std::printf("; the whole step with the window's move median %.1f ms, p95 %.1f ms; reference, a frame with "
                "nothing changed: %.1f ms\n", d.wholeStep.median, d.wholeStep.p95, reference);
}

int run(bool smoke)
{
    const int64_t samples = (smoke ? 30 : 600) * 1000;
    const std::vector<int> shown = smoke ? std::vector<int> {12, 40} : std::vector<int> {40, 200};
    const fs::path dir = fs::temp_directory_path() / ("vantrel-bench-analysis-window-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // trig01 pulses every 2 s (the epochs), trig02 every 4 ms over the first 40 s (the markers).
    const auto pulse = [](int t, int64_t s) {
        return t == 0 ? (s % 2000) < 5 && s > 0 : s < 40000 && (s % 4) < 2 && s > 0;
    };
    std::vector<QString> files;
    for (int channels : shown) {
        files.push_back(QString::fromStdString((dir / ("bench_" + std::to_string(channels) + "_raw.fif")).string()));
        if (!bench::writeAnalysisRecording(files.back(), (channels - 2) / 2, samples, 2, pulse)) {
            std::fprintf(stderr, "cannot write the benchmark file\n");
            return 1;
        }
    }

    SystemBackend& system = SystemBackend::instance();
    system.enableAnalysisMode(true);
    AnalysisBackend& backend = *system.getAnalysisBackend();
    if (!loadFile(backend, files[0])) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(files[0]));
        return 1;
    }
    VantrelSaveDialog saveDialog;
    QQmlApplicationEngine engine;
    QObject* shell = bench::loadMainWindow(engine, saveDialog);
    if (!shell)
        return 1;
    QMetaObject::invokeMethod(shell, "showAnalysisWindow");
    QQuickWindow* window = bench::waitForWindow(QStringLiteral("Analysis"));
    if (!window) {
        std::fprintf(stderr, "no analysis window\n");
        return 1;
    }
    window->raise();
    Bench b(window, smoke);
    if (!b.graphArea) {
        std::fprintf(stderr, "the analysis window has no graph area\n");
        return 1;
    }
    b.frameLog().settle(500);
    std::printf("graph %.0f px wide\n", b.graphArea->property("graphWidth").toDouble());

    for (size_t f = 0; f < files.size(); ++f) {
        if (f > 0 && !loadFile(backend, files[f])) {
            std::fprintf(stderr, "cannot load %s\n", qPrintable(files[f]));
            return 1;
        }
        b.frameLog().settle(500);
        const int channels = b.seriesCount();
        const double reference = b.referenceFrame();
        for (bool gl : {false, true}) {
            b.setOpenGL(gl);
            const Bench::Drag p = b.drag();
            const char* path = gl ? "series' useOpenGL" : "Charts' default painter";
            // A figure, as slow as the machine makes it: never a failure.
            if (p.fromLoad.median < 0)
                std::printf("trace redraw, %s, %d channels: a drag step drew no frame within 10 s\n", path, channels);
            else
                printRedraw(path, channels, p, reference, channels == 40 && !smoke);
        }
        b.setOpenGL(false);
        if (f == 0) {
            // Markers: the dense trigger channel's events, 250 a second.
            EventModelBase* events = backend.getEventModelBase();
            events->addEvent(EventTypeWrapper::EventTypeTrigger);
            events->updateChannelName(0, QStringLiteral("trig02"));
            events->updateEventEnabled(0, true);
            b.frameLog().settle(500);
            for (int n : smoke ? std::vector<int> {100, 1000} : std::vector<int> {1000, 10000}) {
                const double ms = b.markers(n / 250.0);
                std::printf("markers of %d events in the window rebuilt: %.1f ms to the frame; reference, a frame "
                            "with nothing changed: %.1f ms (%d markers shown)\n",
                            n, ms, reference, int(b.graphArea->property("markerTimes").toList().size()));
            }
            backend.clearEvents();
        }
    }

    // The epoch view over the widest file: the 2-s trigger's epochs of -100 to 400 ms.
    EventModelBase* events = backend.getEventModelBase();
    events->addEvent(EventTypeWrapper::EventTypeTrigger);
    events->updateChannelName(0, QStringLiteral("trig01"));
    events->updateEventEnabled(0, true);
    backend.performEpoching(-100, 400, false, 0, 0);
    const int epochs = backend.epochCount();
    b.setWindow(0, 10);
    QMetaObject::invokeMethod(b.graphArea, "loadSeries", Q_ARG(QVariant, false));
    window->setProperty("epochShown", true);
    b.frameLog().settle(500);
    QObject* stepper = findNamed(window->contentItem(), QStringLiteral("stepper"));
    if (!stepper || epochs < 3) {
        std::fprintf(stderr, "epoch view: no stepper or too few epochs (%d)\n", epochs);
        return 1;
    }
    const double reference = b.referenceFrame();
    const double step = b.stepper(stepper);
    std::printf("epoch view, stepper click (%d channels x 500 samples, %d epochs): %.1f ms to the frame; reference, "
                "a frame with nothing changed: %.1f ms\n",
                backend.averageChannelCount(), epochs, step, reference);

    window->close();
    engine.clearComponentCache();
    backend.reset();
    fs::remove_all(dir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes, also into a file
    bench::OwnXvfb xvfb;
    if (!xvfb.startForApplication())
        return 1;
    int rc = 0;
    {
        vantrelapp::setDefaultGraphicsFormat();
        QApplication app(argc, argv);
        vantrelapp::registerApplicationFonts();
        rc = run(smoke);
    }
    xvfb.stop();
    return rc;
}
