// The live time-series view at the largest system, on llvmpipe under a private
// Xvfb: a real GraphView 1920 px wide showing the first 448 streams at 5000 Hz,
// 10 s across the trace, 64 bands in view (culling on, sweep mode), its data
// source fed 10 ms blocks in real time by a feeder thread. Prints the frame
// rate and frame intervals, CPU per frame of the render, llvmpipe and GUI
// threads, the synchronise time, the render thread's pulls from the data
// source (DataSource::GetData holds its mutex throughout), the live path's
// share, the render loop and the OpenGL renderer; then variants without
// targets. Targets: >= 30 frames/s (median interval <= 33 ms), pulls <= 1 ms.
#include "app/GraphicsSetup.h"
#include "graphs/GraphRenderer.h"
#include "graphs/GraphView.h"

#include "LargestSystem.h"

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

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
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
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(BackendPlugin)

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A private X server; killed at exit.
pid_t startXvfb()
{
    for (int n = 300 + getpid() % 400;; ++n) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        const std::string display = ":" + std::to_string(n);
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1920x1200x24", "+extension", "GLX", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setenv("DISPLAY", display.c_str(), 1);
        return pid;
    }
}

// CPU seconds of every thread of this process, by thread id, with its name.
struct ThreadCpu {
    std::string name;
    double seconds = 0.0;
};
std::map<int, ThreadCpu> threadCpu()
{
    std::map<int, ThreadCpu> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string line;
        std::getline(in, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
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

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

std::mutex pullMutex;
std::vector<double> pullMicros;
std::atomic<bool> measuring{false};

void recordPull(std::int64_t ns)
{
    if (!measuring.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(pullMutex);
    pullMicros.push_back(ns / 1000.0);
}

struct Scenario {
    const char* name;
    std::size_t streams;
    float gridSpacing; // inch
    int visibleHeight; // px
    bool cull;
    int windows;
    double seconds;
};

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
    component.setData(QByteArray("import QtQuick\nimport Backend\nItem { GraphView { objectName: 'graph'; width: 1920; height: ")
                          + QByteArray::number(sc.visibleHeight) + " } }",
                      QUrl());
    w.root.reset(qobject_cast<QQuickItem*>(component.create(w.view->engine()->rootContext())));
    if (!w.root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(2);
    }
    w.root->setParentItem(w.view->contentItem());
    w.graph = w.root->findChild<GraphView*>(QStringLiteral("graph"));
    for (const auto& s : streams)
        w.graph->getDataSource()->addChannel(s);
    w.graph->setViewSizeHeight(sc.visibleHeight);
    w.graph->init({});
    w.graph->setTimeSpan(0.5f); // 20 divisions of 96 px: 10 s across 1920 px
    while (w.graph->getVertMajorGridSpacing() > sc.gridSpacing)
        w.graph->changeVertMajorGridSpacing(false);
    w.graph->setCullOffscreen(sc.cull);
    w.view->show();
    return w;
}

// 1 s of 10 ms blocks at 5000 Hz: a few nT of sine and noise per stream.
std::vector<Vantrel::SampleBlock> makeBlocks(const std::vector<Vantrel::StreamID>& streams, double rate)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.1e-9);
    const int perBlock = static_cast<int>(rate / 100);
    std::vector<Vantrel::SampleBlock> blocks(100);
    for (int b = 0; b < 100; ++b)
        for (std::size_t s = 0; s < streams.size(); ++s) {
            Vantrel::SampleEntry e{streams[s].Value(), {}};
            e.samples.reserve(perBlock);
            const double f = 1.0 + static_cast<double>(s % 17);
            for (int k = 0; k < perBlock; ++k) {
                const double t = (b * perBlock + k) / rate;
                e.samples.push_back(1e-6 * (s % 5) + 1e-9 * std::sin(2 * M_PI * f * t) + noise(rng));
            }
            blocks[b].entries.push_back(std::move(e));
        }
    return blocks;
}

bool runScenario(const Scenario& sc, const std::vector<Vantrel::StreamID>& all, double warmup, bool primary)
{
    const std::vector<Vantrel::StreamID> streams(all.begin(), all.begin() + std::min(sc.streams, all.size()));
    const auto blocks = makeBlocks(streams, 5000.0);
    std::vector<Window> windows;
    for (int i = 0; i < sc.windows; ++i)
        windows.push_back(openWindow(sc, streams));
    std::vector<DataSourcePtr> sources;
    for (auto& w : windows)
        sources.push_back(w.graph->getDataSource());

    std::mutex frameMutex;
    std::vector<Clock::time_point> frames;
    std::vector<double> syncMicros;
    Clock::time_point syncStart;
    static std::string rendererName;
    QQuickView* first = windows.front().view.get();
    QObject::connect(first, &QQuickWindow::frameSwapped, first, [&] {
        if (measuring) {
            std::lock_guard lock(frameMutex);
            frames.push_back(Clock::now());
        }
    }, Qt::DirectConnection);
    QObject::connect(first, &QQuickWindow::beforeSynchronizing, first, [&] { syncStart = Clock::now(); }, Qt::DirectConnection);
    QObject::connect(first, &QQuickWindow::afterSynchronizing, first, [&] {
        if (measuring) {
            std::lock_guard lock(frameMutex);
            syncMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - syncStart).count());
        }
    }, Qt::DirectConnection);
    QObject::connect(first, &QQuickWindow::beforeRendering, first, [&] {
        if (rendererName.empty())
            if (auto* ctx = QOpenGLContext::currentContext())
                rendererName = reinterpret_cast<const char*>(ctx->functions()->glGetString(GL_RENDERER));
    }, Qt::DirectConnection);

    // The device's pace: one block every 10 ms, timed on the feeder thread.
    std::atomic<bool> stop{false};
    std::atomic<double> feederCpu{0.0};
    std::atomic<int> feederTid{0};
    std::thread feeder([&] {
        feederTid = static_cast<int>(gettid());
        auto next = Clock::now();
        std::size_t b = 0;
        double cpuAtStart = 0.0;
        bool counting = false;
        while (!stop) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            if (measuring && !counting) {
                counting = true;
                cpuAtStart = threadCpuSeconds();
            }
            for (auto& s : sources)
                s->ProcessData(blocks[b++ % blocks.size()]);
            if (counting)
                feederCpu = threadCpuSeconds() - cpuAtStart;
        }
    });

    const auto pump = [](double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    pump(warmup);
    const auto cpuBefore = threadCpu();
    const auto wallStart = Clock::now();
    measuring = true;
    pump(sc.seconds);
    measuring = false;
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const auto cpuAfter = threadCpu();
    stop = true;
    feeder.join();

    std::vector<double> intervals;
    for (std::size_t i = 1; i < frames.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(frames[i] - frames[i - 1]).count());
    const double fps = frames.size() > 1 ? (frames.size() - 1) / std::chrono::duration<double>(frames.back() - frames.front()).count() : 0.0;
    const double frameCount = std::max<double>(1.0, static_cast<double>(frames.size()));

    double render = 0, llvmpipe = 0, gui = 0, feed = 0, other = 0;
    int llvmpipeThreads = 0;
    bool threadedLoop = false;
    for (const auto& [tid, after] : cpuAfter) {
        const auto it = cpuBefore.find(tid);
        const double used = after.seconds - (it == cpuBefore.end() ? 0.0 : it->second.seconds);
        if (after.name.rfind("llvmpipe", 0) == 0) {
            llvmpipe += used;
            ++llvmpipeThreads;
        } else if (after.name.rfind("QSGRenderThread", 0) == 0) {
            render += used;
            threadedLoop = true;
        } else if (tid == getpid()) {
            gui += used;
        } else if (tid == feederTid) {
            feed += used;
        } else {
            other += used;
        }
    }
    std::vector<double> pulls;
    {
        std::lock_guard lock(pullMutex);
        pulls.swap(pullMicros);
    }
    // Bands drawn per frame: those in view plus the partly visible ones.
    const double pitch = sc.gridSpacing * 96.0;
    const double drawn = std::min<double>(streams.size(), sc.cull ? std::ceil(sc.visibleHeight / pitch) + 2 : streams.size());

    std::printf("-- %s: %zu streams at 5000 Hz, %d window(s) 1920 x %d, %.3f inch rows (%.0f bands in view), culling %s, sweep\n",
                sc.name, streams.size(), sc.windows, sc.visibleHeight, sc.gridSpacing, sc.visibleHeight / pitch,
                sc.cull ? "on" : "off");
    std::printf("   render loop %s, llvmpipe threads %d, OpenGL renderer \"%s\", %.1f s measured\n",
                threadedLoop ? "threaded" : "basic", llvmpipeThreads, rendererName.c_str(), wall);
    std::printf("   frames/s %.1f, frame interval p50 %.1f ms, p99 %.1f ms\n", fps, percentile(intervals, 0.5),
                percentile(intervals, 0.99));
    std::printf("   CPU per frame: render thread %.2f ms, llvmpipe workers %.2f ms, GUI thread %.2f ms\n",
                1000 * render / frameCount, 1000 * llvmpipe / frameCount, 1000 * gui / frameCount);
    std::printf("   synchronize (GUI thread blocked): p50 %.0f us, p99 %.0f us, max %.0f us\n", percentile(syncMicros, 0.5),
                percentile(syncMicros, 0.99), syncMicros.empty() ? 0.0 : *std::max_element(syncMicros.begin(), syncMicros.end()));
    std::printf("   y-buffer upload per frame: about %.2f MB (%.0f bands x %d values x 4 B)\n",
                drawn * 2 * 1920 * 4 / 1e6, drawn, 2 * 1920);
    std::printf("   render-thread GetData (data-source mutex held throughout; wait included): max %.0f us, p99 %.0f us, p50 %.0f us over %zu pulls\n",
                pulls.empty() ? 0.0 : *std::max_element(pulls.begin(), pulls.end()), percentile(pulls, 0.99),
                percentile(pulls, 0.5), pulls.size());
    std::printf("   live path (ProcessData on the feeder): %.1f%% of one core\n", 100 * feederCpu / wall);
    const double whole = render + llvmpipe + gui + feed;
    std::printf("   whole live view: %.1f%% of one core, %.1f%% of the machine (%u cores); other threads %.1f%%\n",
                100 * whole / wall, 100 * whole / wall / std::thread::hardware_concurrency(),
                std::thread::hardware_concurrency(), 100 * other / wall);
    bool ok = true;
    if (primary) {
        const double maxPull = pulls.empty() ? 0.0 : *std::max_element(pulls.begin(), pulls.end());
        const bool fpsOk = fps >= 30.0 && percentile(intervals, 0.5) <= 33.0;
        const bool pullOk = maxPull <= 1000.0;
        std::printf("   target >= 30 frames/s, median <= 33 ms: %s\n", fpsOk ? "met" : "NOT met");
        std::printf("   target longest render-thread pull <= 1 ms: %s\n", pullOk ? "met" : "NOT met");
        ok = fpsOk && pullOk;
    }
    for (auto& w : windows)
        w.graph->shutdown();
    windows.clear();
    QCoreApplication::processEvents();
    return ok;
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
    if (smoke)
        seconds = 1.0;
    const double warmup = smoke ? 0.5 : 5.0;
    const pid_t xvfb = startXvfb();
    if (loop)
        setenv("QSG_RENDER_LOOP", loop, 1);
    setenv("SKIP_NVIDIA_CHECK", "1", 1);
    vantrelapp::setDefaultGraphicsFormat();
    QApplication app(argc, argv);
    GraphRenderer::setPullTimer(&recordPull);

    const auto system = bench::largestSystem(5000.0);
    const std::size_t smokeStreams = 64;
    bool ok = runScenario({"live view", smoke ? smokeStreams : 448, 0.125f, 768, true, 1, seconds}, system.streams,
                          warmup, true);
    if (!smoke && !child) {
        const double besides = std::min(seconds, 10.0);
        runScenario({"culling off (all drawn)", 448, 0.125f, 768, false, 1, besides}, system.streams, 2.0, false);
        runScenario({"every stream", system.streams.size(), 0.125f, 768, true, 1, besides}, system.streams, 2.0, false);
        runScenario({"24 bands at the default spacing", 448, 0.5f, 24 * 48, true, 1, besides}, system.streams, 2.0, false);
        runScenario({"two windows", 448, 0.125f, 768, true, 2, besides}, system.streams, 2.0, false);
        // The other render loop, in a process of its own (the loop is fixed at start).
        const char* other = QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL && loop && !std::strcmp(loop, "basic")
                                ? "threaded"
                                : "basic";
        std::fflush(stdout);
        QProcess::execute(QCoreApplication::applicationFilePath(),
                          {"--child", "--loop", other, "--seconds", QString::number(besides)});
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    // Targets are reported, not enforced: the figures are read from the output.
    (void)ok;
    return 0;
}
