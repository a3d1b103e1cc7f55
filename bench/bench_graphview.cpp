// The live time-series view at the largest system, on llvmpipe under a private
// Xvfb: a real GraphView 1920 px wide showing the first 448 streams at 5000 Hz,
// 10 s across the trace, 64 bands in view (culling on, sweep mode), its data
// source fed 10 ms blocks in real time by a feeder thread. Prints the frame
// rate and frame intervals, CPU per frame of the render, llvmpipe and GUI
// threads, the synchronise time, the trace bytes uploaded per frame, the
// render thread's hold of the data-source mutex in DataSource::GetData and its
// wait for it, the live path's share, the whole view's share, the render loop
// and the OpenGL renderer; then variants without targets, and the same window
// with one stream as the reference. Targets: >= 30 frames/s (median interval
// <= 33 ms), the longest hold of the mutex <= 1 ms.
#include "app/GraphicsSetup.h"
#include "data/GetDataTiming.h"
#include "graphs/GraphView.h"
#include "graphs/TraceUploads.h"

#include "FrameTimes.h"
#include "LargestSystem.h"
#include "LiveFeed.h"
#include "OwnXvfb.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs one scenario after another, each with windows of its own, and prints what a frame costs and
// which thread pays for it. While a feeder thread pushes blocks into the windows' data sources,
// the GUI thread pumps events and the render threads draw. Frame signals, a lock-time callback and
// per-thread CPU readings supply the figures, and the shared flag measuring keeps the warm-up out
// of the lock and synchronise times. The display, environment and surface format have to be in
// place before QApplication is created. The macro pulls in the static QML plugin behind the
// Backend import.
Q_IMPORT_QML_PLUGIN(BackendPlugin)

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of every thread of this process, by thread id, with its name.
struct ThreadCpu {
    std::string name;
    // User plus system time since the thread started, so a span needs the difference of two
    // readings.
    double seconds = 0.0;
};
// Parses the stat file of each thread under /proc. A thread that ends between the listing and the
// read leaves an empty line, which the checks below skip.
std::map<int, ThreadCpu> threadCpu()
{
    std::map<int, ThreadCpu> out;
    // The kernel counts in clock ticks; at 100 per second the times move in steps of 10 ms.
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        // A thread name may itself hold spaces or brackets, so it is taken from the first opening
        // to the last closing one instead of splitting the line at spaces.
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // Skips the bracket and the space after it, so fields[0] is the thread state. User and
        // system ticks, items 14 and 15 of the line, are then fields[11] and fields[12].
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field)
            fields.push_back(field);
        if (fields.size() < 13)
            continue;
        const int tid = std::stoi(task.path().filename().string());
        out[tid] = {line.substr(open + 1, close - open - 1), (std::stod(fields[11]) + std::stod(fields[12])) / tick};
    }
    return out;
}

// Guards waitMicros and holdMicros, which the threads calling the callback fill and runScenario
// empties.
std::mutex lockTimesMutex;
std::vector<double> waitMicros;
std::vector<double> holdMicros;
// Set by the GUI thread around the measured span and read on the render threads, hence atomic.
std::atomic<bool> measuring{false};

// Runs on the thread that took the data-source lock, so it does little: outside the measured span
// it returns before touching the mutex. Relaxed order is enough because the flag guards no other
// data.
void recordLockTimes(std::int64_t waitNs, std::int64_t holdNs)
{
    if (!measuring.load(std::memory_order_relaxed))
        return;
    // One lock covers both pushes, so the same index in the two vectors belongs to the same call.
    std::lock_guard lock(lockTimesMutex);
    waitMicros.push_back(waitNs / 1000.0);
    holdMicros.push_back(holdNs / 1000.0);
}

// An empty vector gives 0, as dereferencing the end iterator would be undefined.
double maxOf(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

struct Scenario {
    // Not owned: the string must outlive the runScenario call.
    const char* name;
    // An upper limit; runScenario takes fewer when the system has fewer.
    std::size_t streams;
    float gridSpacing; // inch
    int visibleHeight; // px
    bool cull;
    // At least 1, because runScenario takes its frame signals from the first window.
    int windows;
    // Length of the measured span; the warm-up comes on top.
    double seconds;
};

// Members are destroyed in reverse order, so the item tree goes before the view whose engine
// created it. graph is a borrowed pointer into that tree.
struct Window {
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QQuickItem> root;
    GraphView* graph = nullptr;
};

Window openWindow(const Scenario& sc, const std::vector<Vantrel::StreamID>& streams)
{
    Window w;
    w.view = std::make_unique<QQuickView>();
    w.view->engine()->addImportPath(QStringLiteral("qrc:/orlentaworks"));
    w.view->resize(1920, sc.visibleHeight);
    QQmlComponent component(w.view->engine());
    // The graph sits inside an Item because findChild looks only at descendants, never at the
    // object it is called on.
    component.setData(QByteArray("import QtQuick\nimport Backend\nItem { GraphView { objectName: 'graph'; width: 1920; height: ")
                          + QByteArray::number(sc.visibleHeight) + " } }",
                      QUrl());
    // create leaves ownership with the caller. The pointer is null if the QML fails to load or its
    // root is no QQuickItem, and then the benchmark ends with code 2.
    w.root.reset(qobject_cast<QQuickItem*>(component.create(w.view->engine()->rootContext())));
    if (!w.root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(2);
    }
    // Sets only the visual parent, so that the item is drawn in this window; w.root still owns it.
    w.root->setParentItem(w.view->contentItem());
    w.graph = w.root->findChild<GraphView*>(QStringLiteral("graph"));
    for (const auto& s : streams)
        w.graph->getDataSource()->addChannel(s);
    w.graph->setViewSizeHeight(sc.visibleHeight);
    w.graph->init({});
    w.graph->setTimeSpan(0.5f); // 20 divisions of 96 px: 10 s across 1920 px
    // Steps down until the spacing is no larger than asked. runScenario works out the bands in
    // view from sc.gridSpacing itself, so that should be a value the steps land on.
    while (w.graph->getVertMajorGridSpacing() > sc.gridSpacing)
        w.graph->changeVertMajorGridSpacing(false);
    w.graph->setCullOffscreen(sc.cull);
    w.view->show();
    return w;
}

struct Outcome {
    // Worked out only for the primary run; in the others it stays true.
    bool targetsMet = true;
    // Tells main which loop Qt chose here, so that the child process can be given the other one.
    bool threadedLoop = false;
};

// Opens the windows, feeds them through the warm-up, measures for sc.seconds, stops the feeder and
// then reports. primary adds the verdict on the targets.
Outcome runScenario(const Scenario& sc, const std::vector<Vantrel::StreamID>& all, double warmup, bool primary)
{
    const std::vector<Vantrel::StreamID> streams(all.begin(), all.begin() + std::min(sc.streams, all.size()));
    const auto blocks = bench::liveBlocks(streams, 5000.0);
    std::vector<Window> windows;
    for (int i = 0; i < sc.windows; ++i)
        windows.push_back(openWindow(sc, streams));
    std::vector<DataSourcePtr> sources;
    for (auto& w : windows)
        sources.push_back(w.graph->getDataSource());

    std::mutex syncMutex;
    std::vector<double> syncMicros;
    // Needs no lock: both handlers that use it run on the thread that emits the signals.
    Clock::time_point syncStart;
    // Static, so the name read in the first scenario serves the later ones in this process.
    static std::string rendererName;
    QQuickView* first = windows.front().view.get();
    bench::FrameTimes frames(first);
    // A direct connection runs the handler on the emitting thread at that moment. A queued one
    // would time the event loop instead of the synchronise step.
    QObject::connect(first, &QQuickWindow::beforeSynchronizing, first, [&] { syncStart = Clock::now(); }, Qt::DirectConnection);
    QObject::connect(first, &QQuickWindow::afterSynchronizing, first, [&] {
        if (measuring) {
            std::lock_guard lock(syncMutex);
            syncMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - syncStart).count());
        }
    }, Qt::DirectConnection);
    // glGetString needs a current context, which the render thread has when this signal comes.
    QObject::connect(first, &QQuickWindow::beforeRendering, first, [&] {
        if (rendererName.empty())
            if (auto* ctx = QOpenGLContext::currentContext())
                rendererName = reinterpret_cast<const char*>(ctx->functions()->glGetString(GL_RENDERER));
    }, Qt::DirectConnection);

    // The device's pace: one block every 10 ms, timed on the feeder thread.
    std::optional<bench::PacedFeeder> feeder(std::in_place, sources, blocks);
    // Stands in for app.exec(): serves events in slices of at most about 5 ms, so it ends close to
    // the time asked.
    const auto pump = [](double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    pump(warmup);
    // The CPU readings enclose the measured span: one is taken just before counting starts, the
    // other just after it ends.
    const auto cpuBefore = threadCpu();
    // The counter runs on across scenarios, so only its difference belongs to this one.
    const std::uint64_t uploadedBefore = graph_uploads::traceBytes();
    const auto wallStart = Clock::now();
    feeder->startCounting();
    measuring = true;
    frames.start();
    pump(sc.seconds);
    frames.stop();
    measuring = false;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const auto cpuAfter = threadCpu();
    const std::uint64_t uploaded = graph_uploads::traceBytes() - uploadedBefore;
    const double feederCpu = feeder->cpuSeconds();
    const int feederTid = feeder->threadId();
    // Ends the feeding before the report. The CPU time and thread id are read above because the
    // feeder is gone after this.
    feeder.reset();

    const std::vector<double> intervals = frames.intervalsMs();
    const double fps = frames.perSecond();
    // At least 1, so that a run without frames does not divide by zero.
    const double frameCount = std::max<double>(1.0, static_cast<double>(frames.frames()));

    double render = 0, llvmpipe = 0, gui = 0, feed = 0, other = 0;
    int llvmpipeThreads = 0;
    bool threadedLoop = false;
    for (const auto& [tid, after] : cpuAfter) {
        const auto it = cpuBefore.find(tid);
        // A thread born after the first reading has no earlier entry, so its whole time counts.
        const double used = after.seconds - (it == cpuBefore.end() ? 0.0 : it->second.seconds);
        // Matches the start of the name, since each worker carries its own suffix.
        if (after.name.rfind("llvmpipe", 0) == 0) {
            llvmpipe += used;
            ++llvmpipeThreads;
        } else if (after.name.rfind("QSGRenderThread", 0) == 0) {
            // Linux cuts thread names to 15 characters, and this one is exactly that long, so it
            // arrives whole.
            render += used;
            threadedLoop = true;
        } else if (tid == getpid()) {
            // On Linux the main thread's id equals the process id, and Qt's GUI thread is the main
            // thread here.
            gui += used;
        } else if (tid == feederTid) {
            feed += used;
        } else {
            other += used;
        }
    }
    std::vector<double> waits, holds;
    {
        std::lock_guard lock(lockTimesMutex);
        // The swap takes the samples and leaves the shared vectors empty for the next scenario.
        waits.swap(waitMicros);
        holds.swap(holdMicros);
    }
    // Row height in pixels at 96 per inch: 0.125 inch is 12 px, so 768 px show 64 bands.
    const double pitch = sc.gridSpacing * 96.0;

    std::printf("-- %s: %zu streams at 5000 Hz, %d window(s) 1920 x %d, %.3f inch rows (%.0f bands in view), culling %s, sweep\n",
                sc.name, streams.size(), sc.windows, sc.visibleHeight, sc.gridSpacing, sc.visibleHeight / pitch,
                sc.cull ? "on" : "off");
    std::printf("   render loop %s, llvmpipe threads %d, OpenGL renderer \"%s\", %.1f s measured\n",
                threadedLoop ? "threaded" : "basic", llvmpipeThreads, rendererName.c_str(), wall);
    std::printf("   frames/s %.1f, frame interval p50 %.1f ms, p99 %.1f ms\n", fps, bench::percentile(intervals, 0.5),
                bench::percentile(intervals, 0.99));
    // Seconds become milliseconds per frame of the first window; with two windows the CPU time of
    // both is in the sum.
    std::printf("   CPU per frame: render thread %.2f ms, llvmpipe workers %.2f ms, GUI thread %.2f ms\n",
                1000 * render / frameCount, 1000 * llvmpipe / frameCount, 1000 * gui / frameCount);
    std::printf("   synchronize (GUI thread blocked): p50 %.0f us, p99 %.0f us, max %.0f us\n", bench::percentile(syncMicros, 0.5),
                bench::percentile(syncMicros, 0.99), maxOf(syncMicros));
    // Every window draws in each of its frames; the first window's count stands for each.
    std::printf("   y-buffer bytes uploaded per frame and window: %.3f MB (one band's whole trace, 2 x 1920 values, is %.3f MB)\n",
                uploaded / frameCount / sc.windows / 1e6, 2 * 1920 * 4 / 1e6);
    std::printf("   render thread in DataSource::GetData: holds the mutex max %.0f us, p99 %.0f us, p50 %.0f us; "
                "waits for it p99 %.0f us, max %.0f us; %zu pulls\n",
                maxOf(holds), bench::percentile(holds, 0.99), bench::percentile(holds, 0.5), bench::percentile(waits, 0.99), maxOf(waits),
                holds.size());
    std::printf("   live path (ProcessData on the feeder): %.1f%% of one core\n", 100 * feederCpu / wall);
    const double whole = render + llvmpipe + gui + feed;
    // 100% means one core fully busy, so the total can exceed it: 200% on 8 cores is 25% of the
    // machine.
    std::printf("   whole live view: %.1f%% of one core, %.1f%% of the machine (%u cores); other threads %.1f%%\n",
                100 * whole / wall, 100 * whole / wall / std::thread::hardware_concurrency(),
                std::thread::hardware_concurrency(), 100 * other / wall);
    Outcome outcome;
    outcome.threadedLoop = threadedLoop;
    if (primary) {
        // The average rate and the median interval must both pass, because a few long stalls can
        // pull down the average while the median stays good.
        const bool fpsOk = fps >= 30.0 && bench::percentile(intervals, 0.5) <= 33.0;
        // The holds are in microseconds, so 1000 is the 1 ms limit, applied to the single longest
        // one.
        const bool holdOk = maxOf(holds) <= 1000.0;
        std::printf("   target >= 30 frames/s, median <= 33 ms: %s\n", fpsOk ? "met" : "NOT met");
        std::printf("   target longest render-thread hold of the data-source mutex <= 1 ms: %s\n",
                    holdOk ? "met" : "NOT met");
        outcome.targetsMet = fpsOk && holdOk;
    }
    // Each graph is shut down while its view and item tree still exist; the clear below destroys
    // them.
    for (auto& w : windows)
        w.graph->shutdown();
    windows.clear();
    // Lets events left over from the teardown run before the next scenario opens its windows.
    QCoreApplication::processEvents();
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false, child = false;
    double seconds = 60.0;
    const char* loop = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--smoke"))
            smoke = true;
        else if (!std::strcmp(argv[i], "--child"))
            child = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--loop") && i + 1 < argc)
            loop = argv[++i];
    }
    // Comes after the argument loop, so --smoke overrides --seconds wherever it stands.
    if (smoke)
        seconds = 1.0;
    const double warmup = smoke ? 0.5 : 5.0;
    // Declared before app, so it is destroyed after it and the display outlasts the application.
    bench::OwnXvfb xvfb;
    if (!xvfb.start()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 2;
    }
    // Qt reads this variable when it sets up its render loop, so it has to be set before the first
    // window.
    if (loop)
        setenv("QSG_RENDER_LOOP", loop, 1);
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
    vantrelapp::setDefaultGraphicsFormat();
    QApplication app(argc, argv);
    // Registered before the first GraphView exists, so no render thread is pulling data yet.
    getdata_timing::setLockTimer(&recordLockTimes);

    const auto system = bench::largestSystem(5000.0);
    const std::size_t smokeStreams = 64;
    // A named string, because the scenario keeps only the pointer from c_str().
    const std::string name = child && loop ? std::string("live view, ") + loop + " render loop" : "live view";
    const Outcome live = runScenario({name.c_str(), smoke ? smokeStreams : 448, 0.125f, 768, true, 1, seconds},
                                     system.streams, warmup, true);
    // A child runs just the main scenario. Without this check it would start a child of its own,
    // and so on.
    if (!smoke && !child) {
        const double besides = std::min(seconds, 10.0);
        // Each side run changes one thing against the main scenario, with a shorter warm-up and at
        // most 10 s measured.
        runScenario({"culling off (all drawn)", 448, 0.125f, 768, false, 1, besides}, system.streams, 2.0, false);
        runScenario({"every stream", system.streams.size(), 0.125f, 768, true, 1, besides}, system.streams, 2.0, false);
        // 0.5 inch is 48 px, so the window is made 24 * 48 = 1152 px high to hold 24 bands.
        runScenario({"24 bands at the default spacing", 448, 0.5f, 24 * 48, true, 1, besides}, system.streams, 2.0, false);
        runScenario({"two windows", 448, 0.125f, 768, true, 2, besides}, system.streams, 2.0, false);
        runScenario({"reference: the same window with one stream", 1, 0.125f, 768, true, 1, besides}, system.streams,
                    2.0, false);
        // The other render loop, in a process of its own (the loop is fixed at start).
        std::fflush(stdout);
        // execute waits for the child, whose output goes to the same console; the flush above
        // keeps this process's lines ahead of it.
        QProcess::execute(QCoreApplication::applicationFilePath(),
                          {"--child", "--loop", live.threadedLoop ? "basic" : "threaded", "--seconds",
                           QString::number(besides)});
    }
    // Targets are reported, not enforced: the figures are read from the output.
    return 0;
}
