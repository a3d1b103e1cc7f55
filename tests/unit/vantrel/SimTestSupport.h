/*
 * Runs a simulated session inside a test and records what the library calls back. A test writes
 * its scenario through ConfigFile, then opens a Connection, which registers the recorders before
 * it starts the system. Callbacks then fill RecordingHandler and RecordingLogger, and the test
 * waits on their condition variables for the state it needs. TestCall raises one process-wide
 * counter around the test's own calls, and the recorders read it to mark callbacks that arrive
 * meanwhile. The recorders' fields are public: read them under m or in a wait predicate.
 */
#pragma once

// Helpers for driving the simulated device library as the application would.
#include <vantrel/Vantrel.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace vantrel_test {

// The source folder's device-library configurations.
inline std::string ConfigsDir()
{
    return std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel" / "configs";
}

// A file that can't be opened gives an empty string, not an error, so a misspelt scenario name
// only shows when the JSON parser throws.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ready-made scenarios of tests/unit/vantrel/scenarios, as JSON to adjust.
inline nlohmann::json Scenario(const std::string& name)
{
    const auto path = std::filesystem::path(VANTREL_SOURCE_DIR) / "tests" / "unit" / "vantrel" / "scenarios" / name;
    return nlohmann::json::parse(ReadFile(path.string()));
}

// Polls pred until it holds or the (generous) deadline passes.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look after the deadline catches a condition that came true during the final sleep.
    return pred();
}

// One operation of the request log.
struct Request {
    std::string op;
    nlohmann::json args;
};

// Expects one JSON object per line. A blank or half-written line makes parse throw, and a missing
// key makes at() throw; a file that can't be opened gives an empty list.
inline std::vector<Request> ReadRequestLog(const std::string& path)
{
    std::vector<Request> requests;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const auto object = nlohmann::json::parse(line);
        requests.push_back({object.at("op").get<std::string>(), object.at("args")});
    }
    return requests;
}

inline std::filesystem::path TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-sim-test.XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer. It returns null on
    // failure, which becomes an empty path. The caller has to remove the directory.
    const char* dir = mkdtemp(pattern.data());
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Sets VANTREL_SIM_CONFIG to a file holding the text for the lifetime of the object.
class ConfigFile {
public:
    explicit ConfigFile(const std::string& text)
    {
        m_dir = TempDir();
        m_path = (m_dir / "sim.json").string();
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the variable points to the file.
        std::ofstream(m_path, std::ios::binary) << text;
        // The environment belongs to the whole process, so two of these objects can't be used side
        // by side: the later one takes over, and the first to go unsets the variable for both.
        setenv("VANTREL_SIM_CONFIG", m_path.c_str(), 1);
    }
    ~ConfigFile()
    {
        unsetenv("VANTREL_SIM_CONFIG");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& Path() const { return m_path; }
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::string m_path;
};

// Marks the test's own calls into the library, so a callback during one shows.
inline std::atomic<int>& CallsInProgress()
{
    // A static in an inline function is one object for the whole program. It is atomic because
    // callbacks may read it on other threads.
    static std::atomic<int> n{0};
    return n;
}

struct TestCall {
    TestCall() { ++CallsInProgress(); }
    ~TestCall() { --CallsInProgress(); }
};

// One shape serves the different callbacks, and fields a callback doesn't fill keep their
// defaults. name must stay first, as records are built from the name alone in braces.
struct CallRecord {
    std::string name;
    std::thread::id thread;
    bool duringTestCall = false;
    int sensor = 0;
    int status = 0;
    uint32_t value = 0;
    bool flag = false;
    std::string text;
    std::string text2;
    double rate = 0.0;
    int attribute = -1;
};

// Notes every callback with its thread.
class RecordingHandler : public Vantrel::CallbackHandler {
public:
    // The hooks run on the callback's own thread after m is released, and are read without a lock,
    // so set them before the session opens.
    std::function<void(const Vantrel::SampleBlock&)> onData;
    std::function<void(const CallRecord&)> onEvent;

    // Works in two locked parts with the hook between them. concurrentData is raised in the first
    // and lowered in the last, so a second call that enters while the hook runs finds it above 0
    // and sets overlapping. Holding m throughout would queue the calls and hide the overlap.
    void DataReady(Vantrel::SampleBlock block) override
    {
        {
            std::lock_guard lock(m);
            dataThreads.insert(std::this_thread::get_id());
            if (CallsInProgress() > 0)
                dataDuringTestCall = true;
            if (concurrentData++ > 0)
                overlapping = true;
            ++blocks;
            if (keepBlocks)
                kept.push_back(block);
            lastBlock = block;
            // A stream has to be announced before its first block and must not appear after its
            // removal; either slip sets the flag for good.
            for (const auto& e : block.entries)
                if (!announced.count(e.stream))
                    unannouncedInBlock = true;
        }
        if (onData)
            onData(block);
        std::lock_guard lock(m);
        --concurrentData;
        cv.notify_all();
    }
    void HaveChassisConfig() override { Note({"HaveChassisConfig"}); }
    void AddChannel(const Vantrel::StreamID& s) override
    {
        CallRecord r{"AddChannel"};
        r.value = s.Value();
        r.rate = s.sampleRate;
        r.attribute = s.attribute;
        r.text = s.GetName();
        {
            // announced changes before the event is recorded, so whoever sees the event can rely
            // on the set. The lock ends before Note, which has to run onEvent unlocked.
            std::lock_guard lock(m);
            announced.insert(s.Value());
        }
        Note(r);
    }
    void RemoveChannel(const Vantrel::StreamID& s) override
    {
        CallRecord r{"RemoveChannel"};
        r.value = s.Value();
        r.text = s.GetName();
        {
            std::lock_guard lock(m);
            announced.erase(s.Value());
        }
        Note(r);
    }
    void UpgradeComplete(bool ok) override { Note(Flag("UpgradeComplete", ok)); }
    void IgnoredNotification(int, const std::string&) override { Note({"IgnoredNotification"}); }
    void SensorConfigChanged() override { Note({"SensorConfigChanged"}); }
    void ChassisDisconnected(Vantrel::ChassisDisconnectReason reason) override
    {
        CallRecord r{"ChassisDisconnected"};
        r.status = int(reason);
        Note(r);
    }
    void SensorRemoved(int n) override { Note(Sensor("SensorRemoved", n, 0)); }
    void HelmetScanActive(int slot, bool active) override
    {
        CallRecord r = Flag("HelmetScanActive", active);
        // The slot travels in the sensor field, here and in HelmetAdded.
        r.sensor = slot;
        Note(r);
    }
    void PendingUpdateCommit() override { Note({"PendingUpdateCommit"}); }
    void UpdateCommitComplete(bool ok) override { Note(Flag("UpdateCommitComplete", ok)); }
    void SensorStatusChanged(int n, Vantrel::SensorStatus s) override { Note(Sensor("SensorStatusChanged", n, int(s))); }
    void DiagnosticsComplete(const std::string& file) override
    {
        CallRecord r{"DiagnosticsComplete"};
        r.text = file;
        Note(r);
    }
    void RecordingComplete(const std::string& path, Vantrel::RecordingCompleteStatus s) override
    {
        CallRecord r{"RecordingComplete"};
        r.text = path;
        r.status = int(s);
        Note(r);
    }
    void AlternateChannelNameChanged(const Vantrel::StreamID& s, const std::string& name) override
    {
        CallRecord r{"AlternateChannelNameChanged"};
        r.value = s.Value();
        r.text = name;
        // text holds the name passed in and text2 the one the stream itself displays, so a test
        // can compare them.
        r.text2 = s.GetDisplayName();
        Note(r);
    }
    void SensorError(int n, uint32_t error) override
    {
        CallRecord r = Sensor("SensorError", n, 6);
        r.value = error;
        Note(r);
    }
    void HpiScanReady() override { Note({"HpiScanReady"}); }
    void HpiScanComplete(const std::string& file, bool ok, const std::string& error) override
    {
        CallRecord r = Flag("HpiScanComplete", ok);
        r.text = file;
        r.text2 = error;
        Note(r);
    }
    void LocalizationComplete(const std::string& file, bool ok) override
    {
        CallRecord r = Flag("LocalizationComplete", ok);
        r.text = file;
        Note(r);
    }
    void HelmetAdded(int slot, bool added) override
    {
        CallRecord r = Flag("HelmetAdded", added);
        r.sensor = slot;
        Note(r);
    }

    // Waits until pred holds over the recorded events (under the lock).
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // Don't call this with m already held: waiting gives up only one level of the recursive
        // lock, so callbacks would stay blocked until the timeout. pred is checked again after
        // each recorded callback and once more at the timeout.
        std::unique_lock lock(m);
        return cv.wait_for(lock, timeout, pred);
    }
    bool WaitForEvent(const std::string& name, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // Counts from the start of the session, so an event recorded earlier satisfies this at
        // once.
        return WaitFor([&] { return Count(name) > 0; }, timeout);
    }
    // Safe on any thread, also inside a WaitFor predicate (the lock is recursive).
    int Count(const std::string& name) const
    {
        std::lock_guard lock(m);
        int n = 0;
        for (const auto& e : events)
            n += e.name == name;
        return n;
    }
    std::vector<CallRecord> Events()
    {
        std::lock_guard lock(m);
        return events;
    }
    size_t Blocks()
    {
        std::lock_guard lock(m);
        return blocks;
    }

    // Recursive because a WaitFor predicate already holds it when it calls Count, Events or
    // Blocks. std::condition_variable works only with std::mutex, hence the _any variant below.
    mutable std::recursive_mutex m;
    std::condition_variable_any cv;
    std::vector<CallRecord> events;
    std::set<std::thread::id> eventThreads;
    std::set<std::thread::id> dataThreads;
    std::set<uint32_t> announced;
    size_t blocks = 0;
    bool keepBlocks = false;
    std::vector<Vantrel::SampleBlock> kept;
    Vantrel::SampleBlock lastBlock;
    bool unannouncedInBlock = false;
    bool eventDuringTestCall = false;
    bool dataDuringTestCall = false;
    int concurrentData = 0;
    bool overlapping = false;

private:
    static CallRecord Flag(const char* name, bool flag)
    {
        CallRecord r{name};
        r.flag = flag;
        return r;
    }
    static CallRecord Sensor(const char* name, int sensor, int status)
    {
        CallRecord r{name};
        r.sensor = sensor;
        r.status = status;
        return r;
    }
    void Note(CallRecord r)
    {
        // Thread and counter are read before waiting for m, so a callback that began during a test
        // call is marked even if the call ends meanwhile.
        r.thread = std::this_thread::get_id();
        r.duringTestCall = CallsInProgress() > 0;
        {
            std::lock_guard lock(m);
            eventThreads.insert(r.thread);
            if (r.duringTestCall)
                eventDuringTestCall = true;
            events.push_back(r);
        }
        // Runs after the event is stored, so the hook finds it in events, and outside the lock, so
        // a slow hook doesn't hold up callbacks on other threads.
        if (onEvent)
            onEvent(r);
        cv.notify_all();
    }
};

struct LogLine {
    int level;
    std::string component;
    std::string message;
    std::thread::id thread;
};

class RecordingLogger : public Vantrel::CallbackHandlerLogger {
public:
    void Log(std::chrono::system_clock::time_point, int level, const std::string& component,
        const std::string& message) override
    {
        std::lock_guard lock(m);
        lines.push_back({level, component, message, std::this_thread::get_id()});
        if (CallsInProgress() > 0)
            duringTestCall = true;
        cv.notify_all();
    }
    void Flush() override
    {
        std::lock_guard lock(m);
        ++flushes;
    }
    bool WaitForText(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Looks for text as a substring in the lines logged since the start, not just in new ones.
        // This m is not recursive, so the predicate must read lines directly and not call Lines.
        std::unique_lock lock(m);
        return cv.wait_for(lock, timeout, [&] {
            for (const auto& l : lines)
                if (l.message.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
    std::vector<LogLine> Lines()
    {
        std::lock_guard lock(m);
        return lines;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<LogLine> lines;
    int flushes = 0;
    bool duringTestCall = false;
};

// A small fast system: one chassis, two sensor cards, helmet, HPI, AI, AO, DI.
inline std::string FastSystemJson(const std::string& extraSystemKeys = "", const std::string& extraTopKeys = "",
    double speed = 100.0)
{
    // extraTopKeys is followed directly by the systems key, so it has to bring its own trailing
    // comma, while extraSystemKeys gets its leading comma here. At 1000 Hz and 10 ms a block holds
    // 10 samples, which the rate test counts on.
    return R"({"seed": 3, "speed": )" + std::to_string(speed) + R"(, )" + extraTopKeys + R"(
 "systems": [{"name": "Fast", "address": "127.0.0.9", "sample_rate": 1000, "block_ms": 10,
   "chassis": [{"serial": 48879, "slots": [
     {"card": "sensor", "serial": 256, "sensors": [{"id": 11, "initial": 1}, {"id": 12, "initial": 1}, {"id": 13, "initial": 3}, {"id": 14, "initial": 5}]},
     {"card": "sensor", "serial": 257, "sensors": [{"id": 21, "initial": 5}, {"id": 22, "initial": 5}, {"id": 23, "initial": 5}, {"id": 24, "initial": 5, "axis_mode": 1}]},
     {"card": "helmet_driver", "helmet": {"type": "H64", "version": "1.0", "serial": 25761}},
     {"card": "hpi"},
     {"card": "analog_input"},
     {"card": "analog_output"},
     {"card": "digital_input"},
     {"card": "digital_output"}]}],
   "streams_on": ["bz", "by", "AI1", "DI1"])"
        + (extraSystemKeys.empty() ? "" : ", " + extraSystemKeys) + R"(}]})";
}

// A socket of a card and the number the library gives it.
struct SocketNumber {
    int card, chassis, socket, number;
};

// Each socket maps to its number and each number back to its socket.
inline void ExpectSocketNumbersBothWays(Vantrel::System& system, std::span<const SocketNumber> cases)
{
    for (const auto& k : cases) {
        SCOPED_TRACE("card " + std::to_string(k.card) + " chassis " + std::to_string(k.chassis) + " socket "
            + std::to_string(k.socket) + " number " + std::to_string(k.number));
        int n = 0, ch = -1, so = -1;
        // A failed ASSERT leaves only this function: the remaining cases are skipped, but the
        // calling test goes on.
        ASSERT_TRUE(system.SocketToNumber(k.card, k.chassis, k.socket, &n));
        EXPECT_EQ(n, k.number);
        ASSERT_TRUE(system.NumberToSocket(k.card, k.number, &ch, &so));
        EXPECT_EQ(ch, k.chassis);
        EXPECT_EQ(so, k.socket);
    }
}

// A started session with its handler.
struct Connection {
    // Members are destroyed in reverse order, which would take the recorders away before the
    // system and manager they are registered with. The destructor therefore tears those two down
    // itself first.
    std::unique_ptr<Vantrel::VantrelMgr> mgr;
    std::shared_ptr<Vantrel::System> system;
    RecordingHandler handler;
    RecordingLogger logger;

    bool Open(const std::string& address = "127.0.0.9")
    {
        TestCall call;
        mgr = std::make_unique<Vantrel::VantrelMgr>();
        // The logger is registered before the system is fetched and the handler before Start, so
        // that early messages and callbacks are recorded too.
        mgr->RegisterLogger(&logger);
        system = mgr->GetSystem(address);
        if (!system)
            return false;
        system->RegisterCallbackHandler(&handler);
        return system->Start();
    }
    bool OpenAndWaitForData(const std::string& address = "127.0.0.9")
    {
        return Open(address) && handler.WaitFor([&] { return handler.blocks > 0; });
    }
    ~Connection()
    {
        if (system) {
            TestCall call;
            // The handler is taken out before Disconnect, so a test that wants to record the
            // callbacks of a disconnect has to call Disconnect itself.
            system->RegisterCallbackHandler(nullptr);
            system->Disconnect();
        }
        // The system is let go before the manager it came from, and the logger is unregistered
        // while the manager still exists.
        system.reset();
        if (mgr)
            mgr->RegisterLogger(nullptr);
        mgr.reset();
    }
};

} // namespace vantrel_test
