// Recording on the simulated system: what a recording holds is taken from the
// session's streams and the hardware's sensors; the recorder writes it.
#include "SimRecording.h"

#include "Session.h"
#include "SimSystem.h"

#include "vantrel/VantrelUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Sim {

namespace {

// Every announced stream at the recording rate, in stream order (under s.m).
// The rate is the base rate, or the first stream's when no stream runs at it.
struct StreamSelection {
    std::vector<RecorderChannel> channels;
    double rate = 0.0;
    // Names of streams at another rate, kept so that the caller can tell the operator.
    std::vector<std::string> leftOut;
};

// With empty positions the same streams are selected, only without location, position and normal.
StreamSelection SelectStreams(const Session& s, const LocalizedSensorMap& positions)
{
    StreamSelection sel;
    if (s.announced.empty())
        return sel;
    sel.rate = s.announced.begin()->second.sampleRate;
    // One stream at the base rate is enough to choose it. With a base rate of 1000 and streams at
    // 500, 1000 and 1000, the rate is 1000 and the first is left out; with no stream at 1000, the
    // first stream's 500 would win.
    for (const auto& [v, id] : s.announced)
        if (id.sampleRate == s.baseRate)
            sel.rate = s.baseRate;
    for (const auto& [v, id] : s.announced) {
        if (id.sampleRate != sel.rate) {
            sel.leftOut.push_back(id.GetName());
            continue;
        }
        RecorderChannel c;
        c.streamValue = v;
        c.name = id.GetName();
        const uint32_t base = id.GetBaseStreamType();
        c.streamType = int(base);
        c.units = StreamIDBase::GetUnits(base);
        if (StreamIDBase::IsZFSChannel(base) && id.attribute > 0) {
            c.sensorNum = id.attribute;
            // A sensor missing from positions is still recorded, just without a location.
            if (auto p = positions.find(id.attribute); p != positions.end()) {
                const LocalizedSensorRecord& r = p->second;
                c.location = r.location;
                if (StreamIDBase::IsMagChannel(base)) {
                    c.position = std::array<double, 3>{r.x, r.y, r.z};
                    // The normal is the sensor axis this channel measures, so up to three channels
                    // of one sensor share a position but differ in direction.
                    c.normal = base == StreamIDBase::kBz ? r.zDir : base == StreamIDBase::kBy ? r.yDir : r.xDir;
                }
            }
        }
        if (base == StreamIDBase::kTrig)
            c.triggerNumber = id.attribute;
        sel.channels.push_back(std::move(c));
    }
    return sel;
}

} // namespace

// Gathers all the recorder needs in one go under s.m, then starts it with the locks released. The
// callbacks are handed to the recorder, so whatever they capture must live as long as it may call
// them.
filesafe::Result<std::shared_ptr<Recorder>> StartSessionRecorder(Session& s, const RecordingParams& params,
    const LocalizedSensorMap& positions,
    std::function<void(const std::string&, RecordingCompleteStatus)> onComplete, const WriteFaults& faults,
    std::function<void(const std::string&)> onStarted)
{
    RecorderSetup setup;
    setup.params = params;
    {
        std::lock_guard lock(s.m);
        StreamSelection sel = SelectStreams(s, positions);
        if (sel.channels.empty())
            return filesafe::Error(EINVAL, {}, filesafe::Error::Operation::Write).toldAs("No stream to record");
        if (!sel.leftOut.empty()) {
            std::string names;
            for (const auto& n : sel.leftOut)
                names += (names.empty() ? "" : ", ") + n;
            s.Log(3, "Streams at another sample rate are not recorded: " + names);
        }
        setup.channels = std::move(sel.channels);
        setup.sampleRate = sel.rate;
        setup.triggerNames = s.triggerNames;

        // Taken inside s.m, the same order as in NamedStreams; the reverse order elsewhere could
        // deadlock.
        std::lock_guard hwLock(s.hw->mutex);
        for (const auto& [n, sensor] : s.hw->sensors)
            if (!sensor.removed && sensor.entry.isMarkedBad)
                setup.badSensors.push_back(n);
        for (const RecorderChannel& c : setup.channels) {
            // Channels without a sensor have no number above 0. A sensor with several channels is
            // described once, by the first of them.
            if (c.sensorNum <= 0 || setup.sensors.count(c.sensorNum))
                continue;
            RecorderSensor r;
            r.location = c.location;
            if (const SimSensor* sensor = s.hw->FindSensor(c.sensorNum)) {
                r.serial = VantrelUtils::SensorIdToText(sensor->entry.sensorId);
                if (sensor->entry.fieldsValid)
                    r.fields = std::array<double, 3>{sensor->entry.bxField, sensor->entry.byField, sensor->entry.bzField};
            }
            // Stored even when the hardware no longer finds the sensor; the entry then holds only
            // its location.
            setup.sensors[c.sensorNum] = r;
        }
        if (auto helmet = s.hw->HelmetAt(s.hw->FirstHelmetSlot())) {
            setup.helmetType = helmet->type;
            setup.helmetVersion = helmet->version;
            setup.helmetSerial = std::to_string(helmet->serial);
        }
    }
    // The simulated acquisition is DC-coupled and band-limited only by the sampling.
    setup.highpass = 0.0;
    // Half the sampling rate is the highest frequency the samples can represent: 1000 Hz gives
    // 500.
    setup.lowpass = setup.sampleRate / 2;
    setup.splitThreshold = s.hw->Spec().recordingSplitBytes;
    // A negative time means no simulated full disk.
    if (faults.diskFullAfterS >= 0) {
        const double header = double(Recorder::estimateSize(setup.channels, setup.sampleRate, 0));
        // The estimate for zero seconds is the fixed part, so the difference is what one second
        // adds. If they are 1000 and 5000 bytes, a disk full after 2.5 s stops at 1000 + 2.5 *
        // 4000 = 11000 bytes.
        const double perSecond = double(Recorder::estimateSize(setup.channels, setup.sampleRate, 1)) - header;
        // A hand-edited limit beyond what a file can hold is no limit; converting it
        // to bytes as it stands would overflow.
        const double bytes = header + faults.diskFullAfterS * perSecond;
        setup.diskFullAfterBytes = bytes < 0x1p62 ? int64_t(bytes) : std::numeric_limits<int64_t>::max();
    }
    setup.killWhileWriting = faults.kill;
    setup.onComplete = std::move(onComplete);
    // Files move to the writer thread only when someone is there to hear that the recording
    // started. This has to be evaluated before onStarted is moved away on the next line.
    setup.filesOnWriterThread = params.bids && onStarted;
    setup.onStarted = std::move(onStarted);
    auto manager = s.manager;
    setup.log = [manager](int level, const std::string& message) { manager->Log(level, "vantrel-recorder", message); };
    filesafe::Result<std::unique_ptr<Recorder>> recorder = Recorder::start(std::move(setup));
    if (!recorder)
        return recorder.error();
    return std::shared_ptr<Recorder>(std::move(*recorder));
}

// Returns the path whether the recorder was stopped here or had already ended, so a scan can
// always name its file.
std::string FinishScanRecorder(Recorder& recorder)
{
    std::string path;
    if (!recorder.stop(path)) { // it ended by itself (write error): wait for its end
        recorder.abort();
        path = recorder.path();
    }
    return path;
}

void FeedRecorder(Recorder& recorder, const SampleBlock& block)
{
    std::vector<RecorderBlockEntry> entries;
    entries.reserve(block.entries.size());
    // The entries point into the block's samples without copying them, so the block must stay
    // alive and unchanged during the push.
    for (const SampleEntry& e : block.entries)
        entries.push_back({e.stream, e.samples.data(), e.samples.size()});
    recorder.push(entries.data(), entries.size());
}

// ---- Session: one recorder at a time and its completions ----

bool Session::RecorderBusy() const
{
    // A finished recorder may still be held, so the pointer alone does not mean busy. Callers hold
    // m, which guards the pointer.
    return recorder && recorder->running();
}

// Stores the result and posts its delivery instead of calling handlers from the recorder's
// callback. The lock is released before Post.
void Session::QueueCompletion(std::string path, RecordingCompleteStatus status)
{
    {
        std::lock_guard lock(m);
        m_completions.emplace_back(std::move(path), status);
    }
    Post(0.0, [this] { DeliverCompletions(); });
}

void Session::QueueRecordingStarted(std::string path)
{
    // Logged first, because the next line moves path into the lambda.
    Log(2, "Recording to " + path);
    Post(0.0, [this, path = std::move(path)] { Call([&](CallbackHandler& h) { h.RecordingStarted(path); }); });
}

void Session::DeliverCompletions()
{
    std::deque<std::pair<std::string, RecordingCompleteStatus>> due;
    {
        std::lock_guard lock(m);
        // While a StopRecording is under way, its caller should not hear of the end before the
        // stop has gone through, so the results stay queued.
        if (stoppingRecording > 0)
            return; // StopRecording posts this again when it returns
        // Swapping empties the queue under the lock and lets the handlers run without it, so one
        // that calls back into the session can take m. A second delivery finds nothing and does
        // nothing.
        due.swap(m_completions);
    }
    for (const auto& [path, status] : due)
        Call([&](CallbackHandler& h) { h.RecordingComplete(path, status); });
}

void Session::EndRecordingForChassisLoss()
{
    std::shared_ptr<Recorder> rec;
    {
        std::unique_lock lock(m);
        // A StopRecording in progress ends the recording itself; its completion is
        // queued by the time it returns.
        cv.wait(lock, [this] { return stoppingRecording == 0; });
        // A scan's recorder is left in place. Moving the pointer out makes the session free for a
        // new recording.
        if (recorderUse == RecorderUse::Recording)
            rec = std::move(recorder);
    }
    // Done without m, since the completion callback goes through QueueCompletion, which locks it.
    if (rec)
        rec->endWithChassisLoss();
    // Delivers what is queued right away, without waiting for the posted call, which then finds
    // the queue empty.
    DeliverCompletions();
}

// ---- System operations ----

bool SimSystem::StartRecording(const RecordingParams& params, const LocalizedSensorMap& positions)
{
    Request("StartRecording", {{"params", RequestLog::Describe(params)}, {"sensors", positions.size()}});
    // Each refusal goes through here, so a false result comes with a reason in the log.
    auto refuse = [this](const std::string& reason) {
        Log(4, "StartRecording refused: " + reason);
        return false;
    };
    if (!Connected())
        return refuse("not connected");
    {
        std::lock_guard lock(m_session->m);
        if (m_session->RecorderBusy())
            return refuse("a recording or scan is running");
    }
    WriteFaults faults;
    {
        std::lock_guard lock(m_hw->mutex);
        if (m_hw->localizing)
            return refuse("a localization is running");
        if (const FailureSpec* f = m_hw->TakeFailure("StartRecording")) {
            // A scripted failure with neither a disk limit nor a kill point refuses the start
            // outright. With either of them the recording does start and fails later, as faults
            // tells the recorder.
            if (f->diskFullAfterS < 0 && f->killedInBuffer < 0)
                return refuse(f->message);
            faults.diskFullAfterS = f->diskFullAfterS;
            if (f->killedInBuffer >= 0)
                faults.kill = RecorderSetup::Kill{f->killedInBuffer, f->killedAtByte};
        }
    }
    // The callbacks below capture this plain pointer, so the session must outlive the recorder's
    // use of them.
    Session* s = m_session.get();
    // A study's files are made on the recorder's writer thread: the caller
    // never waits on a shared study, and hears when the recording runs.
    filesafe::Result<std::shared_ptr<Recorder>> started = StartSessionRecorder(*s, params, positions,
        [s](const std::string& path, RecordingCompleteStatus status) { s->QueueCompletion(path, status); },
        faults, [s](const std::string& path) { s->QueueRecordingStarted(path); });
    if (!started)
        return refuse(started.error().message({}));
    std::shared_ptr<Recorder> rec = std::move(*started);
    // Declared outside the block so that the old recorder, if this was its last owner, is
    // destroyed only after the lock is released.
    std::shared_ptr<Recorder> previous;
    {
        std::lock_guard lock(s->m);
        previous = std::move(s->recorder); // a finished one
        s->recorder = rec;
        s->recorderUse = Session::RecorderUse::Recording;
    }
    return true;
}

bool SimSystem::StopRecording(std::string& path)
{
    Request("StopRecording", nlohmann::json::object());
    Session* s = m_session.get();
    std::shared_ptr<Recorder> rec;
    {
        std::lock_guard lock(s->m);
        if (!s->recorder || s->recorderUse != Session::RecorderUse::Recording)
            return false;
        // This copy keeps the recorder alive once the lock is gone, even if the session lets go of
        // it meanwhile.
        rec = s->recorder;
        // While the count is above 0, DeliverCompletions holds results back and
        // EndRecordingForChassisLoss waits. Each increment therefore needs its decrement and the
        // wake-up below.
        ++s->stoppingRecording;
    }
    // The writer finishes the files on its own thread; the completion
    // follows. The recorder stays the session's until then (busy), so that
    // no caller waits on its end.
    const bool stopped = rec->requestStop();
    {
        std::lock_guard lock(s->m);
        --s->stoppingRecording;
    }
    s->cv.notify_all();
    // A delivery that came during the stop gave up without sending, so it has to be posted again
    // here, whether or not the stop succeeded.
    s->Post(0.0, [s] { s->DeliverCompletions(); });
    // path is left untouched when the recorder did not accept the stop.
    if (stopped)
        path = rec->path();
    return stopped;
}

// Uses the same selection as a real recording, so streams at another rate do not count towards the
// size. Without a connection the answer is 0.
uint64_t SimSystem::EstimateRecordingSize(uint32_t seconds)
{
    Request("EstimateRecordingSize", {{"seconds", seconds}});
    if (!Connected())
        return 0;
    StreamSelection sel;
    {
        std::lock_guard lock(m_session->m);
        // Copied out under the lock, so the estimate itself runs without holding up the session.
        sel = SelectStreams(*m_session, {});
    }
    return Recorder::estimateSize(sel.channels, sel.rate, seconds, m_hw->Spec().recordingSplitBytes);
}

} // namespace Vantrel::Sim
