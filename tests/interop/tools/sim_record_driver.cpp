// Simulation recording driver for the interop tests (not installed): runs the
// simulated system of a JSON configuration, records through System::StartRecording
// while tapping every DataReady block, runs an HPI and a localisation scan, and
// writes a manifest JSON:
//   sim_record_driver <config.json> <outdir>
// With --until-killed it records until the process is killed, appending every
// tapped block (sample-major) to <outdir>/killed.tapped.bin as it goes, the file
// noted in <outdir>/notes as the application notes its recordings; with
// --localise <helmet slot> after it, a localisation of that helmet runs first and
// its sensor positions go into the recording (--localised: the first helmet or
// peripheral driver's slot). With --after-localization SECONDS it
// localises the helmet in slot 3 and then records SECONDS with the sensors where
// it placed them, so bz/by channels carry helmet locations.
#include "QuietCallbackHandler.h"
#include "../../unit/fiff/HeldFolderSupport.h"

#include "vantrel/Vantrel.h"
#include "vantrel/fiff/RecordingNotes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace Vantrel;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Collects what the system reports, with one mutex over all of it. Blocks go to the open stream if
// there is one, otherwise into memory, and in both cases only while tapping is set. The members
// are public because main and SaveTapped lock the mutex and use them directly.
class Handler final : public QuietCallbackHandler {
public:
    void DataReady(SampleBlock block) override
    {
        std::lock_guard lock(m);
        // Counted even when not tapping; main uses it to see that data is flowing.
        ++blocks;
        if (stream.is_open() && tapping) {
            const size_t n = block.entries.empty() ? 0 : block.entries.front().samples.size();
            for (size_t k = 0; k < n; ++k)
                for (const auto& [v, name] : names) {
                    // A stream with no sample here is written as NaN, so each sample takes exactly
                    // one double per known name. With 3 names, a block of 10 samples adds 30
                    // doubles, 240 bytes, and the reader can cut the file into rows.
                    double x = NAN;
                    for (const auto& e : block.entries)
                        if (e.stream == v && k < e.samples.size())
                            x = e.samples[k];
                    stream.write(reinterpret_cast<const char*>(&x), sizeof x);
                }
            // Data still in the stream's own buffer would be lost when the process is killed;
            // after the flush it is with the operating system and survives that.
            stream.flush();
        } else if (tapping) {
            tapped.push_back(std::move(block));
        }
        cv.notify_all();
    }
    void AddChannel(const StreamID& s) override
    {
        // main waits on the names for the trigger channel to appear, hence the notify; nothing
        // waits for a removal.
        std::lock_guard lock(m);
        names[s.Value()] = s.GetName();
        cv.notify_all();
    }
    void RemoveChannel(const StreamID& s) override
    {
        std::lock_guard lock(m);
        names.erase(s.Value());
    }
    void RecordingComplete(const std::string& path, RecordingCompleteStatus status) override
    {
        Note("RecordingComplete", path, int(status));
    }
    void HpiScanReady() override { Note("HpiScanReady", "", 0); }
    void HpiScanComplete(const std::string& file, bool ok, const std::string&) override
    {
        Note("HpiScanComplete", file, ok);
    }
    void LocalizationComplete(const std::string& file, bool ok) override { Note("LocalizationComplete", file, ok); }

    // Waits for the next event of that name; answers its text and value.
    std::pair<std::string, int> Wait(const std::string& name)
    {
        std::unique_lock lock(m);
        // An event that came before the call is still in the map and is found at once. After 60
        // seconds the whole process ends with status 3, so callers need no check for a timeout.
        if (!cv.wait_for(lock, 60s, [&] { return events.count(name) > 0; })) {
            std::cerr << "timed out waiting for " << name << "\n";
            std::exit(3);
        }
        // Takes out a single event, so a second one of the same name stays for the next Wait. The
        // value is copied first, because erase destroys the element.
        auto it = events.find(name);
        auto result = it->second;
        events.erase(it);
        return result;
    }

    std::mutex m;
    std::condition_variable cv;
    size_t blocks = 0;
    bool tapping = false;
    std::vector<SampleBlock> tapped;
    // The order of this map is the row or column order of the tapped files and of the name lists
    // that go with them.
    std::map<uint32_t, std::string, StreamValueLess> names;
    std::multimap<std::string, std::pair<std::string, int>> events;
    std::ofstream stream; // --until-killed: the tapped blocks as they come

private:
    void Note(const std::string& name, const std::string& text, int value)
    {
        std::lock_guard lock(m);
        events.emplace(name, std::make_pair(text, value));
        cv.notify_all();
    }
};

// The tapped blocks as one channel-major matrix, rows in stream order.
json SaveTapped(Handler& h, const std::string& file)
{
    // Takes the mutex itself, so the caller must not hold it; std::mutex cannot be locked twice by
    // one thread.
    std::lock_guard lock(h.m);
    std::vector<uint32_t> streams;
    std::vector<std::string> names;
    for (const auto& [v, n] : h.names) {
        streams.push_back(v);
        names.push_back(n);
    }
    size_t total = 0;
    for (const auto& b : h.tapped)
        total += b.entries.empty() ? 0 : b.entries.front().samples.size();
    // Filled with NaN beforehand, so a stream missing from a block leaves a visible gap rather
    // than zeros.
    std::vector<double> out(streams.size() * total, NAN);
    size_t col = 0;
    for (const auto& b : h.tapped) {
        const size_t n = b.entries.empty() ? 0 : b.entries.front().samples.size();
        for (const auto& e : b.entries) {
            // Rows come from the names known now, so samples of a stream that has been removed
            // since are skipped.
            auto row = std::find(streams.begin(), streams.end(), e.stream);
            if (row == streams.end())
                continue;
            // Position is row * total + col + k: with 300 columns in all, sample 5 of a block that
            // starts at column 100 goes, for row 2, to 2 * 300 + 105 = 705.
            for (size_t k = 0; k < n && k < e.samples.size(); ++k)
                out[size_t(row - streams.begin()) * total + col + k] = e.samples[k];
        }
        // Moves on by the block's length whichever streams it held, which keeps the rows aligned
        // in time.
        col += n;
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size() * 8));
    // The next recording starts with an empty tap.
    h.tapped.clear();
    return {{"tapped", file}, {"tapped_cols", total}, {"names", names}};
}

RecordingParams Params(const std::string& dir, const std::string& name)
{
    RecordingParams p;
    p.directory = dir;
    p.fileName = name;
    p.project = "proj";
    p.operatorName = "op";
    p.lineFreq = 50;
    p.source = "gui";
    p.guiMetadata = R"({"axis_mode":"dual","version":"0.12.18"})";
    p.writeToDisk = true;
    // The BIDS recording passes no directory and sets its dataset root afterwards, so there is no
    // folder to hold yet; record() makes the same call again on the finished parameters.
    if (!dir.empty())
        heldtest::holdChosenFolder(p);
    return p;
}

// Localises the helmet in the slot; the sensors' places, or nothing when the
// localisation was refused or failed.
std::optional<LocalizedSensorMap> Localise(System& system, Handler& h, int slot)
{
    // The completion event is waited for only after an accepted start; after a refusal Wait would
    // run into its time limit and end the process.
    if (!system.StartLocalization(slot, {}, "gui", "{}")) {
        std::cerr << "StartLocalization refused\n";
        return std::nullopt;
    }
    if (!h.Wait("LocalizationComplete").second) {
        std::cerr << "localisation failed\n";
        return std::nullopt;
    }
    const LocalizationResult located = system.GetLocalizationResult();
    // A success that placed no sensor also counts as nothing.
    if (!located.success || located.sensorPositions.empty())
        return std::nullopt;
    return located.sensorPositions;
}

} // namespace

int main(int argc, char** argv)
{
    const bool untilKilled = argc >= 4 && argc <= 6 && std::string(argv[3]) == "--until-killed";
    // atoi gives 0 for text that is not a number, and the check below accepts only slots above 0,
    // so "--localise x" ends in the usage text.
    int localiseSlot = untilKilled && argc == 6 && std::string(argv[4]) == "--localise" ? std::atoi(argv[5]) : 0;
    const bool localiseFirst = untilKilled && argc == 5 && std::string(argv[4]) == "--localised";
    const bool afterLocalization = argc == 5 && std::string(argv[3]) == "--after-localization";
    if (argc != 3 && !(untilKilled && (argc == 4 || localiseSlot > 0 || localiseFirst)) && !afterLocalization) {
        std::cerr << "usage: sim_record_driver <config.json> <outdir> "
                     "[--until-killed [--localise <helmet slot> | --localised] | --after-localization SECONDS]\n";
        return 2;
    }
    // Must come before the manager is created, so that the simulation's path is in place from the
    // start.
    setenv("VANTREL_SIM_CONFIG", argv[1], 1);
    const std::string out = argv[2];
    json manifest = json::array();
    VantrelMgr mgr;
    auto system = mgr.GetSystem("127.0.0.9");
    if (!system) {
        std::cerr << "no system\n";
        return 1;
    }
    Handler h;
    // Before Start, so that the first channels and blocks are not missed.
    system->RegisterCallbackHandler(&h);
    if (!system->Start())
        return 1;
    {
        std::unique_lock lock(h.m);
        h.cv.wait_for(lock, 30s, [&] { return h.blocks > 5; });
    }
    // Adds a channel while the system runs. The wait below lasts until it is among the names, so
    // that the tapped files get a row for it.
    system->ConfigureDigitalTrigger(1, "button", 1, 0, 1, true);
    {
        std::unique_lock lock(h.m);
        h.cv.wait_for(lock, 30s, [&] {
            return std::any_of(h.names.begin(), h.names.end(), [](const auto& n) { return n.second == "TRIG1"; });
        });
    }
    std::this_thread::sleep_for(200ms);

    // Looks for the first matching slot: the break leaves the inner loop and the test for 0 ends
    // the outer one. The number counts from 1 with 16 slots per chassis, so index 2 of the second
    // chassis is 16 * 1 + 2 + 1 = 19. With no match it stays 0 and the recording starts without a
    // localisation.
    if (localiseFirst)
        if (const auto config = system->GetSystemConfig())
            for (size_t c = 0; c < config->chassis.size() && localiseSlot == 0; ++c)
                for (size_t s = 0; s < config->chassis[c].slots.size(); ++s)
                    if (const int type = config->chassis[c].slots[s].cardType;
                        type == int(CardType::HelmetDriver) || type == int(CardType::PeripheralDriver)) {
                        localiseSlot = int(16 * c + s + 1);
                        break;
                    }
    if (untilKilled) {
        LocalizedSensorMap positions;
        // Runs before tapping is switched on, so the samples of the localisation are not in the
        // tapped file.
        if (localiseSlot > 0) {
            auto placed = Localise(*system, h, localiseSlot);
            if (!placed)
                return 1;
            positions = std::move(*placed);
        }
        json names = json::array();
        {
            std::lock_guard lock(h.m);
            // The names are taken under the same lock that opens the stream, so they match the
            // layout of the first block written.
            for (const auto& [v, n] : h.names)
                names.push_back(n);
            h.stream.open(out + "/killed.tapped.bin", std::ios::binary);
            h.tapping = true;
        }
        // Has to be on disk before the recording, since no code runs after the kill.
        std::ofstream(out + "/killed.json") << json{{"names", names}}.dump();
        std::filesystem::create_directories(out + "/notes");
        // Set before the recording starts, so that it can be noted there.
        RecordingNotes::setFolder(out + "/notes");
        if (!system->StartRecording(Params(out + "/killed", "killed"), positions))
            return 1;
        // endl flushes, so a parent process reading the pipe learns at once that the recording
        // runs and the kill may come.
        std::cout << "recording" << std::endl;
        for (;;)
            std::this_thread::sleep_for(1s);
    }

    // Makes one recording with its tap and adds it to the manifest. A refused start ends the
    // process, so the manifest is then not written.
    auto record = [&](const std::string& name, RecordingParams p, const LocalizedSensorMap& placed = {}) {
        {
            std::lock_guard lock(h.m);
            // On before the start and off after the completion, so the tap can hold blocks from
            // before and after the recording; a comparison has to find where the recording begins.
            h.tapping = true;
        }
        heldtest::holdChosenFolder(p);
        if (!system->StartRecording(p, placed)) {
            std::cerr << name << ": StartRecording refused\n";
            std::exit(1);
        }
        // Without a length the recording is stopped by hand after 1.5 seconds. With one it ends by
        // itself, and the length must stay well under the 60 seconds that Wait allows.
        if (p.lengthSec == 0) {
            std::this_thread::sleep_for(1500ms);
            std::string path;
            system->StopRecording(path);
        }
        auto [path, status] = h.Wait("RecordingComplete");
        {
            std::lock_guard lock(h.m);
            // Switched off first, so that no new block arrives between this and SaveTapped. The
            // lock ends with the braces, because SaveTapped takes it again.
            h.tapping = false;
        }
        json e = SaveTapped(h, out + "/" + name + ".tapped.bin");
        e["name"] = name;
        e["path"] = path;
        e["status"] = status;
        manifest.push_back(e);
    };
    // This mode makes a single recording, so its manifest has one entry. The sensor positions
    // found by the localisation are passed on to the recording.
    if (afterLocalization) {
        const auto placed = Localise(*system, h, 3);
        if (!placed)
            return 1;
        RecordingParams run = Params(out + "/analysis", "run1");
        run.lengthSec = std::atoi(argv[4]);
        record("analysis", run, *placed);
        system->RegisterCallbackHandler(nullptr);
        system->Disconnect();
        std::ofstream(out + "/manifest.json") << manifest.dump(1);
        return 0;
    }
    record("free", Params(out + "/free/a/b", "run1"));
    RecordingParams timed = Params(out + "/timed", "timed");
    timed.lengthSec = 1;
    record("timed", timed);
    // No directory or file name: the place follows from the dataset root and the entities.
    RecordingParams bids = Params("", "");
    bids.bids = true;
    bids.datasetRoot = out + "/bids/StudyA";
    bids.entities.subject = "01";
    bids.entities.session = "01";
    bids.entities.task = "rest";
    record("bids", bids);

    // A plain HPI scan and a localisation scan write their files the same way.
    system->SetHpiPositions({{1, true, "LPA"}, {2, true, "RPA"}, {3, true, "NAS"}});
    // The scan may start only after the system has reported that it is ready for these positions.
    h.Wait("HpiScanReady");
    LocalizedSensorMap positions;
    // Eight made-up sensors in a row, one centimetre apart if the values are metres: sensor 3 is
    // "L3" at x = 0.03. The three axes are the unit vectors.
    for (int n = 1; n <= 8; ++n)
        positions[n] = {"L" + std::to_string(n), 0.01 * n, 0.0, 0.1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    system->StartHpiScan({{20.0, 1.0, 500, true}}, Params(out + "/hpi", "20240315_142530_hpi"), positions);
    auto hpi = h.Wait("HpiScanComplete");
    // These scans are not tapped, so their entries have no "tapped" field, and their status is the
    // success flag, 1 for success, not a completion status as in record().
    manifest.push_back({{"name", "hpi"}, {"path", hpi.first}, {"status", hpi.second}});
    // A refusal is accepted here: the entry is left out and the driver still ends with 0.
    if (system->StartLocalization(3, {}, "gui", "{}")) {
        auto loc = h.Wait("LocalizationComplete");
        manifest.push_back({{"name", "localization"}, {"path", loc.first}, {"status", loc.second}});
    }
    // The system must let go of the handler before main returns and destroys it.
    system->RegisterCallbackHandler(nullptr);
    system->Disconnect();
    std::ofstream(out + "/manifest.json") << manifest.dump(1);
    return 0;
}
