#pragma once

// What the data-visualiser benchmarks share: a simulated system of
// vantrel/configs with every sensor ready, the process-wide backend connected to
// it, the application's main window loaded over it, data-visualiser windows
// opened as the header's "Data Vis" opens them, their spectrum panes, and each
// window's frame times.

#include "BackendBench.h"
#include "QuickItems.h"
#include "OwnXvfb.h"

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "qml/VantrelSaveDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The p-quantile (0 ... 1) of values, nearest rank; 0 for none.
inline double quantile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

// vantrel/configs/<file> with every sensor card's sensors ready from the start,
// a short speed factor and quick discovery; VANTREL_SIM_CONFIG points at it.
// Answers the number of sensors.
inline int writeReadySystem(const char* file)
{
    std::ifstream in(std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel" / "configs" / file);
    auto config = nlohmann::json::parse(in);
    config["speed"] = 20;
    config["discovery_ms"] = 20;
    int sensors = 0, id = 0x30000;
    for (auto& chassis : config["systems"][0]["chassis"])
        for (auto& slot : chassis["slots"]) {
            if (slot["card"] != "sensor")
                continue;
            if (!slot.contains("sensors")) { // four sensors, as the simulator gives a card without a list
                slot["sensors"] = nlohmann::json::array();
                for (int p = 0; p < 4; ++p)
                    slot["sensors"].push_back({{"id", id++}});
            }
            for (auto& sensor : slot["sensors"]) {
                sensor["initial"] = 5;
                ++sensors;
            }
        }
    const auto path = std::filesystem::temp_directory_path() / ("vantrel-bench-datavis-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << config.dump(2);
    setenv("VANTREL_SIM_CONFIG", path.c_str(), 1);
    return sensors;
}

// Settings of a returning operator: no release notes, no start-up disk box.
inline void writeQuietSettings()
{
    const auto dir = std::filesystem::path(qgetenv("HOME").constData()) / ".local/share/Vantrel/config";
    std::filesystem::create_directories(dir);
    const nlohmann::json settings = {{"last_version", "0.12.18"},
        {"data_vis", {{"recording", {{"disk_space_monitor_on_start_enable", false}}}}}};
    std::ofstream(dir / "vantrel-gui.json") << settings.dump();
}

inline bool connectSystem(SystemBackend& backend, const QString& name, const QString& address, int sensors)
{
    backend.init();
    backend.startDiscovery();
    if (!waitFor([&] { return backend.getDiscoveredChassisModel()->rowCount() > 0; }))
        return false;
    if (!backend.performConnect(name, address))
        return false;
    return waitFor([&] {
        return backend.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED
            && Access::sensorTable(backend).size() == static_cast<std::size_t>(sensors);
    });
}

// Runs the event loop for ms without sleeping in between.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One window's swapped frames, from whichever thread renders it.
class FrameTimes {
public:
    explicit FrameTimes(QQuickWindow* w)
        : window(w)
    {
        connection = QObject::connect(w, &QQuickWindow::frameSwapped, w, [this] {
            std::lock_guard lock(m);
            times.push_back(Clock::now());
            renderThread = QThread::currentThread() != qApp->thread();
        }, Qt::DirectConnection);
    }

    // The window may outlive this record.
    ~FrameTimes()
    {
        QObject::disconnect(connection);
        std::lock_guard lock(m);
    }
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    void clear()
    {
        std::lock_guard lock(m);
        times.clear();
    }
    std::size_t count()
    {
        std::lock_guard lock(m);
        return times.size();
    }
    // Frames per second and the p99 of the frame intervals (ms) since clear().
    std::pair<double, double> figures()
    {
        std::lock_guard lock(m);
        if (times.size() < 2)
            return {0, 0};
        std::vector<double> gaps;
        for (std::size_t i = 1; i < times.size(); ++i)
            gaps.push_back(msBetween(times[i - 1], times[i]));
        return {1000.0 * static_cast<double>(gaps.size()) / msBetween(times.front(), times.back()), quantile(gaps, 0.99)};
    }
    bool renderedOffGuiThread()
    {
        std::lock_guard lock(m);
        return renderThread;
    }
    // The time of the next frame swapped after this call.
    Clock::time_point nextFrame(int timeoutMs = 20000)
    {
        const std::size_t before = count();
        window->requestUpdate();
        waitFor([&] { return count() > before; }, timeoutMs);
        std::lock_guard lock(m);
        return times.empty() ? Clock::now() : times.back();
    }

    QQuickWindow* const window;

private:
    QMetaObject::Connection connection;
    std::mutex m;
    std::vector<Clock::time_point> times;
    bool renderThread = false;
};

// The process's CPU time (user and system), in seconds.
inline double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + 1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// How late the GUI thread answers an event, from the gaps between the firings
// of a repeating 0 ms timer over ms. Most firings come microseconds apart, so the
// gaps are weighted by their length: the p99 is the gap that a moment picked at
// random falls into, 99 % of the time or less (and max the longest gap).
struct GuiLatency {
    double p99 = 0, max = 0;
};

inline GuiLatency guiLatency(int ms)
{
    std::vector<double> gaps;
    Clock::time_point last = Clock::now();
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        gaps.push_back(msBetween(last, now));
        last = now;
    });
    probe.start();
    spin(ms);
    probe.stop();
    GuiLatency out;
    std::sort(gaps.begin(), gaps.end());
    double total = 0;
    for (double g : gaps)
        total += g;
    double sum = 0;
    for (double g : gaps) {
        sum += g;
        if (sum >= 0.99 * total) {
            out.p99 = g;
            break;
        }
    }
    out.max = gaps.empty() ? 0 : gaps.back();
    return out;
}

// The main window over the connected backend.
struct Shell {
    VantrelSaveDialog saveDialog;
    QQmlApplicationEngine engine;
    QObject* root = nullptr;

    bool load()
    {
        root = loadMainWindow(engine, saveDialog);
        return root != nullptr;
    }

    // What the header's "Data Vis" does; answers the window titled "DataVis <n>".
    QQuickWindow* openDataVis(int n)
    {
        QMetaObject::invokeMethod(root, "addDataVisWindow", Q_ARG(QVariant, QVariant(QVariantList())));
        return waitForWindow(QStringLiteral("DataVis %1").arg(n), 30000);
    }
};

// A whole run: a private X server, the system of vantrel/configs/<file> with
// quiet settings, the application, the backend connected and the main window.
// Its end closes the windows and shuts the backend down.
struct Session {
    OwnXvfb xvfb;
    int sensors = 0;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Shell> shell;

    bool start(int& argc, char** argv, const char* file, const QString& name, const QString& address)
    {
        if (!xvfb.start()) {
            std::fprintf(stderr, "could not start Xvfb\n");
            return false;
        }
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("SKIP_NVIDIA_CHECK", "1", 1);
        sensors = writeReadySystem(file);
        writeQuietSettings();
        vantrelapp::setDefaultGraphicsFormat();
        app = std::make_unique<QApplication>(argc, argv);
        vantrelapp::registerApplicationFonts();
        if (!connectSystem(SystemBackend::instance(), name, address, sensors)) {
            std::fprintf(stderr, "could not connect the simulated system %s\n", qPrintable(name));
            return false;
        }
        shell = std::make_unique<Shell>();
        return shell->load();
    }

    ~Session()
    {
        if (shell && shell->root) {
            QMetaObject::invokeMethod(shell->root, "closeWindows");
            spin(200);
            shell->engine.clearComponentCache();
        }
        shell.reset();
        if (app)
            SystemBackend::instance().shutdown();
    }
};

// The window's spectrum pane switched on and playing; its graph, or null.
inline QObject* playSpectrumPane(QQuickWindow* window)
{
    auto* slot = window->property("fftSlot").value<QObject*>();
    if (!slot)
        return nullptr;
    slot->setProperty("active", true);
    if (!waitFor([&] { return slot->property("status").toInt() == 1; }, 20000))
        return nullptr;
    QObject* graph = findNamed(window->contentItem(), QStringLiteral("fftGraph"));
    if (graph)
        graph->setProperty("paused", false);
    return graph;
}

} // namespace bench
