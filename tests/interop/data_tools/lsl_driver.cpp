// Drives the real SystemBackend against the simulation for the LSL interop test:
// connects to the first discovered system, starts its sensors, optionally halves the rate of one
// stream type, taps every sample block it receives and switches LSL on and off
// on command. Commands on stdin, one per line; one JSON answer per line on stdout:
//   on              switch LSL on, start tapping  -> {"enabled", "name", "labels", "values", "rate", "event"}
//   off             switch LSL off, write the tap -> {"enabled", "tap": <file>}
//   add <type> <n>  enable one more stream        -> {"streams": <count>}
//   quit
// Usage: lsl_driver <tap file prefix> [<stream type to halve>]
// Tap file: per block, uint32 entry count, then per entry uint32 stream value,
// uint32 sample count and the samples as float64.

#include "BackendShutdownOnExit.h"
#include "backend/SystemBackend.h"

#include <vantrel/System.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Returns references into the backend's own features, not copies, so each call sees the system and
// stream set as they are at that moment.
struct SystemBackendTestAccess {
    static std::shared_ptr<Vantrel::System>& system(SystemBackend& b) { return b.features.session.system; }
    static QtCallbackHandler& handler(SystemBackend& b) { return b.features.callbackHandler; }
    static const std::set<Vantrel::StreamID>& streams(SystemBackend& b) { return b.features.streamMap; }
};
using Access = SystemBackendTestAccess;

namespace {

// Runs the event loop for ms milliseconds.
void spin(int ms)
{
    // A nested event loop rather than a sleep: queued signals and timers of this thread are still
    // delivered during the wait, and the polling loops below depend on that progress.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void answer(const nlohmann::json& j)
{
    // dump() without an indent keeps the answer on one line, and endl flushes it, since a piped
    // stdout would otherwise hold it back while the test waits.
    std::cout << j.dump() << std::endl;
}

// Waits until the stream set has not changed for `quietMs`.
void waitForSettledStreams(SystemBackend& b, int quietMs, int limitMs)
{
    // Polls the stream count every 50 ms, and each change restarts the quiet time. An empty set
    // never counts as settled, so with no streams the wait runs to limitMs. The function returns
    // the same way in both cases.
    QElapsedTimer total, quiet;
    total.start();
    quiet.start();
    std::size_t last = Access::streams(b).size();
    while (total.elapsed() < limitMs) {
        spin(50);
        const std::size_t now = Access::streams(b).size();
        if (now != last) {
            last = now;
            quiet.restart();
        } else if (now > 0 && quiet.elapsed() >= quietMs) {
            return;
        }
    }
}

// Collects blocks between start() and stopAndWrite(). The mutex guards both the flag and the list,
// because push() runs on whichever thread emits the signal while the other two are called from the
// command handler.
class Tap {
public:
    void push(const Vantrel::SampleBlock& block)
    {
        std::lock_guard lock(mutex);
        if (!on)
            return;
        blocks.push_back(block);
    }
    void start()
    {
        std::lock_guard lock(mutex);
        blocks.clear();
        on = true;
    }
    void stopAndWrite(const std::string& path)
    {
        // Swapped out under the lock and written after it is released, so file output does not
        // hold up a thread that is delivering samples.
        std::vector<Vantrel::SampleBlock> taken;
        {
            std::lock_guard lock(mutex);
            on = false;
            taken.swap(blocks);
        }
        std::ofstream out(path, std::ios::binary);
        for (const auto& block : taken) {
            // Raw values in host byte order with no padding between them. With the 4-byte stream
            // value, a block of one entry with 2 samples takes 4 + 4 + 4 + 16 = 28 bytes.
            const uint32_t n = static_cast<uint32_t>(block.entries.size());
            out.write(reinterpret_cast<const char*>(&n), sizeof n);
            for (const auto& e : block.entries) {
                const uint32_t count = static_cast<uint32_t>(e.samples.size());
                out.write(reinterpret_cast<const char*>(&e.stream), sizeof e.stream);
                out.write(reinterpret_cast<const char*>(&count), sizeof count);
                out.write(reinterpret_cast<const char*>(e.samples.data()),
                          static_cast<std::streamsize>(count * sizeof(double)));
            }
        }
    }

private:
    std::mutex mutex;
    bool on = false;
    std::vector<Vantrel::SampleBlock> blocks;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: lsl_driver <tap prefix> [<stream type to halve>]\n");
        return 2;
    }
    // Has to be set before QApplication is constructed, which picks the platform then. A value
    // already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string tapPrefix = argv[1];

    SystemBackend& b = SystemBackend::instance();
    Tap tap;
    // Declared after the application and the tap, so it is destroyed before both, on the early
    // returns too.
    const BackendShutdownOnExit shutdown(b);
    b.init();
    b.startDiscovery();
    DiscoveredChassisModel* found = b.getDiscoveredChassisModel();
    if (found->rowCount() == 0) {
        std::fprintf(stderr, "no system discovered\n");
        return 1;
    }
    const QString name = found->data(found->index(0), DiscoveredChassisModel::NameRole).toString();
    const QString address = found->data(found->index(0), DiscoveredChassisModel::AddressRole).toString();
    if (!b.performConnect(name, address)) {
        std::fprintf(stderr, "connect failed\n");
        return 1;
    }
    waitForSettledStreams(b, 1500, 30000);

    // Running sensors, so their channels carry field values rather than NaN.
    b.selectAllSensors();
    b.startSensors();
    {
        // Zero available sensors counts as not ready yet; otherwise 0 started of 0 available would
        // end the wait at once. After 60 s the driver goes on with whatever has started.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000
               && (b.getNumSensorsAvailable() == 0 || b.getNumSensorsStarted() < b.getNumSensorsAvailable()))
            spin(100);
        waitForSettledStreams(b, 1000, 20000);
    }

    if (argc > 2) {
        const int type = std::stoi(argv[2]);
        // The first stream's rate stands for the common rate: at 1000 Hz the chosen type is set to
        // 500 Hz.
        const double base = Access::streams(b).begin()->sampleRate;
        Access::system(b)->SetStreamRate(type, base / 2);
        QElapsedTimer t;
        t.start();
        // True as soon as one stream of the type reports exactly half the rate; the settling wait
        // below gives the others time to follow.
        auto halved = [&] {
            for (const auto& s : Access::streams(b))
                if (static_cast<int>(s.GetBaseStreamType()) == type && s.sampleRate == base / 2)
                    return true;
            return false;
        };
        while (!halved() && t.elapsed() < 20000)
            spin(50);
        waitForSettledStreams(b, 1000, 20000);
    }

    // Direct, so the tap takes each block on the emitting thread at the moment it is emitted.
    // Queued delivery could bring blocks in after the tap had been closed.
    QObject::connect(
        &Access::handler(b), &QtCallbackHandler::dataReadySig, &app,
        [&tap](const Vantrel::SampleBlock& block) { tap.push(block); }, Qt::DirectConnection);

    int round = 0;
    auto handle = [&](const QString& command) {
        const QStringList words = command.split(' ', Qt::SkipEmptyParts);
        if (words.value(0) == "quit") {
            app.quit();
        } else if (words.value(0) == "on") {
            // The tap opens before LSL is switched on and closes after it is switched off, so its
            // span encloses that of LSL. Both commands only toggle, so they have to alternate;
            // "enabled" reports the state actually reached.
            tap.start();
            b.toggleLsl();
            nlohmann::json labels = nlohmann::json::array();
            nlohmann::json values = nlohmann::json::array();
            // Both lists are filled in one pass, so labels[i] and values[i] belong to the same
            // stream.
            for (const auto& s : Access::streams(b)) {
                labels.push_back(s.GetName());
                values.push_back(s.Value());
            }
            EventLogModel* log = b.getEventLog();
            const QString last = log->data(log->index(log->rowCount() - 1), EventLogModel::MessageRole).toString();
            answer({{"enabled", b.getLslEnabled()},
                    {"name", Access::system(b)->GetSystemName()},
                    {"labels", labels},
                    {"values", values},
                    {"rate", Access::streams(b).empty() ? 0.0 : Access::streams(b).begin()->sampleRate},
                    {"event", last.toStdString()}});
        } else if (words.value(0) == "off") {
            b.toggleLsl();
            // Each "off" gets its own file: prefix_0.bin, then prefix_1.bin.
            const std::string path = tapPrefix + "_" + std::to_string(round++) + ".bin";
            tap.stopAndWrite(path);
            answer({{"enabled", b.getLslEnabled()}, {"tap", path}});
        } else if (words.value(0) == "add" && words.size() == 3) {
            // Counted before the request, so that the change can be seen. If the count stays the
            // same, the wait ends after 20 s and the answer carries the unchanged count.
            const std::size_t before = Access::streams(b).size();
            Access::system(b)->EnableStreams(true, words[1].toInt(), {words[2].toInt()}, false);
            QElapsedTimer t;
            t.start();
            while (Access::streams(b).size() == before && t.elapsed() < 20000)
                spin(50);
            waitForSettledStreams(b, 500, 10000);
            answer({{"streams", Access::streams(b).size()}});
        } else {
            answer({{"error", "unknown command"}});
        }
    };
    // getline blocks, so it has its own thread; commands are queued to the application's thread
    // and run there in order. End of input acts like "quit".
    std::thread reader([&app, &handle]() {
        std::string line;
        while (std::getline(std::cin, line) && line != "quit") {
            const QString command = QString::fromStdString(line);
            QMetaObject::invokeMethod(&app, [&handle, command]() { handle(command); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(&app, [&handle]() { handle(QStringLiteral("quit")); }, Qt::QueuedConnection);
    });
    // Queued commands run only once exec() starts, so this is the first line on stdout.
    answer({{"ready", true}, {"streams", Access::streams(b).size()}});
    app.exec();
    // The thread uses app and handle by reference, so it must end before they go out of scope.
    reader.join();
    return 0;
}
