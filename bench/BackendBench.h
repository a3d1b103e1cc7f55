#pragma once

// What the backend benchmarks share: private access to the process-wide
// backend, a simulated system of a chosen number of sensors, and waiting on the
// event loop.

#include "backend/recording/InterruptedRecordings.h"
#include "backend/SystemBackend.h"
#include "models/DiscoveredChassisModel.h"

#include <vantrel/System.h>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

// Reaches the backend's private members; declared a friend by SystemBackend.
struct SystemBackendTestAccess {
    static std::shared_ptr<Vantrel::System>& system(SystemBackend& b) { return b.features.session.system; }
    static QtCallbackHandler& handler(SystemBackend& b) { return b.features.callbackHandler; }
    static auto& sensorTable(SystemBackend& b) { return b.features.sensorTable.table; }
    static auto& streamMap(SystemBackend& b) { return b.features.streamMap; }
    static auto& sensorPositions(SystemBackend& b) { return b.features.sensorLocalization.positions; }
    static void refreshSensorConfig(SystemBackend& b, bool force) { b.refreshSensorConfig(force); }
    static void recomputeHfcProjector(SystemBackend& b) { b.recomputeHfcProjector(); }
    static void requestHfcRecompute(SystemBackend& b) { b.requestHfcRecompute(); }
    static void addTriggerWatch(SystemBackend& b, int trig) { b.addTriggerWatch(trig); }
    static bool repairingRecordings(SystemBackend& b) { return b.features.recording.repairingInterrupted(); }
};

namespace bench {

using Access = SystemBackendTestAccess;

inline bool waitFor(const std::function<bool()>& predicate, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A simulated system "Bench" at 127.0.0.9 with `sensors` sensors (16 cards of
// 4 per chassis) in the given initial status, written to a temporary file that
// VANTREL_SIM_CONFIG points at.
inline void writeSimulatedSystem(int sensors, int initialStatus, int sampleRate = 1000)
{
    nlohmann::json chassisList = nlohmann::json::array();
    int placed = 0;
    for (int c = 0; placed < sensors; ++c) {
        nlohmann::json slots = nlohmann::json::array();
        for (int s = 0; s < 16 && placed < sensors; ++s) {
            nlohmann::json list = nlohmann::json::array();
            for (int p = 0; p < 4 && placed < sensors; ++p, ++placed)
                list.push_back({{"id", 200000 + placed}, {"initial", initialStatus}});
            slots.push_back({{"card", "sensor"}, {"serial", std::to_string(0x7000 + 0x100 * c + s)}, {"sensors", list}});
        }
        chassisList.push_back({{"serial", std::to_string(0x6000 + c)}, {"version", "vantrel-sim"}, {"slots", slots}});
    }
    const nlohmann::json config = {
        {"seed", 5},
        {"speed", 20},
        {"discovery_ms", 20},
        {"systems",
         {{{"name", "Bench"}, {"address", "127.0.0.9"}, {"status", 0}, {"tri_axis", false},
           {"sample_rate", sampleRate}, {"block_ms", 10}, {"line_freq", 50}, {"chassis", chassisList},
           {"streams_on", {"bz", "by"}}}}}};
    const auto path = std::filesystem::temp_directory_path() / ("vantrel-bench-sim-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << config.dump(2);
    setenv("VANTREL_SIM_CONFIG", path.c_str(), 1);
}

// init, first discovery and a connect to the simulated system, waiting until its
// sensor table has arrived (the mode may stay on the release notes of a fresh
// home).
inline bool connectBenchSystem(SystemBackend& backend, int sensors)
{
    backend.init();
    backend.startDiscovery();
    if (!waitFor([&] { return backend.getDiscoveredChassisModel()->rowCount() > 0; }))
        return false;
    if (!backend.performConnect(QStringLiteral("Bench"), QStringLiteral("127.0.0.9")))
        return false;
    return waitFor([&] {
        return Access::sensorTable(backend).size() == static_cast<std::size_t>(sensors);
    });
}

} // namespace bench
