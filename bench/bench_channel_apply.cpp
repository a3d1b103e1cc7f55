// Channel selection at scale, on llvmpipe in a private X server: the largest
// simulated system (176 sensors in mode 3 at 5000 Hz, every sensor ready), one
// data-visualiser window with its spectrum pane playing. Measured:
// - the time to open "Channel Select": from switching its slot on to the first
//   frame that shows it (the first opening, then the median of later ones);
// - from "Apply" of every channel (after an applied empty selection) until the
//   time series lists every channel, every spectrum engine has been handed over
//   and started (the graph's readyForData answered by loadFFT), and the window
//   has swapped the frame showing it.
// Target: each under 500 ms. Reference, same run: "Apply" of one channel group.
#include "DataVisBench.h"

#include "graphs/FFTGraph.h"
#include "graphs/GraphView.h"
#include "models/AvailableChannels.h"

#include <QAbstractItemModel>
#include <QtQml/qqmlextensionplugin.h>

#include <cstring>
#include <set>

Q_IMPORT_QML_PLUGIN(BackendPlugin)
Q_IMPORT_QML_PLUGIN(CustomStylesPlugin)

namespace {

using namespace bench;

constexpr double kTargetMs = 500;

struct Window {
    QQuickWindow* window = nullptr;
    GraphView* view = nullptr;
    QObject* fftGraph = nullptr;
    QObject* channelSlot = nullptr;
    std::unique_ptr<FrameTimes> frames;
    std::set<uint> started; // engines loaded since the last apply
    QMetaObject::Connection startedConnection;

    // The window outlives this record.
    ~Window() { QObject::disconnect(startedConnection); }
};

double openDialogMs(Window& w)
{
    w.channelSlot->setProperty("active", false);
    spin(200);
    const auto t0 = Clock::now();
    w.channelSlot->setProperty("active", true);
    waitFor([&] { return w.channelSlot->property("status").toInt() == 1; }, 20000);
    return msBetween(t0, w.frames->nextFrame());
}

int shownRows(Window& w)
{
    auto* model = qobject_cast<QAbstractItemModel*>(w.view->property("channelListModel").value<QObject*>());
    return model ? model->rowCount() : -1;
}

// Selects the groups (all when names is empty) as ticking them and moving them
// right does, then times "Apply" until shown, handed over and started.
double applyMs(Window& w, const QStringList& groups)
{
    AvailableChannels* channels = w.view->getAvailableChannels();
    channels->clearSelection();
    for (const ChannelGroup& g : channels->groups())
        if (groups.isEmpty() || groups.contains(g.channelStr))
            channels->moveChannelToSelected(g.channelStr, g.channelList);
    channels->completeMoveChannelToSelected();
    const int wanted = static_cast<int>(channels->selectedList().size());
    spin(300);
    w.started.clear();
    const auto t0 = Clock::now();
    channels->activateSelections();
    const bool done = waitFor([&] {
        return shownRows(w) == wanted && static_cast<int>(w.started.size()) == wanted
            && static_cast<int>(w.view->getFFTChannels().size()) == wanted;
    }, 30000);
    const double ms = msBetween(t0, w.frames->nextFrame());
    if (!done)
        std::fprintf(stderr, "apply of %d channels: %d rows shown, %zu engines started\n", wanted, shownRows(w),
                     w.started.size());
    return done ? ms : -1;
}

void clearApplied(Window& w)
{
    AvailableChannels* channels = w.view->getAvailableChannels();
    channels->clearSelection();
    channels->activateSelections();
    waitFor([&] { return shownRows(w) == 0; }, 20000);
    spin(500);
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const int runs = smoke ? 1 : 5;

    Session session;
    if (!session.start(argc, argv, "largest.json", QStringLiteral("VantrelLarge"), QStringLiteral("127.0.0.2")))
        return 1;
    Shell& shell = *session.shell;
    const int sensors = session.sensors;
    {
        Window w;
        w.window = shell.openDataVis(1);
        if (!w.window)
            return 1;
        w.view = qobject_cast<GraphView*>(w.window->property("graphView").value<QObject*>());
        w.channelSlot = w.window->property("channelSelectSlot").value<QObject*>();
        w.fftGraph = w.view ? playSpectrumPane(w.window) : nullptr;
        if (!w.view || !w.channelSlot || !w.fftGraph) {
            std::fprintf(stderr, "the window has no view, channel slot or spectrum pane\n");
            return 1;
        }
        w.frames = std::make_unique<FrameTimes>(w.window);
        // Connected after the pane's own handler, which loads the engine.
        auto* graph = qobject_cast<FFTGraph*>(w.fftGraph);
        if (!graph) {
            std::fprintf(stderr, "the spectrum pane's graph is no FFTGraph\n");
            return 1;
        }
        w.startedConnection = QObject::connect(graph, &FFTGraph::readyForData, w.window, [&w](uint index) { w.started.insert(index); });
        spin(smoke ? 1000 : 3000);

        const double firstOpen = openDialogMs(w);
        std::vector<double> opens;
        for (int i = 0; i < runs; ++i)
            opens.push_back(openDialogMs(w));

        std::vector<double> all, group;
        // The groups list what is not selected: every channel once the selection is cleared.
        w.view->getAvailableChannels()->clearSelection();
        const QList<ChannelGroup>& groups = w.view->getAvailableChannels()->groups();
        const QString firstGroup = groups.isEmpty() ? QString() : groups.front().channelStr;
        for (int i = 0; i < runs; ++i) {
            clearApplied(w);
            group.push_back(applyMs(w, {firstGroup}));
            clearApplied(w);
            all.push_back(applyMs(w, {}));
        }
        const int total = static_cast<int>(w.view->getFFTChannels().size());
        std::printf("channel select on the largest system (%d sensors, %d channels, spectrum pane playing):\n", sensors,
                    total);
        std::printf("  open \"Channel Select\": first %.0f ms, median of %d more %.0f ms (target under %.0f ms: %s)\n",
                    firstOpen, runs, quantile(opens, 0.5), kTargetMs,
                    std::max(firstOpen, quantile(opens, 0.5)) < kTargetMs ? "met" : "MISSED");
        // An apply not done within its wait (a loaded machine) is reported, never a failure.
        const auto late = [](std::vector<double>& times) {
            const auto n = std::count(times.begin(), times.end(), -1.0);
            times.erase(std::remove(times.begin(), times.end(), -1.0), times.end());
            return n;
        };
        const auto allLate = late(all), groupLate = late(group);
        std::printf("  \"Apply\" of every channel until shown and every engine started: median %.0f ms, worst %.0f ms "
                    "(target under %.0f ms: %s); reference, \"Apply\" of the group %s: median %.0f ms\n",
                    quantile(all, 0.5), quantile(all, 1.0), kTargetMs,
                    allLate == 0 && quantile(all, 0.5) < kTargetMs ? "met" : "MISSED", qPrintable(firstGroup),
                    quantile(group, 0.5));
        if (allLate + groupLate > 0)
            std::printf("  not done within 30 s, left out above: %ld of %d applies of every channel, %ld of %d of the "
                        "group\n", long(allLate), runs, long(groupLate), runs);
    }
    return 0;
}
