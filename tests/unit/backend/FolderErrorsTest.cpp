// Every operation that needs one of the application's folders, with that folder
// made unusable (a plain file in its place, a parent that cannot be examined or
// read): the operation reports the folder and the reason and is refused or goes
// on without it, and the backend still answers afterwards.

#include "BackendTestSupport.h"
#include "app/FolderBlockers.h" // of the tests

#include "app/ConfigSystem.h"
#include "app/FilterConfigFile.h"
#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"
#include "app/VantrelConfig.h"
#include "backend/studies/StudyManager.h"
#include "backend/update/GuiLogs.h"

#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace backend_test;
using testsupport::Blocker;

struct Caller {
    std::string name;
    std::string folderBelowHome;
    bool connected; // the operation needs a connected system
    // Runs the operation; dir is the blocked folder.
    std::function<void(SystemBackend&, const std::string& dir)> run;
    // What comes before the folder's report in the event log or the log.
    std::string reportPrefix;
};

const std::string kHelmetScan = "/.local/share/Vantrel/helmetscan/";
const std::string kRecordings = "/Vantrel/recordings/";
const std::string kGuiLogs = "/.local/share/Vantrel/logs/gui/";
const std::string kConfig = "/.local/share/Vantrel/config/";
const std::string kSystems = "/.local/share/Vantrel/config/systems/";

// A per-system configuration of one chassis, as a connect makes it.
struct OneChassisConfig {
    HpiConfig hpi;
    TriggerConfig triggers;
    ConfigSystem config{{0x2a5f}, &hpi, &triggers, nullptr};
    bool load() { return config.load(); }
    bool save() { return config.save(); }
};

// A configuration file's load and save, each of which must fail.
template <typename File>
std::vector<Caller> loadAndSave(const std::string& name, const std::string& folder, const std::string& loadPrefix,
                                const std::string& savePrefix)
{
    return {
        {name + " load", folder, false, [](SystemBackend&, const std::string&) { EXPECT_FALSE(File().load()); },
            loadPrefix},
        {name + " save", folder, false, [](SystemBackend&, const std::string&) { EXPECT_FALSE(File().save()); },
            savePrefix},
    };
}

std::vector<Caller> callers()
{
    std::vector<Caller> all = {
        {"console helmetscan", kHelmetScan, true,
            [](SystemBackend& b, const std::string&) {
                QSignalSpy noSpace(&b, &SystemBackend::notEnoughDiskSpaceForLocalizationSig);
                b.handleConsoleCommand("helmetscan");
                EXPECT_FALSE(b.getLocalizationActive());
                EXPECT_EQ(noSpace.count(), 0);
            },
            "Sensor localization not started: "},
        {"disk check", kRecordings, false, [](SystemBackend& b, const std::string&) { b.checkSettingsDiskUsage(); },
            "Recordings folder unavailable: "},
        {"BIDS root", kRecordings, false,
            [](SystemBackend&, const std::string& dir) {
                // Still the root, only named by its getter: the scan of the
                // studies beneath it, on the pool, tells what is in its way.
                StudyManager studies;
                EXPECT_EQ(studies.bidsRoot().toStdString(), dir);
                QSignalSpy listed(&studies, &StudyManager::studiesChanged);
                studies.refresh();
                EXPECT_TRUE(listed.wait(20000));
            },
            "Recordings folder unavailable: "},
        {"diagnostics log pruning", kGuiLogs, false, [](SystemBackend&, const std::string&) { pruneOldGuiLogs(); },
            "Unable to open the gui log folder: "},
    };
    for (auto&& files : {
             loadAndSave<VantrelConfig>("settings", kConfig, "VantrelConfig: failed to create config directory: ",
                                        "VantrelConfig: Failed to open file for save: "),
             loadAndSave<FilterConfigFile>("filter sets", kConfig, "FilterConfigFile: no configuration directory: ",
                                           "FilterConfigFile: failed to save "),
             loadAndSave<OneChassisConfig>("system configuration", kSystems,
                                           "ConfigSystem no configuration directory: ", "ConfigSystem failed to save "),
         })
        all.insert(all.end(), files.begin(), files.end());
    return all;
}

// The event log's rows and the "GUIBackend" lines that carry the prefix.
std::vector<std::string> reportsWith(SystemBackend& b, const LogCapture& log, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const QString& row : eventLogMessages(b))
        if (row.startsWith(QString::fromStdString(prefix)))
            found.push_back(row.toStdString());
    for (const std::string& line : log.texts())
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

TEST(FolderErrors, EachCallerReportsTheFolderAndTheBackendGoesOn)
{
    for (const Caller& caller : callers()) {
        for (const Blocker blocker : testsupport::blockers()) {
            SCOPED_TRACE(caller.name + ", " + testsupport::blockerName(blocker));
            BACKEND_ISOLATED({
                ProcessHome home;
                Scenario scenario("two_systems.json");
                const std::string dir = QDir::homePath().toStdString() + caller.folderBelowHome;
                const testsupport::FolderBlock block(dir, blocker);
                SystemBackend& b = SystemBackend::instance();
                if (caller.connected) {
                    connectSimTwo(b);
                    ASSERT_FALSE(::testing::Test::HasFatalFailure());
                }
                LogCapture log("GUIBackend");
                caller.run(b, dir);

                const std::vector<std::string> reports = reportsWith(b, log, caller.reportPrefix);
                ASSERT_EQ(reports.size(), 1u) << "reports starting \"" << caller.reportPrefix << "\"";
                EXPECT_TRUE(testsupport::reportsFolder(reports.front(), dir, blocker));

                // Still answering: a console line is taken and echoed.
                b.handleConsoleCommand("foo");
                EXPECT_EQ(eventLogMessages(b).mid(eventLogMessages(b).size() - 2), (QStringList{"foo", "cmd: foo"}));
                if (caller.connected)
                    EXPECT_EQ(b.getGuiMode(), GuiModeClass::GUI_MODE_CONNECTED);
            });
        }
    }
}

} // namespace
