#pragma once

#include "Hardware.h"
#include "RequestLog.h"
#include "SimConfig.h"

#include "vantrel/CallbackHandler.h"
#include "vantrel/DeviceInfo.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Vantrel::Sim {

int CoreLogLevel();

// What the manager owns: the configuration, the simulated hardware, the manager's
// thread (discoveries and log delivery) and the log queue. Sessions hold it shared,
// so they can still log (into nothing) after the manager is gone.
class ManagerCore {
public:
    ManagerCore();
    ~ManagerCore();

    void Shutdown(); // stops the thread; no Log or Flush afterwards

    // Logging: queued here, delivered on the manager's thread.
    void Log(int level, const char* component, std::string message);
    void RegisterLogger(CallbackHandlerLogger* logger);
    // Scripted lines sent by `threads` threads at once, each thread all lines in order,
    // straight to the registered logger (queued when none is registered). Returns when
    // they are delivered. Levels outside 0-5 are passed on as scripted.
    void DeliverConcurrently(const std::vector<ScriptedLogLine>& lines, int threads);

    void StartDiscovery();
    std::vector<DeviceInfoStruct> WaitForDiscovery();
    std::shared_ptr<Hardware> FindHardware(const std::string& address);

    const SimConfig& Config() const { return m_config; }
    RequestLog& Requests() { return m_requestLog; }

private:
    struct Line {
        std::chrono::system_clock::time_point time;
        int level;
        std::string component;
        std::string message;
    };

    void Run();
    void LoadConfiguration();
    std::vector<DeviceInfoStruct> Discover();

    SimConfig m_config;
    std::vector<std::shared_ptr<Hardware>> m_hardware;
    RequestLog m_requestLog;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Line> m_lines;
    CallbackHandlerLogger* m_logger = nullptr;
    bool m_delivering = false;
    std::multiset<std::thread::id> m_directDelivering; // threads inside a scripted Log call
    bool DeliveryInProgressElsewhere() const;         // under m_mutex
    bool m_stop = false;
    std::chrono::steady_clock::time_point m_lastFlush{};
    bool m_flushDue = false;

    bool m_discoveryRunning = false;
    uint64_t m_discoveryRound = 0;
    std::chrono::steady_clock::time_point m_discoveryDue{};
    std::vector<DeviceInfoStruct> m_lastDiscovery;

    std::thread m_thread;
};

} // namespace Vantrel::Sim
