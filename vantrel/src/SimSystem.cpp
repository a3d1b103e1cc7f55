/*
 * Turns a client's control calls into changes to a simulated system. A typical method logs its
 * request, gives up unless connected, checks its arguments, asks for an injected failure, changes
 * shared state under a lock and posts the slow part to the session, which later reports through
 * the callback handler. The session's mutex guards wanted streams, triggers, generators and the
 * recorder in use; the hardware's guards sensors, configuration, helmets and localization. Where
 * both are held the session's is taken first, and callbacks are made with neither held. Start must
 * have succeeded before most calls have any effect.
 */
#include "SimSystem.h"

#include "Random.h"
#include "SimEvents.h"
#include "SimFiles.h"
#include "SimRecording.h"

#include "vantrel/VantrelUtils.h"

#include "filesafe/Walk.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::Sim {

namespace {

// Walks the text one UTF-8 sequence at a time and answers false at the first control byte, stray
// continuation byte or cut-off sequence. Only the form of the sequences is checked. Empty text
// passes.
bool PrintableUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        // The lead byte's top bits give the number of bytes that must follow: 0x41 gives 0, 0xC3
        // gives 1 (0xC3 >> 5 is 6), 0xE2 gives 2, 0xF0 gives 3. A continuation byte such as 0x80
        // in lead position matches none of them and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
        // Refuses a sequence that runs past the end. A lone 0xC3 has i = 0, extra = 1 and size 1,
        // so 1 >= 1 refuses it; with its second byte there, 1 >= 2 does not. For a single byte the
        // limit is one higher, which i cannot reach inside the loop.
        if (extra < 0 || i + size_t(extra) >= text.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if (i + size_t(k) >= text.size() || (static_cast<unsigned char>(text[i + size_t(k)]) >> 6) != 0x2)
                return false;
        // Steps over the lead byte and the continuation bytes just checked, so the next round
        // starts on a lead byte again.
        i += size_t(extra) + 1;
    }
    return true;
}

// True for empty text too, so a BIDS label that is left blank passes the check in StartHpiScan.
bool Alphanumeric(const std::string& text)
{
    // The cast matters: std::isalnum is undefined for a negative char other than EOF, which a byte
    // of 0x80 or above can be where char is signed.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Makes a copy the client can keep and read without the hardware's lock. The caller must hold that
// lock while the copy is made.
std::shared_ptr<SystemConfig> CopyConfig(const SystemConfig& config)
{
    // This copies the shared pointers inside the slots, not what they point to. Without the loops
    // below, the client's copy and the live configuration would share helmets and slot configs.
    auto copy = std::make_shared<SystemConfig>(config);
    for (auto& chassis : copy->chassis) {
        for (auto& slot : chassis.slots) {
            if (slot.helmet)
                slot.helmet = std::make_shared<HelmetInfo>(*slot.helmet);
            // The pointer is to a base type, so the cast finds out which kind to rebuild; copying
            // through the base would drop the peripheral driver's own fields. Any other config
            // that is set is replaced by a default-built one, and a null one stays null.
            if (auto pd = std::dynamic_pointer_cast<VantrelPeripheralDriverConfig>(slot.config))
                slot.config = std::make_shared<VantrelPeripheralDriverConfig>(*pd);
            else if (slot.config)
                slot.config = std::make_shared<VantrelSlotConfig>();
        }
    }
    return copy;
}

// Keeps a sensor's steps in time order.
void InsertStep(SimSensor& s, SimSensor::Step step)
{
    // upper_bound finds the place after the steps that have the same time, so steps due at the
    // same moment stay in the order they were inserted.
    auto it = std::upper_bound(s.steps.begin(), s.steps.end(), step.at,
        [](Clock::time_point t, const SimSensor::Step& e) { return t < e.at; });
    s.steps.insert(it, step);
}

nlohmann::json IntList(const std::vector<int>& v)
{
    return nlohmann::json(v);
}

// How the operator knows an export's file, for the request log and messages.
std::string ExportPath(const filesafe::Result<filesafe::SharedRoot>& folder, const std::string& name)
{
    // The folder has three states: an error, a success holding null, and a success holding an open
    // root. Only the last can give a full path; for the other two the bare name is shown.
    return folder && *folder ? (*folder)->pathOf(name) : name;
}

// An export written beneath the folder held for it; without one nothing is
// written, and one that could not be opened fails as it did.
filesafe::Result<void> WriteExport(const filesafe::Result<filesafe::SharedRoot>& folder, const std::string& name,
                                   const std::string& text, bool exclusive)
{
    // The error is tested first because a failed result has no value to dereference in the next
    // test.
    if (!folder)
        return folder.error();
    if (!*folder)
        return filesafe::Error(EBADF, name, filesafe::Error::Operation::Write)
            .toldAs(name + ": no folder is held for it; nothing is written");
    return WriteFileAt(**folder, name, text, exclusive);
}

} // namespace

// The session is built from the members, since the parameters have been moved from by then. This
// relies on m_manager and m_hw being declared before m_session, as members are initialized in
// declaration order.
SimSystem::SimSystem(std::shared_ptr<ManagerCore> manager, std::shared_ptr<Hardware> hardware)
    : m_manager(std::move(manager))
    , m_hw(std::move(hardware))
    , m_session(std::make_shared<Session>(m_manager, m_hw))
{
}

// Ends the session while this object still holds it. The jobs posted by the methods below capture
// the session as a raw pointer, so none of them keeps it alive.
SimSystem::~SimSystem()
{
    m_session->End();
}

// Called at the start of an operation, before any lock is taken and before the connection is
// checked, so a call that is then refused still shows in the request log. Events tied to an
// operation's name are scheduled only while connected.
void SimSystem::Request(const std::string& op, const nlohmann::json& args)
{
    if (m_manager->Requests().Enabled())
        m_manager->Requests().Write(op, args);
    if (m_hw->HasRequestedEvents() && Connected())
        ScheduleRequestedEvents(*m_session, op);
}

// Works without a connection, so a handler can be in place before Start. A null handler is passed
// on as it is, and the log records only whether one was given.
void SimSystem::RegisterCallbackHandler(CallbackHandler* handler)
{
    Request("RegisterCallbackHandler", {{"handler", handler != nullptr}});
    m_session->SetHandler(handler);
}

// Checks that the system is up, ends the session that was active before, makes this one active and
// then begins it. False means the system was unreachable or the session could not begin.
bool SimSystem::Start()
{
    Request("Start", nlohmann::json::object());
    std::shared_ptr<Session> older;
    {
        std::lock_guard lock(m_hw->mutex);
        if (!m_hw->IsUp(Clock::now())) {
            Log(4, "Start: system " + m_hw->Spec().address + " is unreachable");
            return false;
        }
        // Turns the hardware's reference into an owning one, so the older session stays alive
        // until End below has returned, even if its own system lets go of it meanwhile.
        older = m_hw->activeSession.lock();
    }
    // One session per system: a newer one ends the older silently.
    if (older && older != m_session)
        older->End();
    {
        // The lock is taken again only after the older session has ended, so End runs without it.
        // The session is made active before Begin, so another system starting at that moment finds
        // this one and ends it.
        std::lock_guard lock(m_hw->mutex);
        m_hw->activeSession = m_session;
    }
    if (!m_session->Begin())
        return false;
    // Reached only when the session has begun, so a failed start schedules no timed events.
    ScheduleTimedEvents(*m_session);
    Log(2, "Session started with " + m_hw->Spec().address);
    return true;
}

// Ends the session without checking that there is a connection. End is also called by the
// destructor and by a newer session's Start, so it has to bear being called more than once.
void SimSystem::Disconnect()
{
    Request("Disconnect", nlohmann::json::object());
    m_session->End();
}

// Answers null until the session has reported a configuration, and again once it is ending or
// lost. This is tested directly on the session's state instead of through Connected().
std::shared_ptr<SystemConfig> SimSystem::GetSystemConfig()
{
    Request("GetSystemConfig", nlohmann::json::object());
    {
        std::lock_guard lock(m_session->m);
        if (!m_session->configReported || m_session->ending || m_session->lost)
            return nullptr;
    }
    // The session's lock has been released by now; the two are held one after the other, never
    // nested here. The copy is made under the hardware's lock because other methods and posted
    // jobs change the configuration.
    std::lock_guard lock(m_hw->mutex);
    return CopyConfig(m_hw->config);
}

// Schedules status 2 and then 3 for each listed sensor. Unknown and disabled sensors are skipped
// without a message. In a step the second value is the status code and the third the axis mode,
// with -1 for the one the step leaves alone.
void SimSystem::RestartSensors(std::vector<int> sensors)
{
    Request("RestartSensors", {{"sensors", IntList(sensors)}});
    if (!Connected())
        return;
    const auto& d = m_hw->Spec().durations;
    std::lock_guard lock(m_hw->mutex);
    const auto now = Clock::now();
    for (int n : sensors) {
        SimSensor* s = m_hw->FindSensor(n);
        if (!s || s->entry.isDisabled)
            continue;
        // Drops whatever was still pending, so an earlier stop or initialization cannot act in the
        // middle of the restart.
        s->steps.clear();
        const auto starting = now + m_hw->Spread(d.restartStarting, n);
        s->steps.push_back({starting, 2, -1});
        // Timed from the first step, not from now, so the two delays add up. Appending is enough
        // here, as the list was just emptied and the steps are added in their intended order.
        s->steps.push_back({starting + m_hw->Spread(d.restartStarted, n), 3, -1});
    }
}

// Replaces each listed sensor's pending steps with a single one to status 1. Disabled sensors are
// stopped as well, unlike in RestartSensors and InitializeSensors, which skip them.
void SimSystem::StopSensors(std::vector<int> sensors)
{
    Request("StopSensors", {{"sensors", IntList(sensors)}});
    if (!Connected())
        return;
    std::lock_guard lock(m_hw->mutex);
    // Worked out once, so the listed sensors all stop at the same moment; the other two commands
    // spread their times by sensor number.
    const auto at = Clock::now() + m_hw->Scaled(m_hw->Spec().durations.stop);
    for (int n : sensors) {
        if (SimSensor* s = m_hw->FindSensor(n)) {
            s->steps.clear();
            s->steps.push_back({at, 1, -1});
        }
    }
}

// Answers whether at least one listed sensor took the command, not whether it succeeded. The
// outcome shows later in each sensor's status: 5 when it worked, back to 3 when it did not.
bool SimSystem::InitializeSensors(std::vector<int> sensors)
{
    Request("InitializeSensors", {{"sensors", IntList(sensors)}});
    if (!Connected())
        return false;
    const auto& d = m_hw->Spec().durations;
    std::lock_guard lock(m_hw->mutex);
    // An injected failure takes one of two forms. Without sensorsFail the whole call is refused
    // and no sensor changes; with it the call is accepted and every sensor that takes part ends in
    // failure.
    const FailureSpec* failure = m_hw->TakeFailure("InitializeSensors");
    if (failure && !failure->sensorsFail) {
        Log(4, "InitializeSensors failed: " + failure->message);
        return false;
    }
    const auto now = Clock::now();
    bool any = false;
    for (int n : sensors) {
        SimSensor* s = m_hw->FindSensor(n);
        // Only sensors at status 3 or 5 now can be initialized. A status that is still a pending
        // step does not count, so a sensor in the middle of a restart is passed over.
        if (!s || s->entry.isDisabled || (s->entry.statusCode != 3 && s->entry.statusCode != 5))
            continue;
        any = true;
        // Without an injected failure each sensor is drawn by itself: with a rate of 0.05, a draw
        // of 0.03 fails and 0.2 does not. The counter goes into the hash so that a repeated
        // command gets a new draw for the same sensor and seed. An injected failure skips the draw
        // and leaves the counter alone.
        const bool fails = (failure && failure->sensorsFail)
            || Uniform(Hash(m_hw->Seed(), 0x1417, uint64_t(n), ++m_hw->commandCounter)) < m_hw->Spec().signal.initFailureRate;
        s->steps.clear();
        const auto compensating = now + m_hw->Spread(d.initStart, n);
        s->steps.push_back({compensating, 4, -1});
        // Both outcomes pass through status 4 and take equally long; a failing sensor then falls
        // back to 3, from where it can be initialized again.
        s->steps.push_back({compensating + m_hw->Spread(d.initReady, n), fails ? 3 : 5, -1});
    }
    if (!any)
        Log(3, "InitializeSensors: no started sensor among the listed ones");
    return any;
}

// Plays an update: after the update's duration it marks one as pending, with a version read from
// the target's name, and reports UpgradeComplete. An injected failure is still reported after the
// full duration, with false, and leaves the hardware as it was.
void SimSystem::PerformUpdate(const std::string& target)
{
    Request("PerformUpdate", {{"target", target}});
    if (!Connected())
        return;
    bool ok;
    {
        std::lock_guard lock(m_hw->mutex);
        ok = m_hw->TakeFailure("PerformUpdate") == nullptr;
    }
    // Nothing is fetched or installed: the version text is all that changes.
    std::string version;
    // Takes what follows the last slash, or the whole text when there is none.
    const std::string name = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
    int major = 0, minor = 0, patch = 0;
    // "pool/vantrel-2.10.3.pkg" becomes "vantrel-2.10.3.pkg", gives 2, 10 and 3, and ends as
    // "vantrel-2.10.3-gsim"; what follows the third number is ignored. A name that does not give
    // all three leaves the version empty, and CommitUpdate then keeps the chassis versions.
    if (std::sscanf(name.c_str(), "vantrel-%d.%d.%d", &major, &minor, &patch) == 3)
        version = "vantrel-" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "-gsim";
    Log(2, "PerformUpdate " + name);
    // The job takes the session as a raw pointer, because an owning one stored with the session's
    // own jobs would keep the session alive. The hardware is held by a shared pointer.
    Session* s = m_session.get();
    auto hw = m_hw;
    m_session->Post(m_hw->Spec().durations.update, [s, hw, ok, version] {
        if (ok) {
            std::lock_guard lock(hw->mutex);
            hw->updatePending = true;
            hw->updateVersion = version;
        }
        // The hardware's lock ended with the block above, so a handler that calls back into this
        // class does not meet a lock its own thread holds.
        s->Call([ok](CallbackHandler& h) { h.UpgradeComplete(ok); });
    });
}

// Finishes an update after the commit's duration. Whether it fails is settled at the call, not
// when the job runs.
void SimSystem::CommitUpdate()
{
    Request("CommitUpdate", nlohmann::json::object());
    if (!Connected())
        return;
    bool ok;
    {
        std::lock_guard lock(m_hw->mutex);
        ok = m_hw->TakeFailure("CommitUpdate") == nullptr;
    }
    Session* s = m_session.get();
    auto hw = m_hw;
    m_session->Post(m_hw->Spec().durations.commit, [s, hw, ok] {
        if (ok) {
            std::lock_guard lock(hw->mutex);
            // The version changes only if an update waits for its commit and its name gave a
            // version. Without either, the commit still reports success and the chassis keep the
            // version they have.
            if (hw->updateNeedsCommit && !hw->updateVersion.empty())
                for (auto& c : hw->config.chassis)
                    c.version = hw->updateVersion;
            hw->updateNeedsCommit = false;
        }
        s->Call([ok](CallbackHandler& h) { h.UpdateCommitComplete(ok); });
    });
}

// Waits the disconnect delay and then has the session lose its chassis for the scaled downtime.
// Nothing is reported from here, and the same downtime is passed for a power off as for a reboot.
void SimSystem::Reboot(bool powerOff)
{
    Request("Reboot", {{"powerOff", powerOff}});
    if (!Connected())
        return;
    Log(2, powerOff ? "Power off requested" : "Reboot requested");
    Session* s = m_session.get();
    auto hw = m_hw;
    m_session->Post(m_hw->Spec().durations.rebootDisconnect, [s, hw, powerOff] {
        s->LoseChassis(powerOff ? ChassisDisconnectReason::PowerOff : ChassisDisconnectReason::Reboot,
            hw->Scaled(hw->Spec().durations.rebootDown), true);
    });
}

std::string SimSystem::GetSystemName()
{
    Request("GetSystemName", nlohmann::json::object());
    if (!Connected())
        return {};
    std::lock_guard lock(m_hw->mutex);
    return m_hw->name;
}

// Refuses a name with control bytes or broken UTF-8 and keeps the old one. An empty name is
// accepted.
void SimSystem::SetSystemName(const std::string& name)
{
    Request("SetSystemName", {{"name", name}});
    if (!Connected())
        return;
    if (!PrintableUtf8(name)) {
        Log(3, "SetSystemName refused: the name is not printable UTF-8 text");
        return;
    }
    std::lock_guard lock(m_hw->mutex);
    m_hw->name = name;
}

SensorMap SimSystem::GetSensorConfig()
{
    Request("GetSensorConfig", nlohmann::json::object());
    if (!Connected())
        return {};
    std::lock_guard lock(m_hw->mutex);
    return m_hw->SensorConfig();
}

// Starts a simulated helmet scan. False means it was refused and nothing will be reported; true
// means the client gets HelmetScanActive on and off and then LocalizationComplete, also when the
// scan fails. The checks come first, then the optional scan file, then two posted jobs: one marks
// the start, the other makes the result.
bool SimSystem::StartLocalization(int helmetSlot, std::vector<int> coilNumbers, const std::string& origin,
    const std::string& guiMetadata)
{
    Request("StartLocalization",
        {{"helmetSlot", helmetSlot}, {"coilNumbers", IntList(coilNumbers)}, {"origin", origin}, {"guiMetadata", guiMetadata}});
    if (!Connected())
        return false;
    {
        // Only one recorder can be in use, so a recording or another scan blocks this one. The
        // session's lock is released before the hardware's is taken.
        std::lock_guard lock(m_session->m);
        if (m_session->RecorderBusy()) {
            Log(4, "StartLocalization: a recording or scan is running");
            return false;
        }
    }
    const FailureSpec* failure = nullptr;
    std::string helmetType;
    {
        std::lock_guard lock(m_hw->mutex);
        auto helmet = m_hw->HelmetAt(helmetSlot);
        if (!helmet) {
            Log(4, "StartLocalization: slot " + std::to_string(helmetSlot) + " holds no helmet");
            return false;
        }
        if (m_hw->localizing) {
            Log(4, "StartLocalization: a localization is running");
            return false;
        }
        // Statuses 3 to 5 count as started. One such sensor is enough to scan; whether it is
        // plugged into this helmet is looked at only when the result is made.
        const bool anyStarted = std::any_of(m_hw->sensors.begin(), m_hw->sensors.end(), [](const auto& p) {
            return !p.second.removed && p.second.entry.statusCode >= 3 && p.second.entry.statusCode <= 5;
        });
        if (!anyStarted) {
            Log(4, "StartLocalization: no sensor is started");
            return false;
        }
        // A failure without complete refuses the call here. One with complete lets the scan run
        // its full length and turns up in the result, so a client can be tested against both.
        failure = m_hw->TakeFailure("StartLocalization");
        if (failure && !failure->complete) {
            Log(4, "StartLocalization failed: " + failure->message);
            return false;
        }
        // Set under the same lock as the test above, so two calls at once cannot both get through.
        // Only the second posted job clears it again in this method, so a return added between
        // here and that job would block later localizations.
        m_hw->localizing = true;
        helmetType = helmet->type;
    }
    const bool fails = failure != nullptr;
    // Copied out because the job that reports it runs after this call has returned.
    const std::string message = failure ? failure->message : std::string();
    Session* s = m_session.get();
    auto hw = m_hw;
    const auto& d = m_hw->Spec().durations;

    // The scan's data go to <helmet scan dir>/localization-XXXXXX_raw.fif, next to
    // the layer's own record of the result (localization-XXXXXX.json).
    // The helmet-scan folder is opened once (a link as that folder is followed)
    // and held until the record is written: the record is made and replaced in
    // it by name, so nothing planted at its name is written through.
    std::string recordFile;
    std::shared_ptr<Recorder> scanFile;
    std::shared_ptr<filesafe::Root> scanFolder;
    // If the folder cannot be made or opened, the localization goes on without a recording;
    // recordFile then stays empty and the job deals with that at the end.
    if (MakeDirectories(m_hw->HelmetScanDir())) {
        if (filesafe::Result<filesafe::Root> opened = filesafe::Root::open(m_hw->HelmetScanDir())) {
            scanFolder = std::make_shared<filesafe::Root>(std::move(*opened));
            recordFile = UniqueFileAt(*scanFolder, "localization-", ".json");
        }
    }
    if (!recordFile.empty()) {
        RecordingParams p;
        p.folder = scanFolder;
        p.directory = m_hw->HelmetScanDir();
        // The scan file takes the record's name without its extension: "localization-ab12cd.json"
        // gives "localization-ab12cd". That pairs the two files in the folder.
        p.fileName = std::filesystem::path(recordFile).stem().string();
        p.source = origin;
        p.guiMetadata = guiMetadata;
        p.writeToDisk = true;
        // No positions are given, since they are what this scan is to find, and no completion
        // callback, since the job below finishes the recorder and reports the end itself. A
        // recorder that cannot start costs only the scan file.
        filesafe::Result<std::shared_ptr<Recorder>> started = StartSessionRecorder(*s, p, {}, nullptr, {});
        if (started) {
            scanFile = std::move(*started);
            std::shared_ptr<Recorder> previous; // a finished one, let go outside the lock
            // Declared after previous and therefore destroyed before it: locals go in reverse
            // order, so the old recorder is released once the session is unlocked. Swapping the
            // two lines would undo that.
            std::lock_guard lock(s->m);
            previous = std::move(s->recorder);
            s->recorder = scanFile;
            s->recorderUse = Session::RecorderUse::Localization;
        } else {
            Log(3, "The localization scan is not recorded: " + started.error().message({}));
        }
    }
    m_session->Post(d.localizationStart, [s, helmetSlot] {
        s->Call([helmetSlot](CallbackHandler& h) { h.HelmetScanActive(helmetSlot, true); });
    });
    // Runs when the scan is over. The folder and the recorder are captured as shared pointers, so
    // both stay open until this job is done with them.
    m_session->Post(d.localizationStart + d.localizationScan, [s, hw, helmetSlot, helmetType, fails, message, recordFile, scanFile, scanFolder] {
        std::string scanPath;
        if (scanFile) {
            {
                // The recorder is taken out of the session before it is finished, so no more data
                // is handed to it through the session. The comparison leaves any other recorder in
                // place. Finishing happens after the lock is released, as it may take time.
                std::lock_guard lock(s->m);
                if (s->recorder == scanFile)
                    s->recorder.reset();
            }
            scanPath = FinishScanRecorder(*scanFile);
        }
        LocalizationResult result;
        std::string dir;
        {
            std::lock_guard lock(hw->mutex);
            // Cleared for a failed scan too, so the next localization can start.
            hw->localizing = false;
            const auto& sig = hw->Spec().signal;
            result.helmetType = helmetType;
            if (fails) {
                result.success = false;
                result.errorMessage = message;
            } else {
                result.success = true;
                result.selfTestFailures = hw->Spec().selfTestFailures;
                // The plug map goes from location to sensor. The loop below goes through the
                // sensors, so it is turned round first: an entry A1 to 12 becomes 12 to A1.
                const auto plug = hw->plugMaps[helmetSlot];
                std::map<int, std::string> locationOf;
                for (const auto& [loc, n] : plug)
                    locationOf[n] = loc;
                for (const auto& [n, sensor] : hw->sensors) {
                    // The same range of statuses as at the start, judged again now: a sensor that
                    // was stopped or removed during the scan is left out of the result.
                    if (sensor.removed || sensor.entry.statusCode < 3 || sensor.entry.statusCode > 5)
                        continue;
                    // A sensor that is running but has no location in this helmet is left out as
                    // well.
                    auto loc = locationOf.find(n);
                    if (loc == locationOf.end())
                        continue;
                    // One base hash for each sensor and scan, from which the numbers 1 to 7 make
                    // separate draws below. The counter makes a second scan scatter differently
                    // from the first.
                    const uint64_t h = Hash(hw->Seed(), 0x10c, uint64_t(n), ++hw->commandCounter);
                    LocalizedSensorRecord r;
                    r.location = loc->second;
                    const double e = sig.localizationErrorM;
                    // Each axis gets the error divided by the square root of 3, so that the three
                    // together have the configured size: with 0.003 m each axis has a spread of
                    // about 0.00173 m, and the square root of 3 x 0.00173² is 0.003 again.
                    r.x = sensor.position[0] + e * Normal(Hash(h, 1)) / std::sqrt(3.0);
                    r.y = sensor.position[1] + e * Normal(Hash(h, 2)) / std::sqrt(3.0);
                    r.z = sensor.position[2] + e * Normal(Hash(h, 3)) / std::sqrt(3.0);
                    // A small rotation of the sensor's frame about a random axis.
                    const double angle = sig.localizationErrorDeg * std::numbers::pi / 180.0 * Normal(Hash(h, 4)) / std::sqrt(2.0);
                    // Three normal draws made into a unit vector give an axis with no preferred
                    // direction.
                    const Vec3 axis = Normalize({Normal(Hash(h, 5)), Normal(Hash(h, 6)), Normal(Hash(h, 7))});
                    // Rodrigues' rotation: v cos + (axis x v) sin + axis (axis · v)(1 - cos).
                    // Turning x by 90 degrees about z gives y, for instance. The three directions
                    // are turned by the same angle about the same axis, so they keep their angles
                    // to each other; Normalize takes out rounding.
                    auto rotate = [&](const Vec3& v) {
                        const double c = std::cos(angle), sn = std::sin(angle);
                        const Vec3 cr = Cross(axis, v);
                        const double dd = Dot(axis, v);
                        return Normalize(Vec3{v[0] * c + cr[0] * sn + axis[0] * dd * (1 - c),
                            v[1] * c + cr[1] * sn + axis[1] * dd * (1 - c), v[2] * c + cr[2] * sn + axis[2] * dd * (1 - c)});
                    };
                    r.xDir = rotate(sensor.xDir);
                    r.yDir = rotate(sensor.yDir);
                    r.zDir = rotate(sensor.zDir);
                    result.sensorPositions[n] = r;
                    result.locations[loc->second] = {n, VantrelUtils::SensorIdToText(sensor.entry.sensorId)};
                }
                result.numLocalized = int(result.sensorPositions.size());
            }
            dir = hw->HelmetScanDir();
        }
        // The layer's own record of the result, also when it failed.
        nlohmann::json record = {{"success", result.success}, {"helmetType", result.helmetType},
            {"helmetSlot", helmetSlot}, {"errorMessage", result.errorMessage},
            {"selfTestFailures", result.selfTestFailures}};
        // Made as an array at once, so a scan that found no sensor writes an empty list and not
        // null.
        nlohmann::json positions = nlohmann::json::array();
        for (const auto& [n, r] : result.sensorPositions)
            positions.push_back({{"sensor", n}, {"location", r.location}, {"position", {r.x, r.y, r.z}},
                {"xDir", r.xDir}, {"yDir", r.yDir}, {"zDir", r.zDir}});
        record["sensors"] = positions;
        // If the record's name could not be made at the start but the folder did open, one more
        // attempt is made here.
        std::string name = recordFile;
        if (name.empty() && scanFolder)
            name = UniqueFileAt(*scanFolder, "localization-", ".json");
        // A name that is not empty implies an open folder, as both places that make one need it;
        // that is why scanFolder can be dereferenced in the next branch. The write is not
        // exclusive because UniqueFileAt was already used to claim the name, and bytes that are
        // not UTF-8 are replaced, where the library's default would throw.
        if (name.empty())
            s->Log(4, "Cannot write the localization record in " + dir);
        else if (const filesafe::Result<void> written = WriteFileAt(*scanFolder, name,
                     record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", false);
                 !written)
            s->Log(4, "Cannot write the localization record in " + dir + ": " + written.error().message({}));
        // The path told to the client is the scan file if one was recorded, else the record. When
        // neither has a name it is still a path in the scan folder, so it is never empty;
        // GetLocalizationResult relies on that to tell a run from none.
        std::string file = dir + "/" + (name.empty() ? std::string("localization-unwritten.json") : name);
        if (!scanPath.empty())
            file = scanPath;
        result.file = file;
        {
            // Stored before LocalizationComplete is called, so a handler that asks for the result
            // at once gets this one. A failed scan replaces the earlier result as well, and its
            // positions go with it.
            std::lock_guard lock(hw->mutex);
            hw->localization = result;
        }
        s->Call([helmetSlot](CallbackHandler& h) { h.HelmetScanActive(helmetSlot, false); });
        const bool success = result.success;
        // The path is captured by reference, which needs Call to run the function before it
        // returns.
        s->Call([&file, success](CallbackHandler& h) { h.LocalizationComplete(file, success); });
    });
    return true;
}

// Edits the set of wanted streams and posts a Reconcile, which works on that set later. The type
// 255 stands for all the types listed below; a type that is not in the list is refused whole.
void SimSystem::EnableStreams(bool enable, int streamType, std::vector<int> numbers, bool exclusive)
{
    Request("EnableStreams", {{"enable", enable}, {"streamType", streamType}, {"numbers", IntList(numbers)}, {"exclusive", exclusive}});
    if (!Connected())
        return;
    static const uint32_t publicTypes[] = {26, 27, 28, 131, 133, 134, 137, 139, 141};
    std::vector<uint32_t> types;
    if (streamType == 255) {
        types.assign(std::begin(publicTypes), std::end(publicTypes));
    } else if (std::find(std::begin(publicTypes), std::end(publicTypes), uint32_t(streamType)) != std::end(publicTypes)) {
        types.push_back(uint32_t(streamType));
    } else {
        Log(3, "EnableStreams refused for stream type " + std::to_string(streamType));
        return;
    }
    {
        std::lock_guard lock(m_session->m);
        // Both locks are needed: the wanted set belongs to the session, and the sensors are looked
        // up in the hardware. The order, session first, must stay the same wherever both are held.
        std::lock_guard hwLock(m_hw->mutex);
        for (uint32_t type : types) {
            std::set<uint32_t> listed;
            for (int n : numbers) {
                uint32_t v = 0;
                // Types up to 28 take sensor numbers, the others the numbers of peripheral
                // channels. A number that does not exist for the type is skipped without a
                // message, so with type 255 one list can serve both kinds.
                if (type <= 28) {
                    const SimSensor* s = m_hw->FindSensor(n);
                    if (!s)
                        continue;
                    v = m_session->SensorStream(n, type);
                } else if (!m_session->PeripheralStream(type, n, v)) {
                    continue;
                }
                listed.insert(v);
            }
            // Exclusive removes what is not listed, but only within this type. With sensors 1, 2
            // and 3 wanted and 2 and 4 listed, enabling leaves 2 and 4. An empty list, or
            // exclusive with enable off, leaves no stream of the type.
            if (exclusive) {
                // erase answers the iterator after the removed entry, so the loop steps forward by
                // itself only when it keeps one.
                for (auto it = m_session->wanted.begin(); it != m_session->wanted.end();)
                    if (StreamIDBase::GetBaseStreamType(*it) == type && !listed.count(*it))
                        it = m_session->wanted.erase(it);
                    else
                        ++it;
            }
            for (uint32_t v : listed) {
                if (enable)
                    m_session->wanted.insert(v);
                else
                    m_session->wanted.erase(v);
            }
        }
    }
    Session* s = m_session.get();
    m_session->Post(m_hw->Spec().durations.streams, [s] { s->Reconcile(); });
}

// Checks nothing and changes nothing: the value only goes to the logs.
void SimSystem::SetStreamMux(int streamType, unsigned value)
{
    Request("SetStreamMux", {{"streamType", streamType}, {"value", value}});
    if (!Connected())
        return;
    Log(2, "SetStreamMux type " + std::to_string(streamType) + " value " + std::to_string(value));
}

// Type 255 sets the base rate of the session; any other type gets a whole-number divisor of that
// base. The streams affected are then removed and announced again, so the client learns the new
// rate.
void SimSystem::SetStreamRate(int streamType, double rate)
{
    // JSON has no form for NaN or infinity, so such a rate is logged as text. It is refused just
    // below.
    Request("SetStreamRate", {{"streamType", streamType}, {"rate", std::isfinite(rate) ? nlohmann::json(rate) : nlohmann::json("non-finite")}});
    if (!Connected())
        return;
    if (!std::isfinite(rate) || rate <= 0) {
        Log(4, "SetStreamRate refused: the rate must be a finite number above 0");
        return;
    }
    std::vector<uint32_t> affected;
    {
        std::lock_guard lock(m_session->m);
        if (streamType == 255) {
            if (rate < 100 || rate > 5000 || std::fmod(rate, 100.0) != 0.0) {
                Log(4, "SetStreamRate refused: the base rate must be a multiple of 100 Hz from 100 to 5000");
                return;
            }
            const double blockMs = m_hw->Spec().blockMs;
            // A block must hold a whole number of samples. 1500 Hz with 20 ms blocks gives 30000,
            // which 1000 divides: 30 samples. 300 Hz with 5 ms blocks gives 1500, which would be
            // one and a half samples, and is refused.
            if (std::fmod(rate * blockMs, 1000.0) != 0.0) {
                Log(4, "SetStreamRate refused: the rate gives no whole block");
                return;
            }
            m_session->baseRate = rate;
            m_session->blockSamples = int(std::lround(rate * blockMs / 1000.0));
            // The divisors were chosen for the old base rate and block size, so every type goes
            // back to the base rate.
            m_session->typeDivisor.clear();
            m_session->rateChanged = true;
            for (const auto& [v, id] : m_session->announced)
                affected.push_back(v);
        } else {
            // With a base of 1000 Hz and 20 samples a block, 250 Hz gives the divisor 4 and
            // passes. 300 Hz gives 3.33 and is refused as not whole; 125 Hz gives 8, which does
            // not divide 20. A rate above the base, such as 2000 Hz, gives 0.5 and fails as well.
            const double ratio = m_session->baseRate / rate;
            const int divisor = int(std::lround(ratio));
            if (streamType < 0 || streamType > 254 || divisor < 1 || std::abs(ratio - divisor) > 1e-9
                || m_session->blockSamples % divisor != 0) {
                Log(4, "SetStreamRate refused for type " + std::to_string(streamType) + " at " + std::to_string(rate) + " Hz");
                return;
            }
            m_session->typeDivisor[uint32_t(streamType)] = divisor;
            for (const auto& [v, id] : m_session->announced)
                if (StreamIDBase::GetBaseStreamType(v) == uint32_t(streamType))
                    affected.push_back(v);
        }
    }
    Session* s = m_session.get();
    // The list was made at the call and the job runs later, so a stream that is no longer
    // announced is skipped. Each one is taken out of announced under the lock and reported removed
    // outside it.
    m_session->Post(m_hw->Spec().durations.streams, [s, affected] {
        // Remove and announce again with the new rate.
        for (uint32_t v : affected) {
            StreamID id;
            {
                std::lock_guard lock(s->m);
                auto it = s->announced.find(v);
                if (it == s->announced.end())
                    continue;
                id = it->second;
                s->announced.erase(it);
            }
            s->Call([&id](CallbackHandler& h) { h.RemoveChannel(id); });
        }
        // The streams are still in the wanted set but no longer announced, which is the difference
        // Reconcile has to settle.
        s->Reconcile();
    });
}

// Schedules a new axis mode for the listed sensors, or for every sensor when the list is empty. It
// is ignored on systems without tri-axis modes; elsewhere modes 1 to 3 are accepted.
void SimSystem::SetSensorMode(int mode, std::vector<int> sensors)
{
    Request("SetSensorMode", {{"mode", mode}, {"sensors", IntList(sensors)}});
    if (!Connected())
        return;
    if (!m_hw->Spec().triAxis) {
        Log(3, "SetSensorMode ignored: tri-axis modes are not allowed on this system");
        return;
    }
    if (mode < 1 || mode > 3) {
        Log(4, "SetSensorMode refused: mode " + std::to_string(mode));
        return;
    }
    const auto& d = m_hw->Spec().durations;
    std::lock_guard lock(m_hw->mutex);
    const auto now = Clock::now();
    if (sensors.empty())
        for (const auto& [n, s] : m_hw->sensors)
            sensors.push_back(n);
    for (int n : sensors) {
        SimSensor* s = m_hw->FindSensor(n);
        if (!s)
            continue;
        double applyAfter = d.modeApply;
        // A sensor at status 5 first drops to 3, and the mode change waits for that. With a leave
        // time of 2 s and an apply time of 3 s, the status changes after 2 s and the mode after 5
        // s, before scaling. It has to be initialized again to get back to 5.
        if (s->entry.statusCode == 5) {
            s->steps.clear();
            InsertStep(*s, {now + m_hw->Scaled(d.modeLeave), 3, -1});
            applyAfter += d.modeLeave;
        }
        // Sensors that were not at status 5 keep their pending steps, so this one has to be sorted
        // in among them and not just appended.
        InsertStep(*s, {now + m_hw->Scaled(applyAfter), -1, mode});
    }
}

void SimSystem::RestorePrivileges()
{
    Request("RestorePrivileges", nlohmann::json::object());
    if (Connected())
        Log(2, "RestorePrivileges (simulated: nothing changes)");
}

// The switch is only logged; no setting is kept.
void SimSystem::SetFullcal(bool enable)
{
    Request("SetFullcal", {{"enable", enable}});
    if (Connected())
        Log(2, std::string("SetFullcal ") + (enable ? "on" : "off"));
}

// Marks the listed slots as having firmware pending and reports UpgradeComplete after a time that
// grows with their number. An injected failure takes just as long and marks nothing.
void SimSystem::PerformFirmwareUpdate(std::set<uint32_t>& slotKeys)
{
    Request("PerformFirmwareUpdate", {{"slotKeys", slotKeys}});
    if (!Connected())
        return;
    bool ok;
    size_t count = 0;
    {
        std::lock_guard lock(m_hw->mutex);
        ok = m_hw->TakeFailure("PerformFirmwareUpdate") == nullptr;
        for (uint32_t key : slotKeys) {
            // The top 8 bits of a key are the chassis index and the low 24 the slot index, both
            // from 0: 0x01000002 is slot 2 of chassis 1. Keys that point outside the configuration
            // are not counted.
            const size_t c = key >> 24, s = key & 0xFFFFFF;
            if (c < m_hw->config.chassis.size() && s < m_hw->config.chassis[c].slots.size()) {
                ++count;
                if (ok)
                    m_hw->firmwarePending.insert(key);
            }
        }
    }
    Session* s = m_session.get();
    // Counts at least one slot, so a request with no valid key still takes the time of one and
    // gets its report.
    m_session->Post(m_hw->Spec().durations.firmwarePerSlot * double(std::max<size_t>(count, 1)),
        [s, ok] { s->Call([ok](CallbackHandler& h) { h.UpgradeComplete(ok); }); });
}

// Changes only the fields whose flag is set, so a client can adjust one setting of a running
// generator. The checks come before any change, so a refused call leaves the generator as it was.
void SimSystem::ConfigureWavegen(WavegenConfig& c)
{
    Request("ConfigureWavegen", {{"wavegenNumber", c.wavegenNumber}, {"hasShape", c.hasShape}, {"shapeId", c.shapeId},
        {"hasFrequency", c.hasFrequency}, {"hasPhase", c.hasPhase}, {"hasAmplitude", c.hasAmplitude},
        {"amplitudeCounts", c.amplitudeCounts}, {"hasDcOffset", c.hasDcOffset}, {"dcOffsetCounts", c.dcOffsetCounts},
        {"clearRequested", c.clearRequested}, {"hasPulseDelay", c.hasPulseDelay}});
    if (!Connected())
        return;
    if (c.wavegenNumber < 1 || c.wavegenNumber > 8) {
        Log(4, "ConfigureWavegen refused: generator " + std::to_string(c.wavegenNumber) + " is not 1 to 8");
        return;
    }
    // Only values that are flagged as given are tested; an unused field may hold anything.
    if ((c.hasFrequency && (!std::isfinite(c.frequency) || c.frequency <= 0)) || (c.hasPhase && !std::isfinite(c.phaseValue))
        || (c.hasPulseDelay && (!std::isfinite(c.pulseDelay) || c.pulseDelay <= 0))) {
        Log(4, "ConfigureWavegen refused: a value is not a usable number");
        return;
    }
    std::lock_guard lock(m_session->m);
    // Generators are numbered 1 to 8 and stored at 0 to 7; the range check above keeps the index
    // inside.
    WavegenState& w = m_session->context.wavegens[size_t(c.wavegenNumber - 1)];
    // The clear comes before the new values, so one call can both reset a generator and set it up.
    // A clear alone leaves it at its defaults but still marked as configured.
    if (c.clearRequested)
        w = WavegenState{};
    w.configured = true;
    if (c.hasShape)
        w.shape = c.shapeId;
    if (c.hasFrequency)
        w.frequency = c.frequency;
    if (c.hasPhase)
        w.phase = c.phaseValue;
    if (c.hasAmplitude)
        w.amplitudeCounts = c.amplitudeCounts;
    if (c.hasDcOffset)
        w.dcOffsetCounts = c.dcOffsetCounts;
}

void SimSystem::ResetWavegen()
{
    Request("ResetWavegen", nlohmann::json::object());
    if (!Connected())
        return;
    std::lock_guard lock(m_session->m);
    m_session->context.wavegens = {};
}

// Drives an analog output from the generators in the mask, which must not be zero and must fit in
// 8 bits, as there are eight generators.
void SimSystem::SetAnalogOutWavegen(unsigned output, uint32_t mask)
{
    Request("SetAnalogOutWavegen", {{"output", output}, {"mask", mask}});
    if (!Connected())
        return;
    // The two null pointers mean that only the answer is wanted: whether an output with this
    // number exists. Here 5 is the card type used for analog outputs.
    if (!m_hw->GetNumbering()->NumberToSocket(5, int(output), nullptr, nullptr) || mask == 0 || mask > 0xFF) {
        Log(4, "SetAnalogOutWavegen refused for output " + std::to_string(output));
        return;
    }
    std::lock_guard lock(m_session->m);
    AnalogOutSource& src = m_session->context.analogOut[int(output)];
    // An output has one source at a time. Starting from an empty one drops a sensor replay that
    // SetAnalogOutSensorStream may have left there.
    src = AnalogOutSource{};
    src.wavegenMask = mask;
}

// Checks the driver and the mask like an analog output's, but then only logs them.
void SimSystem::SetHpiWavegen(unsigned driver, uint32_t mask)
{
    Request("SetHpiWavegen", {{"driver", driver}, {"mask", mask}});
    if (!Connected())
        return;
    if (!m_hw->GetNumbering()->NumberToSocket(8, int(driver), nullptr, nullptr) || mask == 0 || mask > 0xFF) {
        Log(4, "SetHpiWavegen refused for driver " + std::to_string(driver));
        return;
    }
    Log(2, "SetHpiWavegen driver " + std::to_string(driver) + " mask " + std::to_string(mask));
}

// Makes an analog output replay a sensor's stream with a scale and an offset. An injected failure
// is asked for only after the arguments have passed, so a refused call does not use the failure
// meant for a valid one.
bool SimSystem::SetAnalogOutSensorStream(unsigned output, unsigned sensor, int streamType, float scale, float offset)
{
    Request("SetAnalogOutSensorStream", {{"output", output}, {"sensor", sensor}, {"streamType", streamType}});
    if (!Connected())
        return false;
    {
        std::lock_guard lock(m_hw->mutex);
        if (!m_hw->GetNumbering()->NumberToSocket(5, int(output), nullptr, nullptr) || !m_hw->FindSensor(int(sensor))
            || streamType < 0 || streamType > 28 || !std::isfinite(scale) || !std::isfinite(offset)) {
            Log(4, "SetAnalogOutSensorStream refused for output " + std::to_string(output));
            return false;
        }
        if (const FailureSpec* f = m_hw->TakeFailure("SetAnalogOutSensorStream")) {
            Log(4, "SetAnalogOutSensorStream failed: " + f->message);
            return false;
        }
    }
    // The hardware's lock has been released above. Taking the session's while still holding it
    // would reverse the order used elsewhere and could deadlock.
    std::lock_guard lock(m_session->m);
    AnalogOutSource& src = m_session->context.analogOut[int(output)];
    src = AnalogOutSource{};
    src.replay = true;
    src.replayStream = m_session->SensorStream(int(sensor), uint32_t(streamType));
    src.scale = scale;
    src.offset = offset;
    return true;
}

// Removes the output's source only if it is a sensor replay; one driven by generators is left
// alone. True means that the output exists, also when there was nothing to remove.
bool SimSystem::DisableAnalogOutSensorStream(unsigned output)
{
    Request("DisableAnalogOutSensorStream", {{"output", output}});
    if (!Connected())
        return false;
    if (!m_hw->GetNumbering()->NumberToSocket(5, int(output), nullptr, nullptr))
        return false;
    std::lock_guard lock(m_session->m);
    auto it = m_session->context.analogOut.find(int(output));
    if (it != m_session->context.analogOut.end() && it->second.replay)
        m_session->context.analogOut.erase(it);
    return true;
}

// Builds the report text at once, from the state at the call, and leaves the files to a posted
// job. An injected failure ends the call with a log entry and no DiagnosticsComplete, while a
// folder that cannot be made does get one, with an empty path.
void SimSystem::PullDiagnostics(const std::string& outDir, const std::vector<std::string>& extraFiles)
{
    Request("PullDiagnostics", {{"outDir", outDir}, {"extraFiles", extraFiles}});
    if (!Connected())
        return;
    std::string report;
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("PullDiagnostics")) {
            Log(4, "PullDiagnostics failed: " + f->message);
            return;
        }
        std::ostringstream out;
        out << "Chassis report of " << m_hw->name << " (" << m_hw->Spec().address << ")\n";
        for (size_t c = 0; c < m_hw->config.chassis.size(); ++c) {
            const auto& ch = m_hw->config.chassis[c];
            out << "chassis " << c << " serial " << VantrelUtils::Uint64ToHexString(ch.serial) << " version " << ch.version << "\n";
            for (size_t s = 0; s < ch.slots.size(); ++s)
                out << "  slot " << s << " card " << ch.slots[s].cardType << " status " << ch.slots[s].status << "\n";
        }
        for (const auto& [n, s] : m_hw->sensors)
            if (!s.removed)
                out << "sensor " << n << " " << VantrelUtils::SensorIdToText(s.entry.sensorId) << " status "
                    << s.entry.statusCode << "\n";
        report = out.str();
    }
    Session* s = m_session.get();
    m_session->Post(m_hw->Spec().durations.diagnostics, [s, outDir, extraFiles, report] {
        // The bundle's folder is made and filled beneath the folder given, held once.
        const filesafe::Result<filesafe::Root> out = filesafe::Root::open(outDir);
        // The parent folder is used only if it opened. An empty name stands for both failures, a
        // parent that did not open and a folder that could not be made, and the next statement
        // turns it into an error.
        const std::string made = out ? UniqueFolderAt(*out, "vantrel-diagnostics-") : std::string();
        std::string folder;
        const filesafe::Result<filesafe::Root> opened
            = made.empty() ? filesafe::Result<filesafe::Root>(filesafe::Error{ENOENT, ""}) : out->beneath(made, false);
        if (!opened) {
            s->Log(4, "PullDiagnostics: cannot create a folder in " + outDir);
        } else {
            const filesafe::Root& bundle = *opened;
            folder = bundle.path();
            (void)WriteFileAt(bundle, "chassis-report.txt", report, true);
            // A file that cannot be copied costs only a log entry; the rest of the bundle is still
            // made.
            for (const auto& extra : extraFiles)
                if (!CopyNoFollow(extra, bundle))
                    s->Log(3, "PullDiagnostics: not copied: " + extra);
        }
        s->Call([&folder](CallbackHandler& h) { h.DiagnosticsComplete(folder); });
    });
}

// Tries to open the path for reading and answers whether that worked. The file's content is not
// looked at.
bool SimSystem::InstallParameterFile(const std::string& path)
{
    Request("InstallParameterFile", {{"path", path}});
    if (!Connected())
        return false;
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("InstallParameterFile")) {
            Log(4, "InstallParameterFile failed: " + f->message);
            return false;
        }
    }
    // Never waiting on a FIFO or opening a device: only a regular file is taken.
    const bool regular = filesafe::openChosenFile(*filesafe::systemFileOps(), path, O_RDONLY).ok();
    if (regular)
        Log(2, "InstallParameterFile " + path + " (simulated: nothing installed)");
    return regular;
}

// Writes one tab-separated row for each given position. The text is made under the hardware's lock
// and written after it is released, so a slow disk does not hold up the simulation.
bool SimSystem::SaveSensorInfo(LocalizedSensorMap positions, const filesafe::Result<filesafe::SharedRoot>& folder,
                               const std::string& name, bool exclusive)
{
    Request("SaveSensorInfo",
            {{"path", ExportPath(folder, name)}, {"sensors", positions.size()}, {"exclusive", exclusive}});
    if (!Connected())
        return false;
    std::ostringstream out;
    // Nine significant digits instead of the stream's default of six, so coordinates keep their
    // fine digits.
    out.precision(9);
    out << "sensor\tserial\tlocation\tx\ty\tz\tstatus\n";
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("SaveSensorInfo")) {
            Log(4, "SaveSensorInfo failed: " + f->message);
            return false;
        }
        for (const auto& [n, r] : positions) {
            // A position whose sensor is not found still gets its row, with an empty serial and
            // status 0, so the file has as many rows as there are positions.
            const SimSensor* s = m_hw->FindSensor(n);
            out << n << '\t' << (s ? VantrelUtils::SensorIdToText(s->entry.sensorId) : std::string()) << '\t' << r.location
                << '\t' << r.x << '\t' << r.y << '\t' << r.z << '\t' << (s ? s->entry.statusCode : 0) << '\n';
        }
    }
    const filesafe::Result<void> written = WriteExport(folder, name, out.str(), exclusive);
    if (written)
        return true;
    Log(4, "SaveSensorInfo: " + written.error().message({}));
    return false;
}

// Writes the chassis, slots, helmets, sensors and coil names as text, in the same two steps as
// SaveSensorInfo: collected under the lock, written without it.
bool SimSystem::SaveSystemConfig(const filesafe::Result<filesafe::SharedRoot>& folder, const std::string& name,
                                 bool exclusive)
{
    Request("SaveSystemConfig", {{"path", ExportPath(folder, name)}, {"exclusive", exclusive}});
    if (!Connected())
        return false;
    std::ostringstream out;
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("SaveSystemConfig")) {
            Log(4, "SaveSystemConfig failed: " + f->message);
            return false;
        }
        out << "system " << m_hw->name << " address " << m_hw->Spec().address << "\n";
        for (size_t c = 0; c < m_hw->config.chassis.size(); ++c) {
            const auto& ch = m_hw->config.chassis[c];
            out << "chassis " << c << " serial " << VantrelUtils::Uint64ToHexString(ch.serial) << " version " << ch.version
                << (ch.databaseReadOnly ? " database read-only" : "") << "\n";
            // Slots are printed from 1 here, while the chassis above are printed from 0.
            for (size_t s = 0; s < ch.slots.size(); ++s) {
                const auto& slot = ch.slots[s];
                out << "  slot " << s + 1 << " card " << slot.cardType << " serial " << VantrelUtils::Uint64ToHexString(slot.serial)
                    << " status " << slot.status << " version " << slot.version.major << "." << slot.version.minor << "."
                    << slot.version.patch << (slot.version.dirty ? "-dirty" : "") << " available "
                    << slot.availableVersion.major << "." << slot.availableVersion.minor << "." << slot.availableVersion.patch
                    << (slot.availableVersion.dirty ? "-dirty" : "") << "\n";
                if (slot.helmet)
                    out << "    helmet " << slot.helmet->type << " " << slot.helmet->version << " serial "
                        << VantrelUtils::Uint64ToHexString(slot.helmet->serial) << "\n";
            }
        }
        for (const auto& [n, s] : m_hw->sensors)
            if (!s.removed)
                out << "sensor " << n << " id " << VantrelUtils::SensorIdToText(s.entry.sensorId) << " status "
                    << s.entry.statusCode << " axis mode " << s.entry.axisMode << " operating mode " << s.entry.operatingMode
                    << (s.location.empty() ? "" : " location " + s.location) << "\n";
        for (const auto& [coil, coilName] : m_hw->hpiPositionNames)
            out << "hpi coil " << coil << " " << coilName << "\n";
    }
    const filesafe::Result<void> written = WriteExport(folder, name, out.str(), exclusive);
    if (written)
        return true;
    Log(4, "SaveSystemConfig: " + written.error().message({}));
    return false;
}

void SimSystem::SyncSupportAccess()
{
    Request("SyncSupportAccess", nlohmann::json::object());
    if (Connected())
        Log(2, "SyncSupportAccess (simulated: no access is opened)");
}

// Forgets the localization result and takes the disabled and bad marks off every sensor. The
// sensors' status and pending steps stay as they are.
void SimSystem::ClearCache()
{
    Request("ClearCache", nlohmann::json::object());
    if (!Connected())
        return;
    {
        std::lock_guard lock(m_hw->mutex);
        m_hw->localization = LocalizationResult{};
        for (auto& [n, s] : m_hw->sensors) {
            s.entry.isDisabled = false;
            s.entry.isMarkedBad = false;
        }
    }
    Session* s = m_session.get();
    // Posted with no delay instead of called directly, so the session is told of the change after
    // the lock above has been released.
    m_session->Post(0.0, [s] { s->SensorsChanged(); });
}

// Looks for a position in three places: the last localization, then the helmet's geometry for the
// sensor's location, then the sensor's simulated position. The answer is whether the sensor
// exists; if not, or without a connection, the coordinates are 0.
bool SimSystem::GetSensorPosition(int sensor, double* x, double* y, double* z)
{
    Request("GetSensorPosition", {{"sensor", sensor}});
    double p[3] = {0, 0, 0};
    bool found = false;
    if (Connected()) {
        std::lock_guard lock(m_hw->mutex);
        if (const SimSensor* s = m_hw->FindSensor(sensor)) {
            found = true;
            auto it = m_hw->localization.sensorPositions.find(sensor);
            if (it != m_hw->localization.sensorPositions.end()) {
                p[0] = it->second.x, p[1] = it->second.y, p[2] = it->second.z;
            } else {
                // Reached when the last localization did not include this sensor, or failed, since
                // a failed one leaves no positions. The geometry of the first helmet slot is used.
                auto helmet = m_hw->HelmetAt(m_hw->FirstHelmetSlot());
                bool nominal = false;
                if (helmet && !s->location.empty()) {
                    const GeoParser geometry(helmet->type, helmet->version);
                    for (const auto& loc : geometry.GetLocations())
                        if (loc.name == s->location) {
                            p[0] = loc.x, p[1] = loc.y, p[2] = loc.z;
                            nominal = true;
                        }
                }
                // Used when there is no helmet, the sensor has no location, or the helmet's
                // geometry does not know the location's name.
                if (!nominal)
                    p[0] = s->position[0], p[1] = s->position[1], p[2] = s->position[2];
            }
        }
    }
    // Each output may be null, for a caller that needs only some of the coordinates or just the
    // answer.
    if (x)
        *x = p[0];
    if (y)
        *y = p[1];
    if (z)
        *z = p[2];
    return found;
}

std::string SimSystem::GetSensorSerial(int sensor)
{
    Request("GetSensorSerial", {{"sensor", sensor}});
    if (!Connected())
        return {};
    std::lock_guard lock(m_hw->mutex);
    const SimSensor* s = m_hw->FindSensor(sensor);
    return s ? VantrelUtils::SensorIdToText(s->entry.sensorId) : std::string();
}

void SimSystem::EndSupportAccess()
{
    Request("EndSupportAccess", nlohmann::json::object());
    if (Connected())
        Log(2, "EndSupportAccess (simulated: nothing to close)");
}

// Builds a new parser for each call. The helmet is picked up under the lock and the parser made
// outside it, so building the geometry does not hold up the hardware. Null means no helmet in the
// slot or no connection.
std::shared_ptr<GeoParser> SimSystem::GetGeoParser(int slotNumber)
{
    Request("GetGeoParser", {{"slotNumber", slotNumber}});
    if (!Connected())
        return nullptr;
    std::shared_ptr<HelmetInfo> helmet;
    {
        std::lock_guard lock(m_hw->mutex);
        helmet = m_hw->HelmetAt(slotNumber);
    }
    return helmet ? std::make_shared<GeoParser>(helmet->type, helmet->version) : nullptr;
}

uint64_t SimSystem::GetHelmetSerial(int slotNumber)
{
    Request("GetHelmetSerial", {{"slotNumber", slotNumber}});
    if (!Connected())
        return 0;
    std::lock_guard lock(m_hw->mutex);
    auto helmet = m_hw->HelmetAt(slotNumber);
    return helmet ? helmet->serial : 0;
}

// Answers a copy, so the client cannot change the hardware's own helmet through it.
std::shared_ptr<HelmetInfo> SimSystem::GetHelmetInfo(int slotNumber)
{
    Request("GetHelmetInfo", {{"slotNumber", slotNumber}});
    if (!Connected())
        return nullptr;
    std::lock_guard lock(m_hw->mutex);
    auto helmet = m_hw->HelmetAt(slotNumber);
    return helmet ? std::make_shared<HelmetInfo>(*helmet) : nullptr;
}

// Finds the slots whose helmet has this serial and lists their plugged sensors by location.
// Locations whose sensor is not found are left out.
std::map<std::string, LocationInfo> SimSystem::GetSensorLocations(uint64_t helmetSerial)
{
    Request("GetSensorLocations", {{"helmetSerial", helmetSerial}});
    std::map<std::string, LocationInfo> result;
    // GetHelmetSerial answers 0 for an empty slot, so 0 is taken as no helmet and never matched.
    if (!Connected() || helmetSerial == 0)
        return result;
    std::lock_guard lock(m_hw->mutex);
    for (const auto& [slot, map] : m_hw->plugMaps) {
        auto helmet = m_hw->HelmetAt(slot);
        if (!helmet || helmet->serial != helmetSerial)
            continue;
        for (const auto& [location, n] : map)
            if (const SimSensor* s = m_hw->FindSensor(n))
                result[location] = {n, VantrelUtils::SensorIdToText(s->entry.sensorId)};
    }
    return result;
}

LocalizationResult SimSystem::GetLocalizationResult()
{
    Request("GetLocalizationResult", nlohmann::json::object());
    LocalizationResult result;
    if (Connected()) {
        std::lock_guard lock(m_hw->mutex);
        result = m_hw->localization;
    }
    // A result with none of the three set comes from no scan at all: none has run, ClearCache
    // dropped it, or there is no connection. A scan that failed without a message still has its
    // file, so it is not relabelled here.
    if (!result.success && result.errorMessage.empty() && result.file.empty())
        result.errorMessage = "No localization result";
    return result;
}

// Finds the sensor by its id text, not its number. A disabled sensor is skipped by RestartSensors
// and InitializeSensors, but steps already pending for it are kept.
void SimSystem::SetSensorDisabled(const std::string& idText, bool disabled)
{
    Request("SetSensorDisabled", {{"id", idText}, {"disabled", disabled}});
    if (!Connected())
        return;
    {
        std::lock_guard lock(m_hw->mutex);
        SimSensor* s = m_hw->FindSensorById(idText);
        if (!s) {
            Log(3, "SetSensorDisabled: no sensor with id " + idText);
            return;
        }
        s->entry.isDisabled = disabled;
    }
    Session* s = m_session.get();
    m_session->Post(0.0, [s] { s->SensorsChanged(); });
}

// Works like SetSensorDisabled but sets the bad mark, which the commands in this class do not look
// at when they choose sensors.
void SimSystem::SetSensorBad(const std::string& idText, bool bad)
{
    Request("SetSensorBad", {{"id", idText}, {"bad", bad}});
    if (!Connected())
        return;
    {
        std::lock_guard lock(m_hw->mutex);
        SimSensor* s = m_hw->FindSensorById(idText);
        if (!s) {
            Log(3, "SetSensorBad: no sensor with id " + idText);
            return;
        }
        s->entry.isMarkedBad = bad;
    }
    Session* s = m_session.get();
    m_session->Post(0.0, [s] { s->SensorsChanged(); });
}

// Replaces all coil placements and makes them unusable until the ready delay has passed and
// HpiScanReady is sent. StartHpiScan refuses to run in between.
void SimSystem::SetHpiPositions(std::vector<HpiPositionStruct> positions)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : positions)
        list.push_back({{"coilNumber", p.coilNumber}, {"enabled", p.enabled}, {"position", p.position}});
    Request("SetHpiPositions", {{"positions", list}});
    if (!Connected())
        return;
    {
        std::lock_guard lock(m_hw->mutex);
        // The request was logged above from the same vector, so the move has to come after it.
        m_hw->hpiPositions = std::move(positions);
        m_hw->hpiReady = false;
    }
    Session* s = m_session.get();
    auto hw = m_hw;
    m_session->Post(m_hw->Spec().durations.hpiReady, [s, hw] {
        {
            std::lock_guard lock(hw->mutex);
            hw->hpiReady = true;
        }
        s->Call([](CallbackHandler& h) { h.HpiScanReady(); });
    });
}

// The coil list says which entries are touched: those with a name get it, those without lose
// theirs, and names for coils that are not listed are ignored. With coils 1 and 2 and names for 1
// and 3, coil 1 is named, 2 is cleared and 3 stays as it was.
void SimSystem::SetHpiPositionNames(const std::vector<int>& coils, const std::map<int, std::string>& names)
{
    nlohmann::json named = nlohmann::json::object();
    // The numbers become text because the keys of a JSON object are strings.
    for (const auto& [coil, name] : names)
        named[std::to_string(coil)] = name;
    Request("SetHpiPositionNames", {{"coils", coils}, {"names", named}});
    if (!Connected())
        return;
    std::lock_guard lock(m_hw->mutex);
    for (int coil : coils) {
        auto it = names.find(coil);
        if (it != names.end())
            m_hw->hpiPositionNames[coil] = it->second;
        else
            m_hw->hpiPositionNames.erase(coil);
    }
}

// Drives each coil in turn while a recorder writes the data, then reports the coil positions.
// Placements that are not ready end the call with only a log entry; the other failures after that
// check reach the client as HpiScanComplete with false and a reason. The steps are: collect coils
// and drives, check, start the recorder, lay out the drive intervals, and post the job that ends
// the scan.
void SimSystem::StartHpiScan(std::vector<HpiCoilDrive> drives, const RecordingParams& params, const LocalizedSensorMap& positions)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& d : drives)
        list.push_back({{"frequency", std::isfinite(d.frequency) ? nlohmann::json(d.frequency) : nlohmann::json("non-finite")},
            {"amplitude", std::isfinite(d.amplitude) ? nlohmann::json(d.amplitude) : nlohmann::json("non-finite")},
            {"duration", d.duration}, {"enabled", d.enabled}});
    nlohmann::json sensors = nlohmann::json::array();
    for (const auto& [n, r] : positions)
        sensors.push_back({{"sensor", n}, {"location", r.location}});
    Request("StartHpiScan", {{"drives", list}, {"params", RequestLog::Describe(params)}, {"positions", sensors}});
    if (!Connected())
        return;

    Session* s = m_session.get();
    // Posts the failure, so the client hears of it through the same callback as a finished scan,
    // and not from inside its own call. The message is copied into the job, which outlives this
    // function.
    auto fail = [&](const std::string& message) {
        Log(4, "HPI scan failed: " + message);
        s->Post(0.0, [s, message] { s->Call([&message](CallbackHandler& h) { h.HpiScanComplete("", false, message); }); });
    };
    std::vector<std::pair<int, Vec3>> coils; // coil number, head position, in placement order
    std::optional<std::string> injected;
    {
        // The session's lock comes before the hardware's: fail() posts, so it runs after this block.
        std::lock_guard lock(m_hw->mutex);
        if (!m_hw->hpiReady) {
            Log(4, "StartHpiScan refused: the coil placements are not ready");
            return;
        }
        if (const FailureSpec* f = m_hw->TakeFailure("StartHpiScan"))
            injected = f->message;
        // Placements that are disabled, or whose coil number has no driver, are dropped quietly;
        // the count of three below is made on what remains.
        for (const auto& p : m_hw->hpiPositions)
            if (p.enabled && m_hw->GetNumbering()->NumberToSocket(8, int(p.coilNumber), nullptr, nullptr))
                coils.emplace_back(int(p.coilNumber), SignalGenerator::HeadPosition(p.position));
    }
    if (injected)
        return fail(*injected);
    // Only entries inside the validity rule are ever driven (at most 10 mA).
    std::vector<HpiCoilDrive> drivable;
    // The limits are 10 to 55 Hz, 0.01 to 10 in amplitude and 50 to 60000 ms in steps of 50. A
    // drive of 120 ms is dropped, one of 150 ms is kept. An entry outside the limits does not stop
    // the scan as long as another one is usable.
    for (const auto& d : drives)
        if (d.enabled && std::isfinite(d.frequency) && std::isfinite(d.amplitude) && d.frequency >= 10 && d.frequency <= 55
            && d.amplitude >= 0.01 && d.amplitude <= 10 && d.duration >= 50 && d.duration <= 60000 && d.duration % 50 == 0)
            drivable.push_back(d);
    if (coils.size() < 3)
        return fail("fewer than three enabled coil placements");
    if (drivable.empty())
        return fail("no coil drive setting can be driven");
    if (positions.size() < 8)
        return fail("fewer than 8 localized sensors");
    if (params.bids)
        for (const std::string* label : {&params.entities.subject, &params.entities.session, &params.entities.task,
                 &params.entities.acquisition, &params.entities.run, &params.entities.processing})
            if (!Alphanumeric(*label))
                return fail("a BIDS entity label is not alphanumeric");

    uint64_t start;
    double rate;
    {
        std::lock_guard lock(s->m);
        if (s->RecorderBusy())
            return fail("a recording or scan is running");
        rate = s->baseRate;
        // The first drive starts one block after the next sample due, which leaves time to start
        // the recorder. The value is fixed here, together with the rate, so that both come from
        // the same moment.
        start = s->nextSample + uint64_t(s->blockSamples);
    }
    // The scan's file goes through the recorder like a recording; its end is
    // reported by HpiScanComplete, not RecordingComplete.
    auto written = std::make_shared<std::optional<RecordingCompleteStatus>>();
    filesafe::Result<std::shared_ptr<Recorder>> started = StartSessionRecorder(*s, params, positions,
        [written](const std::string&, RecordingCompleteStatus status) { *written = status; }, {});
    if (!started) {
        const std::string why = started.error().message({});
        return fail(why.empty() ? "the scan file cannot be written" : why);
    }
    std::shared_ptr<Recorder> recorder = std::move(*started);

    std::vector<HpiDriveInterval> intervals;
    uint64_t at = start;
    uint64_t driveMs = 0;
    // Each coil goes through all the drives before the next one starts, and each interval begins
    // where the last ended. At 1000 Hz, from sample 5000, with drives of 200 and 100 ms, the first
    // coil gets 5000 to 5200 and 5200 to 5300, and the second starts at 5300.
    for (const auto& [coil, position] : coils) {
        for (const auto& d : drivable) {
            // Rates set by SetStreamRate are multiples of 100 Hz and drives last multiples of 50
            // ms, so the length comes out whole: 150 ms at 1000 Hz is 150 samples, and even 50 ms
            // at 100 Hz is 5.
            const uint64_t length = uint64_t(std::llround(d.duration * rate / 1000.0));
            intervals.push_back({coil, d.frequency, d.amplitude, at, at + length, position});
            at += length;
            driveMs += d.duration;
        }
    }
    std::shared_ptr<Recorder> previous; // a finished one, let go outside the lock
    {
        // The drives and the recorder are put in place under one lock, so no one holding it sees
        // one without the other. The old recorder was declared before the lock and is released
        // after it.
        std::lock_guard lock(s->m);
        s->context.hpi = intervals;
        previous = std::move(s->recorder);
        s->recorder = recorder;
        s->recorderUse = Session::RecorderUse::HpiScan;
    }
    auto hw = m_hw;
    // The drive runs in sample time; only the evaluation is shortened by the speed factor.
    s->PostAt(Clock::now() + std::chrono::milliseconds(driveMs) + hw->Scaled(hw->Spec().durations.hpiExtra), [s, hw, coils, recorder, written] {
        {
            // The coils are switched off and the recorder taken out of the session first; only
            // then is the file finished, without the lock.
            std::lock_guard lock(s->m);
            s->context.hpi.clear();
            if (s->recorder == recorder)
                s->recorder.reset();
        }
        const std::string file = FinishScanRecorder(*recorder);
        // This must come after FinishScanRecorder, which ends the recorder. An empty optional is
        // unequal to any status, so a scan whose completion was never reported counts as
        // incomplete too.
        if (*written != RecordingCompleteStatus::Stopped) {
            s->Log(4, "HPI scan file incomplete: " + file);
            s->Call([&file](CallbackHandler& h) { h.HpiScanComplete(file, false, "The scan file could not be written"); });
            return;
        }
        {
            std::lock_guard lock(hw->mutex);
            // The result is the placements themselves, kept from the start of the scan, so a later
            // SetHpiPositions does not alter it. It replaces the earlier result whole and is
            // stored before the client is told.
            hw->hpiResult.clear();
            for (const auto& [coil, position] : coils)
                hw->hpiResult[coil] = position;
        }
        s->Call([&file](CallbackHandler& h) { h.HpiScanComplete(file, true, ""); });
    });
}

// Clears only the result of the last scan; placements and coil names stay. It works without a
// connection.
void SimSystem::ResetHpi()
{
    Request("ResetHpi", nlohmann::json::object());
    std::lock_guard lock(m_hw->mutex);
    m_hw->hpiResult.clear();
}

// Sets up or replaces a trigger that compares an analog channel with a threshold, and asks for its
// stream. The stream itself is announced later, by the posted Reconcile.
bool SimSystem::ConfigureAnalogTrigger(int triggerNumber, const std::string& name, int channel, int comparison,
    double threshold, bool analogInput)
{
    Request("ConfigureAnalogTrigger", {{"triggerNumber", triggerNumber}, {"name", name}, {"channel", channel},
        {"comparison", comparison}, {"threshold", std::isfinite(threshold) ? nlohmann::json(threshold) : nlohmann::json("non-finite")},
        {"analogInput", analogInput}});
    if (!Connected())
        return false;
    // Which numbers are valid depends on the side the channel is on: card type 4 is asked for an
    // analog input, 5 for an analog output. The comparison must be 1 or 2 and the trigger number 1
    // to 256.
    if (triggerNumber < 1 || triggerNumber > 256 || (comparison != 1 && comparison != 2) || !std::isfinite(threshold)
        || !m_hw->GetNumbering()->NumberToSocket(analogInput ? 4 : 5, channel, nullptr, nullptr)) {
        Log(4, "ConfigureAnalogTrigger refused for trigger " + std::to_string(triggerNumber));
        return false;
    }
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("ConfigureAnalogTrigger")) {
            Log(4, "ConfigureAnalogTrigger failed: " + f->message);
            return false;
        }
    }
    TriggerSpec t;
    t.digital = false;
    t.channel = channel;
    t.comparison = comparison;
    t.threshold = threshold;
    t.analogInput = analogInput;
    {
        std::lock_guard lock(m_session->m);
        m_session->context.triggers[triggerNumber] = t;
        // Trigger numbers start at 1 but the stream's index at 0, so trigger 1 uses index 0 and
        // trigger 256 uses 255. The other trigger methods must use the same offset to find this
        // stream again.
        m_session->wanted.insert(StreamIDBase::MakeValue(StreamIDBase::kTrig, 0, uint32_t(triggerNumber - 1)));
        m_session->triggerNames[triggerNumber] = name;
    }
    Session* s = m_session.get();
    m_session->Post(m_hw->Spec().durations.streams, [s] { s->Reconcile(); });
    return true;
}

// Sets up a digital trigger, or removes it when enable is false. The arguments are checked either
// way, so removing one needs a valid channel, condition and mask too. DisableTrigger needs only
// the number.
bool SimSystem::ConfigureDigitalTrigger(int triggerNumber, const std::string& name, int channel, int condition,
    uint32_t mask, bool enable)
{
    Request("ConfigureDigitalTrigger", {{"triggerNumber", triggerNumber}, {"name", name}, {"channel", channel},
        {"condition", condition}, {"mask", mask}, {"enable", enable}});
    if (!Connected())
        return false;
    if (triggerNumber < 1 || triggerNumber > 256 || mask == 0 || condition < 0 || condition > 4
        || !m_hw->GetNumbering()->NumberToSocket(6, channel, nullptr, nullptr)) {
        Log(4, "ConfigureDigitalTrigger refused for trigger " + std::to_string(triggerNumber));
        return false;
    }
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("ConfigureDigitalTrigger")) {
            Log(4, "ConfigureDigitalTrigger failed: " + f->message);
            return false;
        }
    }
    TriggerSpec t;
    t.digital = true;
    t.channel = channel;
    t.condition = condition;
    t.mask = mask;
    const uint32_t value = StreamIDBase::MakeValue(StreamIDBase::kTrig, 0, uint32_t(triggerNumber - 1));
    {
        std::lock_guard lock(m_session->m);
        // The trigger, its name and its wanted stream change together under one lock, in both
        // branches, so none of them is left behind. Removing a trigger that does not exist changes
        // nothing and still answers true.
        if (enable) {
            m_session->context.triggers[triggerNumber] = t;
            m_session->triggerNames[triggerNumber] = name;
            m_session->wanted.insert(value);
        } else {
            m_session->context.triggers.erase(triggerNumber);
            m_session->triggerNames.erase(triggerNumber);
            m_session->wanted.erase(value);
        }
    }
    Session* s = m_session.get();
    m_session->Post(m_hw->Spec().durations.streams, [s] { s->Reconcile(); });
    return true;
}

// Removes a trigger of either kind, analog or digital, as they share one set of numbers.
bool SimSystem::DisableTrigger(int triggerNumber)
{
    Request("DisableTrigger", {{"triggerNumber", triggerNumber}});
    if (!Connected())
        return false;
    {
        std::lock_guard lock(m_hw->mutex);
        if (const FailureSpec* f = m_hw->TakeFailure("DisableTrigger")) {
            Log(4, "DisableTrigger failed: " + f->message);
            return false;
        }
    }
    {
        std::lock_guard lock(m_session->m);
        // erase answers how many entries it removed, so an unknown number ends here, with nothing
        // changed and no Reconcile posted. This also covers numbers outside 1 to 256, which the
        // configure methods never let in.
        if (!m_session->context.triggers.erase(triggerNumber))
            return false;
        m_session->triggerNames.erase(triggerNumber);
        m_session->wanted.erase(StreamIDBase::MakeValue(StreamIDBase::kTrig, 0, uint32_t(triggerNumber - 1)));
    }
    Session* s = m_session.get();
    m_session->Post(m_hw->Spec().durations.streams, [s] { s->Reconcile(); });
    return true;
}

bool SimSystem::SocketToNumber(int cardType, int chassis, int socket, int* number)
{
    // Left out of the request log unless asked for: the chassis page calls it hundreds of times.
    if (m_manager->Config().requestLogNumbering)
        Request("SocketToNumber", {{"cardType", cardType}, {"chassis", chassis}, {"socket", socket}});
    if (!Connected())
        return false;
    return m_hw->GetNumbering()->SocketToNumber(cardType, chassis, socket, number);
}

// The reverse of SocketToNumber, with the same optional logging. Both go to the hardware's
// numbering without taking its lock.
bool SimSystem::NumberToSocket(int cardType, int number, int* chassis, int* socket)
{
    if (m_manager->Config().requestLogNumbering)
        Request("NumberToSocket", {{"cardType", cardType}, {"number", number}});
    if (!Connected())
        return false;
    return m_hw->GetNumbering()->NumberToSocket(cardType, number, chassis, socket);
}

// False also when there is no connection, so it does not by itself show what the system can do.
// SetSensorMode tests the same setting.
bool SimSystem::IsTriAxisAllowed()
{
    Request("IsTriAxisAllowed", nlohmann::json::object());
    if (!Connected())
        return false;
    return m_hw->Spec().triAxis;
}

} // namespace Vantrel::Sim
