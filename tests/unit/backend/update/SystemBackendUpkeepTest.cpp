// Diagnostics collection, documents, upkeep commands and the settings mirrors on
// the real backend, with stub programs under a temporary install prefix.

#include "backend/BackendTestSupport.h"
#include "backend/update/UpdateTestSupport.h"

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/update/InstallPaths.h"
#include "backend/update/GuiLogs.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace backend_test;
using update_test::InstallPrefix;

// Relative to the prefix root. It must not start with a slash, because joining an absolute path
// onto the root would drop the root and name the machine's own file.
const char* kScript = "usr/bin/vantrel_collect_gui_diagnostics.sh";

// A folder that a diagnostics request made for the device library's bundle.
bool isDiagnosticsFolder(const std::string& path)
{
    // regex_match needs the whole string to fit, so /tmp/vantrel-gui-diagnostics-aB3xY9 passes,
    // while the same path with a trailing slash, a subfolder or a seventh character does not.
    // removeDiagnosticsFolder relies on this before it deletes recursively.
    return std::regex_match(path, std::regex("/tmp/vantrel-gui-diagnostics-[A-Za-z0-9]{6}"));
}

// A bundle of the simulated device library, once handed over into /tmp.
bool isHandedOverBundle(const std::string& path)
{
    // No path fits both this pattern and the one for request folders, since here "diagnostics"
    // follows "vantrel-" directly. A request's private folder therefore can't pass for a finished
    // bundle.
    return std::regex_match(path, std::regex("/tmp/vantrel-diagnostics-[A-Za-z0-9]{6}"));
}

// Removes a request's folder, and nothing else whatever the request was given.
void removeDiagnosticsFolder(const std::string& path)
{
    // remove_all on a path that no longer exists is no error, so a test may call this after the
    // backend has already removed the folder itself.
    if (isDiagnosticsFolder(path))
        std::filesystem::remove_all(path);
}

// The bundles that the event log reports as complete.
std::vector<std::string> reportedBundles(SystemBackend& b)
{
    // The trailing space belongs to the prefix: cutting by its length turns "Diagnostics complete
    // /tmp/x" into "/tmp/x" with no leading blank.
    const QString done = QStringLiteral("Diagnostics complete ");
    std::vector<std::string> bundles;
    for (const QString& event : eventLogMessages(b))
        if (event.startsWith(done))
            bundles.push_back(event.mid(done.size()).toStdString());
    // Bundles come in log order and duplicates stay in, so a caller can also check how many
    // completions were reported.
    return bundles;
}

// Removes the handed-over bundles of this run, and nothing else.
void removeReportedBundles(SystemBackend& b)
{
    // The paths come from the event log, so this finds a bundle only after its completion event
    // has arrived. Tests therefore call it once the active flag has dropped. A reported text that
    // is not a bundle path is skipped.
    for (const std::string& bundle : reportedBundles(b))
        if (isHandedOverBundle(bundle))
            std::filesystem::remove_all(bundle);
}

// Gives an empty string when the file is missing or can't be opened. The viewer tests poll on
// that: empty means that the stub has not written its arguments yet.
std::string readFileText(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    // Inserting a buffer that yields no characters sets the fail bit on s, but str() still returns
    // the empty string, so no separate check is needed.
    s << in.rdbuf();
    return s.str();
}

// ---- diagnostics ----

TEST(Diagnostics, ScriptResultDecidesTheExtraFiles)
{
    // One outcome of the script and what must follow from it. In each case the device request is
    // still made; only the extra files and the timeout line differ.
    struct Case {
        const char* what;
        const char* body; // nullptr: no script installed
        // Whether the log must hold the timeout line. The check compares for equality, so the line
        // must also be absent in the other cases.
        bool timesOut;
        // The expected extraFiles argument. A single string in braces becomes an array of one
        // element, and a failed, missing or hanging script must give an empty array rather than
        // null.
        nlohmann::json extra;
    };
    // The hanging script sleeps 60 s against the 500 ms limit set below. With exec, the sleep
    // takes the place of the shell, so ending the script's process ends the sleep too and leaves
    // no child running.
    const Case cases[] = {
        {"exit 0", "exit 0", false, {"/tmp/vantrel_gui_diagnostics"}},
        {"exit 1", "exit 1", false, nlohmann::json::array()},
        {"missing", nullptr, false, nlohmann::json::array()},
        {"hangs", "exec sleep 60", true, nlohmann::json::array()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The timeout is shortened before the request, as the hanging case depends on it. lstat
        // doesn't follow links, so a link in place of the folder fails the directory check, and
        // the 07777 mask means that setuid, setgid and sticky bits must be off as well. Clean-up
        // waits for the active flag to drop, because only then does the log name the bundle to
        // remove.
        BACKEND_ISOLATED({
            InstallPrefix prefix;
            if (c.body)
                prefix.script(kScript, c.body);
            Scenario scenario("two_systems.json");
            LogCapture log("GUIBackend");
            SystemBackend& b = SystemBackend::instance();
            connectSimTwo(b);
            Access::setDiagnosticsTimeoutMs(b, 500);
            b.pullDiagnostics();
            EXPECT_TRUE(b.getDiagnosticsActive());
            EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Start diagnostics")));
            ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PullDiagnostics") == 1; }));
            const auto args = scenario.requestArgs("PullDiagnostics")[0];
            // Not /tmp itself, where another local user could have planted the
            // bundle's name: a folder of the operator's alone, made for this request.
            const std::string outDir = args["outDir"].get<std::string>();
            ASSERT_TRUE(isDiagnosticsFolder(outDir)) << outDir;
            struct stat info {};
            ASSERT_EQ(::lstat(outDir.c_str(), &info), 0) << outDir;
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, 0700u);
            EXPECT_EQ(info.st_uid, ::geteuid());
            EXPECT_EQ(args["extraFiles"], c.extra);
            ASSERT_TRUE(waitFor([&] { return !b.getDiagnosticsActive(); }, 20000));
            removeReportedBundles(b);
            removeDiagnosticsFolder(outDir);
            EXPECT_EQ(hasLine(log, "Diagnostics script timed out"), c.timesOut);
        });
    }
}

// The script's one second is the yardstick. The call must return within 500 ms, and a 50 ms timer
// must fire within 900 ms while no device request has been made yet, which shows that the script
// is still running and the event loop is free.
TEST(Diagnostics, GuiThreadRunsWhileTheScriptRunsAndASecondRequestIsRefused)
{
    // The second call comes while the first is active, so it adds the "already running" event and
    // leaves the count of "Start diagnostics" at 1. The third comes after completion and raises it
    // to 2. Both accepted requests made a folder, so the clean-up at the end goes through all
    // recorded requests.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        prefix.script(kScript, "sleep 1; exit 0");
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        QElapsedTimer clock;
        clock.start();
        b.pullDiagnostics();
        EXPECT_LT(clock.elapsed(), 500);
        bool ticked = false;
        QTimer::singleShot(50, [&] { ticked = true; });
        ASSERT_TRUE(waitFor([&] { return ticked; }, 900)); // within the script's one second: the GUI thread did not wait for it
        EXPECT_EQ(scenario.requestCount("PullDiagnostics"), 0);

        b.pullDiagnostics();
        EXPECT_EQ(eventLogMessages(b).count(QStringLiteral("Start diagnostics")), 1);
        EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Diagnostics collection already running")));

        // The device reports completion on its own thread; the flag and the line
        // arrive on the GUI thread.
        ASSERT_TRUE(waitFor([&] { return !b.getDiagnosticsActive(); }, 20000));
        const QStringList events = eventLogMessages(b);
        const auto done = std::find_if(events.begin(), events.end(),
                                       [](const QString& e) { return e.startsWith("Diagnostics complete "); });
        ASSERT_NE(done, events.end());
        EXPECT_GT(done->size(), QStringLiteral("Diagnostics complete ").size());

        // Once the device call is made, further requests are accepted.
        b.pullDiagnostics();
        EXPECT_EQ(eventLogMessages(b).count(QStringLiteral("Start diagnostics")), 2);
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PullDiagnostics") == 2 && !b.getDiagnosticsActive(); },
                            20000));
        removeReportedBundles(b);
        for (const auto& args : scenario.requestArgs("PullDiagnostics"))
            removeDiagnosticsFolder(args["outDir"].get<std::string>());
    });
}

// The private folder of a request is gone once its bundle is handed over: the
// bundle is beside it in /tmp, and what was left inside is removed without
// following the links in it.
TEST(Diagnostics, PrivateFolderIsRemovedOnceTheBundleIsHandedOver)
{
    // The links and the leftover file must go in after the device request shows the folder's name
    // and before the active flag drops. The targets lie under the prefix, so their unchanged text
    // proves that only the links were deleted. symlink_status doesn't follow links, so even a
    // dangling link at the folder's path would count as still there. The rfind call with position
    // 0 is a "starts with" test.
    BACKEND_ISOLATED({
        namespace fs = std::filesystem;
        InstallPrefix prefix;
        prefix.script(kScript, "exit 0");
        prefix.file("outside/keep.txt", "keep me");
        prefix.file("outside-file.txt", "keep me too");
        Scenario scenario("two_systems.json");
        SystemBackend& b = SystemBackend::instance();
        connectSimTwo(b);
        b.pullDiagnostics();
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PullDiagnostics") == 1; }));
        const std::string outDir = scenario.requestArgs("PullDiagnostics")[0]["outDir"].get<std::string>();
        ASSERT_TRUE(isDiagnosticsFolder(outDir)) << outDir;
        // Left in the folder while the bundle is collected.
        fs::create_symlink(prefix.path("outside"), fs::path(outDir) / "folder-link");
        fs::create_symlink(prefix.path("outside-file.txt"), fs::path(outDir) / "file-link");
        std::ofstream(fs::path(outDir) / "leftover.txt") << "x";

        ASSERT_TRUE(waitFor([&] { return !b.getDiagnosticsActive(); }, 20000));
        const std::vector<std::string> bundles = reportedBundles(b);
        ASSERT_EQ(bundles.size(), 1u);
        const std::string bundle = bundles[0];
        EXPECT_FALSE(fs::exists(fs::symlink_status(outDir))) << outDir;
        EXPECT_TRUE(isHandedOverBundle(bundle)) << bundle;
        EXPECT_EQ(readFileText(fs::path(bundle) / "chassis-report.txt").rfind("Chassis report of ", 0), 0u);
        struct stat info {};
        EXPECT_EQ(::lstat(bundle.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(readFileText(prefix.path("outside/keep.txt")), "keep me");
        EXPECT_EQ(readFileText(prefix.path("outside-file.txt")), "keep me too");
        removeReportedBundles(b);
        removeDiagnosticsFolder(outDir);
    });
}

TEST(Diagnostics, CompletionFromTheLibraryThread)
{
    // The flag is raised by hand, so neither a script nor a device takes part and only the
    // signal's path is tested. The flag must still be up right after the emit, because the queued
    // call can run only once the GUI thread handles its events. The event log is compared as a
    // whole, so one completion must give exactly one line.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        SystemBackend& b = SystemBackend::instance();
        Access::upkeep(b).setDiagnosticsActive(true);
        callFromLibraryThread([&] { Q_EMIT Access::handler(b).diagnosticsCompleteSig(QStringLiteral("abc")); });
        EXPECT_TRUE(b.getDiagnosticsActive()); // not yet: queued to the GUI thread
        ASSERT_TRUE(waitFor([&] { return !b.getDiagnosticsActive(); }));
        EXPECT_EQ(eventLogMessages(b), QStringList{"Diagnostics complete abc"});
    });
}

TEST(Diagnostics, RefusedWithoutASystem)
{
    // The script is installed, so its absence can't be the reason for the refusal. Comparing the
    // whole event log also shows that "Start diagnostics" was not written before the refusal.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        prefix.script(kScript, "exit 0");
        SystemBackend& b = SystemBackend::instance();
        b.pullDiagnostics();
        EXPECT_FALSE(b.getDiagnosticsActive());
        EXPECT_EQ(eventLogMessages(b), QStringList{"Unable to pull diagnostics without a connected system"});
    });
}

TEST(Diagnostics, PruneOldGuiLogNames)
{
    // Both timestamp styles are removed, but the same name with .bak added is kept, so the match
    // must reach the end of the name. The folder matters too: a plain vantrel-gui.log stays in the
    // gui folder and goes from the logs folder. The non-empty folder must be reported once without
    // stopping the rest. It is still there on the second run, so the last check looks only for the
    // names with a 20230405 stamp.
    BACKEND_ISOLATED({
        namespace fs = std::filesystem;
        const fs::path gui = SystemBackend::guiLogDir().path();
        const fs::path logs = SystemBackend::logsDir();
        const std::vector<std::string> removed{"2023-04-05T10-20-30_vantrel-gui.log", "20230405_102030_vantrel-gui.log"};
        const std::vector<std::string> kept{"vantrel-gui.log", "vantrel-gui.1.log", "20230405_102030_vantrel-gui.log.bak"};
        for (const auto& n : removed)
            std::ofstream(gui / n) << "x";
        for (const auto& n : kept)
            std::ofstream(gui / n) << "x";
        std::ofstream(logs / "vantrel-gui.log") << "x";
        // A name that matches but cannot be removed: a non-empty folder.
        const fs::path stuck = gui / "2024-01-02T03-04-05_vantrel-gui.log";
        fs::create_directories(stuck);
        std::ofstream(stuck / "inside") << "x";

        LogCapture log("GUIBackend");
        pruneOldGuiLogs();
        for (const auto& n : removed) {
            EXPECT_FALSE(fs::exists(gui / n)) << n;
            // Files in the gui folder are logged by bare name, while the one in the logs folder is
            // logged with its full path, as checked further down.
            EXPECT_TRUE(hasLine(log, "Removing old gui log: " + n));
        }
        for (const auto& n : kept)
            EXPECT_TRUE(fs::exists(gui / n)) << n;
        EXPECT_FALSE(fs::exists(logs / "vantrel-gui.log"));
        EXPECT_TRUE(hasLine(log, "Removing old gui log: " + (logs / "vantrel-gui.log").string()));
        EXPECT_TRUE(fs::exists(stuck));
        EXPECT_EQ(log.countContaining("Unable to remove old gui log " + stuck.string()), 1);

        // A second run finds nothing more to do and is no error.
        log.clear();
        pruneOldGuiLogs();
        EXPECT_EQ(log.countContaining("Removing old gui log: 20230405"), 0);
    });
}

// ---- documents ----

// A stub viewer that writes its argument vector, one per line, to <name>.args.
// The file appears whole (renamed into place), so a reader never sees part of it.
void stubViewer(const InstallPrefix& prefix, const std::string& name)
{
    // The result lies directly under the prefix root, not beside the stub in usr/bin, so "atril"
    // writes atril.args there.
    const std::string out = prefix.path(name + ".args").string();
    // The quoted "$@" keeps an argument with spaces on one line. The mv runs only if the write
    // succeeded, and a rename within one folder is atomic. The path stands in single quotes, so
    // the prefix path must not contain one itself.
    prefix.script("usr/bin/" + name,
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + ".part' && mv '" + out + ".part' '" + out + "'");
}

TEST(Documents, ViewersGetTheDocumentAsArguments)
{
    // revB is created first and revA must still be chosen, so the choice can't depend on the order
    // of creation. The viewers are separate processes that finish in no fixed order, so the test
    // waits for all three results before comparing. Thunar gets the licenses folder itself, not a
    // file in it.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        for (const char* v : {"atril", "mousepad", "thunar"})
            stubViewer(prefix, v);
        const std::string doc = prefix.docDir().string();
        prefix.file("usr/share/vantrel/doc/Vantrel_User_Manual_revB.pdf");
        prefix.file("usr/share/vantrel/doc/Vantrel_User_Manual_revA.pdf");
        prefix.file("usr/share/vantrel/doc/RELEASE_NOTES.txt", "notes");
        std::filesystem::create_directories(prefix.path("usr/share/vantrel/licenses"));

        SystemBackend& b = SystemBackend::instance();
        b.launchUserManual();
        b.launchReleaseNotes();
        b.launchLicenses();
        auto argsOf = [&](const char* v) { return readFileText(prefix.path(std::string(v) + ".args")); };
        ASSERT_TRUE(waitFor([&] { return !argsOf("atril").empty() && !argsOf("mousepad").empty() && !argsOf("thunar").empty(); }));
        EXPECT_EQ(argsOf("atril"), "-i\n1\n" + doc + "/Vantrel_User_Manual_revA.pdf\n");
        EXPECT_EQ(argsOf("mousepad"), doc + "/RELEASE_NOTES.txt\n");
        EXPECT_EQ(argsOf("thunar"), prefix.path("usr/share/vantrel/licenses").string() + "\n");
    });
}

TEST(Documents, LowerCaseManualIsFound)
{
    // Only the lower-case name exists, and the viewer must get that exact spelling. A path rebuilt
    // from the usual mixed-case name would not open on a case-sensitive file system.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        stubViewer(prefix, "atril");
        prefix.file("usr/share/vantrel/doc/vantrel_user_manual_reva.pdf");
        SystemBackend::instance().launchUserManual();
        const auto args = prefix.path("atril.args");
        ASSERT_TRUE(waitFor([&] { return !readFileText(args).empty(); }));
        EXPECT_EQ(readFileText(args), "-i\n1\n" + prefix.docDir().string() + "/vantrel_user_manual_reva.pdf\n");
    });
}

TEST(Documents, MissingDocumentsStartNothing)
{
    // The stubs are installed, so only the missing documents can keep a viewer from starting. The
    // 300 ms wait gives a viewer started by mistake time to write its .args file; without it the
    // check could pass too early. The release notes text must be the error message, not an empty
    // string.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        for (const char* v : {"atril", "mousepad", "thunar"})
            stubViewer(prefix, v);
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        b.launchUserManual();
        b.launchReleaseNotes();
        b.launchLicenses();
        EXPECT_TRUE(hasLine(log, "Unable to locate manual"));
        EXPECT_TRUE(hasLine(log, "Unable to locate release notes"));
        EXPECT_TRUE(hasLine(log, "Unable to locate licenses dir"));
        QTest::qWait(300);
        for (const char* v : {"atril", "mousepad", "thunar"})
            EXPECT_FALSE(std::filesystem::exists(prefix.path(std::string(v) + ".args"))) << v;
        EXPECT_EQ(b.getReleaseNotes(), QStringLiteral("Error reading Release Notes"));
    });
}

// A viewer that is missing or cannot be run is logged for each of the three
// documents; the documents themselves are there.
TEST(Documents, ViewerThatCannotStartIsLogged)
{
    // This covers two kinds of failure: atril and thunar don't exist, while mousepad exists but
    // file() gives it no execute permission. Only the start of each line is compared, up to the
    // colon, so the wording of the reason may vary. The absence of "Unable to locate" shows that
    // the documents were found and that starting the viewer was what failed.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        prefix.file("usr/share/vantrel/doc/Vantrel_User_Manual_revA.pdf");
        prefix.file("usr/share/vantrel/doc/RELEASE_NOTES.txt", "notes");
        std::filesystem::create_directories(prefix.path("usr/share/vantrel/licenses"));
        prefix.file("usr/bin/mousepad", "#!/bin/sh\n"); // present, not executable
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        b.launchUserManual();
        b.launchReleaseNotes();
        b.launchLicenses();
        for (const char* v : {"atril", "mousepad", "thunar"})
            EXPECT_TRUE(hasLineStarting(log, "Unable to start " + prefix.path(std::string("usr/bin/") + v).string() + ": "))
                << v;
        EXPECT_FALSE(hasLineStarting(log, "Unable to locate"));
    });
}

TEST(Documents, ReleaseNotesTextReadsLineEndsAsLineFeeds)
{
    // The file is written in binary mode, so the carriage returns reach the disk as given. The
    // bytes c3 a9 are the UTF-8 form of one accented letter, so the text must be decoded as UTF-8
    // and not byte by byte.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        prefix.file("usr/share/vantrel/doc/RELEASE_NOTES.txt", "Version 2\r\n- fixed \xc3\xa9\r\n");
        EXPECT_EQ(SystemBackend::instance().getReleaseNotes(), QStringLiteral("Version 2\n- fixed \u00e9\n"));
    });
}

// A build stages the documentation beside its executable; run from there, the
// program reads that copy before an installed one, and a test prefix replaces both.
TEST(Documents, BuildTreeCopyComesBeforeTheInstalledFolder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // This folder gets a documentation copy and the next one doesn't, so the two differ only in
    // whether share/vantrel/doc exists beside the executable.
    const QString build = scratch.filePath(QStringLiteral("build"));
    const QString bare = scratch.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(build + "/share/vantrel/doc"));
    ASSERT_TRUE(QDir().mkpath(bare));
    const QString installed = QStringLiteral("/usr/share/vantrel/doc");

    // The first argument is the executable's folder and the second the test prefix. The order of
    // the result is the search order, so the staged copy comes first.
    EXPECT_EQ(install_paths::docDirsFor(build, {}), QStringList({build + "/share/vantrel/doc", installed}));
    // A folder without a staged copy is left out of the list altogether, not listed as a path that
    // doesn't exist.
    EXPECT_EQ(install_paths::docDirsFor(bare, {}), QStringList({installed}));
    EXPECT_EQ(install_paths::docDirsFor({}, {}), QStringList({installed}));
    // With a prefix set, the staged copy is dropped although it exists, so a test never reads the
    // build's real documents. The result is the single path /p/usr/share/vantrel/doc.
    EXPECT_EQ(install_paths::docDirsFor(build, QStringLiteral("/p")), QStringList({"/p" + installed}));
}

// ---- upkeep ----

TEST(Upkeep, SystemNameClearCacheAndReboot)
{
    // The calls made before the connection may leave only log lines. The later counts prove it:
    // one ClearCache out of two calls, and two SetSystemName out of three, with "Lab 2" missing.
    // The names are read after the wait for ClearCache, which was called after them. An empty name
    // is still sent to the device, as "", but has its own event text. The disconnect that follows
    // a requested power off must not be reported as unexpected.
    BACKEND_ISOLATED({
        Scenario scenario("two_systems.json");
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        b.clearCache(); // no system: the line only
        EXPECT_TRUE(hasLine(log, "Clearing cache"));
        b.setSystemName(QStringLiteral("Lab 2")); // no system: the event line only
        connectSimTwo(b);
        b.setSystemName(QStringLiteral("Lab 3"));
        b.setSystemName(QString());
        b.clearCache();
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("ClearCache") == 1; }));
        const auto names = scenario.requestArgs("SetSystemName");
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0]["name"], "Lab 3");
        EXPECT_EQ(names[1]["name"], "");
        const QStringList events = eventLogMessages(b);
        EXPECT_TRUE(events.contains(QStringLiteral("Setting system name: Lab 2")));
        EXPECT_TRUE(events.contains(QStringLiteral("Setting system name: Lab 3")));
        EXPECT_TRUE(events.contains(QStringLiteral("Clearing system name")));

        b.performReboot(true);
        EXPECT_EQ(eventLogMessages(b).last(), QStringLiteral("System power off"));
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("Reboot") == 1; }));
        EXPECT_EQ(scenario.requestArgs("Reboot")[0]["powerOff"], true);
        ASSERT_TRUE(waitFor([&] { return b.getGuiMode() == GuiModeClass::GUI_MODE_DISCONNECTED; }, 20000));
        EXPECT_FALSE(eventLogMessages(b).contains(QStringLiteral("Unexpected disconnect")));
    });
}

TEST(Upkeep, ParameterInstallWaitsPerHalfMegabyte)
{
    // The expected wait is the size divided by 500000 in whole numbers, plus one unit.
    struct Case {
        std::size_t bytes;
        int units;
    };
    // 499999 / 500000 is 0, so 1 unit; 500000 gives 1 + 1 = 2; 1200000 gives 2 + 1 = 3. An empty
    // file still waits one unit. The middle two sizes pin the exact boundary.
    const Case cases[] = {{0, 1}, {499999, 1}, {500000, 2}, {1200000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A unit is set to 1000 ms, so three units must take from 3000 to under 3700 ms. The 700
        // ms of slack is less than one unit, so a count that is off by one fails. The spy is
        // attached before the install starts and must see exactly one rise and one fall of the
        // flag.
        BACKEND_ISOLATED({
            InstallPrefix prefix;
            prefix.file("p.params", std::string(c.bytes, 'p'));
            Scenario scenario("two_systems.json");
            SystemBackend& b = SystemBackend::instance();
            connectSimTwo(b);
            Access::setInstallUnitMs(b, 1000);
            QSignalSpy flag(&b, &SystemBackend::installParamsActiveChanged);
            const QString file = QString::fromStdString(prefix.path("p.params").string());
            QElapsedTimer clock;
            clock.start();
            b.installParameterFile(file);
            EXPECT_TRUE(b.getInstallParamsActive());
            EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Installing parameter file: ") + file));
            ASSERT_TRUE(waitFor([&] { return !b.getInstallParamsActive(); }));
            const qint64 elapsed = clock.elapsed();
            EXPECT_GE(elapsed, 1000 * c.units);
            EXPECT_LT(elapsed, 1000 * c.units + 700);
            EXPECT_EQ(eventLogMessages(b).last(), QStringLiteral("Parameter install complete"));
            EXPECT_EQ(scenario.requestArgs("InstallParameterFile").at(0)["path"], file.toStdString());
            ASSERT_EQ(flag.count(), 2);
            EXPECT_EQ(flag[0][0].toBool(), true);
            EXPECT_EQ(flag[1][0].toBool(), false);
        });
    }
}

TEST(Upkeep, OverlappingInstallsKeepTheFlagUpAndAMissingFileDoesNothing)
{
    // The larger file starts first but ends last: 500000 bytes make two units of 200 ms, and one
    // byte makes one. At the first completion the other install is still waiting, so the flag must
    // stay up until the last one ends; a plain reset on each completion would fail here. No system
    // is connected, and the waits and events must still happen. The missing file must leave
    // neither a flag nor an event.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        prefix.file("a.params", "a");
        prefix.file("b.params", std::string(500000, 'b'));
        SystemBackend& b = SystemBackend::instance();
        Access::setInstallUnitMs(b, 200);
        b.installParameterFile(QString::fromStdString(prefix.path("missing.params").string()));
        EXPECT_FALSE(b.getInstallParamsActive());
        EXPECT_TRUE(eventLogMessages(b).isEmpty());

        b.installParameterFile(QString::fromStdString(prefix.path("b.params").string())); // 400 ms
        b.installParameterFile(QString::fromStdString(prefix.path("a.params").string())); // 200 ms
        ASSERT_TRUE(waitFor([&] { return eventLogMessages(b).count(QStringLiteral("Parameter install complete")) == 1; }));
        EXPECT_TRUE(b.getInstallParamsActive());
        ASSERT_TRUE(waitFor([&] { return !b.getInstallParamsActive(); }));
        EXPECT_EQ(eventLogMessages(b).count(QStringLiteral("Parameter install complete")), 2);
    });
}

TEST(Upkeep, ResetWarningsTurnsBothDiskWarningsOn)
{
    // Both settings are switched off first, so a default of true can't make the test pass. The
    // getters return optionals, and comparing them with an engaged true also fails when a value is
    // unset.
    BACKEND_ISOLATED({
        auto* config = ConfigSingleton<VantrelConfig>::instance();
        config->setDiskSpaceMonitorOnStartEnable(false);
        config->setDiskSpaceMonitorOnRecordingEnable(false);
        SystemBackend::instance().resetWarnings();
        EXPECT_EQ(config->getDiskSpaceMonitorOnStartEnable(), std::optional<bool>(true));
        EXPECT_EQ(config->getDiskSpaceMonitorOnRecordingEnable(), std::optional<bool>(true));
    });
}

// ---- settings mirrors and flags ----

// A fresh home holding this settings file (nothing when empty), so the settings
// load from it on first use.
void homeWithSettings(const nlohmann::json& settings)
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // of its own.
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-home.XXXXXX").string();
    const std::filesystem::path home = mkdtemp(pattern.data());
    // This must come before the first use of the settings in the process; a HOME changed later
    // would not make them load again from the new folder.
    setenv("HOME", home.c_str(), 1);
    // Only a JSON null means no file. An empty object is not null, so it is written as {} and
    // tests a file that exists but sets nothing.
    if (settings.is_null())
        return;
    const auto dir = home / ".local/share/Vantrel/config";
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the backend can read it.
    std::ofstream(dir / "vantrel-gui.json") << settings.dump();
}

TEST(SettingsMirrors, ReadFromTheSettingsFile)
{
    struct Case {
        const char* what;
        nlohmann::json settings;
        // The palette number. The older boolean colorblind_mode has no number of its own, so true
        // must read as palette 1.
        int colorblind;
        // True unless the file says otherwise, unlike the two feature flags below, which are false
        // when the file doesn't mention them.
        bool recorderBids;
        bool analysis;
        bool bids;
    };
    // The first row gives the defaults 0, true, false, false. Each later row changes some settings
    // and repeats the defaults for the rest, so a value that leaks from one setting into another
    // shows up.
    const Case cases[] = {
        {"empty file", nlohmann::json::object(), 0, true, false, false},
        {"palette", {{"appearance", {{"colorblind_palette", 2}}}}, 2, true, false, false},
        {"older flag", {{"appearance", {{"colorblind_mode", true}}}}, 1, true, false, false},
        {"features and mode",
         {{"features", {{"analysis", true}, {"bids", true}}},
          {"data_vis", {{"recording", {{"recorder_bids_mode", false}}}}}},
         0, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The home folder is set up before the first call to instance(), since the settings file
        // is read on first use.
        BACKEND_ISOLATED({
            homeWithSettings(c.settings);
            SystemBackend& b = SystemBackend::instance();
            EXPECT_EQ(b.colorblindMode(), c.colorblind);
            EXPECT_EQ(b.recorderBidsMode(), c.recorderBids);
            EXPECT_EQ(b.analysisFeatureEnabled(), c.analysis);
            EXPECT_EQ(b.bidsFeatureEnabled(), c.bids);
        });
    }
}

TEST(SettingsMirrors, WritesEmitOnlyOnChangeAndReachTheFileByTheWriteBehind)
{
    // Palette 1 is already in the file and true is the default for the recorder mode, so the first
    // two writes change nothing: no signal, and no unsaved state. The clock is replaced before the
    // real changes, so their age is measured in test time. At 9 s a save must leave the old
    // palette on disk, and at 10 s it must write both settings and clear the dirty state.
    BACKEND_ISOLATED({
        homeWithSettings({{"appearance", {{"colorblind_palette", 1}}}});
        SystemBackend& b = SystemBackend::instance();
        auto* config = ConfigSingleton<VantrelConfig>::instance();
        auto now = ConfigBase::Clock::now();
        config->setClockSource([&now] { return now; });
        QSignalSpy colour(&b, &SystemBackend::colorblindModeChanged);
        QSignalSpy bidsMode(&b, &SystemBackend::recorderBidsModeChanged);

        b.setColorblindMode(1);
        b.setRecorderBidsMode(true);
        EXPECT_EQ(colour.count(), 0);
        EXPECT_EQ(bidsMode.count(), 0);
        EXPECT_FALSE(config->isDirty());

        b.setColorblindMode(2);
        b.setRecorderBidsMode(false);
        EXPECT_EQ(colour.count(), 1);
        EXPECT_EQ(bidsMode.count(), 1);
        EXPECT_EQ(b.colorblindMode(), 2);
        EXPECT_FALSE(b.recorderBidsMode());

        const auto file = std::filesystem::path(SystemBackend::configDir().path()) / "vantrel-gui.json";
        auto stored = [&] { return nlohmann::json::parse(readFileText(file)); };
        now += std::chrono::seconds(9);
        b.saveDirtyConfigs(); // too soon after the change
        EXPECT_EQ(stored()["appearance"]["colorblind_palette"], 1);
        now += std::chrono::seconds(1);
        b.saveDirtyConfigs();
        EXPECT_EQ(stored()["appearance"]["colorblind_palette"], 2);
        EXPECT_EQ(stored()["data_vis"]["recording"]["recorder_bids_mode"], false);
        EXPECT_FALSE(config->isDirty());
    });
}

TEST(SettingsMirrors, FlagSettersEmitOnlyOnChange)
{
    // Each sequence starts with the value already held and repeats one in the middle, so only two
    // of its four writes are changes. The console flag starts out true and runs true, false,
    // false, true; the other two start out false and run the opposite way.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy console(&b, &SystemBackend::consoleEnabledChanged);
        QSignalSpy install(&b, &SystemBackend::installParamsActiveChanged);
        QSignalSpy diagnostics(&b, &SystemBackend::diagnosticsActiveChanged);
        EXPECT_TRUE(b.getConsoleEnabled());
        for (bool v : {true, false, false, true})
            b.setConsoleEnabled(v);
        for (bool v : {false, true, true, false})
            Access::upkeep(b).setInstallParamsActive(v);
        for (bool v : {false, true, true, false})
            Access::upkeep(b).setDiagnosticsActive(v);
        EXPECT_EQ(console.count(), 2);
        ASSERT_EQ(install.count(), 2);
        EXPECT_EQ(install[0][0].toBool(), true);
        EXPECT_EQ(install[1][0].toBool(), false);
        EXPECT_EQ(diagnostics.count(), 2);
    });
}

TEST(SettingsMirrors, DataAndLogsFolders)
{
    // HOME is copied into a string before unsetenv, as the pointer from getenv need not stay valid
    // after the environment changes. The folder must be worked out on each call and not cached,
    // since dataDir() has to follow the removal of HOME, which leaves a path straight under the
    // root. Both folder names end in a slash, so callers can append a file name directly.
    BACKEND_ISOLATED({
        homeWithSettings(nullptr);
        const std::string home = std::getenv("HOME");
        EXPECT_EQ(SystemBackend::dataDir(), home + "/.local/share/Vantrel/");
        EXPECT_EQ(SystemBackend::logsDir(), home + "/.local/share/Vantrel/logs/");
        EXPECT_FALSE(std::filesystem::exists(SystemBackend::logsDir())); // only named
        unsetenv("HOME");
        EXPECT_EQ(SystemBackend::dataDir(), "/.local/share/Vantrel/");
    });
}

} // namespace
