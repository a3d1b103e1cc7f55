#pragma once

#include "Hardware.h"
#include "ManagerCore.h"
#include "SignalGenerator.h"

#include "vantrel/CallbackHandler.h"
#include "vantrel/StreamID.h"
#include "vantrel/fiff/Recorder.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Vantrel::Sim {

// The running part of one System object: its event and data threads, the handler,
// the announced streams and the timed work. Threads hold it shared, so a thread can
// outlive the System object that ended it from inside a callback.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<ManagerCore> manager, std::shared_ptr<Hardware> hardware);
    ~Session();

    // Handler registration; nullptr waits for calls in progress on other threads.
    void SetHandler(CallbackHandler* handler);
    // Calls f(handler) when the session may still call back.
    void Call(const std::function<void(CallbackHandler&)>& f);

    bool Begin();
    // Ends the session: no callback afterwards. silent: no log line.
    void End();
    bool Connected();
    bool OnLayerThread() const;

    // Timed work on the event thread, after a nominal (speed-scaled) delay.
    void Post(double nominalSeconds, std::function<void()> work);
    void PostAt(Clock::time_point at, std::function<void()> work);

    void Log(int level, std::string message);

    // Streams. Called on the event thread unless noted.
    void Reconcile();
    void SetSensorFieldStreams(int sensor, int axisMode); // under m
    uint32_t SensorStream(int sensor, uint32_t type) const;
    bool PeripheralStream(uint32_t type, int number, uint32_t& value) const;
    StreamID MakeStreamId(uint32_t value) const; // under m
    void LoseChassis(ChassisDisconnectReason reason, Clock::duration downFor, bool rebootStages);
    void SensorsChanged(); // SensorConfigChanged, at most once per 100 ms

    const std::shared_ptr<ManagerCore> manager;
    const std::shared_ptr<Hardware> hw;

    std::mutex m; // session state below
    std::condition_variable cv;
    bool started = false;
    bool ending = false;
    bool lost = false;
    // The data thread is between taking a block to the recorder and handing it to
    // the client: a chassis loss waits for that, so the file never holds a block
    // the client was not given.
    bool deliveringBlock = false;
    bool configReported = false;
    bool dataRunning = false;
    Clock::time_point startTime{};
    uint64_t nextSample = 0; // index of the next block's first sample

    std::set<uint32_t> wanted;
    std::set<uint32_t> suppressed; // withdrawn by a stream_stops fault
    std::map<uint32_t, ChannelSpec::Stop> stopped;
    std::map<uint32_t, StreamID, StreamValueLess> announced;
    std::map<uint32_t, std::string> alternateNames;
    std::map<uint32_t, int> typeDivisor; // base type -> base rate / stream rate
    double baseRate = 1000.0;
    int blockSamples = 10;
    bool rateChanged = false;
    std::set<int> fieldStreamsOff; // sensors whose field streams were switched off

    BlockContext context; // triggers, wavegens, analog outputs, HPI drive
    std::map<int, std::string> triggerNames; // trigger number -> name given when configured

    // The one recording or scan file being written; the data thread feeds it the
    // blocks whose production began after it was set (SimRecording.cpp).
    enum class RecorderUse { Recording, HpiScan, Localization };
    std::shared_ptr<Recorder> recorder;
    RecorderUse recorderUse = RecorderUse::Recording;
    int stoppingRecording = 0; // StopRecording calls in progress
    bool RecorderBusy() const;  // under m

    // Recording completions: queued on the writer thread, delivered on the event
    // thread (never while a StopRecording call is still inside the library).
    void QueueCompletion(std::string path, RecordingCompleteStatus status);
    void DeliverCompletions();
    // The recording runs (its files stand): told on the event thread, before its completion.
    void QueueRecordingStarted(std::string path);
    // Chassis loss: ends the recording with every block received and delivers its
    // completion before the loss is reported.
    void EndRecordingForChassisLoss();

private:
    struct Handler {
        CallbackHandler* handler = nullptr;
        std::multiset<std::thread::id> active;
    };
    void EventLoop();
    void DataLoop();
    void StartData();
    void DeliverHardwareEvents(const std::vector<HardwareEvent>& events);
    void FlushSensorsChanged();
    std::vector<ChannelSpec> Channels(BlockContext& context);

    std::mutex m_handlerMutex;
    std::condition_variable m_handlerCv;
    Handler m_handler;
    bool m_callbacksEnabled = true;

    std::multimap<Clock::time_point, std::function<void()>> m_queue;
    std::deque<std::pair<std::string, RecordingCompleteStatus>> m_completions; // under m
    bool m_sensorsChangedPending = false;
    Clock::time_point m_lastSensorsChanged{};

    std::thread m_eventThread;
    std::thread m_dataThread;
    std::thread::id m_eventId, m_dataId;
    bool m_joined = false;
    bool m_stopThreads = false;
};

} // namespace Vantrel::Sim
