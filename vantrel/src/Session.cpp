/*
 * Runs one connection to the simulated hardware on two threads. The event thread runs timed work
 * from a queue, polls the hardware and reports changes; the data thread generates sample blocks
 * and passes them to the recorder and the handler. Begin starts the event thread, whose first work
 * item announces the streams and then starts the data thread; End stops both. Streams move from
 * wanted to announced in Reconcile, and blocks carry only announced ones. Session state is guarded
 * by m, which is taken before hw->mutex where both are held, and callbacks go through Call without
 * m.
 */
#include "Session.h"

#include "SimRecording.h"

#include "vantrel/VantrelUtils.h"

#include <algorithm>
#include <pthread.h>

#ifdef VANTREL_TSAN
#include "TsanHandoff.h"

std::mutex& Vantrel::tsan::handoffMutex()
{
    // One mutex for the process, created on first use; Call holds it around the handler in this
    // build, so callbacks of different sessions run one at a time.
    static std::mutex m;
    return m;
}
#endif

namespace Vantrel::Sim {

namespace {
// The order matters: an axis mode of n turns on the first n entries, so 1 gives Bz alone and 2
// adds By.
constexpr uint32_t kFieldTypes[3] = {StreamIDBase::kBz, StreamIDBase::kBy, StreamIDBase::kBx};
}

Session::Session(std::shared_ptr<ManagerCore> mgr, std::shared_ptr<Hardware> hardware)
    : manager(std::move(mgr))
    , hw(std::move(hardware))
{
}

// Destroying a std::thread that is still joinable terminates the process, so a handle left over is
// detached first.
Session::~Session()
{
    // Threads are joined or detached by End; a detached thread holds this object.
    if (m_eventThread.joinable())
        m_eventThread.detach();
    if (m_dataThread.joinable())
        m_dataThread.detach();
}

void Session::Log(int level, std::string message)
{
    manager->Log(level, "vantrel-system", std::move(message));
}

bool Session::OnLayerThread() const
{
    // The id of a thread not yet started is the default one, which matches no running thread.
    const auto me = std::this_thread::get_id();
    return me == m_eventId || me == m_dataId;
}

// Clearing the handler blocks until no other thread is inside a callback, so the caller may then
// destroy it. Setting a new one does not wait.
void Session::SetHandler(CallbackHandler* handler)
{
    std::unique_lock lock(m_handlerMutex);
    m_handler.handler = handler;
    if (handler)
        return;
    const auto me = std::this_thread::get_id();
    m_handlerCv.wait(lock, [&] {
        // True when all active entries belong to this thread. A handler can thus clear itself from
        // inside its own callback without waiting for itself.
        return m_handler.active.size() == m_handler.active.count(me);
    });
}

// The pointer is read and this thread is entered as active under one lock, so SetHandler and End
// either prevent the call or wait for it. The handler itself runs without that lock and may call
// SetHandler.
void Session::Call(const std::function<void(CallbackHandler&)>& f)
{
    const auto me = std::this_thread::get_id();
    CallbackHandler* handler = nullptr;
    {
        std::lock_guard lock(m_handlerMutex);
        if (!m_callbacksEnabled || !m_handler.handler)
            return;
        handler = m_handler.handler;
        m_handler.active.insert(me);
    }
#ifdef VANTREL_TSAN
    {
        std::lock_guard handoff(tsan::handoffMutex());
        f(*handler);
    }
#else
    f(*handler);
#endif
    std::lock_guard lock(m_handlerMutex);
    m_handler.active.erase(m_handler.active.find(me));
    m_handlerCv.notify_all();
}

bool Session::Connected()
{
    std::lock_guard lock(m);
    return started && !ending && !lost;
}

// Takes nominal seconds, which the hardware scales before they are added to the current time.
void Session::Post(double nominalSeconds, std::function<void()> work)
{
    PostAt(Clock::now() + hw->Scaled(nominalSeconds), std::move(work));
}

void Session::PostAt(Clock::time_point at, std::function<void()> work)
{
    std::lock_guard lock(m);
    // Work posted after End has begun is dropped silently.
    if (ending)
        return;
    m_queue.emplace(at, std::move(work));
    cv.notify_all();
}

uint32_t Session::SensorStream(int sensor, uint32_t type) const
{
    // Reverses the sensor formula without consulting the layout: sensor 70 gives chassis 1, socket
    // 5. Numbers start at 1.
    const int c = (sensor - 1) / 64, socket = (sensor - 1) % 64;
    return StreamIDBase::MakeValue(type, uint32_t(c), uint32_t(socket));
}

// Returns false for other stream types and for numbers absent from the layout, leaving value
// unchanged. Card 8 stands for both coil card types, which share one numbering.
bool Session::PeripheralStream(uint32_t type, int number, uint32_t& value) const
{
    int card = 0;
    switch (type) {
    case StreamIDBase::kAin: card = 4; break;
    case StreamIDBase::kAout: card = 5; break;
    case StreamIDBase::kDin: card = 6; break;
    case StreamIDBase::kHpiIn:
    case StreamIDBase::kHpiOut:
    case StreamIDBase::kCoilCurrent: card = 8; break;
    default: return false;
    }
    int chassis = 0, socket = 0;
    if (!hw->GetNumbering()->NumberToSocket(card, number, &chassis, &socket))
        return false;
    value = StreamIDBase::MakeValue(type, uint32_t(chassis), uint32_t(socket));
    return true;
}

// Builds the full id from a packed value: number, rate and any alternate name. It reads maps
// guarded by m, so the caller holds m. A socket without a number keeps attribute -1.
StreamID Session::MakeStreamId(uint32_t value) const
{
    const uint32_t base = StreamIDBase::GetBaseStreamType(value);
    int attribute = -1;
    const int chassis = int(StreamIDBase::GetChassis(value)), socket = int(StreamIDBase::GetAccessorySocket(value));
    int card = 0;
    if (base <= 28)
        card = 2;
    else if (base == StreamIDBase::kAin)
        card = 4;
    else if (base == StreamIDBase::kAout)
        card = 5;
    else if (base == StreamIDBase::kDin)
        card = 6;
    else if (StreamIDBase::IsHPIChannel(base))
        card = 8;
    if (card != 0)
        hw->GetNumbering()->SocketToNumber(card, chassis, socket, &attribute);
    if (base == StreamIDBase::kTrig)
        attribute = socket + 1;
    auto div = typeDivisor.find(base);
    // A type without a divisor runs at the base rate; a divisor of 4 at 1000 Hz gives 250 Hz.
    StreamID id(value, attribute, baseRate / (div == typeDivisor.end() ? 1 : div->second));
    auto alt = alternateNames.find(value);
    if (alt != alternateNames.end()) {
        id.nameText = alt->second;
        id.nameTextDefault = false;
    }
    return id;
}

// Replaces the sensor's field streams in wanted only; handlers hear of it at the next Reconcile.
// Mode 0 leaves none, and modes above 3 count as 3.
void Session::SetSensorFieldStreams(int sensor, int axisMode)
{
    for (uint32_t t : kFieldTypes)
        wanted.erase(SensorStream(sensor, t));
    if (fieldStreamsOff.count(sensor))
        return;
    for (int k = 0; k < std::min(axisMode, 3); ++k)
        wanted.insert(SensorStream(sensor, kFieldTypes[k]));
}

// Succeeds once per session and returns before anything is announced, since the connect steps run
// later on the event thread. The session must be owned by a shared_ptr because of
// shared_from_this.
bool Session::Begin()
{
    {
        std::lock_guard lock(m);
        if (started || ending)
            return false;
        started = true;
        startTime = Clock::now();
        const SystemSpec& spec = hw->Spec();
        baseRate = spec.sampleRate;
        // For example, 1500 Hz with 15 ms blocks is 22.5 samples, rounded to 23.
        blockSamples = int(std::lround(spec.sampleRate * spec.blockMs / 1000.0));

        // Streams on at connect.
        bool fields = false;
        std::lock_guard hwLock(hw->mutex);
        for (const std::string& name : spec.streamsOn) {
            uint32_t value = 0;
            if (name == "bz" || name == "by" || name == "bx" || name == "fields") {
                fields = true;
            } else if (StreamIDBase::GetStreamIdFromString(name, value, -1)) {
                wanted.insert(value);
            } else if (StreamIDBase::GetStreamTypeFromString(name, value)) {
                const uint32_t type = StreamIDBase::GetBaseStreamType(value);
                // 1536 is the highest coil number of a sixteenth chassis (96 * 15 + 96); numbers
                // the layout lacks are skipped.
                for (int n = 1; n <= 16 * 96; ++n)
                    if (uint32_t v = 0; PeripheralStream(type, n, v))
                        wanted.insert(v);
            } else {
                Log(3, "Unknown stream in streams_on: " + name);
            }
        }
        // Any of the four field names selects the fields by each sensor's axis mode, not just the
        // named axis.
        if (fields)
            for (const auto& [n, s] : hw->sensors)
                if (!s.removed)
                    SetSensorFieldStreams(n, s.entry.axisMode);
        for (const auto& [name, alt] : spec.alternateNames)
            if (uint32_t v = 0; StreamIDBase::GetStreamIdFromString(name, v, -1))
                alternateNames[v] = alt;
        context.stimulusAi = 1;
        context.stimulusDi = 1;
    }
    Numbering::SetProcessLayout(hw->GetNumbering());

    // The thread's copy of this pointer keeps the session alive until its loop returns.
    auto self = shared_from_this();
    m_eventThread = std::thread([self] { self->EventLoop(); });

    // The order is fixed: configuration first, then channels, renames and the sensor change, and
    // data last, so the first block comes after the initial AddChannel calls.
    Post(hw->Spec().durations.connect, [this] {
        if (hw->Spec().reportConfig) {
            {
                std::lock_guard lock(m);
                configReported = true;
            }
            Call([](CallbackHandler& h) { h.HaveChassisConfig(); });
            bool pending;
            {
                std::lock_guard lock(hw->mutex);
                pending = hw->updateNeedsCommit;
            }
            if (pending)
                Call([](CallbackHandler& h) { h.PendingUpdateCommit(); });
        }
        Reconcile();
        std::vector<std::pair<StreamID, std::string>> renamed;
        {
            std::lock_guard lock(m);
            for (const auto& [v, name] : alternateNames)
                if (auto it = announced.find(v); it != announced.end())
                    renamed.emplace_back(it->second, name);
        }
        for (const auto& [id, name] : renamed)
            Call([&](CallbackHandler& h) { h.AlternateChannelNameChanged(id, name); });
        SensorsChanged();
        FlushSensorsChanged();
        StartData();
    });
    return true;
}

void Session::StartData()
{
    std::lock_guard lock(m);
    // A thread started after End had begun might never be joined, so the check and the start share
    // one lock.
    if (ending || dataRunning)
        return;
    dataRunning = true;
    auto self = shared_from_this();
    m_dataThread = std::thread([self] { self->DataLoop(); });
    // Set while m is still held; the data thread needs m before its first block, so its id is
    // known by then.
    m_dataId = m_dataThread.get_id();
}

// The first caller does the shutdown. Later callers wait until it is finished, except the
// session's own threads, which return at once because the first caller may be joining them.
void Session::End()
{
    const auto me = std::this_thread::get_id();
    {
        std::unique_lock lock(m);
        if (ending) {
            if (!OnLayerThread())
                cv.wait(lock, [this] { return m_joined; });
            return;
        }
        ending = true;
        m_stopThreads = true;
        m_queue.clear();
    }
    {
        // From here no new callback starts; those already running are waited for below.
        std::lock_guard lock(m_handlerMutex);
        m_callbacksEnabled = false;
    }
    cv.notify_all();
    for (std::thread* t : {&m_eventThread, &m_dataThread}) {
        std::thread::id id;
        {
            // Held only to look at the handle: the threads need m to see the stop flag, so joining
            // under it would deadlock.
            std::lock_guard lock(m);
            if (!t->joinable())
                continue;
            id = t->get_id();
        }
        // A thread cannot join itself; when End runs inside a callback or queued work, its own
        // thread is detached and leaves its loop afterwards.
        if (id == me)
            t->detach();
        else
            t->join();
    }
    {
        // Joining covers only the two session threads; callbacks made from other threads are
        // awaited here.
        std::unique_lock lock(m_handlerMutex);
        m_handlerCv.wait(lock, [&] { return m_handler.active.size() == m_handler.active.count(me); });
    }
    // Disconnect and destruction close the file validly, without a completion.
    std::shared_ptr<Recorder> rec;
    {
        std::lock_guard lock(m);
        rec = std::move(recorder);
    }
    if (rec)
        rec->abort();
    std::lock_guard lock(m);
    m_joined = true;
    cv.notify_all();
}

void Session::SensorsChanged()
{
    std::lock_guard lock(m);
    m_sensorsChangedPending = true;
    cv.notify_all();
}

// Merges bursts into at most one callback per 100 ms. A change that comes too early stays pending,
// and a later pass of the event loop sends it.
void Session::FlushSensorsChanged()
{
    {
        std::lock_guard lock(m);
        const auto now = Clock::now();
        if (!m_sensorsChangedPending || now - m_lastSensorsChanged < std::chrono::milliseconds(100))
            return;
        m_sensorsChangedPending = false;
        m_lastSensorsChanged = now;
    }
    Call([](CallbackHandler& h) { h.SensorConfigChanged(); });
}

// Compares wanted, less suppressed, with announced, then reports removals before additions. The
// lists are collected under m, but the callbacks run without it.
void Session::Reconcile()
{
    std::vector<uint32_t> removals, additions;
    {
        std::lock_guard lock(m);
        for (const auto& [v, id] : announced)
            if (!wanted.count(v) || suppressed.count(v))
                removals.push_back(v);
        for (uint32_t v : wanted)
            if (!suppressed.count(v) && !announced.count(v))
                additions.push_back(v);
    }
    std::sort(additions.begin(), additions.end(), StreamValueLess{});
    for (uint32_t v : removals) {
        StreamID id;
        {
            std::lock_guard lock(m);
            // Looked up again because m was released in between and another thread may have
            // removed the stream already.
            auto it = announced.find(v);
            if (it == announced.end())
                continue;
            id = it->second;
            announced.erase(it);
        }
        Call([&](CallbackHandler& h) { h.RemoveChannel(id); });
    }
    for (uint32_t v : additions) {
        StreamID id;
        {
            std::lock_guard lock(m);
            id = MakeStreamId(v);
        }
        Call([&](CallbackHandler& h) { h.AddChannel(id); });
        std::lock_guard lock(m);
        // Recorded only after AddChannel has returned, so the data thread cannot put the channel
        // in a block before the handler knows it.
        if (!ending)
            announced[v] = id;
    }
}

// Only the first loss is handled. The order matters: the recording ends, the handler is told, and
// End comes last because it disables callbacks.
void Session::LoseChassis(ChassisDisconnectReason reason, Clock::duration downFor, bool rebootStages)
{
    {
        std::unique_lock lock(m);
        if (lost || ending)
            return;
        lost = true;
        // Lets a block in progress finish, so none arrives after the disconnect callback. The data
        // thread skips this, as it would be waiting for itself.
        if (m_dataId != std::this_thread::get_id())
            cv.wait(lock, [this] { return !deliveringBlock; });
    }
    {
        std::lock_guard lock(hw->mutex);
        if (reason == ChassisDisconnectReason::PowerOff)
            hw->PowerOff();
        else
            hw->TakeDown(Clock::now() + downFor, rebootStages);
    }
    Log(reason == ChassisDisconnectReason::ConnectionError ? 4 : 2,
        "Chassis disconnected, reason " + std::to_string(unsigned(reason)));
    EndRecordingForChassisLoss();
    Call([reason](CallbackHandler& h) { h.ChassisDisconnected(reason); });
    End();
}

void Session::DeliverHardwareEvents(const std::vector<HardwareEvent>& events)
{
    bool changed = false;
    for (const auto& e : events) {
        if (e.kind == HardwareEvent::Kind::AxisMode) {
            {
                std::lock_guard lock(m);
                // The inner lock ends with the lambda, before the streams are changed. An unknown
                // sensor counts as mode 0 and loses its field streams.
                SetSensorFieldStreams(e.sensor, [&] {
                    std::lock_guard hwLock(hw->mutex);
                    const SimSensor* s = hw->FindSensor(e.sensor);
                    return s ? s->entry.axisMode : 0;
                }());
            }
            changed = true;
            continue;
        }
        const auto status = SensorStatus(unsigned(e.status));
        Call([&](CallbackHandler& h) { h.SensorStatusChanged(e.sensor, status); });
        // Status 6 brings a second callback with the failure code, after the status change.
        if (e.status == 6)
            Call([&](CallbackHandler& h) { h.SensorError(e.sensor, e.failureCode); });
        changed = true;
    }
    // One pass covers the whole batch of events.
    if (changed) {
        Reconcile();
        SensorsChanged();
    }
}

void Session::EventLoop()
{
    pthread_setname_np(pthread_self(), "vantrel-evt");
    {
        std::lock_guard lock(m);
        m_eventId = std::this_thread::get_id();
    }
    while (true) {
        std::vector<std::function<void()>> due;
        {
            std::unique_lock lock(m);
            auto wake = Clock::now() + std::chrono::milliseconds(10);
            if (!m_queue.empty())
                wake = std::min(wake, m_queue.begin()->first);
            // A notification for new work does not end this wait, since only the stop flag does;
            // work posted meanwhile is picked up within about 10 ms.
            cv.wait_until(lock, wake, [&] { return m_stopThreads; });
            if (m_stopThreads)
                break;
            const auto now = Clock::now();
            while (!m_queue.empty() && m_queue.begin()->first <= now) {
                // Moved out of the queue so that it runs without m and may post further work.
                due.push_back(std::move(m_queue.begin()->second));
                m_queue.erase(m_queue.begin());
            }
        }
        for (auto& work : due) {
            work();
            // Work may have ended the session, so the rest of the batch is then skipped; the check
            // below leaves the outer loop.
            std::lock_guard lock(m);
            if (m_stopThreads)
                break;
        }
        bool active;
        {
            std::lock_guard lock(m);
            if (m_stopThreads)
                break;
            active = !lost;
        }
        if (!active)
            continue;
        std::vector<HardwareEvent> events;
        {
            std::lock_guard lock(hw->mutex);
            auto current = hw->activeSession.lock();
            // Only the hardware's active session advances it, so an older session does not consume
            // its events.
            if (current.get() == this)
                events = hw->Advance(Clock::now());
        }
        if (!events.empty())
            DeliverHardwareEvents(events);
        FlushSensorsChanged();
    }
}

// Takes a snapshot for one block, so generation can run without locks. The caller holds m;
// hw->mutex is taken here for the sensor data.
std::vector<ChannelSpec> Session::Channels(BlockContext& ctx)
{
    std::vector<ChannelSpec> channels;
    channels.reserve(announced.size());
    ctx = context;
    std::lock_guard hwLock(hw->mutex);
    const auto now = Clock::now();
    for (const auto& [n, s] : hw->sensors) {
        SensorSignalState st;
        st.status = s.removed ? 0 : s.entry.statusCode;
        st.staticField = s.staticField;
        if (st.status == 3) {
            st.offsetFactor = 1.0;
        } else if (st.status == 4) {
            // The offset falls linearly from 1 to 0 over the compensation: 4 s into 10 s gives
            // 0.6. A zero duration gives 0.
            const double total = std::chrono::duration<double>(s.compensationEnd - s.compensationStart).count();
            const double done = std::chrono::duration<double>(now - s.compensationStart).count();
            st.offsetFactor = total > 0 ? std::clamp(1.0 - done / total, 0.0, 1.0) : 0.0;
        }
        ctx.sensors[n] = st;
    }
    for (const auto& [v, id] : announced) {
        ChannelSpec ch;
        ch.value = v;
        const uint32_t base = StreamIDBase::GetBaseStreamType(v);
        auto div = typeDivisor.find(base);
        ch.divisor = div == typeDivisor.end() ? 1 : div->second;
        ch.number = id.attribute;
        if (base >= 26 && base <= 28) {
            ch.kind = ChannelSpec::Kind::Field;
            ch.axis = base == StreamIDBase::kBz ? 2 : base == StreamIDBase::kBy ? 1 : 0;
            if (const SimSensor* s = hw->FindSensor(id.attribute)) {
                ch.position = s->position;
                ch.direction = ch.axis == 2 ? s->zDir : ch.axis == 1 ? s->yDir : s->xDir;
            }
        } else if (base < 26) {
            ch.kind = ChannelSpec::Kind::SensorOther;
        } else {
            switch (base) {
            case StreamIDBase::kAin: ch.kind = ChannelSpec::Kind::AnalogIn; break;
            case StreamIDBase::kAout: ch.kind = ChannelSpec::Kind::AnalogOut; break;
            case StreamIDBase::kDin: ch.kind = ChannelSpec::Kind::DigitalIn; break;
            case StreamIDBase::kHpiOut: ch.kind = ChannelSpec::Kind::HpiOut; break;
            case StreamIDBase::kHpiIn: ch.kind = ChannelSpec::Kind::HpiIn; break;
            case StreamIDBase::kCoilCurrent: ch.kind = ChannelSpec::Kind::HpiCurrent; break;
            case StreamIDBase::kTrig: ch.kind = ChannelSpec::Kind::Trigger; break;
            default: ch.kind = ChannelSpec::Kind::Other; break;
            }
        }
        if (auto st = stopped.find(v); st != stopped.end())
            ch.stop = st->second;
        channels.push_back(ch);
    }
    return channels;
}

// Sends one block per period against a fixed schedule, so small delays do not add up: a late block
// makes the next wait return at once.
void Session::DataLoop()
{
    pthread_setname_np(pthread_self(), "vantrel-data");
    double rate;
    int count;
    {
        std::lock_guard lock(m);
        rate = baseRate;
        count = blockSamples;
    }
    auto generator = std::make_unique<SignalGenerator>(hw->Spec().signal, hw->Seed(), rate, hw->Spec().lineFreq);
    uint64_t sample = 0;
    bool gap = false;
    auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(count / rate));
    auto next = Clock::now();
    while (true) {
        std::vector<ChannelSpec> channels;
        BlockContext ctx;
        std::shared_ptr<Recorder> rec;
        {
            std::unique_lock lock(m);
            cv.wait_until(lock, next, [&] { return m_stopThreads; });
            if (m_stopThreads)
                break;
            if (rateChanged) {
                rateChanged = false;
                // Keeps the elapsed time when the rate changes: sample 3000 at 1000 Hz becomes
                // 1500 at 500 Hz. This must come before rate is overwritten.
                sample = uint64_t(double(sample) * baseRate / rate);
                rate = baseRate;
                count = blockSamples;
                period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(count / rate));
                generator = std::make_unique<SignalGenerator>(hw->Spec().signal, hw->Seed(), rate, hw->Spec().lineFreq);
            }
            const auto now = Clock::now();
            if (now - next > std::chrono::seconds(1)) {
                // Skips whole periods in both the sample count and the schedule, keeping them in
                // step: 1.2 s behind with 15-sample, 15 ms blocks skips 80 blocks, or 1200
                // samples. The next block is marked as a gap.
                const auto behind = (now - next) / period;
                sample += uint64_t(behind) * uint64_t(count);
                next += behind * period;
                gap = true;
                manager->Log(3, "vantrel-data", "Data delivery fell more than 1 s behind; skipped "
                    + std::to_string(uint64_t(behind) * uint64_t(count)) + " samples");
            }
            if (lost) {
                next += period;
                continue;
            }
            channels = Channels(ctx);
            rec = recorder;
            // Set under the same lock as the lost check, so LoseChassis either stops this block or
            // waits for it.
            deliveringBlock = true;
        }
        SampleBlock block;
        generator->Generate(sample, count, channels, ctx, block);
        block.gap = gap;
        gap = false;
        // The recorder comes first because the block is moved into the handler call.
        if (rec)
            FeedRecorder(*rec, block);
        Call([&](CallbackHandler& h) { h.DataReady(std::move(block)); });
        sample += uint64_t(count);
        next += period;
        {
            std::lock_guard lock(m);
            nextSample = sample;
            deliveringBlock = false;
        }
        // Wakes LoseChassis if it is waiting for this block.
        cv.notify_all();
    }
}

} // namespace Vantrel::Sim
