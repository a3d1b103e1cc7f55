// Localisation, HPI scans, diagnostics and files written by the simulated chassis, and
// the numbering of the three-chassis system.
#include "SimTestSupport.h"
#include "fiff/HeldFolderSupport.h"
#include "filesafe/FileSafetySupport.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

using namespace vantrel_test;
using Vantrel::StreamIDBase;

namespace {

// The fast system with its helmet scans written under dir.
std::string FastWithScanDir(const std::filesystem::path& dir, const std::string& extraSystemKeys = "")
{
    // The helmet_scan_dir fragment brings its own trailing comma, while the keys handed in as
    // extraSystemKeys in this file bring none; keep each argument in that form or the spliced JSON
    // no longer parses.
    return FastSystemJson(extraSystemKeys, R"("helmet_scan_dir": ")" + (dir / "scans").string() + R"(",)");
}

// Numbers the sensors from 1, so Localized(3) holds keys 1, 2 and 3 at locations L1, L2 and L3.
// They share one position and one set of axes, so the map suits tests that depend on the count and
// the labels, not on the geometry.
Vantrel::LocalizedSensorMap Localized(int count)
{
    Vantrel::LocalizedSensorMap map;
    for (int n = 1; n <= count; ++n)
        map[n] = {"L" + std::to_string(n), 0.0, 0.0, 0.1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return map;
}

// Overwrites found at each match while walking the whole event list, so the latest record of that
// name wins. With no match it returns a default CallRecord, which is why the callers wait for the
// event first.
CallRecord Last(RecordingHandler& h, const std::string& name)
{
    CallRecord found;
    for (const auto& e : h.Events())
        if (e.name == name)
            found = e;
    return found;
}

} // namespace

TEST(SimLocalization, ScanReportsItsSlotAndWritesItsRecord)
{
    const auto dir = TempDir();
    ConfigFile file(FastWithScanDir(dir, R"("self_test_failures": ["s3 laser weak"])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        // The refused slot comes first: had it left the system busy, the start for slot 3 would
        // fail too. The third call repeats the slot just accepted, so the scan already under way
        // is the reason for refusing it.
        EXPECT_FALSE(c.system->StartLocalization(4, {}, "", "")) << "slot 4 holds no helmet";
        ASSERT_TRUE(c.system->StartLocalization(3, {1, 2}, "head", R"({"k":1})"));
        EXPECT_FALSE(c.system->StartLocalization(3, {}, "", "")) << "one at a time";
    }
    ASSERT_TRUE(c.handler.WaitForEvent("LocalizationComplete", std::chrono::seconds(60)));
    std::vector<std::string> order;
    // Keeps the two event kinds in arrival order, with + for a true flag and - for a false one.
    // Since the whole list is compared, a completion sent for one of the refused starts would show
    // as an extra entry.
    for (const auto& e : c.handler.Events())
        if (e.name == "HelmetScanActive" || e.name == "LocalizationComplete") {
            order.push_back(e.name + (e.flag ? "+" : "-"));
            if (e.name == "HelmetScanActive")
                EXPECT_EQ(e.sensor, 3) << "the helmet's slot number";
        }
    EXPECT_EQ(order, (std::vector<std::string>{"HelmetScanActive+", "HelmetScanActive-", "LocalizationComplete+"}));

    // The scan's file and, next to it, the layer's record of the result.
    const std::string scanFile = Last(c.handler, "LocalizationComplete").text;
    ASSERT_EQ(std::filesystem::path(scanFile).parent_path(), dir / "scans");
    EXPECT_TRUE(std::filesystem::is_regular_file(scanFile));
    std::vector<std::filesystem::path> records;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "scans"))
        if (entry.path().extension() == ".json")
            records.push_back(entry.path());
    ASSERT_EQ(records.size(), 1u);
    // rfind with position 0 gives 0 just when the name starts with the argument, so the record's
    // stem must be a prefix of the scan's file name: a record x.json belongs to a scan file such
    // as x_raw.fif.
    EXPECT_EQ(std::filesystem::path(scanFile).filename().string().rfind(records[0].stem().string(), 0), 0u);
    const auto record = nlohmann::json::parse(ReadFile(records[0].string()));
    EXPECT_TRUE(record.at("success").get<bool>());
    EXPECT_EQ(record.at("helmetSlot"), 3);

    TestCall call;
    const auto result = c.system->GetLocalizationResult();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.file, scanFile);
    EXPECT_EQ(result.selfTestFailures, (std::vector<std::string>{"s3 laser weak"}));
    // Sensors 3-8 are started or ready; 1 and 2 are off and not localised.
    std::vector<int> localized;
    for (const auto& [n, r] : result.sensorPositions)
        localized.push_back(n);
    EXPECT_EQ(localized, (std::vector<int>{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(result.numLocalized, 6);
    EXPECT_EQ(record.at("sensors").size(), 6u);
    for (const auto& [n, r] : result.sensorPositions) {
        SCOPED_TRACE(n);
        // Near the nominal place, on the helmet surface, with unit and orthogonal directions.
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(c.system->GetSensorPosition(n, &x, &y, &z));
        // Compared exactly rather than within a tolerance: after a localisation GetSensorPosition
        // has to hand out the stored result itself, not the nominal place.
        EXPECT_EQ(x, r.x);
        const double radius = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
        EXPECT_NEAR(radius, 0.11, 0.03);
        const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        };
        EXPECT_NEAR(dot(r.zDir, r.zDir), 1.0, 1e-9);
        EXPECT_NEAR(dot(r.yDir, r.zDir), 0.0, 1e-9);
        // The position divided by its length is the outward unit vector, so the product is the
        // cosine of the angle between it and zDir; above 0.7 means a tilt of less than about 46
        // degrees.
        EXPECT_GT(dot(r.zDir, {r.x / radius, r.y / radius, r.z / radius}), 0.7) << "Bz points outward";
        ASSERT_TRUE(result.locations.count(r.location));
        EXPECT_EQ(result.locations.at(r.location).sensorNumber, n);
        EXPECT_EQ(result.locations.at(r.location).serial, c.system->GetSensorSerial(n));
    }

    // The cache forgets the result; positions fall back to the nominal ones.
    c.system->ClearCache();
    EXPECT_FALSE(c.system->GetLocalizationResult().success);
    EXPECT_EQ(c.system->GetLocalizationResult().errorMessage, "No localization result");
    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(c.system->GetSensorPosition(3, &x, &y, &z));
    EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 0.11, 0.03);
    std::filesystem::remove_all(dir);
}

TEST(SimLocalization, AnInjectedFailureCompletesWithItsMessage)
{
    const auto dir = TempDir();
    // With complete set, the start itself is still accepted and the failure arrives with the
    // completion, so the error can be read from the cached result as well as from the event's
    // flag.
    ConfigFile file(FastWithScanDir(dir, R"("failures": [{"op": "StartLocalization", "times": 1, "complete": true,
        "message": "helmet not seated"}])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartLocalization(3, {}, "", ""));
    }
    ASSERT_TRUE(c.handler.WaitForEvent("LocalizationComplete", std::chrono::seconds(60)));
    const auto done = Last(c.handler, "LocalizationComplete");
    EXPECT_FALSE(done.flag);
    EXPECT_FALSE(done.text.empty()) << "the file is never empty";
    TestCall call;
    const auto result = c.system->GetLocalizationResult();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage, "helmet not seated");
    EXPECT_TRUE(result.sensorPositions.empty());
    std::filesystem::remove_all(dir);
}

TEST(SimHpi, ScanConditionsPassOrFailWithTheirMessages)
{
    const auto dir = TempDir();
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    // The fields are frequency in Hz, amplitude in mA, duration in ms and whether the drive is
    // enabled; the failing drive cases below each change one of these values.
    const Vantrel::HpiCoilDrive good{23.0, 2.0, 50, true};
    const std::vector<Vantrel::HpiPositionStruct> three = {{1, true, "Nasion"}, {2, true, "LPA"}, {3, true, "RPA"}};
    // Counts the ready events before sending the placements and waits for the count to grow,
    // because events of earlier cases stay in the handler and a plain wait by name would be met at
    // once by an old one. Returns false when no new event comes in time.
    const auto place = [&](const std::vector<Vantrel::HpiPositionStruct>& positions) {
        const int ready = c.handler.Count("HpiScanReady");
        {
            TestCall call;
            c.system->SetHpiPositions(positions);
        }
        return c.handler.WaitFor([&] { return c.handler.Count("HpiScanReady") > ready; });
    };
    // Uses the same counting as place. A timeout is recorded as a failure but does not end the
    // helper, so it then returns the previous completion, or a default record if there was none.
    const auto scan = [&](const std::vector<Vantrel::HpiCoilDrive>& drives, const Vantrel::RecordingParams& params,
                          const Vantrel::LocalizedSensorMap& positions) {
        const int done = c.handler.Count("HpiScanComplete");
        {
            TestCall call;
            c.system->StartHpiScan(drives, params, positions);
        }
        EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("HpiScanComplete") > done; }, std::chrono::seconds(60)));
        return Last(c.handler, "HpiScanComplete");
    };

    // Before the placements are ready it is refused without a completion.
    {
        TestCall call;
        // The drive and the eight sensors would pass, which leaves the missing placements as the
        // reason for refusal. Waiting for the log line before counting gives the refusal time to
        // happen.
        c.system->StartHpiScan({good}, {}, Localized(8));
    }
    EXPECT_TRUE(c.logger.WaitForText("StartHpiScan refused"));
    EXPECT_EQ(c.handler.Count("HpiScanComplete"), 0);

    Vantrel::RecordingParams free;
    free.directory = dir.string();
    free.fileName = "hpi_scan";
    free.writeToDisk = true;
    // Runs after directory is set and before bids is copied, so the copy starts out with whatever
    // folder this call stored in free.
    heldtest::holdChosenFolder(free);
    Vantrel::RecordingParams bids = free;
    bids.bids = true;
    bids.entities.subject = "01";
    bids.entities.task = "rest_eyes";
    struct Case {
        const char* what;
        std::vector<Vantrel::HpiPositionStruct> positions;
        std::vector<Vantrel::HpiCoilDrive> drives;
        Vantrel::RecordingParams params;
        int localized;
        std::string error; // empty: the scan succeeds
    };
    // Each failing row breaks a single condition and leaves the rest good. Some limits are probed
    // from close by: 9.99 against 10 Hz, 7 sensors against 8, and 1025 ms, which is 20 steps of 50
    // plus 25. Coil 7 is enabled but does not count, leaving two. In the last row one usable
    // setting is enough although the one listed before it is bad.
    const Case cases[] = {
        {"two enabled placements", {{1, true, "Nasion"}, {2, true, "LPA"}, {3, false, "RPA"}}, {good}, free, 8,
            "fewer than three enabled coil placements"},
        {"a coil no card drives", {{1, true, "Nasion"}, {2, true, "LPA"}, {7, true, "RPA"}}, {good}, free, 8,
            "fewer than three enabled coil placements"},
        {"frequency below 10 Hz", three, {{9.99, 2.0, 50, true}}, free, 8, "no coil drive setting can be driven"},
        {"amplitude above 10 mA", three, {{23.0, 10.5, 50, true}}, free, 8, "no coil drive setting can be driven"},
        {"duration not a multiple of 50 ms", three, {{23.0, 2.0, 1025, true}}, free, 8,
            "no coil drive setting can be driven"},
        {"drive disabled", three, {{23.0, 2.0, 50, false}}, free, 8, "no coil drive setting can be driven"},
        {"frequency not finite", three, {{std::nan(""), 2.0, 50, true}}, free, 8, "no coil drive setting can be driven"},
        {"seven localised sensors", three, {good}, free, 7, "fewer than 8 localized sensors"},
        {"BIDS label with an underscore", three, {good}, bids, 8, "a BIDS entity label is not alphanumeric"},
        {"three coils, one good drive among bad ones", three, {{70.0, 2.0, 50, true}, good}, free, 8, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(place(k.positions));
        const auto done = scan(k.drives, k.params, Localized(k.localized));
        EXPECT_EQ(done.flag, k.error.empty());
        EXPECT_EQ(done.text2, k.error);
        if (k.error.empty())
            EXPECT_TRUE(std::filesystem::is_regular_file(done.text)) << done.text;
    }
    std::filesystem::remove_all(dir);
}

TEST(SimDiagnostics, BundleCopiesFilesButNeverFollowsSymlinks)
{
    const auto dir = TempDir();
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    const auto extras = dir / "extras";
    std::filesystem::create_directories(extras / "logs");
    std::ofstream(extras / "notes.txt") << "operator notes";
    std::ofstream(extras / "logs" / "gui.log") << "log text";
    std::ofstream(dir / "secret.txt") << "secret";
    // One link is handed over by name and the other lies inside a folder that is copied, so the
    // direct path and the folder walk are both covered. Their target is a readable file: following
    // either link would leave a copy in the bundle.
    std::filesystem::create_symlink(dir / "secret.txt", extras / "link.txt");
    std::filesystem::create_symlink(dir / "secret.txt", extras / "logs" / "inner-link.txt");
    const auto out = dir / "out";
    std::filesystem::create_directories(out);
    {
        TestCall call;
        c.system->PullDiagnostics(out.string(), {(extras / "notes.txt").string(), (extras / "logs").string(),
                                                    (extras / "link.txt").string(), (extras / "missing.txt").string()});
    }
    ASSERT_TRUE(c.handler.WaitForEvent("DiagnosticsComplete"));
    EXPECT_FALSE(Last(c.handler, "DiagnosticsComplete").duringTestCall) << "always after PullDiagnostics returned";
    const std::filesystem::path bundle = Last(c.handler, "DiagnosticsComplete").text;
    EXPECT_EQ(bundle.parent_path(), out);
    EXPECT_EQ(bundle.filename().string().rfind("vantrel-diagnostics-", 0), 0u);
    EXPECT_NE(ReadFile((bundle / "chassis-report.txt").string()).find("chassis 0 serial 0x000000000000beef"), std::string::npos);
    EXPECT_EQ(ReadFile((bundle / "notes.txt").string()), "operator notes");
    EXPECT_EQ(ReadFile((bundle / "logs" / "gui.log").string()), "log text");
    // symlink_status looks at the name itself. This way a link that was copied as a link counts as
    // present too, just like a copy of its target.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bundle / "link.txt")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bundle / "logs" / "inner-link.txt")));
    EXPECT_TRUE(c.logger.WaitForText("PullDiagnostics: not copied: " + (extras / "link.txt").string()));
    EXPECT_TRUE(c.logger.WaitForText("PullDiagnostics: not copied: " + (extras / "missing.txt").string()));

    // A folder that cannot hold the bundle: the completion comes with no folder.
    const int before = c.handler.Count("DiagnosticsComplete");
    {
        TestCall call;
        c.system->PullDiagnostics((dir / "secret.txt").string(), {});
    }
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("DiagnosticsComplete") > before; }));
    EXPECT_EQ(Last(c.handler, "DiagnosticsComplete").text, "");
    std::filesystem::remove_all(dir);
}

// The folder an export is written beneath, held as the application holds it.
static filesafe::SharedRoot HeldFolder(const std::filesystem::path& dir)
{
    // The Root is shared as const, so several saves can use one open folder. A SharedRoot can also
    // be empty or be made from an Error, and the next test passes both.
    return std::make_shared<const filesafe::Root>(filesafe::Root::open(dir.string()).value());
}

TEST(SimFiles, SavedFilesRefuseSymlinksAndLeaveTheirTargetsAlone)
{
    const auto dir = TempDir();
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    std::ofstream(dir / "target.txt") << "keep";
    std::filesystem::create_symlink(dir / "target.txt", dir / "link.tsv");
    TestCall call;
    const filesafe::SharedRoot folder = HeldFolder(dir);
    // The last argument tells whether the name must be new: with false an existing regular file
    // may be replaced, with true a taken name is refused. These calls pass false, so it is the
    // link that is refused and not the existing name.
    EXPECT_FALSE(c.system->SaveSensorInfo(Localized(3), folder, "link.tsv", false));
    EXPECT_FALSE(c.system->SaveSystemConfig(folder, "link.tsv", false));
    EXPECT_EQ(ReadFile((dir / "target.txt").string()), "keep");
    EXPECT_FALSE(c.system->SaveSystemConfig(HeldFolder(dir.parent_path()), dir.filename().string(), false))
        << "a folder";
    EXPECT_FALSE(c.system->SaveSystemConfig(filesafe::SharedRoot(), "system.txt", false)) << "no folder held";
    // A folder that could not be opened: its own failure is what the log tells.
    const filesafe::Error unopened
        = filesafe::Error(EACCES, "").toldAs("Cannot open the folder /exports: Permission denied");
    EXPECT_FALSE(c.system->SaveSensorInfo(Localized(3), unopened, "sensors.tsv", false));
    EXPECT_TRUE(c.logger.WaitForText("SaveSensorInfo: Cannot open the folder /exports: Permission denied"));

    ASSERT_TRUE(c.system->SaveSensorInfo(Localized(3), folder, "sensors.tsv", false));
    const std::string tsv = ReadFile((dir / "sensors.tsv").string());
    EXPECT_EQ(tsv.rfind("sensor\tserial\tlocation\tx\ty\tz\tstatus\n", 0), 0u);
    // One header line and one line for each of the three sensors.
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 4);
    EXPECT_NE(tsv.find("1\t" + c.system->GetSensorSerial(1) + "\tL1\t"), std::string::npos);
    ASSERT_TRUE(c.system->SaveSystemConfig(folder, "system.txt", true));
    EXPECT_FALSE(c.system->SaveSystemConfig(folder, "system.txt", true)) << "a new file's name is taken";
    const std::string dump = ReadFile((dir / "system.txt").string());
    for (const char* part : {"system Fast address 127.0.0.9", "chassis 0 serial 0x000000000000beef", "helmet H64 1.0",
             "sensor 1 id "})
        EXPECT_NE(dump.find(part), std::string::npos) << part;
    std::filesystem::remove_all(dir);
}

// A saved file replaces what a colleague planted at its name and never writes
// through it: a hard link keeps the file it names as it was, a FIFO does not
// block, a link is refused and the log names it. The folder, chosen through a
// link, is followed once.
TEST(SimFiles, ASaveReplacesAPlantedNameAndNeverWritesThroughIt)
{
    namespace fs = std::filesystem;
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    // One connection serves all plants, so log lines pile up. The folders are made anew in each
    // round, which gives path a different text and keeps an earlier round's line from satisfying
    // the wait.
    for (const filesafetest::Plant& plant : filesafetest::kPlants) {
        SCOPED_TRACE(plant.name);
        filesafetest::TempDir outside, chosen, links;
        filesafetest::writeFile(outside.path() / "secret", "private rows", 0644);
        plant.make(chosen.path() / "sensors.tsv", outside.path(), false);
        const auto before = filesafetest::snapshot(outside.path());
        fs::create_directory_symlink(chosen.path(), links.path() / "exports");
        const std::string path = (links.path() / "exports" / "sensors.tsv").string();
        const filesafe::SharedRoot folder = HeldFolder(links.path() / "exports");

        const std::string planted = plant.name;
        // Every kind in kPlants other than these two is taken for a symbolic link. A new kind that
        // is not a link has to be added here, or the expectations below turn round.
        const bool link = planted != "fifo" && planted != "hard_link";
        {
            TestCall call;
            // A new file's name with anything planted at it is refused.
            EXPECT_FALSE(c.system->SaveSensorInfo(Localized(3), folder, "sensors.tsv", true));
            // Comes after the refused call because it replaces a FIFO or hard link by a regular
            // file; in the other order the first call would no longer meet the planted name.
            EXPECT_EQ(c.system->SaveSensorInfo(Localized(3), folder, "sensors.tsv", false), !link);
        }
        EXPECT_EQ(filesafetest::snapshot(outside.path()), before);
        EXPECT_FALSE(fs::exists(outside.path() / "made"));
        if (link) {
            EXPECT_TRUE(fs::is_symlink(chosen.path() / "sensors.tsv"));
            EXPECT_TRUE(c.logger.WaitForText("SaveSensorInfo: " + path + " is a link"));
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen.path() / "sensors.tsv")));
            EXPECT_EQ(ReadFile(path).rfind("sensor\tserial\t", 0), 0u);
            // Planting a hard link raises the count to 2. Back at 1, the saved name belongs to a
            // new file; writing into the old one would have kept the count and changed the
            // contents outside.
            EXPECT_EQ(fs::hard_link_count(outside.path() / "secret"), 1u);
        }
    }
}

TEST(SimNumbering, ThreeChassisTable)
{
    auto json = nlohmann::json::parse(ReadFile(ConfigsDir() + "/largest.json"));
    json["speed"] = 100;
    ConfigFile file(json.dump());
    Connection c;
    ASSERT_TRUE(c.Open("127.0.0.2"));
    ASSERT_TRUE(c.handler.WaitForEvent("HaveChassisConfig"));
    TestCall call;
    // Chassis 0: sensor cards in slots 0-13, the peripheral driver in 14, AI in 15;
    // chassis 1 and 2: sensor cards in slots 0-14.
    const SocketNumber cases[] = {{2, 0, 0, 1}, {2, 0, 55, 56}, {2, 1, 0, 65}, {2, 1, 59, 124}, {2, 2, 0, 129},
        {2, 2, 59, 188}, {9, 0, 84, 1}, {8, 0, 89, 6}, {3, 0, 14, 15}, {4, 0, 60, 1}, {4, 0, 63, 4}};
    // Rows are card, chassis, socket, number. Sensor sockets come four to a slot, so 14 slots give
    // chassis 0 sockets 0 to 55, while numbers advance by 64 for each chassis: chassis 2, socket
    // 59 is 2 * 64 + 59 + 1 = 188. Sensor numbers 57 to 64 therefore stay unused. AI in slot 15
    // begins at socket 15 * 4 = 60, which is number 1. The macro is needed because a fatal failure
    // inside a helper returns from the helper alone.
    ASSERT_NO_FATAL_FAILURE(ExpectSocketNumbersBothWays(*c.system, cases));
    const SocketNumber absent[] = {{2, 0, 56, 57}, {2, 1, 60, 125}, {8, 1, 0, 97}, {4, 1, 60, 65}, {3, 1, 14, 31}};
    for (const auto& k : absent) {
        int n = 0;
        EXPECT_FALSE(c.system->SocketToNumber(k.card, k.chassis, k.socket, &n)) << k.number;
        EXPECT_FALSE(c.system->NumberToSocket(k.card, k.number, nullptr, nullptr)) << k.number;
    }
    // 14 slots of chassis 0 and 15 each of chassis 1 and 2, four sensors to a slot: 56 + 60 + 60 =
    // 176.
    EXPECT_EQ(c.system->GetSensorConfig().size(), 176u);

    // Stream names follow the numbering over all three chassis.
    const uint32_t bx188 = StreamIDBase::MakeValue(28, 2, 59);
    EXPECT_EQ(StreamIDBase::GetName(bx188, -1), "s188_bx");
    uint32_t v = 0;
    ASSERT_TRUE(StreamIDBase::GetStreamIdFromString("s188_bx", v, -1));
    EXPECT_EQ(v, bx188);
    EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.announced.count(bx188) > 0; }));
    ASSERT_TRUE(StreamIDBase::GetStreamIdFromString("HPI6_out", v, -1));
    EXPECT_EQ(StreamIDBase::GetChassis(v), 0u);
    // The table maps socket 89 of chassis 0 to number 6, and the name HPI6_out has to lead back to
    // that same socket.
    EXPECT_EQ(StreamIDBase::GetAccessorySocket(v), 89u);
}
