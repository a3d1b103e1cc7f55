#pragma once

// The control-centre views in the real main window, connected through the real
// backend to the simulated systems of vantrel/configs (default.json and largest.json,
// three chassis and 176 sensors). Figures, each beside a reference of the same run:
// - "Refresh": its latency to the next frame minus the simulated discovery, target
//   under 50 ms; reference, a bare discovery through the device library;
// - chassis page build: from the chassis configuration to the first frame with every
//   card loaded and the reload done, target under 1 s; the same for 20 rebuilds (a
//   configuration report each), with the heap in use after the last against the
//   first, target within 5 % (a leak shows there), and the resident memory beside it
//   (which also holds the allocator's partly used pages);
// - chassis selection: from a click on a sensor indicator (all selected before) to the
//   next frame, every indicator updated, target under 100 ms;
// - blinking: GUI and render thread CPU while every sensor blinks at 1920 x 1200,
//   target under 50 % of one core, with the frame times; reference, the same page
//   with nothing blinking;
// - 2D selection: from a click on a helmet square to the next frame, every square
//   updated, on the default and the largest system, target under 50 ms;
// - properties table: opening "Selected Sensor Properties" with every sensor of the
//   largest system selected, to its first frame, target under 150 ms; a re-sort by
//   "Bz" to the next frame, target under 50 ms.

#include "BackendBench.h"
#include "ResidentMemory.h"

#include "app/Logging.h"
#include "app/QmlSetup.h"
#include "qml/EnumHolders.h"
#include "qml/VantrelSaveDialog.h"

#include <vantrel/VantrelMgr.h>

#include <spdlog/sinks/base_sink.h>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

namespace views {

using Clock = std::chrono::steady_clock;

constexpr double kRefreshTargetMs = 50;
constexpr double kPageBuildTargetMs = 1000;
constexpr double kMemoryGrowthTarget = 0.05;
constexpr double kChassisSelectTargetMs = 100;
constexpr double kBlinkCpuTarget = 0.50;
constexpr double kTwoDSelectTargetMs = 50;
constexpr double kPropertiesOpenTargetMs = 150;
constexpr double kResortTargetMs = 50;

// Counts the backend's log lines holding a text.
class LineCounter final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit LineCounter(std::string text)
        : text(std::move(text))
    {
    }
    int count() const { return lines.load(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        if (std::string_view(msg.payload.data(), msg.payload.size()).find(text) != std::string_view::npos)
            ++lines;
    }
    void flush_() override {}

private:
    std::string text;
    std::atomic<int> lines {0};
};

inline double ms(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// CPU seconds of one thread of this process.
inline double threadCpuSeconds(int tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline std::vector<int> threadsNamed(const std::string& name)
{
    std::vector<int> tids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string line;
            std::getline(comm, line);
            if (line == name)
                tids.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
    }
    return tids;
}

inline void collect(QQuickItem* item, const std::function<void(QQuickItem*)>& visit)
{
    visit(item);
    for (QQuickItem* child : item->childItems())
        collect(child, visit);
}

inline QQuickItem* findNamed(QQuickItem* root, const QString& name)
{
    QQuickItem* found = nullptr;
    collect(root, [&](QQuickItem* item) {
        if (!found && item->objectName() == name)
            found = item;
    });
    return found;
}

// The chassis page's sensor indicators: the items holding the selection mouse area.
inline std::vector<QQuickItem*> chassisIndicators(QQuickItem* root)
{
    std::vector<QQuickItem*> out;
    collect(root, [&](QQuickItem* item) {
        if (item->objectName() != QLatin1String("sensorSelectionMouseArea"))
            return;
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem())
            if (p->property("sensorNum").isValid()) {
                out.push_back(p);
                return;
            }
    });
    return out;
}

inline std::vector<QQuickItem*> helmetSquares(QQuickItem* root)
{
    std::vector<QQuickItem*> out;
    collect(root, [&](QQuickItem* item) {
        if (item->property("snumber").isValid() && item->property("placementState").isValid())
            out.push_back(item);
    });
    return out;
}

inline void click(QQuickWindow* window, QQuickItem* item)
{
    const QPointF scene = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window->mapToGlobal(scene.toPoint());
    QMouseEvent press(QEvent::MouseButtonPress, scene, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, scene, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window, &release);
}

inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Both simulated systems in one configuration; a chassis configuration report of
// the largest system follows every ClearCache, so the benchmark can ask for rebuilds.
inline void writeSystems(int discoveryMs)
{
    const auto dir = std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel" / "configs";
    std::ifstream defIn(dir / "default.json");
    std::ifstream bigIn(dir / "largest.json");
    const auto def = nlohmann::json::parse(defIn);
    auto big = nlohmann::json::parse(bigIn).at("systems").at(0);
    big["events"] = {{{"kind", "chassis_config"}, {"on_request", "ClearCache"}, {"at_s", 0}}};
    const nlohmann::json config = {{"seed", 5}, {"speed", 20}, {"discovery_ms", discoveryMs},
        {"systems", {def.at("systems").at(0), big}}};
    const auto path = std::filesystem::temp_directory_path()
        / ("vantrel-bench-views-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << config.dump(2);
    setenv("VANTREL_SIM_CONFIG", path.c_str(), 1);
}

struct Session {
    SystemBackend& backend;
    QQuickWindow* window = nullptr;
    std::atomic<int> frames {0};
    std::shared_ptr<LineCounter> chassisReloads = std::make_shared<LineCounter>("loadChassisState ChassisView");
    std::shared_ptr<LineCounter> twoDReloads = std::make_shared<LineCounter>("loadChassisState 2DView");
    std::atomic<int> configs {0};
    std::atomic<Clock::rep> lastConfig {0};

    explicit Session(SystemBackend& b)
        : backend(b)
    {
    }

    // Waits for a frame rendered after this call; answers its time.
    Clock::time_point nextFrame()
    {
        const int before = frames.load();
        window->requestUpdate();
        waitFor([&] { return frames.load() > before; }, 20000);
        return Clock::now();
    }

    QQuickItem* root() const { return window->contentItem(); }

    bool allCardsLoaded(int expected)
    {
        int ready = 0, total = 0;
        collect(root(), [&](QQuickItem* item) {
            if (item->objectName() != QLatin1String("slotLoader"))
                return;
            ++total;
            ready += item->property("status").toInt() == 1 ? 1 : 0;
        });
        return total == expected && ready == total;
    }

    void showPage(const QString& file)
    {
        if (QQuickItem* bar = findNamed(root(), QStringLiteral("navigationBar")))
            bar->setProperty("activeStr", file);
    }
};

// From the configuration report to the frame with every card and the reload done.
inline double pageBuild(Session& s, int cards, int reloadsBefore, int configsBefore)
{
    waitFor([&] { return s.configs.load() > configsBefore; }, 30000);
    const Clock::time_point from {Clock::duration(s.lastConfig.load())};
    waitFor([&] { return s.chassisReloads->count() > reloadsBefore && s.allCardsLoaded(cards); }, 30000);
    return ms(from, s.nextFrame());
}

inline double clickToFrame(Session& s, QQuickItem* target)
{
    const auto from = Clock::now();
    click(s.window, target);
    return ms(from, s.nextFrame());
}

inline bool connectTo(Session& s, const QString& name, const QString& address)
{
    if (!s.backend.performConnect(name, address))
        return false;
    return waitFor([&] { return s.backend.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED; }, 30000);
}

inline double best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline const char* verdict(bool ok)
{
    return ok ? "" : "  above target";
}

// Thread CPU of the GUI and render threads per second of wall time, best of three spans.
inline double guiAndRenderCpu(double seconds)
{
    double share = 1e9;
    for (int span = 0; span < 3; ++span) {
        std::vector<int> tids = threadsNamed("QSGRenderThread");
        tids.push_back(static_cast<int>(::getpid()));
        auto cpu = [&] {
            double sum = 0;
            for (int tid : tids)
                sum += threadCpuSeconds(tid);
            return sum;
        };
        const double cpu0 = cpu();
        const auto from = Clock::now();
        settle(static_cast<int>(seconds * 1000 / 3));
        share = std::min(share, (cpu() - cpu0) / (ms(from) / 1000));
    }
    return share;
}

// Memory once the page has settled (collected JavaScript objects and deferred
// deletes gone, the heap's free pages handed back): resident, and what the heap
// holds allocated. Resident memory also counts the allocator's holes: pages a
// rebuild left partly used stay resident with the same bytes in use.
struct MemoryReading {
    long residentKiB = 0;
    long heapInUseKiB = 0;
};

inline MemoryReading settledMemory(QQmlEngine& engine)
{
    settle(500);
    engine.collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(200);
    ::malloc_trim(0);
    const struct mallinfo2 heap = ::mallinfo2();
    return {residentKiB(), static_cast<long>((heap.uordblks + heap.hblkhd) / 1024)};
}

inline double growthOf(long first, long last)
{
    return first > 0 ? static_cast<double>(last - first) / static_cast<double>(first) : 0;
}

} // namespace views

inline bool runChassisViews(bool smoke)
{
    using namespace views;
    const int discoveryMs = 200;
    writeSystems(discoveryMs);
    const std::filesystem::path config = std::filesystem::path(qgetenv("HOME").constData()) / ".local/share/Vantrel/config";
    std::filesystem::create_directories(config);
    std::ofstream(config / "vantrel-gui.json")
        << R"({"last_version": "0.12.18", "data_vis": {"recording": {"disk_space_monitor_on_start_enable": false}}})";

    SystemBackend& backend = SystemBackend::instance();
    Session s(backend);
    logSinks.push_back(s.chassisReloads);
    logSinks.push_back(s.twoDReloads);
    vantrel::log::create("GUIBackend", true);
    QObject::connect(&Access::handler(backend), &QtCallbackHandler::haveChassisConfigSig, &backend, [&s] {
        s.lastConfig = Clock::now().time_since_epoch().count();
        ++s.configs;
    }, Qt::DirectConnection);

    backend.init();
    backend.startDiscovery();
    if (!waitFor([&] { return backend.getDiscoveredChassisModel()->rowCount() >= 2; })) {
        std::fprintf(stderr, "views: the simulated systems were not discovered\n");
        return false;
    }
    VantrelSaveDialog saveDialog;
    QQmlApplicationEngine engine;
    vantrelapp::prepareQmlEngine(engine, &saveDialog);
    engine.load(QUrl(QString::fromLatin1(vantrelapp::kMainQmlUrl)));
    if (engine.rootObjects().isEmpty())
        return false;
    s.window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    s.window->setGeometry(0, 0, 1920, 1200);
    QObject::connect(s.window, &QQuickWindow::frameSwapped, s.window, [&s] { ++s.frames; }, Qt::DirectConnection);
    waitFor([&] { return s.frames.load() > 0; }, 20000);
    settle(1000);

    // "Refresh" against a bare discovery of the device library.
    const int refreshRuns = smoke ? 2 : 5;
    std::vector<double> refresh, bare;
    for (int i = 0; i < refreshRuns; ++i) {
        const auto from = Clock::now();
        backend.refreshChassisList();
        waitFor([&] { return backend.getDiscoveredChassisModel()->rowCount() >= 2; });
        refresh.push_back(ms(from, s.nextFrame()));
        settle(200);
    }
    {
        Vantrel::VantrelMgr mgr;
        for (int i = 0; i < refreshRuns; ++i) {
            const auto from = Clock::now();
            mgr.StartDeviceDiscovery();
            mgr.WaitForDeviceDiscovery();
            bare.push_back(ms(from));
        }
    }
    const double refreshOver = best(refresh) - best(bare);
    std::printf("views, \"Refresh\": %.1f ms to the next frame, %.1f ms over the discovery (target under %.0f ms); "
                "reference, bare discovery: %.1f ms%s\n",
        best(refresh), refreshOver, kRefreshTargetMs, best(bare), verdict(refreshOver < kRefreshTargetMs));

    // The chassis page of the largest system, built from its configuration report.
    const int cards = 48;
    int reloads = s.chassisReloads->count();
    int configs = s.configs.load();
    if (!connectTo(s, QStringLiteral("VantrelLarge"), QStringLiteral("127.0.0.2"))) {
        std::fprintf(stderr, "views: could not connect the largest system\n");
        return false;
    }
    const double firstBuild = pageBuild(s, cards, reloads, configs);
    const MemoryReading memoryFirst = settledMemory(engine);
    const int rebuilds = smoke ? 2 : 20;
    std::vector<double> rebuildTimes;
    for (int i = 0; i < rebuilds; ++i) {
        reloads = s.chassisReloads->count();
        configs = s.configs.load();
        Access::system(backend)->ClearCache();
        rebuildTimes.push_back(pageBuild(s, cards, reloads, configs));
        settle(100);
    }
    const MemoryReading memoryLast = settledMemory(engine);
    const double heapGrowth = growthOf(memoryFirst.heapInUseKiB, memoryLast.heapInUseKiB);
    const double residentGrowth = growthOf(memoryFirst.residentKiB, memoryLast.residentKiB);
    std::printf("views, chassis page build, 3 chassis, 176 sensors: %.0f ms (target under %.0f ms); %d rebuilds: "
                "median %.0f ms, worst %.0f ms; heap in use %ld KiB after the first, %ld KiB after the last, %+.1f %% "
                "(target within %.0f %%); resident %ld KiB, %ld KiB, %+.1f %%%s\n",
        firstBuild, kPageBuildTargetMs, rebuilds, median(rebuildTimes),
        rebuildTimes.empty() ? 0.0 : *std::max_element(rebuildTimes.begin(), rebuildTimes.end()),
        memoryFirst.heapInUseKiB, memoryLast.heapInUseKiB, heapGrowth * 100, kMemoryGrowthTarget * 100,
        memoryFirst.residentKiB, memoryLast.residentKiB, residentGrowth * 100,
        verdict(firstBuild < kPageBuildTargetMs && std::abs(heapGrowth) <= kMemoryGrowthTarget));

    // A click on one indicator while every sensor is selected.
    std::vector<QQuickItem*> indicators = chassisIndicators(s.root());
    std::vector<double> chassisSelect;
    for (int i = 0; i < (smoke ? 1 : 5) && !indicators.empty(); ++i) {
        backend.selectAllSensors();
        settle(300);
        QQuickItem* target = indicators[(37 * i + 11) % indicators.size()];
        QQuickItem* mouse = findNamed(target, QStringLiteral("sensorSelectionMouseArea"));
        chassisSelect.push_back(clickToFrame(s, mouse ? mouse : target));
        const auto selected = std::count_if(indicators.begin(), indicators.end(),
            [](QQuickItem* item) { return item->property("selected").toBool(); });
        if (selected != 1)
            std::fprintf(stderr, "views: %ld indicators selected after the click\n", long(selected));
    }
    std::printf("views, chassis selection, %zu indicators: best %.1f ms, median %.1f ms (target under %.0f ms)%s\n",
        indicators.size(), best(chassisSelect), median(chassisSelect), kChassisSelectTargetMs,
        verdict(median(chassisSelect) < kChassisSelectTargetMs));

    // Every sensor blinking, against the same page at rest.
    const double span = smoke ? 1.5 : 6.0;
    settle(1000);
    const double restCpu = guiAndRenderCpu(span);
    for (QQuickItem* item : indicators)
        Q_EMIT backend.performSensorBlink(item->property("sensorNum").toInt(), QStringLiteral("green"),
            BlinkStatusClass::BlinkFast);
    settle(600);
    std::vector<double> frameTimes;
    {
        QElapsedTimer frameTimer;
        std::mutex m;
        auto before = QObject::connect(s.window, &QQuickWindow::beforeSynchronizing, s.window,
            [&] { std::lock_guard l(m); frameTimer.start(); }, Qt::DirectConnection);
        auto after = QObject::connect(s.window, &QQuickWindow::afterRendering, s.window, [&] {
            std::lock_guard l(m);
            if (frameTimer.isValid())
                frameTimes.push_back(static_cast<double>(frameTimer.nsecsElapsed()) * 1e-6);
        }, Qt::DirectConnection);
        const int framesBefore = s.frames.load();
        const auto from = Clock::now();
        const double blinkCpu = guiAndRenderCpu(span);
        const double fps = (s.frames.load() - framesBefore) / (ms(from) / 1000);
        QObject::disconnect(before);
        QObject::disconnect(after);
        std::lock_guard l(m);
        std::printf("views, every sensor blinking at 1920 x 1200: GUI and render threads %.1f %% of one core "
                    "(target under %.0f %%), %.1f frames/s, render %.2f ms median, %.2f ms best per frame; "
                    "reference, at rest: %.1f %%%s\n",
            blinkCpu * 100, kBlinkCpuTarget * 100, fps, median(frameTimes), best(frameTimes), restCpu * 100,
            verdict(blinkCpu < kBlinkCpuTarget));
    }
    for (QQuickItem* item : indicators)
        Q_EMIT backend.performSensorBlink(item->property("sensorNum").toInt(), QStringLiteral("orange"),
            BlinkStatusClass::BlinkOff);

    // The 2D page on the largest system, then the properties table of all its sensors.
    auto twoD = [&](const char* label) {
        const int before = s.twoDReloads->count();
        s.showPage(QStringLiteral("CCTwoDView.qml"));
        waitFor([&] { return s.twoDReloads->count() > before; });
        if (backend.getTwoDViewModel()->rowCount() == 0 && !backend.availableHelmetList().isEmpty())
            backend.selectHelmet(backend.availableHelmetList().first());
        std::vector<QQuickItem*> squares;
        waitFor([&] {
            squares.clear();
            for (QQuickItem* item : helmetSquares(s.root()))
                if (item->property("snumber").toInt() >= 0
                    && item->property("colorState").toString() != QLatin1String("initial"))
                    squares.push_back(item);
            return !squares.empty();
        });
        settle(500);
        std::vector<double> times;
        for (int i = 0; i < (smoke ? 1 : 5) && !squares.empty(); ++i) {
            backend.selectAllSensors();
            settle(300);
            QQuickItem* target = squares[(7 * i + 3) % squares.size()];
            QQuickItem* mouse = nullptr;
            collect(target, [&](QQuickItem* item) {
                if (!mouse && item != target && item->inherits("QQuickMouseArea"))
                    mouse = item;
            });
            times.push_back(clickToFrame(s, mouse ? mouse : target));
        }
        std::printf("views, 2D selection, %s, %zu placed squares: best %.1f ms, median %.1f ms (target under %.0f ms)%s\n",
            label, squares.size(), best(times), median(times), kTwoDSelectTargetMs,
            verdict(median(times) < kTwoDSelectTargetMs));
    };
    twoD("largest system");

    const int sensors = static_cast<int>(Access::sensorTable(backend).size());
    std::vector<double> opens, resorts;
    QQuickItem* view = findNamed(s.root(), QStringLiteral("twoDView"));
    QQuickItem* loader = findNamed(s.root(), QStringLiteral("sensorPropertiesLoader"));
    QObject* menu = view ? view->property("sensorMenu").value<QObject*>() : nullptr;
    for (int i = 0; i < (smoke ? 1 : 5) && menu && loader; ++i) {
        backend.selectAllSensors();
        settle(300);
        const auto from = Clock::now();
        QMetaObject::invokeMethod(menu, "openProperties");
        waitFor([&] { return loader->property("status").toInt() == 1 && loader->property("item").value<QObject*>(); });
        opens.push_back(ms(from, s.nextFrame()));
        auto* panel = loader->property("item").value<QQuickItem*>();
        QQuickItem* header = panel ? findNamed(panel, QStringLiteral("headerRow")) : nullptr;
        QQuickItem* bz = panel ? findNamed(panel, QStringLiteral("header_Bz")) : nullptr;
        if (header && bz) {
            settle(200);
            const auto sortFrom = Clock::now();
            QMetaObject::invokeMethod(header, "sortBy", Q_ARG(QVariant, bz->property("index")));
            resorts.push_back(ms(sortFrom, s.nextFrame()));
        }
        loader->setProperty("active", false);
        settle(300);
    }
    std::printf("views, properties table, %d sensors selected: open %.1f ms best, %.1f ms median (target under "
                "%.0f ms); re-sort by Bz %.1f ms best, %.1f ms median (target under %.0f ms)%s\n",
        sensors, best(opens), median(opens), kPropertiesOpenTargetMs, best(resorts), median(resorts), kResortTargetMs,
        verdict(median(opens) < kPropertiesOpenTargetMs && median(resorts) < kResortTargetMs));

    // The default system's helmet.
    s.showPage(QStringLiteral("CCChassis.qml"));
    settle(300);
    if (connectTo(s, QStringLiteral("VantrelSim"), QStringLiteral("127.0.0.1"))) {
        waitFor([&] { return s.allCardsLoaded(16); });
        settle(500);
        twoD("default system");
    }
    engine.clearComponentCache();
    backend.shutdown();
    return true;
}

} // namespace bench
