// Spectrum pane cost on Mesa llvmpipe (2 threads, as CI's 2 cores), in its own
// Xvfb when no display is given. An FFTGraph of 1750 x 200 px (the data
// visualiser's spectrum slot), 4-sample framebuffer, view 0 ... 150 Hz,
// "AmpSD", RMS on, log amplitude 1e-15 ... 1e-11, fed by real engines
// (N = 1024, K = 10, Hann) with a signal like the simulated system's.
// Measured: the spectrum frame (synchronise plus render, every line new, the
// OpenGL work finished with glFinish), the frame with only the highlight
// changing, the median, the hover query and the GUI-thread intake.
// Targets: frame <= 150 ms for 448 lines and <= 50 ms for 128, median <= 5 ms,
// hover <= 100 us, intake <= 10 ms. Reference measured in the same run: the
// frame of the same item with no lines (clear and grid only).
// Besides: the whole data-visualiser window's frame interval, 1920 x 1080, its
// time series fed 448 streams at 5000 Hz in real time and its spectrum slot
// open with a live line per stream, beside the same window with the slot closed.
#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "graphs/FFTGraph.h"
#include "graphs/GraphChannel.h"
#include "graphs/GraphView.h"
#include "qml/VantrelSaveDialog.h"

#include "FrameTimes.h"
#include "LargestSystem.h"
#include "LiveFeed.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest/QTest>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

using Clock = std::chrono::steady_clock;

// Runs this program again on a private Xvfb (tests/with-xvfb.sh) when there is no display.
void ensureDisplay(int argc, char** argv)
{
    if (std::getenv("DISPLAY") || std::getenv("VANTREL_BENCH_NO_XVFB"))
        return;
    setenv("VANTREL_BENCH_NO_XVFB", "1", 1);
    std::string wrapper = VANTREL_SOURCE_DIR "/tests/with-xvfb.sh";
    std::vector<char*> args{wrapper.data()};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(wrapper.c_str(), args.data());
    std::perror(wrapper.c_str());
    std::exit(2);
}

// Noise, a 1/f part and a 50 Hz line, in tesla.
std::vector<double> liveLikeSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    double pink = 0.0;
    for (int i = 0; i < n; ++i) {
        pink = 0.98 * pink + white(rng);
        x[i] = 2e-14 * white(rng) + 5e-15 * pink + 3e-13 * std::sin(2.0 * M_PI * 50.0 * i / 1000.0 + seed);
    }
    return x;
}

struct Pane {
    QQuickWindow window;
    FFTGraph* graph = new FFTGraph();
    std::vector<OrFFTPointer> engines;
    double t0 = 0, last = 0;

    Pane(int lines, int height, unsigned windowSize = 1024, int averages = 10)
    {
        window.resize(1920, 1080);
        graph->setParentItem(window.contentItem());
        graph->setSize(QSizeF(1750, height));
        graph->setMaxRange(150.0f / 500.0f);
        graph->setSpectrumSelected(0);
        graph->setVertLog(true);
        graph->setMinVertVal(1e-15f);
        graph->setMaxVertVal(1e-11f);
        graph->setPaused(false);
        QObject::connect(
            &window, &QQuickWindow::beforeSynchronizing, &window,
            [this] { t0 = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count(); },
            Qt::DirectConnection);
        QObject::connect(
            &window, &QQuickWindow::afterRendering, &window,
            [this] {
                QOpenGLContext::currentContext()->functions()->glFinish();
                last = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count() - t0;
            },
            Qt::DirectConnection);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);

        GraphChannelList channels;
        for (int k = 0; k < lines; ++k)
            channels.append(GraphChannel{QStringLiteral("ch%1").arg(k), k, false});
        graph->postCommand(FFTGraphCommandClass::FFT_SET_SAMPLING_FREQUENCY, {1000.0});
        graph->postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(channels)});
        frame();
        for (int k = 0; k < lines; ++k) {
            auto engine = std::make_shared<OrFFT>(1000.0);
            engine->init(windowSize, 0, averages, false);
            engine->start();
            graph->addNewFFT(uint(k), engine);
            engines.push_back(engine);
        }
        for (int k = 0; k < lines; ++k) {
            const auto x = liveLikeSignal(int(windowSize) * averages, unsigned(k + 1));
            engines[k]->addSampleBlock(x.data(), x.size());
        }
        frame();
    }
    double frame()
    {
        window.grabWindow();
        return last;
    }
};

template <typename F>
double best(int rounds, F&& body)
{
    double b = 1e300;
    for (int r = 0; r < rounds; ++r)
        b = std::min(b, body(r));
    return b;
}

void paneRow(const char* name, int lines, int height, float viewEnd, bool smoke, unsigned windowSize = 1024,
             int averages = 10)
{
    Pane pane(lines, height, windowSize, averages);
    pane.graph->setMaxRange(viewEnd);
    pane.frame();
    const int rounds = smoke ? 2 : 7;
    const double full = best(rounds, [&](int) {
        pane.graph->redrawCurrentFrame();
        return pane.frame();
    });
    const double highlight = best(rounds, [&](int r) {
        pane.graph->setHighlightIndex(r % lines);
        return pane.frame();
    });
    const double median = best(rounds, [&](int) {
        const auto t = Clock::now();
        pane.graph->updateMedian();
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    });
    const int hovers = smoke ? 100 : 5000;
    const double hover = best(rounds, [&](int) {
        const auto t = Clock::now();
        for (int i = 0; i < hovers; ++i)
            pane.graph->setHoverPosition(QPointF((i * 37) % 1750, (i * 13) % height));
        return std::chrono::duration<double, std::micro>(Clock::now() - t).count() / hovers;
    });
    const double intake = best(rounds, [&](int) {
        const auto t = Clock::now();
        for (auto& engine : pane.engines)
            Q_EMIT engine->fftReady();
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    });
    Pane empty(0, height);
    const double reference = best(rounds, [&](int) {
        empty.graph->redrawCurrentFrame();
        return empty.frame();
    });
    std::printf("%-26s %6d %10.2f %12.2f %10.3f %10.2f %10.3f %12.2f\n", name, lines, full, highlight, median, hover,
                intake, reference);
}

// The live window with what it uses of the main window: the shared fonts, the
// recording clock and the window registry.
constexpr const char* kWindowScene = R"(
import QtQuick
import Backend
import "qrc:/orlentaworks/Backend/ui/content"
Item {
    property QtObject win: dataVis
    QtObject {
        id: vantrelTheme
        property font size12Font: Qt.font({family: "Montserrat", pixelSize: 12})
        property font size14Font: Qt.font({family: "Montserrat", pixelSize: 14})
        property font size16Label: Qt.font({family: "Montserrat Medium", pixelSize: 16})
        property font size12Label: Qt.font({family: "Montserrat", pixelSize: 12, weight: Font.Medium})
    }
    Timer { id: recordTimer; signal blink(bool on) }
    QtObject {
        id: applicationRoot
        property int windowCount: 1
        property var dataVisWindows: []
        function closeDataVisWindow(dv) {}
        function addDataVisWindow(list) {}
        function showAnalysisWindow() {}
        function showRecorder() {}
        function showSettings() {}
    }
    DataVisualizerBody { id: dataVis }
}
)";

struct WindowFrames {
    double perSecond, p50, p99;
    quint64 spectra;
};

WindowFrames measureWindow(QQuickWindow* window, FFTGraph* fft, double seconds)
{
    bench::FrameTimes frames(window);
    const auto run = [](double s) {
        const auto end = Clock::now() + std::chrono::duration<double>(s);
        while (Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    run(3.0);
    const quint64 before = fft ? fft->intakeCount() : 0;
    frames.start();
    run(seconds);
    frames.stop();
    const auto intervals = frames.intervalsMs();
    return {frames.perSecond(), bench::percentile(intervals, 0.5), bench::percentile(intervals, 0.99),
            fft ? fft->intakeCount() - before : 0};
}

// The whole data-visualiser window, in a process of its own (a QApplication
// with the QML modules).
int windowRow(int argc, char** argv)
{
    vantrelapp::setDefaultGraphicsFormat();
    QApplication app(argc, argv);
    vantrelapp::registerApplicationFonts();
    VantrelSaveDialog saveDialog;
    QQmlApplicationEngine engine;
    vantrelapp::prepareQmlEngine(engine, &saveDialog);
    engine.loadData(kWindowScene);
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first()->property("win").value<QObject*>());
    auto* graph = window ? qobject_cast<GraphView*>(window->property("graphView").value<QObject*>()) : nullptr;
    auto* slot = window ? window->property("fftSlot").value<QObject*>() : nullptr;
    if (!graph || !slot) {
        std::printf("whole window: the window did not load\n");
        return 1;
    }
    // The device's first 448 streams, as the live view's benchmark shows them.
    const auto system = bench::largestSystem(5000.0);
    const std::vector<Vantrel::StreamID> streams(system.streams.begin(), system.streams.begin() + 448);
    for (const auto& s : streams)
        graph->getDataSource()->addChannel(s);
    graph->init({});
    window->show();
    (void)QTest::qWaitForWindowExposed(window);
    const auto blocks = bench::liveBlocks(streams, 5000.0);
    bench::PacedFeeder feeder({graph->getDataSource()}, blocks);

    slot->setProperty("active", true);
    auto* fft = slot->property("item").value<QObject*>() ? slot->property("item").value<QObject*>()->findChild<FFTGraph*>()
                                                         : nullptr;
    if (!fft) {
        std::printf("whole window: no spectrum pane\n");
        return 1;
    }
    fft->setPaused(false);
    const double seconds = 10.0;
    const WindowFrames open = measureWindow(window, fft, seconds);
    const int lines = int(fft->channels().size());
    slot->setProperty("active", false);
    const WindowFrames closed = measureWindow(window, nullptr, seconds);
    std::printf("whole window 1920 x 1080, 448 streams at 5000 Hz, spectrum slot open (%d lines, %.1f spectra/s "
                "taken in): %.1f frames/s, interval p50 %.1f ms, p99 %.1f ms; reference, the slot closed: "
                "%.1f frames/s, p50 %.1f ms, p99 %.1f ms\n",
                lines, double(open.spectra) / seconds, open.perSecond, open.p50, open.p99, closed.perSecond,
                closed.p50, closed.p99);
    graph->shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (!std::getenv("LP_NUM_THREADS"))
        setenv("LP_NUM_THREADS", "2", 1);
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
    if (!std::getenv("QSG_RENDER_LOOP"))
        setenv("QSG_RENDER_LOOP", "basic", 1); // sync and render on this thread, timed by its hooks
    ensureDisplay(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--window-row") == 0)
        return windowRow(argc, argv);
    vantrelapp::setDefaultGraphicsFormat();
    QGuiApplication app(argc, argv);

    {
        QQuickWindow probe;
        probe.resize(64, 64);
        QString renderer;
        QObject::connect(
            &probe, &QQuickWindow::afterRendering, &probe,
            [&renderer] {
                auto* f = QOpenGLContext::currentContext()->functions();
                renderer = QString::fromLatin1(reinterpret_cast<const char*>(f->glGetString(GL_RENDERER)));
            },
            Qt::DirectConnection);
        probe.show();
        (void)QTest::qWaitForWindowExposed(&probe);
        probe.grabWindow();
        std::printf("renderer: %s; render loop: %s; LP_NUM_THREADS=%s\n", qPrintable(renderer),
                    std::getenv("QSG_RENDER_LOOP"), std::getenv("LP_NUM_THREADS"));
    }
    std::printf("spectrum pane 1750 px wide (targets: frame <= 150 ms for 448 lines, <= 50 ms for 128; "
                "median <= 5 ms; hover <= 100 us; intake <= 10 ms)\n");
    std::printf("%-26s %6s %10s %12s %10s %10s %10s %12s\n", "case", "lines", "frame ms", "highlight ms",
                "median ms", "hover us", "intake ms", "ref frame ms");
    if (smoke) {
        paneRow("smoke", 16, 200, 0.3f, true);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--threads-row") == 0) {
        paneRow("448 lines, 8 llvmpipe threads", 448, 200, 0.3f, false);
        return 0;
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    paneRow("448 lines, 0-150 Hz", 448, 200, 0.3f, false);
    paneRow("128 lines, 0-150 Hz", 128, 200, 0.3f, false);
    paneRow("448 lines, 0-500 Hz", 448, 200, 1.0f, false);
    paneRow("448 lines, 600 px high", 448, 600, 0.3f, false);
    // 65 536 points a line; 128 lines and one average keep the engines near 350 MB.
    paneRow("128 lines, N = 65536, K = 1", 128, 200, 0.3f, false, 65536, 1);
    // llvmpipe reads its thread count once per process: the 8-thread row runs in a
    // process of its own on the same display.
    if (std::strcmp(std::getenv("LP_NUM_THREADS"), "8") != 0) {
        std::fflush(stdout);
        const std::string command = "LP_NUM_THREADS=8 '" + self + "' --threads-row";
        if (std::system(command.c_str()) != 0)
            std::printf("8 llvmpipe threads: the row's process failed\n");
    }
    std::fflush(stdout);
    if (std::system(("'" + self + "' --window-row").c_str()) != 0)
        std::printf("whole window: the row's process failed\n");
    return 0;
}
