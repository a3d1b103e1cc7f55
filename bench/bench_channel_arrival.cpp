// Channels arriving in open windows: eight channel choosers (eight open
// data-visualiser windows, each with its ChannelModel) get 2000 channels of about
// 30 data types one by one, each channel a queued GUI-thread event handled by
// all eight, as at a connection. Case A: empty selections. Case B: all 2000
// names already selected (windows reopened before the streams came back).
// Figures: total GUI-thread time until the queue is empty and the largest single
// event, beside the same run through the plain rules (full regrouping on every
// change); target at most 50 ms in total for each case. Printed besides, without
// target: case B with one window's lists shown by QML ListViews.
#include "models/AvailableChannels.h"

#include "../tests/unit/models/PlainChannels.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Channel {
    QString name;
    ChannelEntry entry;
};

// Three field axes per sensor plus diagnostic, analog, trigger and HPI streams.
std::vector<Channel> makeChannels(int count)
{
    static const char* const perSensor[] = {"bz", "by", "bx", "acpd", "dcpd", "laserdemod", "bzdemod", "bydemod",
        "cherror", "dderror", "heatprop", "heatinteg", "demodprop", "demodinteg", "lzhtrerr", "diodedrop",
        "muxlaserout", "muxbzout", "muxbyout", "muxbxout"};
    static const char* const peripheral[] = {"ain", "aout", "din", "trig", "hpiin", "hpiout", "coilcurrent",
        "nco", "carrier", "ptcvol"};
    std::vector<Channel> out;
    int sensor = 1;
    while (int(out.size()) < count) {
        for (const char* type : perSensor) {
            if (int(out.size()) >= count)
                break;
            out.push_back({QStringLiteral("s%1_%2").arg(sensor, 3, 10, QChar('0')).arg(type),
                ChannelEntry{type, false, {}, sensor}});
        }
        ++sensor;
        for (const char* type : peripheral) {
            if (int(out.size()) >= count || sensor % 4 != 0)
                break;
            out.push_back({QStringLiteral("%1_%2").arg(type).arg(sensor), ChannelEntry{type, false, {}, -1}});
        }
    }
    // Arrival order is not name order.
    std::reverse(out.begin(), out.end());
    std::rotate(out.begin(), out.begin() + out.size() / 3, out.end());
    return out;
}

struct Figures {
    double totalMs = 0;
    double worstMs = 0;
};

template <typename Window>
Figures arrive(std::vector<Window*>& windows, const std::vector<Channel>& channels)
{
    Figures f;
    QObject context;
    std::vector<double> eventMs;
    eventMs.reserve(channels.size());
    for (const Channel& c : channels) {
        QMetaObject::invokeMethod(
            &context,
            [&windows, &c, &eventMs] {
                const auto start = Clock::now();
                for (Window* w : windows)
                    w->addChannel(c.name, c.entry);
                eventMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            },
            Qt::QueuedConnection);
    }
    const auto start = Clock::now();
    QCoreApplication::processEvents();
    while (eventMs.size() < channels.size())
        QCoreApplication::processEvents();
    f.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    f.worstMs = *std::max_element(eventMs.begin(), eventMs.end());
    return f;
}

// The plain rules behind the same calls.
struct PlainWindow {
    PlainChannels rules;
    void addChannel(const QString& name, const ChannelEntry& e) { rules.addChannel(name, e); }
};

// Windows whose selections hold every name while the map holds none.
template <typename Window>
void preselect(Window& w, const std::vector<Channel>& channels);

template <>
void preselect(AvailableChannels& w, const std::vector<Channel>& channels)
{
    ChannelMap all;
    for (const Channel& c : channels)
        all.emplace(c.name, c.entry);
    w.setChannels(all);
    w.refreshChannels();
    for (const Channel& c : channels)
        w.removeChannel(c.name);
}

template <>
void preselect(PlainWindow& w, const std::vector<Channel>& channels)
{
    for (const Channel& c : channels)
        w.rules.selected.append(c.name);
}

template <typename Window>
Figures runCase(const std::vector<Channel>& channels, bool selected, int runs)
{
    Figures best{1e300, 1e300};
    for (int r = 0; r < runs; ++r) {
        std::vector<std::unique_ptr<Window>> owned;
        std::vector<Window*> windows;
        for (int i = 0; i < 8; ++i) {
            owned.push_back(std::make_unique<Window>());
            if (selected)
                preselect(*owned.back(), channels);
            windows.push_back(owned.back().get());
        }
        const Figures f = arrive(windows, channels);
        best.totalMs = std::min(best.totalMs, f.totalMs);
        best.worstMs = std::min(best.worstMs, f.worstMs);
    }
    return best;
}

const char* kDialogQml = R"(
import QtQuick
Window {
    width: 600; height: 800; visible: true
    Row {
        anchors.fill: parent
        ListView {
            width: 300; height: parent.height
            model: chooser.channelModel
            delegate: Column {
                required property string channelStr
                required property var channelList
                Text { text: channelStr }
                Repeater { model: channelList; Text { required property var modelData; text: modelData } }
            }
        }
        ListView {
            width: 300; height: parent.height
            model: chooser.channelsSelected
            delegate: Text { required property var modelData; text: modelData }
        }
    }
}
)";

// Case B with one window's chooser shown by the channel dialog's two lists.
double dialogCase(const std::vector<Channel>& channels)
{
    std::vector<std::unique_ptr<AvailableChannels>> owned;
    std::vector<AvailableChannels*> windows;
    for (int i = 0; i < 8; ++i) {
        owned.push_back(std::make_unique<AvailableChannels>());
        preselect(*owned.back(), channels);
        windows.push_back(owned.back().get());
    }
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("chooser", windows.front());
    engine.loadData(kDialogQml);
    if (engine.rootObjects().isEmpty())
        return -1;
    QCoreApplication::processEvents();
    return arrive(windows, channels).totalMs;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    const bool withDialog = !smoke && qEnvironmentVariableIsSet("DISPLAY");
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = smoke ? 200 : 2000;
    const int runs = smoke ? 1 : 5;
    const std::vector<Channel> channels = makeChannels(count);

    std::printf("channel arrival: %d channels, 8 windows, best of %d runs\n", count, runs);
    for (bool selected : {false, true}) {
        const Figures real = runCase<AvailableChannels>(channels, selected, runs);
        const Figures plain = runCase<PlainWindow>(channels, selected, 1);
        std::printf("  case %s: total %.2f ms (target <= 50 ms), largest event %.3f ms; plain rules %.2f ms, "
                    "largest %.3f ms; ratio %.1fx\n",
            selected ? "B (all selected)" : "A (empty selection)", real.totalMs, real.worstMs, plain.totalMs,
            plain.worstMs, plain.totalMs / std::max(real.totalMs, 1e-9));
    }
    if (withDialog)
        std::printf("  case B with the channel dialog open (QML ListViews): total %.2f ms\n", dialogCase(channels));
    return 0;
}
