// Every save beneath a chosen folder, cut at each of its operations: killed,
// its power cut (keeping only what was synced, or a random part of what was
// not), or that one operation failing (no space, an I/O error, a short write,
// an interrupted one), the power going after the error too. What is left must be what the save found or what it
// meant to write, whole, and read back through the program's own readers; a
// save whose step failed says so, and one that said it saved survives a power
// cut; and the next save after the cut succeeds and leaves no temporary file
// behind.
#include "filesafe/SweepFolder.h"
#include "filesafe/CrashingFileOps.h"
#include "fiff/HeldFolderSupport.h"

#include "../../../../vantrel/src/SimFiles.h"

#include "analysis/SessionSidecar.h"
#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/update/DiagnosticsFolders.h"
#include "backend/studies/StudyManager.h"
#include "backend/studies/StudyReads.h"
#include "backend/studies/StudyScan.h"
#include "data/LogCapture.h"
#include "filesafe/FileSafetySupport.h"
#include "filesafe/TsvTable.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using recordertest::CrashingFileOps;
using recordertest::Fault;

// How the run at operation K ends.
struct Cut {
    const char* name;
    Fault fault;
    bool powerCut = false;
    std::optional<unsigned> seed; // a torn power cut
    // With a fault that fails alone: the power goes this many operations after
    // it (-1: once the save is done).
    int64_t cutAfter = -1;
};

const Cut kCuts[] = {
    {"kill", Fault::Stop},
    {"power cut", Fault::Stop, true},
    {"torn power cut, seed 1", Fault::Stop, true, 1u},
    {"torn power cut, seed 2", Fault::Stop, true, 2u},
    {"torn power cut, seed 3", Fault::Stop, true, 3u},
    {"no space", Fault::NoSpace},
    {"I/O error", Fault::IoError},
    {"short write", Fault::ShortWrite},
    {"interrupted write", Fault::Interrupted},
    // What the save does after its error reaches the disk only where it synced it.
    {"I/O error, then a power cut", Fault::IoError, true},
    {"I/O error, then a torn power cut", Fault::IoError, true, 1u},
    {"I/O error, then a power cut at the next operation", Fault::IoError, true, {}, 0},
};

bool failsAlone(Fault fault)
{
    return fault == Fault::NoSpace || fault == Fault::IoError;
}

bool isTemporary(const std::string& name)
{
    return name.find(".tmp-") != std::string::npos;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The regular files beneath a folder by their names relative to it, as a save
// names them (Save::key), temporary files left out.
using Snapshot = std::map<std::string, std::string>;

// What a save told its caller: whether it saved everything, and the
// operator's lines when it did not.
struct Outcome {
    bool saved = false;
    std::string told;
};

// One save of the sweep, on a folder of its own.
class Save {
public:
    virtual ~Save() = default;
    // Puts the files there as they were before the save, through `ops` where
    // the program's own save makes them.
    virtual void prepare(const fs::path&, std::shared_ptr<filesafe::FileOps>) {}
    // Runs the save through `ops` (empty: the system's).
    virtual Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) = 0;
    // The save that comes after a cut.
    virtual Outcome runAgain(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops)
    {
        return run(dir, std::move(ops));
    }
    // What the program's own readers make of the folder: "" when they take it.
    virtual std::string readBack(const fs::path&) const { return {}; }
    // Whether what is left may stand, after a save that told `outcome`: "" when
    // it may. Each file holds what it held before or what the save meant to
    // write; after a step that failed alone and was no sync (`stepFailed`:
    // the sync after the last change may fail), every file holds what it held
    // before.
    virtual std::string allowed(const Snapshot& before, const Snapshot& after, const Snapshot& left,
                                const Outcome&, bool stepFailed) const
    {
        if (stepFailed && left != before)
            return "a failed save changed what was there";
        std::set<std::string> names;
        for (const Snapshot* s : {&before, &after, &left})
            for (const auto& [name, content] : *s)
                names.insert(name);
        for (const std::string& name : names) {
            const auto of = [&name](const Snapshot& s) {
                const auto it = s.find(name);
                return it == s.end() ? std::optional<std::string>() : it->second;
            };
            if (of(left) != of(before) && of(left) != of(after))
                return name + " is neither what it was nor what was written: \"" + of(left).value_or("(none)") + "\"";
        }
        return {};
    }
    // What the next save may not leave: "" when nothing is left over.
    virtual std::string leftovers(const fs::path& dir) const
    {
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (isTemporary(e.path().filename().string()))
                return "left behind: " + e.path().string();
        return {};
    }
    // The name by which a file is compared across folders.
    virtual std::string key(const std::string& relative) const { return relative; }

    Snapshot snapshot(const fs::path& dir) const
    {
        Snapshot files;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.symlink_status().type() == fs::file_type::regular && !isTemporary(e.path().filename().string()))
                files[key(fs::relative(e.path(), dir).string())] = readText(e.path());
        return files;
    }
};

class EventLogSave final : public Save {
public:
    EventLogSave()
    {
        log.logInfo(QStringLiteral("System opened"));
        log.logWarn(QStringLiteral("Sensor 12 is noisy"));
        log.logError(QStringLiteral("Chassis 1 lost"));
    }
    void prepare(const fs::path& dir, std::shared_ptr<filesafe::FileOps>) override { writeText(dir / "event.log", "an earlier log\n"); }
    Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        log.setFileOps(std::move(ops));
        const int rows = log.rowCount();
        Outcome out;
        out.saved = log.saveToFile(QString::fromStdString((dir / "event.log").string()));
        if (log.rowCount() > rows)
            out.told = log.data(log.index(log.rowCount() - 1), EventLogModel::MessageRole).toString().toStdString();
        return out;
    }

private:
    EventLogModel log;
};

class SessionSidecarSave final : public Save {
public:
    explicit SessionSidecarSave(bool earlier) : earlier(earlier) {}
    void prepare(const fs::path& dir, std::shared_ptr<filesafe::FileOps>) override
    {
        if (earlier) {
            SessionState state;
            state.badSensors = {3};
            writeText(sidecar(dir), sessionToText(state));
        }
    }
    Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        SessionState state;
        state.badSensors = {1, 7, 9};
        state.hfcMode = 1;
        state.manualAdded = {100, 200};
        const std::string told = saveSessionFile(heldtest::holdFolder(dir.string(), false),
                                                 QString::fromStdString(sidecar(dir).string()), sessionToText(state),
                                                 std::move(ops));
        return {told.empty(), told};
    }
    std::string readBack(const fs::path& dir) const override
    {
        const std::optional<SessionParse> read = readSessionFile(heldtest::holdFolder(dir.string(), false),
                                                                 QString::fromStdString(sidecar(dir).string()), 1000);
        if (!read)
            return fs::exists(sidecar(dir)) ? "the sidecar cannot be read" : "";
        return read->parsed ? "" : "the sidecar does not load: " + read->error;
    }

private:
    static fs::path sidecar(const fs::path& dir) { return dir / "run_raw.fif.vgview.json"; }
    const bool earlier;
};

// The sensor table a helmet scan's positions are saved as.
class SensorTableSave final : public Save {
public:
    void prepare(const fs::path& dir, std::shared_ptr<filesafe::FileOps>) override { writeText(dir / "sensors.tsv", "sensor\tlocation\n1\tL1\n"); }
    Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        Outcome out;
        const filesafe::Result<void> written = Vantrel::Sim::WriteFileNoFollow(
            (dir / "sensors.tsv").string(), "sensor\tlocation\n1\tL1\n2\tL2\n3\tL3\n", false, std::move(ops));
        out.saved = written.ok();
        out.told = written.ok() ? std::string() : written.error().message({});
        return out;
    }
    std::string readBack(const fs::path& dir) const override
    {
        return filesafe::parseTsvTable(readText(dir / "sensors.tsv"), "sensor").error().reason;
    }
};

// The record of a helmet scan, written over the empty file that reserved its
// name when the scan began.
class ScanRecordSave final : public Save {
public:
    void prepare(const fs::path& dir, std::shared_ptr<filesafe::FileOps>) override
    {
        const filesafe::Root folder = filesafe::Root::open(dir.string()).value();
        reserved[dir] = Vantrel::Sim::UniqueFileAt(folder, "localization-", ".json");
        ASSERT_FALSE(reserved[dir].empty());
    }
    Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        const filesafe::Root folder = filesafe::Root::open(dir.string(), false, std::move(ops)).value();
        Outcome out;
        const filesafe::Result<void> written =
            Vantrel::Sim::WriteFileAt(folder, reserved[dir], R"({"success": true, "sensors": [1, 2, 3]})", false);
        out.saved = written.ok();
        out.told = written.ok() ? std::string() : written.error().message({});
        return out;
    }
    std::string readBack(const fs::path& dir) const override
    {
        const std::string text = readText(dir / reserved.at(dir));
        if (text.empty())
            return {}; // still the reservation
        const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
        return record.is_object() && record.contains("success") ? "" : "the record does not load: " + text;
    }
    std::string key(const std::string& relative) const override
    {
        return std::regex_replace(relative, std::regex("^localization-......\\.json$"), "localization.json");
    }

private:
    std::map<fs::path, std::string> reserved;
};

// The hand-over of a diagnostics bundle from its private folder to the shared one.
class DiagnosticsSave final : public Save {
public:
    Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        return handOver(dir, "vantrel-diagnostics-1", std::move(ops));
    }
    Outcome runAgain(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        return handOver(dir, "vantrel-diagnostics-2", std::move(ops));
    }
    // The bundle whole, in its private folder or beside it, once. A failed
    // step keeps it in its private folder, unless it failed the removal of
    // that folder once the bundle had moved: that is told.
    std::string allowed(const Snapshot&, const Snapshot&, const Snapshot& left, const Outcome& outcome,
                        bool stepFailed) const override
    {
        const Snapshot moved{{"vantrel-diagnostics-1/report.txt", kReport}};
        const Snapshot stayed{{"private/vantrel-diagnostics-1/report.txt", kReport}};
        if (stepFailed && left == moved)
            return outcome.told.find("Unable to remove diagnostics folder") != std::string::npos
                ? ""
                : "a failed hand-over moved the bundle";
        if (stepFailed)
            return left == stayed ? "" : "a failed hand-over moved the bundle";
        return left == moved || left == stayed ? "" : "the bundle is not whole in one place";
    }
    // The bundle handed over by the next save stands beside its folder, which is gone.
    std::string leftovers(const fs::path& dir) const override
    {
        if (std::string left = Save::leftovers(dir); !left.empty())
            return left;
        if (readText(dir / "vantrel-diagnostics-2/report.txt") != kReport)
            return "the next bundle was not handed over";
        for (const auto& e : fs::directory_iterator(dir))
            if (fs::exists(e.path() / "vantrel-diagnostics-2"))
                return "the next bundle's folder is left: " + e.path().string();
        return {};
    }
    std::string key(const std::string& relative) const override
    {
        return std::regex_replace(relative, std::regex("^vantrel-gui-diagnostics-[^/]*/"), "private/");
    }

private:
    static constexpr const char* kReport = "chassis report\n";

    static Outcome handOver(const fs::path& dir, const std::string& name, std::shared_ptr<filesafe::FileOps> ops)
    {
        LogCapture log("GUIBackend");
        DiagnosticsFolders folders(dir.string(), std::move(ops));
        const filesafe::Result<std::string> made = folders.create();
        EXPECT_TRUE(made) << made.error().message({});
        const std::string folder = made ? *made : std::string();
        writeText(fs::path(folder) / name / "report.txt", kReport); // the device library's part
        Outcome out;
        const std::string handed = folders.handOver(folder + "/" + name);
        for (const std::string& line : log.texts())
            out.told += line;
        out.saved = handed == (dir / name).string() && out.told.empty();
        return out;
    }
};

// The study save of the study manager: its BIDS dataset files and its profile.
class StudySave final : public Save {
public:
    // What the study held before the save: nothing, another description and
    // profile, or the same but for its tasks (only its profile is written).
    enum class Earlier { None, Other, TasksOnly };
    explicit StudySave(Earlier earlier) : earlier(earlier != Earlier::None), kind(earlier)
    {
        manager.setEventLog(&log);
    }
    ~StudySave() override { ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir(""); }

    void prepare(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        if (kind == Earlier::None)
            return;
        const Outcome first = kind == Earlier::TasksOnly
            ? save(dir, std::move(ops), kDescription, with(kProfile, "tasks", QStringList{"motor"}))
            : save(dir, std::move(ops), {{"authors", QStringList{"Ann"}}, {"readme", "The first study\n"}},
                   {{"requireBirthday", true}});
        ASSERT_TRUE(first.saved) << first.told;
    }
    Outcome run(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops) override
    {
        return save(dir, std::move(ops), kDescription, kProfile);
    }
    // Every study listed reads whole: its profile, its description, its participants sidecar.
    std::string readBack(const fs::path& dir) const override
    {
        for (const StudyEntry& entry : scanStudies(QString::fromStdString(dir.string())).studies) {
            if (!entry.profileProblem.isEmpty())
                return "the profile does not load: " + entry.profileProblem.toStdString();
            const DescriptionRead description = readStudyDescription(entry.directory, [] { return false; });
            if (!description.notices.isEmpty())
                return "the description does not load: " + description.notices.join("; ").toStdString();
            const fs::path sidecar = fs::path(entry.directory.toStdString()) / "participants.json";
            if (fs::exists(sidecar) && !nlohmann::json::parse(readText(sidecar), nullptr, false).is_object())
                return "the participants sidecar does not load";
        }
        return {};
    }
    // A new study is listed only once it is whole; without its participants
    // sidecar only when the operator was told that it could not be written.
    // The files written before a failed step stay written.
    std::string allowed(const Snapshot& before, const Snapshot& after, const Snapshot& left,
                        const Outcome& outcome, bool) const override
    {
        if (std::string problem = Save::allowed(before, after, left, outcome, false); !problem.empty())
            return problem;
        const bool sidecarTold = outcome.told.find("Cannot write the participants sidecar") != std::string::npos;
        if (!earlier && left.count("Study/dataset_description.json"))
            for (const auto& [name, content] : after)
                if ((!left.count(name) || left.at(name) != content)
                    && !(sidecarTold && name == "Study/participants.json"))
                    return "the study is listed, but " + name + " is not as saved";
        return {};
    }

private:
    inline static const QVariantMap kDescription{{"authors", QStringList{"Ann", "Bo"}}, {"license", "CC0"},
                                                 {"readme", "Resting state, eyes open\n"}};
    inline static const QVariantMap kProfile{{"requireFirstName", true}, {"requireAccession", true},
                                             {"tasks", QStringList{"rest"}}};
    static QVariantMap with(QVariantMap map, const QString& key, const QVariant& value)
    {
        map.insert(key, value);
        return map;
    }

    Outcome save(const fs::path& dir, std::shared_ptr<filesafe::FileOps> ops, const QVariantMap& description,
                 const QVariantMap& profile)
    {
        // The study saved again is the one listed: the list of this root is read first.
        QSignalSpy listed(&manager, &StudyManager::studiesChanged);
        manager.setBidsRoot(QString::fromStdString(dir.string()));
        while (listed.count() < 2 && listed.wait(5000)) {
        }
        manager.setFileOps(std::move(ops));
        QSignalSpy saved(&manager, &StudyManager::studySaved);
        const int rows = log.rowCount();
        EXPECT_TRUE(manager.createStudy(QStringLiteral("Study"), description, profile));
        EXPECT_TRUE(saved.count() > 0 || saved.wait(10000));
        Outcome out;
        out.saved = !saved.isEmpty() && saved.first().at(1).toBool();
        for (int row = rows; row < log.rowCount(); ++row) {
            const QModelIndex at = log.index(row);
            if (log.data(at, EventLogModel::SeverityRole).toString() == QStringLiteral("error")) {
                out.saved = false;
                out.told += log.data(at, EventLogModel::MessageRole).toString().toStdString();
            }
        }
        return out;
    }

    const bool earlier;
    const Earlier kind;
    EventLogModel log;
    StudyManager manager;
};

struct SaveCase {
    const char* name;
    std::function<std::unique_ptr<Save>()> make;
};

const SaveCase kSaves[] = {
    {"EventLog", [] { return std::make_unique<EventLogSave>(); }},
    {"NewSessionSidecar", [] { return std::make_unique<SessionSidecarSave>(false); }},
    {"SessionSidecarAgain", [] { return std::make_unique<SessionSidecarSave>(true); }},
    {"HelmetScanSensorTable", [] { return std::make_unique<SensorTableSave>(); }},
    {"HelmetScanRecord", [] { return std::make_unique<ScanRecordSave>(); }},
    {"DiagnosticsHandOver", [] { return std::make_unique<DiagnosticsSave>(); }},
    {"NewStudy", [] { return std::make_unique<StudySave>(StudySave::Earlier::None); }},
    {"StudyAgain", [] { return std::make_unique<StudySave>(StudySave::Earlier::Other); }},
    {"StudyTasksChanged", [] { return std::make_unique<StudySave>(StudySave::Earlier::TasksOnly); }},
};

void PrintTo(const SaveCase& save, std::ostream* out)
{
    *out << save.name;
}

// A temporary folder on a memory file system where there is one: the twin's
// saves sync through the system's operations, thousands of times a sweep.
class SweepDir {
public:
    SweepDir()
    {
        std::string pattern = (fs::path(filesafetest::sweepFolderRoot()) / "vantrel-save-sweep-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~SweepDir()
    {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    SweepDir(const SweepDir&) = delete;
    SweepDir& operator=(const SweepDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The folders of one run, all on one file system.
struct Folders {
    SweepDir tmp;
    fs::path chosen = tmp.path() / "chosen";
    fs::path twin = tmp.path() / "twin"; // the save run whole: what it means to write
    fs::path hold = tmp.path() / "hold";
    Folders()
    {
        for (const fs::path& p : {chosen, twin, hold})
            fs::create_directories(p);
    }
};

// The cuts of one sweep test: a range of kCuts, so that each test stays short.
struct CutGroup {
    const char* name;
    size_t first;
    size_t end;
};

const CutGroup kCutGroups[] = {
    {"Stops", 0, 5},
    {"FailedSteps", 5, 9},
    {"ErrorsThenPowerCuts", 9, std::size(kCuts)},
};

void PrintTo(const CutGroup& group, std::ostream* out)
{
    *out << group.name;
}

class SaveCrashSweep : public ::testing::TestWithParam<std::tuple<SaveCase, CutGroup>> {};

TEST_P(SaveCrashSweep, EveryCutLeavesTheOldOrTheNewWholeAndTheNextSaveSucceeds)
{
    const SaveCase& saveCase = std::get<0>(GetParam());
    const CutGroup& group = std::get<1>(GetParam());
    int64_t operations = 0;
    {
        Folders f;
        auto save = saveCase.make();
        save->prepare(f.twin, {});
        const auto counting = std::make_shared<CrashingFileOps>(-1, f.hold.string());
        const Outcome whole = save->run(f.twin, counting);
        ASSERT_TRUE(whole.saved) << whole.told;
        operations = counting->operations();
        ASSERT_GT(operations, 0) << "the save goes through the seam";
    }
    // K = operations: the cut comes once the save is done.
    for (int64_t k = 0; k <= operations; ++k) {
        for (size_t c = group.first; c < group.end; ++c) {
            const Cut& cut = kCuts[c];
            SCOPED_TRACE(std::string(cut.name) + " at operation " + std::to_string(k) + " of " +
                         std::to_string(operations));
            Folders f;
            // The saves around the cut go through the double that never
            // stops: its syncs are its own model, so the sweep waits on no disk.
            const auto uncut = [&f] { return std::make_shared<CrashingFileOps>(-1, f.hold.string()); };
            auto save = saveCase.make();
            save->prepare(f.chosen, uncut());
            save->prepare(f.twin, uncut());
            ASSERT_TRUE(save->run(f.twin, uncut()).saved);
            const Snapshot before = save->snapshot(f.chosen);
            const Snapshot after = save->snapshot(f.twin);

            const auto ops = std::make_shared<CrashingFileOps>(k, f.hold.string(), true, cut.fault);
            if (cut.cutAfter >= 0)
                ops->cutAt(k + 1 + cut.cutAfter);
            const Outcome cutShort = save->run(f.chosen, ops);
            if (cut.powerCut)
                ops->powerCut(cut.seed);
            const Snapshot left = save->snapshot(f.chosen);
            const bool stepFailed = failsAlone(cut.fault) && ops->faulted() && !ops->faultedSync();
            EXPECT_EQ(save->allowed(before, after, left, cutShort, stepFailed), "");
            EXPECT_EQ(save->readBack(f.chosen), "");
            if (failsAlone(cut.fault) && ops->faulted()) {
                EXPECT_FALSE(cutShort.saved) << "a failed step is not taken for a save";
                EXPECT_NE(cutShort.told, "") << "the operator is told";
            }
            if (cutShort.saved && cut.powerCut)
                EXPECT_EQ(left, after) << "a save told done survives a power cut";
            if (cut.fault == Fault::ShortWrite || cut.fault == Fault::Interrupted) {
                EXPECT_TRUE(cutShort.saved) << cutShort.told;
                EXPECT_EQ(left, after);
            }

            const Outcome again = save->runAgain(f.chosen, uncut());
            EXPECT_TRUE(again.saved) << again.told;
            EXPECT_EQ(save->readBack(f.chosen), "");
            EXPECT_EQ(save->leftovers(f.chosen), "");
            if (::testing::Test::HasFailure())
                return; // the first cut that fails tells it; the rest would repeat it
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveCrashSweep, ::testing::Combine(::testing::ValuesIn(kSaves), ::testing::ValuesIn(kCutGroups)),
                         [](const ::testing::TestParamInfo<std::tuple<SaveCase, CutGroup>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
