/*
 * Loads the simulated systems from the configuration and runs one background thread that finishes
 * discovery rounds and hands log lines to the registered logger. Callers only queue lines or set a
 * due time under m_mutex and signal m_cv; the thread does the work. The logger and the hardware
 * are called with m_mutex released, so a logger can call back into the manager.
 * DeliveryInProgressElsewhere tells when another thread is still inside the logger, which
 * RegisterLogger waits for before it returns.
 */
#include "ManagerCore.h"

#include "Numbering.h"
#include "fiff/BidsJson.h"

#include "vantrel/VantrelMgr.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <pthread.h>

namespace Vantrel::Sim {

namespace {
std::atomic<int> coreLogLevel{2};
// When the queue is full, the oldest line is dropped to admit the new one.
constexpr size_t kMaxQueuedLines = 1000;
}

int CoreLogLevel()
{
    return coreLogLevel.load();
}

} // namespace Vantrel::Sim

namespace Vantrel {
void SetCoreLogLevel(int level)
{
    Sim::coreLogLevel = level;
}
} // namespace Vantrel

namespace Vantrel::Sim {

ManagerCore::ManagerCore()
{
    // Has to finish before the thread starts: the thread reads m_hardware without a lock, and the
    // list does not change afterwards.
    LoadConfiguration();
    m_thread = std::thread([this] { Run(); });
}

ManagerCore::~ManagerCore()
{
    Shutdown();
}

// If the file cannot be read or parsed, this logs an error and returns without any systems; the
// manager still runs.
void ManagerCore::LoadConfiguration()
{
    const char* path = std::getenv("VANTREL_SIM_CONFIG");
    std::string text;
    std::string source = "embedded default system";
    // An empty variable counts as unset and selects the embedded system.
    if (path && *path) {
        source = path;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            Log(4, "vantrel-mgr", "Cannot read simulation configuration " + source + ": the file cannot be opened");
            return;
        }
        // Read one piece past the limit at most: the parse refuses a longer
        // text, and a file named by mistake (a recording, a device) is not
        // taken into memory whole.
        char piece[1 << 16];
        // Testing gcount instead of the stream state keeps the last, shorter piece, whose read
        // already sets the stream to failed.
        while (text.size() <= filesafe::kMaxFileBytes && in.read(piece, sizeof piece).gcount() > 0)
            text.append(piece, static_cast<size_t>(in.gcount()));
    } else {
        text = DefaultConfigText();
    }
    ConfigResult result = ParseConfig(text);
    for (const auto& w : result.warnings)
        Log(3, "vantrel-mgr", "Simulation configuration " + source + ": " + w);
    if (!result.error.empty()) {
        Log(4, "vantrel-mgr", "Cannot use simulation configuration " + source + ": " + result.error);
        return;
    }
    m_config = std::move(result.config);
    std::string scanDir = m_config.helmetScanDir;
    if (scanDir.empty()) {
        const char* home = std::getenv("HOME");
        scanDir = std::string(home ? home : "/tmp") + "/.local/share/Vantrel/helmetscan";
    }
    for (const auto& spec : m_config.systems)
        m_hardware.push_back(std::make_shared<Hardware>(spec, m_config.seed, m_config.speed, scanDir));
    // The process-wide numbering follows the first configured system only.
    if (!m_hardware.empty())
        Numbering::SetProcessLayout(m_hardware.front()->GetNumbering());
    if (!m_config.requestLog.empty())
        m_requestLog.Open(m_config.requestLog);
    Log(2, "vantrel-mgr", "Simulation configuration " + source + ": " + std::to_string(m_hardware.size()) + " system(s)");
}

void ManagerCore::Shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop && !m_thread.joinable())
            return;
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    std::unique_lock lock(m_mutex);
    m_logger = nullptr;
    m_cv.wait(lock, [this] { return !DeliveryInProgressElsewhere(); });
}

// Call with m_mutex held. The calling thread's own deliveries are left out, as waiting for them
// from inside the logger would never end. With threads A and B delivering, A sees 2 entries
// against 1 of its own and has to wait; with A alone the counts match.
bool ManagerCore::DeliveryInProgressElsewhere() const
{
    const auto me = std::this_thread::get_id();
    const bool managerBusy = m_delivering && me != m_thread.get_id();
    return managerBusy || m_directDelivering.size() != m_directDelivering.count(me);
}

void ManagerCore::Log(int level, const char* component, std::string message)
{
    // Filtering happens when a line is queued, so a later change of level does not affect lines
    // already waiting.
    if (level < CoreLogLevel() || level < 0 || level > 5)
        return;
    std::lock_guard lock(m_mutex);
    if (m_stop)
        return;
    if (m_lines.size() >= kMaxQueuedLines)
        m_lines.pop_front();
    m_lines.push_back({std::chrono::system_clock::now(), level, component, std::move(message)});
    m_cv.notify_all();
}

void ManagerCore::RegisterLogger(CallbackHandlerLogger* logger)
{
    std::unique_lock lock(m_mutex);
    // Replaced before the wait, so new deliveries already pick up the new logger while those in
    // progress finish.
    m_logger = logger;
    m_cv.notify_all();
    // From inside Log the call in progress is this one; wait only for the others.
    m_cv.wait(lock, [this] { return !DeliveryInProgressElsewhere(); });
}

// Every thread sends the whole list, so 3 unfiltered lines on 4 threads make 12 calls. Without a
// logger, each line is queued once for the manager thread instead.
void ManagerCore::DeliverConcurrently(const std::vector<ScriptedLogLine>& lines, int threads)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        if (!m_logger) {
            for (const auto& line : lines) {
                // Unlike Log, this lets levels outside 0 to 5 through.
                if (line.level >= 0 && line.level < CoreLogLevel())
                    continue;
                if (m_lines.size() >= kMaxQueuedLines)
                    m_lines.pop_front();
                m_lines.push_back({std::chrono::system_clock::now(), line.level, line.component, line.message});
            }
            m_cv.notify_all();
            return;
        }
    }
    std::mutex startMutex;
    std::condition_variable startCv;
    int ready = 0;
    auto deliver = [&] {
        {
            // All threads begin together, so their first lines meet in the logger.
            std::unique_lock lock(startMutex);
            ++ready;
            startCv.notify_all();
            startCv.wait(lock, [&] { return ready == threads; });
        }
        const auto me = std::this_thread::get_id();
        for (const auto& line : lines) {
            if (line.level >= 0 && line.level < CoreLogLevel())
                continue;
            CallbackHandlerLogger* logger;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop || !m_logger)
                    return;
                logger = m_logger;
                // Recorded under the same lock that read the pointer, so RegisterLogger cannot
                // miss this call between the two.
                m_directDelivering.insert(me);
            }
            logger->Log(std::chrono::system_clock::now(), line.level, line.component, line.message);
            if (line.level >= 4)
                logger->Flush();
            std::lock_guard lock(m_mutex);
            // Erasing by iterator removes a single entry; erasing by value would remove all
            // entries of this thread.
            m_directDelivering.erase(m_directDelivering.find(me));
            m_cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(deliver);
    // The threads use locals of this function by reference, so they must end before it returns.
    for (auto& t : pool)
        t.join();
}

void ManagerCore::StartDiscovery()
{
    std::lock_guard lock(m_mutex);
    // A negative setting means the default duration divided by the speed. Either way the delay is
    // capped at 2000 ms below.
    const double ms = m_config.discoveryMs >= 0 ? m_config.discoveryMs
                                                : 1000.0 * DurationSpec{}.discovery / m_config.speed;
    m_discoveryRunning = true;
    // A new round makes the manager thread discard a scan that is still running for an older one.
    ++m_discoveryRound;
    m_discoveryDue = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(std::min(ms, 2000.0)));
    m_cv.notify_all();
}

// Returns the last result at once when no discovery is running, and otherwise waits up to 2
// seconds for it.
std::vector<DeviceInfoStruct> ManagerCore::WaitForDiscovery()
{
    std::unique_lock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    m_cv.wait_until(lock, deadline, [this] { return !m_discoveryRunning || m_stop; });
    if (m_discoveryRunning) {
        // Bounded: answer with what is up now.
        lock.unlock();
        auto rows = Discover();
        lock.lock();
        m_lastDiscovery = rows;
        m_discoveryRunning = false;
    }
    return m_lastDiscovery;
}

// Systems that are down are left out. Each one is locked only while its own row is read.
std::vector<DeviceInfoStruct> ManagerCore::Discover()
{
    std::vector<DeviceInfoStruct> rows;
    const auto now = Clock::now();
    for (const auto& hw : m_hardware) {
        std::lock_guard lock(hw->mutex);
        if (auto row = hw->DiscoveryRow(now))
            rows.push_back(*row);
    }
    return rows;
}

std::shared_ptr<Hardware> ManagerCore::FindHardware(const std::string& address)
{
    for (const auto& hw : m_hardware)
        if (hw->Spec().address == address)
            return hw;
    return nullptr;
}

void ManagerCore::Run()
{
    pthread_setname_np(pthread_self(), "vantrel-mgr");
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        // The 200 ms limit lets the loop check the flush timer even when no new lines arrive.
        auto wakeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        if (m_discoveryRunning)
            wakeAt = std::min(wakeAt, m_discoveryDue);
        // Comparing rounds wakes the thread when discovery is restarted, so that it recomputes its
        // wake-up time from the new due time.
        const uint64_t roundAtWait = m_discoveryRound;
        m_cv.wait_until(lock, wakeAt, [&] {
            return m_stop || (m_logger && !m_lines.empty()) || m_discoveryRound != roundAtWait
                || (m_discoveryRunning && std::chrono::steady_clock::now() >= m_discoveryDue);
        });
        if (m_stop)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (m_discoveryRunning && now >= m_discoveryDue) {
            const uint64_t round = m_discoveryRound;
            lock.unlock();
            auto rows = Discover();
            lock.lock();
            // While the lock was released, StartDiscovery may have begun another round or
            // WaitForDiscovery may have answered this one; the rows are then dropped.
            if (round == m_discoveryRound && m_discoveryRunning) {
                m_lastDiscovery = std::move(rows);
                m_discoveryRunning = false;
                m_cv.notify_all();
            }
        }
        CallbackHandlerLogger* logger = m_logger;
        // Lines stay queued until a logger is registered.
        if (!logger)
            continue;
        std::deque<Line> batch;
        batch.swap(m_lines);
        const bool flushTimer = m_flushDue && now - m_lastFlush >= std::chrono::seconds(1);
        if (batch.empty() && !flushTimer)
            continue;
        // Set before unlocking, so a thread that replaces the logger knows that the old pointer is
        // still in use.
        m_delivering = true;
        lock.unlock();
        bool flushed = false;
        for (const Line& line : batch) {
            logger->Log(line.time, line.level, line.component, line.message);
            if (line.level >= 4) {
                logger->Flush();
                flushed = true;
            }
        }
        // Lines of level 4 and above were flushed at once. Others are flushed about once a second:
        // a line sent 0.3 s after the last flush only sets m_flushDue, and a later pass flushes
        // it.
        if (!flushed && (flushTimer || (!batch.empty() && now - m_lastFlush >= std::chrono::seconds(1)))) {
            logger->Flush();
            flushed = true;
        }
        lock.lock();
        m_delivering = false;
        if (flushed) {
            m_lastFlush = now;
            m_flushDue = false;
        } else if (!batch.empty()) {
            m_flushDue = true;
        }
        m_cv.notify_all();
    }
    m_delivering = false;
    m_cv.notify_all();
}

} // namespace Vantrel::Sim
