#pragma once

// Helpers for driving the real system backend against the simulated device
// library: private state access, scenario files, isolated processes, event-loop
// waits, the event log and the simulation's request log.

#include "backend/SystemBackend.h"
#include "data/LogCapture.h"

#include <vantrel/System.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QModelIndex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Reaches the backend's private members; declared a friend by SystemBackend.
struct SystemBackendTestAccess {
    static std::shared_ptr<Vantrel::System>& system(SystemBackend& b) { return b.features.session.system; }
    static QtCallbackHandler& handler(SystemBackend& b) { return b.features.callbackHandler; }
    static auto& sensorTable(SystemBackend& b) { return b.features.sensorTable.table; }
    static auto& selectedSensors(SystemBackend& b) { return b.features.sensorTable.selection; }
    static auto& disabledSensors(SystemBackend& b) { return b.features.sensorTable.disabled; }
    static auto& streamMap(SystemBackend& b) { return b.features.streamMap; }
    static auto& slotsToUpdate(SystemBackend& b) { return b.features.chassisUpdate.slotsToUpdate; }
    static auto& configSystem(SystemBackend& b) { return b.configSystem; }
    // The update and the upkeep of the connected chassis.
    static ChassisUpdate& update(SystemBackend& b) { return b.features.chassisUpdate; }
    static ChassisUpkeep& upkeep(SystemBackend& b) { return b.features.chassisUpkeep; }
    static int updateStep(const ChassisUpdate& u) { return u.updateStep; }
    static bool updateCountdownActive(const ChassisUpdate& u) { return u.updateCountdownTimer.isActive(); }
    static void setRediscoveryIntervalMs(ChassisUpdate& u, int ms) { u.rediscoveryIntervalMs = ms; }
    static int updateStep(SystemBackend& b) { return b.features.chassisUpdate.updateStep; }
    static bool firmwareFlashing(SystemBackend& b) { return b.features.chassisUpdate.firmwareFlashing; }
    static int updateRemainingSec(SystemBackend& b) { return b.features.chassisUpdate.updateRemainingSec; }
    static void setRestartChassisName(SystemBackend& b, const QString& name)
    {
        b.features.chassisUpdate.restartChassisName = name;
    }
    static void setRediscoveryIntervalMs(SystemBackend& b, int ms) { b.features.chassisUpdate.rediscoveryIntervalMs = ms; }
    static void setUpdateVersion(SystemBackend& b, Vantrel::VersionInfo v) { b.features.chassisUpdate.updateVersion = v; }
    static void setUpdateCountdownRunning(SystemBackend& b)
    {
        b.features.chassisUpdate.updateRemainingSec = 30;
        b.features.chassisUpdate.updateCountdownTimer.start();
    }
    static bool updateCountdownActive(SystemBackend& b) { return b.features.chassisUpdate.updateCountdownTimer.isActive(); }
    // Sensor control.
    static auto& sensorPositions(SystemBackend& b) { return b.features.sensorLocalization.positions; }
    static void setLslEnabled(SystemBackend& b, bool on) { b.features.lsl.enabled_ = on; }
    static void setEpochsRemaining(SystemBackend& b, int n) { b.features.recording.epochsRemaining = n; }
    static int epochsRemaining(SystemBackend& b) { return b.features.recording.epochsRemaining; }
    static bool recordingClockRunning(SystemBackend& b) { return b.features.recording.clockTimer.isActive(); }
    static int& epochsRemaining(RecordingControl& r) { return r.epochsRemaining; }
    static int64_t& epochFirstSample(RecordingControl& r) { return r.epochFirstSample; }
    static int activeHelmetSlot(SystemBackend& b) { return b.features.sensorLocalization.activeHelmetSlot(); }
    static PeripheralChannels& peripherals(SystemBackend& b) { return b.features.peripherals; }
    static const TaskChannelFilter& taskChannelFilter(SystemBackend& b) { return b.features.taskChannelFilter; }
    static bool triggerDataConnected(SystemBackend& b) { return b.features.triggers.dataConnected; }
    static auto watchedTriggers(SystemBackend& b)
    {
        std::lock_guard lock(b.features.triggers.mutex);
        return b.features.triggers.watches;
    }    // Streaming, update, diagnostics and upkeep.
    static void setLslOutletFactory(SystemBackend& b, std::shared_ptr<LslOutletFactory> f) { b.features.lsl.outletFactory = std::move(f); }
    static QProcess* updateServer(SystemBackend& b) { return b.features.chassisUpdate.updateServer.get(); }
    static void setUpdateTimeoutMs(SystemBackend& b, int ms) { b.features.chassisUpdate.updateTimeoutMs = ms; }
    static void setDiagnosticsTimeoutMs(SystemBackend& b, int ms) { b.features.chassisUpkeep.diagnosticsTimeoutMs = ms; }
    static void setInstallUnitMs(SystemBackend& b, qint64 ms) { b.features.chassisUpkeep.installUnitMs = ms; }
    static Vantrel::VersionInfo updateVersion(SystemBackend& b) { return b.features.chassisUpdate.updateVersion; }
    static bool updateTimeoutActive(SystemBackend& b) { return b.features.chassisUpdate.updateTimeoutTimer.isActive(); }
    static bool discoveryTimerActive(SystemBackend& b) { return b.features.chassisUpdate.discoveryTimer.isActive(); }
    static void setUpdateStepDirect(SystemBackend& b, int step) { b.features.chassisUpdate.updateStep = step; }
    static void setFirmwareFlashing(SystemBackend& b, bool on) { b.features.chassisUpdate.firmwareFlashing = on; }
};

namespace backend_test {

using Access = SystemBackendTestAccess;

inline std::filesystem::path scenarioDir()
{
    return std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "unit" / "backend" / "scenarios";
}

// A scenario of scenarios/ written to a temporary file with a request log of its
// own, and VANTREL_SIM_CONFIG pointing at it. `edit` may change the JSON first.
class Scenario {
public:
    explicit Scenario(const std::string& name, const std::function<void(nlohmann::json&)>& edit = {})
    {
        std::ifstream in(scenarioDir() / name);
        nlohmann::json config = nlohmann::json::parse(in);
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-backend-test.XXXXXX").string();
        dir = mkdtemp(pattern.data());
        requestLogPath = (dir / "requests.jsonl").string();
        config["request_log"] = requestLogPath;
        if (edit)
            edit(config);
        const std::string path = (dir / "sim.json").string();
        std::ofstream(path) << config.dump(2);
        setenv("VANTREL_SIM_CONFIG", path.c_str(), 1);
    }

    // The operations the simulation was asked for, in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> ops;
        std::ifstream in(requestLogPath);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                ops.push_back(nlohmann::json::parse(line).value("op", ""));
        return ops;
    }
    int requestCount(const std::string& op) const
    {
        int n = 0;
        for (const auto& o : requests())
            n += o == op ? 1 : 0;
        return n;
    }
    std::vector<nlohmann::json> requestArgs(const std::string& op) const
    {
        std::vector<nlohmann::json> out;
        std::ifstream in(requestLogPath);
        for (std::string line; std::getline(in, line);) {
            if (line.empty())
                continue;
            auto j = nlohmann::json::parse(line);
            if (j.value("op", "") == op)
                out.push_back(j["args"]);
        }
        return out;
    }

private:
    std::filesystem::path dir;
    std::string requestLogPath;
};

// Runs the body in this (child) process and exits 0 when every expectation held.
// A death-test child forwards no events to listeners, so its failures are read
// back from the test's result afterwards and written to stderr, where the
// parent's report shows them. They stay recorded, so HasFatalFailure() still
// stops a body after a failed helper.
[[noreturn]] inline void runIsolated(const std::function<void()>& body)
{
    body();
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    std::fflush(stderr);
    // std::exit runs the static destructors at once, while the application's
    // end would first wait for the pool: a study scan still on it would then
    // release its folder into file operations already destroyed.
    QThreadPool::globalInstance()->waitForDone();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Runs the body against a fresh process-wide backend: in a process of its own.
// With VANTREL_TEST_INLINE set the body runs in this process, which shows its
// failures directly when a single test is run by hand.
inline void runInFreshProcess(const std::function<void()>& body)
{
    if (std::getenv("VANTREL_TEST_INLINE")) {
        body();
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runIsolated(body), ::testing::ExitedWithCode(0), "");
}

#define BACKEND_ISOLATED(...) ::backend_test::runInFreshProcess([&]() __VA_ARGS__)

// A fresh HOME (settings, recordings) for the rest of this process.
struct ProcessHome {
    ProcessHome() { qputenv("HOME", dir.path().toUtf8()); }
    QTemporaryDir dir;
};

// The application settings file under the current HOME, written before they load.
inline void writeSettings(const std::string& json)
{
    const QString dir = QDir::homePath() + "/.local/share/Vantrel/config";
    QDir().mkpath(dir);
    QFile file(dir + "/vantrel-gui.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json.c_str());
}

// Generous: a loaded two-core machine runs several test processes at once, and
// a wait that holds returns as soon as its condition does.
inline bool waitFor(const std::function<bool()>& predicate, int timeoutMs = 30000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

inline QStringList eventLogMessages(SystemBackend& b)
{
    QStringList out;
    EventLogModel* log = b.getEventLog();
    for (int row = 0; row < log->rowCount(); ++row)
        out.append(log->data(log->index(row), EventLogModel::MessageRole).toString());
    return out;
}

inline bool hasLine(const LogCapture& capture, const std::string& text)
{
    return capture.count(text) > 0;
}

inline bool hasLineStarting(const LogCapture& capture, const std::string& prefix)
{
    for (const auto& t : capture.texts())
        if (t.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// init, first discovery and a connect to the two-chassis system, waiting until
// its sensor table has arrived.
inline void connectSimTwo(SystemBackend& backend)
{
    backend.init();
    backend.startDiscovery();
    ASSERT_TRUE(backend.performConnect(QStringLiteral("SimTwo"), QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(waitFor([&] {
        return backend.getGuiMode() == GuiModeClass::GUI_MODE_CONNECTED && !Access::sensorTable(backend).empty();
    }));
}

// Calls the callback handler from a thread of its own, as the library does.
template <typename Call>
void callFromLibraryThread(Call call)
{
    std::thread thread(call);
    thread.join();
}

} // namespace backend_test
