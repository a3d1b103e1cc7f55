// Drawing on llvmpipe: a 1920 x 1080 window with 40 tinted icon buttons and two
// state buttons, on the main window's 500 ms blink timer. Figures:
// - idle (nothing blinking or animating): frames rendered over the idle span once
//   settled; target 0;
// - both buttons "thinking": process CPU time per second of wall time (best of
//   three spans) and the render time per frame; target under 10% of one core.
// Reference, measured in the same run: the same window and timer blinking two plain
// rectangles, with no icons and no controls.
//
// Playback of the analysis file page's topographic map: map updates drawn per second
// during the page's 3-s sweep over a 501-column average with 180 positions, target at
// least 20; reference, the same sweep with the map switched off.
//
// Then the control-centre views in the main window, connected through the real
// backend to the simulated default and largest systems (ChassisViewsBench.h).
//
// The benchmark starts its own Xvfb with GLX, as the application runs under X.
#include "ChassisViewsBench.h"
#include "OwnXvfb.h"

#include "app/GraphicsSetup.h"
#include "app/QmlSetup.h"
#include "graphs/TopoMapItem.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>


// Measures QML scenes held as strings, each built in a real window, run on the live event loop and
// destroyed before the next begins. Frames are counted by handlers called directly on the
// rendering thread, while the GUI thread lets time pass and then reads the counts, so everything
// the two share is atomic or behind a mutex. The order in main matters: the X server comes up
// before the application object, and windows, engine and application are gone before it is
// stopped. A missed drawing or playback target is only printed; the exit status reports a scene
// that could not be loaded or measured.
Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

// A fraction of one core, used only in the printed text, where it is multiplied by 100.
constexpr double kTargetCpuShare = 0.10;
constexpr double kPlaybackTargetRate = 20;

using bench::OwnXvfb;

// Counts the CPU time of all threads of the process, so the render thread and the software
// rasteriser's workers are included and the share of one core can exceed 1. For example, 0.35 s of
// CPU time over a 5 s span is a share of 0.07.
double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The scene: the stand-in of the main window with its blink timer, holding either
// the controls or the reference's two plain rectangles.
const char* const kScene = R"QML(
import QtQuick
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"

Window {
    id: applicationRoot
    property bool reference: false
    property string buttonState: "active"
    readonly property Timer blinkTimer: blinkTimerObject
    width: 1920
    height: 1080
    visible: true
    color: Colors.or_gray1

    QtObject {
        id: vantrelTheme
        readonly property font size12Label: Qt.font({ family: "Montserrat", pixelSize: 12, weight: Font.Medium })
    }

    Timer {
        id: blinkTimerObject
        property bool isOn: false
        signal blink(bool on)
        interval: 500
        repeat: true
        running: true
        onTriggered: { blink(isOn); isOn = !isOn }
    }

    Grid {
        visible: !applicationRoot.reference
        x: 40; y: 40
        columns: 10
        spacing: 40
        Repeater {
            model: 40
            IconButton {
                required property int index
                iconPath: ["icons/FolderIcon.svg", "icons/DataVisIcon.svg", "icons/SettingsGearIcon.svg",
                           "icons/FilterIcon.svg"][index % 4]
                iconLabel: "Icon " + index
                state: ["blue", "green", "orange", "white"][index % 4]
            }
        }
    }
    Row {
        visible: !applicationRoot.reference
        x: 40; y: 600
        spacing: 40
        StartupButton { width: 200; displayText: "Initializing"; state: applicationRoot.buttonState; buttonColor: Colors.statusBlue }
        StartupButton { width: 200; displayText: "Localizing"; state: applicationRoot.buttonState; buttonColor: Colors.statusBlue }
    }
    Row {
        visible: applicationRoot.reference
        x: 40; y: 600
        spacing: 40
        Repeater {
            model: 2
            Rectangle {
                id: plain
                width: 200; height: 40; radius: 6
                color: Colors.statusBlue
                Connections {
                    target: applicationRoot.blinkTimer
                    function onBlink(on) {
                        if (applicationRoot.buttonState === "thinking")
                            plain.color = on ? Colors.statusBlue : Colors.or_gray2
                    }
                }
            }
        }
    }
}
)QML";

// Results of one scene. The two frame times stay 0 if no frame was timed during the busy spans, so
// a 0 there means no data, not a fast frame.
struct Figures {
    int idleFrames = 0;
    double idleSeconds = 0;
    // Fraction of one core, the lowest of the three busy spans.
    double cpuShare = 0;
    double framesPerSecond = 0;
    double frameMsMedian = 0;
    double frameMsBest = 0;
};

// Render time of each frame, from the start of its synchronisation to the end of
// its rendering (the swap, which may wait for the display, is left out); the
// signals come from the render thread.
class FrameClock : public QObject {
public:
    // Both connections must be direct: queued ones would run later on this object's own thread and
    // time the event queue instead of the rendering. The timer is touched only by these two
    // handlers, which follow each other within a frame, so starting it needs no lock.
    explicit FrameClock(QQuickWindow* window)
    {
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { timer.start(); }, Qt::DirectConnection);
        connect(window, &QQuickWindow::afterRendering, this, [this] {
            std::lock_guard<std::mutex> lock(mutex);
            // The window may already be visible when the clock is attached, so the first signal
            // seen can be the end of a frame whose start was missed. Such a frame is counted but
            // gets no time.
            if (timer.isValid())
                times.push_back(static_cast<double>(timer.nsecsElapsed()) * 1e-6);
            ++frames;
        }, Qt::DirectConnection);
    }

    // Clears times and count under one lock so that both describe the same span. The timer keeps
    // running, so a frame in progress is still recorded with its full duration.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        times.clear();
        frames = 0;
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }

    // Returns a copy made under the lock, which the caller can sort while the render thread goes
    // on appending.
    std::vector<double> frameTimes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }

private:
    QElapsedTimer timer;
    // Guards times and frames, which the rendering thread writes and the GUI thread reads and
    // clears.
    std::mutex mutex;
    std::vector<double> times;
    int frames = 0;
};

// Spins a nested event loop instead of sleeping, because the blink timer, the animations and the
// frame requests all need the GUI thread's events. The duration is cut to whole milliseconds (10 /
// 3 s becomes 3333 ms) and a timer can fire late, so callers measure the elapsed time themselves.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs one scene through settling, idling and blinking, in that order. Returns false, with the
// figures untouched, only if the scene does not load.
bool measure(QQmlEngine& engine, bool reference, double settle, double idle, double busy, Figures& out)
{
    QQmlComponent component(&engine);
    // The URL gives the in-memory text a name for error messages and a base for relative paths; no
    // such resource has to exist.
    component.setData(kScene, QUrl(QStringLiteral("qrc:/bench/DrawingScene.qml")));
    // Passing the flag as an initial property sets it before the scene completes, so the window
    // does not start out with the wrong set of items. The pointer owns the window and closes it on
    // return, so the next scene does not share the display with this one.
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("reference"), reference}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    // Null both when the text failed to compile and when its root is not a window.
    if (!window) {
        std::fprintf(stderr, "scene did not load: %s\n", qPrintable(component.errorString()));
        return false;
    }
    FrameClock clock(window);
    // Lets the start-up frames pass, which would otherwise count as idle ones.
    runFor(settle);

    clock.reset();
    QElapsedTimer wall;
    wall.start();
    // The blink timer keeps firing here, about 10 times in 5 s. Reaching 0 frames therefore
    // requires that a tick changes nothing visible while the buttons are not thinking.
    runFor(idle);
    out.idleSeconds = static_cast<double>(wall.elapsed()) * 1e-3;
    out.idleFrames = clock.count();

    window->setProperty("buttonState", QStringLiteral("thinking"));
    // Longer than the 500 ms blink interval, so the change of state and a first blink are over
    // before the count restarts.
    runFor(0.6);
    // Best of three spans for the CPU share; frame times over all of them.
    clock.reset();
    double busyWall = 0;
    // Larger than any real share, so the first span replaces it.
    out.cpuShare = 1e9;
    // Other load on the machine can only add to a span, so the minimum is the least disturbed one:
    // shares of 0.08, 0.07 and 0.11 give 0.07. Each span lasts 3333 ms in a full run and 500 ms,
    // one blink interval, in a smoke run.
    for (int span = 0; span < 3; ++span) {
        wall.restart();
        const double cpu0 = processCpuSeconds();
        runFor(busy / 3);
        const double wallSeconds = static_cast<double>(wall.elapsed()) * 1e-3;
        out.cpuShare = std::min(out.cpuShare, (processCpuSeconds() - cpu0) / wallSeconds);
        busyWall += wallSeconds;
    }
    std::vector<double> times = clock.frameTimes();
    // The times were collected since the reset before the first span, so they are divided by the
    // wall time of all three spans together.
    out.framesPerSecond = static_cast<double>(times.size()) / busyWall;
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        // With an even number of frames this takes the upper of the two middle values: of 10
        // frames, the sixth fastest.
        out.frameMsMedian = times[times.size() / 2];
        out.frameMsBest = times.front();
    }
    return true;
}

// The analysis file page over a stand-in recording host: about 180 positions and a
// 501-column epoch average, swept by the page's own play animation.
const char* const kPlaybackScene = R"QML(
import QtQuick
import CustomStyles
import "qrc:/orlentaworks/Backend/ui/content"

Window {
    id: applicationRoot
    property bool mapOn: true
    readonly property Timer blinkTimer: blinkTimerObject
    property var dataVisWindows: []
    function maxDataVisReached() { return false }
    function addDataVisWindow(sensorList) {}
    width: 1920
    height: 1080
    visible: true
    color: Colors.or_gray1

    Timer {
        id: blinkTimerObject
        signal blink(bool on)
        interval: 500
        repeat: true
    }
    QtObject {
        id: vantrelTheme
        property font size12Font: Qt.font({ family: "Montserrat", pixelSize: 12 })
        property font size14Font: Qt.font({ family: "Montserrat", pixelSize: 14 })
        property font size16Label: Qt.font({ family: "Montserrat", pixelSize: 16, weight: Font.Medium })
        property font size12Label: Qt.font({ family: "Montserrat", pixelSize: 12, weight: Font.Medium })
    }
    QtObject {
        id: sensorPropertiesLoader
        property bool active: false
        function setSource(source, properties) {}
    }
    QtObject {
        id: host
        property ListModel twoDViewModel: ListModel {}
        property var sensorInfoSelectedModel: null
        property QtObject badSensors: QtObject {
            signal sensorBadChanged(int sensorNum, bool markedAsBad)
            function isSensorMarkedAsBad(n) { return false }
        }
        property bool topoReady: false
        property int topoSampleCount: 501
        property real topoPreStimSec: -0.1
        property real topoPostStimSec: 0.4
        property real topoColorRange: 2e-12
        property var topoPositions: []
        property real topoMarkerSec: -0.1
        property var columns: []
        function getTopoValuesAtSample(column) {
            return column >= 0 && column < columns.length ? columns[column] : []
        }
        function getSamplingFrequency() { return 1000 }
        signal sensorSelected(int sensorNum, bool selected)
        function isSensorSelected(n) { return false }
        function isSensorDisabled(n) { return false }
        function sensorSelectToggle(n) {}
        function selectSensorOnly(n) {}
        function getSelectedSensors() { return [] }
        function anySelectedSensorsMarkedAsBad() { return false }
        function allSelectedSensorsMarkedAsBad() { return false }
        function setSelectedSensorsMarkedAsBad(markedAsBad) {}
    }
    QtObject {
        id: systemBackend
        property var analysisBackend: host
    }

    CCFile {
        id: page
        objectName: "filePage"
        topoVisible: applicationRoot.mapOn
    }

    // Positions on a sunflower spiral inside the mask; a dipole pattern that turns
    // over the sweep, so every column differs.
    Component.onCompleted: {
        const positions = []
        for (let i = 0; i < 180; ++i) {
            const r = 40 * Math.sqrt((i + 0.5) / 180)
            const a = 2.399963 * i
            positions.push(Qt.point(50 + r * Math.cos(a), 52 + r * Math.sin(a)))
        }
        const columns = []
        for (let c = 0; c < 501; ++c) {
            const t = c / 500
            const amp = 2e-12 * Math.sin(Math.PI * t)
            columns.push(positions.map(p => amp * ((p.x - 50) * Math.cos(6 * t) + (p.y - 52) * Math.sin(6 * t)) / 40))
        }
        host.topoPositions = positions
        host.columns = columns
        host.topoReady = true
    }
}
)QML";

// Result of one sweep. The seconds are the measured length, from which both rates are computed,
// not the nominal 3 s.
struct Playback {
    double seconds = 0;
    double mapUpdatesPerSecond = 0;
    double framesPerSecond = 0;
};

// One 3-s sweep from the start of the window: frames drawn with a new value list.
bool measurePlayback(QQmlEngine& engine, bool mapOn, Playback& out)
{
    QQmlComponent component(&engine);
    component.setData(kPlaybackScene, QUrl(QStringLiteral("qrc:/bench/PlaybackScene.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties({{QStringLiteral("mapOn"), mapOn}}));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window) {
        std::fprintf(stderr, "playback scene did not load: %s\n", qPrintable(component.errorString()));
        return false;
    }
    // Gives the page time to load and draw its first frames before its children are looked up and
    // the sweep starts.
    runFor(2.0);
    QObject* page = window->findChild<QObject*>(QStringLiteral("filePage"));
    auto* map = page ? page->findChild<TopoMapItem*>(QStringLiteral("topoMap")) : nullptr;
    QObject* animation = page ? page->property("playAnimation").value<QObject*>() : nullptr;
    // Both are needed even when the map is switched off, so hiding the map must leave its item in
    // the page for the reference run to work.
    if (!map || !animation) {
        std::fprintf(stderr, "playback scene: no map or animation\n");
        return false;
    }
    // Set when the map gets new values and taken by the next frame. Several changes between two
    // frames count as one update: 501 columns in 3 s is 167 changes per second, but at 60 frames
    // per second at most 60 of them are drawn.
    std::atomic<bool> changed {false};
    std::atomic<int> frames {0}, mapFrames {0};
    QObject::connect(map, &TopoMapItem::valuesChanged, window, [&] { changed = true; }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&] {
        // The exchange reads and clears the flag in one step, so a change arriving from the other
        // thread cannot be lost between the two.
        if (changed.exchange(false))
            ++mapFrames;
    }, Qt::DirectConnection);
    // Counts every presented frame, including those that show no new map values.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    // Discards what was counted between connecting the handlers and starting the sweep.
    changed = false;
    frames = 0;
    mapFrames = 0;
    QElapsedTimer wall;
    wall.start();
    QMetaObject::invokeMethod(page, "togglePlay");
    // The 200 ms minimum keeps the loop from ending at once if the animation is not yet running on
    // the first check, and keeps the divisor below well above zero.
    while (animation->property("running").toBool() || wall.elapsed() < 200) {
        // Returns after about 5 ms at the latest, so the end of the sweep is noticed quickly. This
        // polling keeps the GUI thread busy, which is why no CPU share is taken here.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Stops waiting for an animation that does not end. The rates then cover the 20 s seen so
        // far and the call still succeeds.
        if (wall.elapsed() > 20000)
            break;
    }
    out.seconds = static_cast<double>(wall.elapsed()) * 1e-3;
    out.mapUpdatesPerSecond = mapFrames.load() / out.seconds;
    out.framesPerSecond = frames.load() / out.seconds;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Only the first argument is examined, so the two options exclude each other and a views-only
    // run has full length.
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    // Only the chassis views, for profiling them.
    const bool viewsOnly = argc > 1 && std::strcmp(argv[1], "--views") == 0;
    const double settle = 2.0;
    // A smoke run shortens the idle and busy spans but not the settling: a drawing scene takes
    // about 2 + 1 + 0.6 + 1.5 = 5.1 s instead of 17.6 s. The playback sweep keeps its length.
    const double idle = smoke ? 1.0 : 5.0;
    const double busy = smoke ? 1.5 : 10.0;

    // Has to be running before QApplication is constructed, since that is when Qt connects to the
    // display.
    OwnXvfb xvfb;
    if (!xvfb.startForApplication())
        return 1;

    // From here on failures are recorded rather than returned, so that every path reaches the stop
    // of the server. The inner block ends the application's connection to the display before that.
    int rc = 0;
    {
        vantrelapp::setDefaultGraphicsFormat();
        QApplication app(argc, argv);
        // Follows QApplication, which Qt's font database needs, and precedes the scenes, which ask
        // for their font families by name.
        vantrelapp::registerApplicationFonts();
        // Shared by the drawing and playback scenes, so types compiled for one can be reused by
        // the next. Declared after the application so that it is destroyed first.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

        if (!viewsOnly) {
            Figures controls;
            Figures reference;
            // The reference is measured only if the controls succeeded, and nothing is printed
            // unless both did, as the lines compare them.
            if (!measure(engine, false, settle, idle, busy, controls) || !measure(engine, true, settle, idle, busy, reference)) {
                rc = 1;
            } else {
                std::printf("drawing, idle: %d frames in %.1f s once settled (target 0); reference %d frames\n",
                            controls.idleFrames, controls.idleSeconds, reference.idleFrames);
                std::printf("drawing, two buttons thinking: CPU %.1f%% of one core (target below %.0f%%), "
                            "%.1f frames/s, render %.2f ms median, %.2f ms best per frame\n",
                            controls.cpuShare * 100, kTargetCpuShare * 100, controls.framesPerSecond, controls.frameMsMedian,
                            controls.frameMsBest);
                std::printf("  reference, two plain rectangles blinking: CPU %.1f%% of one core, %.1f frames/s, "
                            "render %.2f ms median, %.2f ms best per frame\n",
                            reference.cpuShare * 100, reference.framesPerSecond, reference.frameMsMedian,
                            reference.frameMsBest);
            }
            Playback withMap, withoutMap;
            // Skipped after a drawing failure, whose status is kept. A failed first sweep also
            // skips the second.
            if (rc == 0 && measurePlayback(engine, true, withMap) && measurePlayback(engine, false, withoutMap)) {
                std::printf("playback, 3-s sweep of a 501-column average, 180 positions, grid 256 on the 850-px helmet: "
                            "%.1f map updates/s (target at least %.0f), %.1f frames/s over %.2f s; reference, the map "
                            "switched off: %.1f frames/s\n",
                            withMap.mapUpdatesPerSecond, kPlaybackTargetRate, withMap.framesPerSecond, withMap.seconds,
                            withoutMap.framesPerSecond);
            } else if (rc == 0) {
                rc = 1;
            }
        }
        // The scenes are already destroyed, so no live object depends on the compiled components
        // dropped here.
        engine.clearComponentCache();
        // With the views-only option the status is still 0 here, so this is the one measurement
        // that runs.
        if (rc == 0 && !bench::runChassisViews(smoke))
            rc = 1;
    }
    xvfb.stop();
    return rc;
}
