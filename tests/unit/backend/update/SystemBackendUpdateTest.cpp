// The update controller: countdown, steps, the update folder, the version text,
// and the system and firmware updates against the simulated chassis.

#include "backend/BackendTestSupport.h"
#include "backend/update/InstallPaths.h"
#include "backend/update/UpdateTestSupport.h"

#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>

#include <csignal>

namespace {

using namespace backend_test;
using update_test::InstallPrefix;

// The three numbers are joined by dots and the flag only adds "-dirty" at the end. The folder
// tests below compare versions through this text, so a change of its form reaches them as well.
TEST(UpdateController, FormatVersion)
{
    EXPECT_EQ(formatVersion({0, 12, 18, false}), "0.12.18");
    EXPECT_EQ(formatVersion({0, 12, 18, true}), "0.12.18-dirty");
    EXPECT_EQ(formatVersion({1, 4, 2, true}), "1.4.2-dirty");
}

// Each start writes the text at once: 65 seconds are 1 minute and 5, shown as "1:05", and 9 are
// padded to "0:09". The seven signals at the end are the five starts, the one update by hand and
// the stop.
TEST(UpdateController, CountdownText)
{
    // The macro runs its body in a child process, so the test works on a backend of its own:
    // instance() is process-wide, and a countdown or step left behind by one body cannot reach
    // another.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy changed(&b, &SystemBackend::remainingTimeChanged);
        const std::pair<int, const char*> table[] = {{180, "3:00"}, {65, "1:05"}, {9, "0:09"}, {1, "0:01"}, {0, "--"}};
        for (const auto& [seconds, text] : table) {
            // A start replaces the running countdown, so the table needs no stop between its rows.
            // Starting at 0 is allowed: it shows "--" and the timer runs all the same.
            Access::update(b).startUpdateCountdown(seconds);
            EXPECT_EQ(b.getRemainingTime(), QString::fromLatin1(text)) << seconds;
            EXPECT_TRUE(Access::updateCountdownActive(b)) << seconds;
        }
        // At 0 the text stays "--" and the timer is re-armed.
        Access::update(b).updateRemainingTime();
        EXPECT_EQ(b.getRemainingTime(), QStringLiteral("--"));
        EXPECT_TRUE(Access::updateCountdownActive(b));
        Access::update(b).stopUpdateCountdown();
        EXPECT_EQ(b.getRemainingTime(), QString());
        EXPECT_FALSE(Access::updateCountdownActive(b));
        EXPECT_EQ(changed.count(), 7);
    });
}

// The labels tell the steps apart: 0 performs the update, 1 flashes firmware, 5 is idle with an
// empty label and 6 is the error. The flashing flag follows step 1, and both 5 and 6 end the
// time-out. Setting the current step tells nothing, so the four label signals come from the
// changes to 1, 0, 5 and 6.
TEST(UpdateController, StepSideEffects)
{
    // The flag is set by hand before the change to 5 because step 0 has already cleared it;
    // otherwise the check would pass even if going idle left the flag alone. For the same reason
    // the time-out is started anew before 5 and before 6.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy label(&b, &SystemBackend::updateStepLabelChanged);
        Access::update(b).setUpdateStep(5); // the current step
        EXPECT_EQ(label.count(), 0);

        Access::update(b).setUpdateStep(1);
        EXPECT_TRUE(Access::firmwareFlashing(b));
        EXPECT_EQ(b.getUpdateStepLabel(), QStringLiteral("Flashing firmware"));
        Access::update(b).setUpdateStep(0);
        EXPECT_FALSE(Access::firmwareFlashing(b));
        EXPECT_EQ(b.getUpdateStepLabel(), QStringLiteral("Performing Update"));

        Access::update(b).startUpdateTimeout();
        Access::setFirmwareFlashing(b, true);
        Access::update(b).setUpdateStep(5);
        EXPECT_FALSE(Access::firmwareFlashing(b));
        EXPECT_FALSE(Access::updateTimeoutActive(b));
        EXPECT_EQ(b.getUpdateStepLabel(), QString());

        Access::update(b).startUpdateTimeout();
        Access::update(b).startRediscovery();
        Access::update(b).setUpdateStep(6);
        EXPECT_FALSE(Access::updateTimeoutActive(b));
        EXPECT_FALSE(Access::discoveryTimerActive(b));
        EXPECT_EQ(b.getUpdateStepLabel(), QStringLiteral("Update error!"));
        EXPECT_EQ(label.count(), 4);
    });
}

// The version is taken from the file's name, which needs a part after the number:
// "vantrel-1.4.2-b7.update" gives 1.4.2, while "vantrel-1.4.2.update" is seen and logged but
// counts as 0.0.0. A ".tar" of the right name is passed over.
TEST(UpdateController, UpdateFolderVersion)
{
    struct Case {
        const char* what;
        std::vector<std::string> files; // empty name list with folder = false: no folder
        // False leaves the update folder out altogether; that gives version 0.0.0 and a log line
        // with the folder's path.
        bool folder;
        std::string version;
        // Lines that have to be in the log. An empty list asks for nothing; it does not check that
        // no line was written.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"named version", {"vantrel-1.4.2-b7.update"}, true, "1.4.2", {"Update version 1.4.2"}},
        {"two parts only", {"vantrel-1.4.2.update"}, true, "0.0.0", {"Update version 0.0.0"}},
        {"other files ignored", {"readme.txt", "vantrel-1.4.2-b7.tar"}, true, "0.0.0", {}},
        {"no folder", {}, false, "0.0.0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One child per row: the result of the folder check is kept in the process-wide backend,
        // and a version found for one row would still be there for the next.
        BACKEND_ISOLATED({
            InstallPrefix prefix;
            if (c.folder)
                std::filesystem::create_directories(prefix.updateDir());
            for (const auto& f : c.files)
                prefix.file("usr/share/vantrel/update/" + f);
            LogCapture log("GUIBackend");
            SystemBackend& b = SystemBackend::instance();
            Access::update(b).checkUpdateDirectory();
            EXPECT_EQ(formatVersion(Access::updateVersion(b)), c.version);
            for (const auto& line : c.lines)
                EXPECT_TRUE(hasLine(log, line)) << line;
            if (!c.folder)
                EXPECT_TRUE(hasLine(log, "Update directory " + prefix.updateDir().string() + " does not exist"));
        });
    }
}

// directory_iterator gives the entries in no set order, so the winner cannot be named in advance.
// The test walks the unchanged folder itself and expects the last entry to win, as in the
// controller; the highest version has no precedence.
TEST(UpdateController, SeveralUpdateFilesTheLastVisitedDecides)
{
    // In "vantrel-2.0.0-b.update" the prefix with its dash takes 8 characters, so substr(8, 5) is
    // "2.0.0". This works only while each number in these names has one digit.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        const std::vector<std::string> files{"vantrel-1.0.0-a.update", "vantrel-2.0.0-b.update", "vantrel-3.0.0-c.update"};
        for (const auto& f : files)
            prefix.file("usr/share/vantrel/update/" + f);
        std::string last;
        for (const auto& e : std::filesystem::directory_iterator(prefix.updateDir()))
            last = e.path().filename().string();
        SystemBackend& b = SystemBackend::instance();
        Access::update(b).checkUpdateDirectory();
        EXPECT_EQ(formatVersion(Access::updateVersion(b)), last.substr(8, 5));
    });
}

// ---- against the simulation ----

// SimTwo with both chassis at "vantrel-1.0.0-x" and a fast simulation.
Scenario oldChassisScenario(const std::function<void(nlohmann::json&)>& more = {})
{
    // The caller's edit runs last, so a test's own settings win over the version and the speed set
    // here.
    return Scenario("two_systems.json", [&](nlohmann::json& c) {
        // Older than the 2.0.1 that connectWithUpdate puts in the folder, so that connecting finds
        // an update to offer.
        for (auto& ch : c["systems"][0]["chassis"])
            ch["version"] = "vantrel-1.0.0-x";
        c["speed"] = 100;
        if (more)
            more(c);
    });
}

void connectWithUpdate(SystemBackend& b, InstallPrefix& prefix)
{
    // The file has to be there before the connection: tests look for its version in the log as
    // soon as this function returns.
    prefix.file("usr/share/vantrel/update/vantrel-2.0.1-x.update", "update payload");
    // A restarted chassis is found again by rediscovery, so a short interval keeps the two reboots
    // of a full update from dragging.
    Access::setRediscoveryIntervalMs(b, 100);
    connectSimTwo(b);
}

// A system update on SimTwo that the simulation takes long to install: the flow
// stays in step 0 until the test ends it.
struct LongUpdate {
    // The order of the members matters twice: they are built from the top down, so the prefix and
    // the scenario are set up before the backend is first asked for, and the tests unpack them by
    // position as prefix, scenario, log and b.
    InstallPrefix prefix;
    Scenario scenario = oldChassisScenario([](nlohmann::json& j) { j["durations"]["update"] = 100000; });
    LogCapture log{"GUIBackend"};
    // A reference to the process-wide backend, which this struct does not own. The tests build a
    // LongUpdate inside an isolated body, so each one meets a fresh backend.
    SystemBackend& b = SystemBackend::instance();
    // Kept apart from construction so that a test can put more files or links in the update folder
    // before the offer is chosen.
    void connect() { connectWithUpdate(b, prefix); }
};

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the pid exists. A child that has ended but
    // has not been reaped still exists, so true means that it has been collected too.
    return ::kill(static_cast<pid_t>(pid), 0) != 0;
}

// Follows one update to its end: the offer, step 0 with the file server listening, the hand-over,
// step 2 while the chassis reboots, the commit, a second reboot and step 5 again. The server is
// needed only while the chassis installs, so it has to be gone by step 2.
TEST(SystemUpdate, MainRoad)
{
    // The spy is attached before connecting, because the offer is made during the connection. The
    // server's pid is kept while its process object exists: by step 2 updateServer() is null, and
    // the pid is what is left to show that the process has ended. The request count of 0 right
    // after performUpdate() rests on the 500 ms that pass before the hand-over.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        Scenario scenario = oldChassisScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy available(&b, &SystemBackend::upgradeAvailableSig);
        connectWithUpdate(b, prefix);
        EXPECT_TRUE(hasLine(log, "Update version 2.0.1"));
        EXPECT_TRUE(hasLine(log, "Chassis update available"));
        EXPECT_GE(available.count(), 1);

        b.performUpdate(QString());
        EXPECT_TRUE(hasLine(log, "Update file: vantrel-2.0.1-x.update"));
        EXPECT_TRUE(b.getShowReconnect());
        EXPECT_EQ(b.getRemainingTime(), QStringLiteral("3:00"));
        EXPECT_EQ(Access::updateStep(b), 0);
        EXPECT_EQ(b.getUpdateStepLabel(), QStringLiteral("Performing Update"));
        EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Start update")));

        QProcess* server = Access::updateServer(b);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->program(), QStringLiteral("/usr/bin/python3"));
        EXPECT_TRUE(hasLine(log, "Started HTTP server on 127.0.0.1 port " + std::to_string(prefix.port)));
        const qint64 pid = server->processId();
        // Listening before the chassis is told to fetch, on the chassis-facing
        // address only.
        EXPECT_EQ(scenario.requestCount("PerformUpdate"), 0);
        const std::string status = update_test::httpGetStatus("127.0.0.1", prefix.port, "vantrel-2.0.1-x.update");
        EXPECT_NE(status.find("200"), std::string::npos) << status;
        EXPECT_EQ(update_test::httpGetStatus("::1", prefix.port, "vantrel-2.0.1-x.update"), "");
        for (const std::string& other : update_test::localAddresses())
            if (other != "127.0.0.1")
                EXPECT_EQ(update_test::httpGetStatus(other, prefix.port, "vantrel-2.0.1-x.update"), "") << other;
        // The server's own lines reach the application log.
        EXPECT_TRUE(waitFor([&] { return hasLineStarting(log, "HTTP server: "); }));

        // Handed over 500 ms later, by bare name.
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PerformUpdate") == 1; }));
        EXPECT_EQ(scenario.requestArgs("PerformUpdate")[0]["target"], "vantrel-2.0.1-x.update");

        ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 2; }, 20000));
        EXPECT_EQ(b.getUpdateStepLabel(), QStringLiteral("Waiting on Reboot"));
        EXPECT_EQ(Access::updateServer(b), nullptr);
        EXPECT_TRUE(waitFor([&] { return processGone(pid); }));

        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Pending commit"); }, 30000));
        EXPECT_TRUE(hasLine(log, "Performing commit"));
        ASSERT_TRUE(waitFor([&] { return hasLine(log, "Commit complete, success: true"); }, 20000));
        ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 5; }, 30000));
        EXPECT_TRUE(hasLine(log, "Found chassis after second reboot"));
        EXPECT_TRUE(hasLine(log, "Second reboot complete"));
        EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Update complete")));
        EXPECT_FALSE(b.getShowReconnect());
        EXPECT_TRUE(b.upgradeSuccess());
    });
}

struct PathCase {
    const char* what;
    // Empty asks for the offered file; other text goes to the chassis unchanged.
    QString uri;
    // Whether an update file is put in the folder before connecting.
    bool withFile;
    // Whether a file server has to be running once performUpdate() returns.
    bool server;
    std::string handedOver; // empty: no hand-over
};

TEST(SystemUpdate, TargetsAndTheFileServer)
{
    const PathCase cases[] = {
        {"http URI", "http://updates.example/vantrel-2.0.1-x.update", true, false,
         "http://updates.example/vantrel-2.0.1-x.update"},
        {"upper-case HTTP", "HTTP://x/vantrel-2.0.1-x.update", true, true, "HTTP://x/vantrel-2.0.1-x.update"},
        {"a path", "/some/path", true, true, "/some/path"},
        {"no update file", "", false, false, ""},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is made for the last row too, so that this row meets an empty folder and not
        // a missing one.
        BACKEND_ISOLATED({
            InstallPrefix prefix;
            std::filesystem::create_directories(prefix.updateDir());
            Scenario scenario = oldChassisScenario([](nlohmann::json& j) {
                // The update never completes here.
                j["failures"] = nlohmann::json::array();
                j["durations"]["update"] = 10000;
            });
            LogCapture log("GUIBackend");
            SystemBackend& b = SystemBackend::instance();
            if (c.withFile)
                connectWithUpdate(b, prefix);
            else
                connectSimTwo(b);
            b.performUpdate(c.uri);
            EXPECT_EQ(Access::updateServer(b) != nullptr, c.server);
            if (c.handedOver.empty()) {
                // A start without a target has to leave the controller idle: step 5 and no
                // reconnect notice.
                EXPECT_TRUE(hasLine(log, "No valid uri for update"));
                EXPECT_EQ(Access::updateStep(b), 5);
                EXPECT_FALSE(b.getShowReconnect());
                // The hand-over comes 500 ms after a start, so a count taken at once would be 0 in
                // any case; 700 ms goes past that moment.
                QTest::qWait(700);
                EXPECT_EQ(scenario.requestCount("PerformUpdate"), 0);
            } else {
                ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PerformUpdate") == 1; }));
                EXPECT_EQ(scenario.requestArgs("PerformUpdate")[0]["target"], c.handedOver);
            }
        });
    }
}

// The port held by another program on the chassis-facing address, or on every
// address: the chassis would fetch from it, so the update does not start.
TEST(SystemUpdate, SquattedPortStopsTheUpdate)
{
    for (const char* squatted : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(squatted);
        // The blocker takes the port after the connection and before the start. The refused start
        // must leave nothing behind, since the same backend starts again once the port is closed
        // and then has to reach step 0 and hand over. That "Start update" is absent shows that the
        // server has to listen before the update counts as started.
        BACKEND_ISOLATED({
            LongUpdate update;
            ASSERT_NO_FATAL_FAILURE(update.connect());
            auto& [prefix, scenario, log, b] = update;
            const int blocker = update_test::listenOn(squatted, prefix.port);
            ASSERT_GE(blocker, 0);
            b.performUpdate(QString());
            EXPECT_TRUE(hasLine(log, "Failed to listen on 127.0.0.1 port " + std::to_string(prefix.port)
                                         + ": Address already in use"));
            EXPECT_EQ(eventLogMessages(b).last().toStdString(), "Failed to start update file server");
            EXPECT_FALSE(eventLogMessages(b).contains(QStringLiteral("Start update")));
            EXPECT_EQ(Access::updateServer(b), nullptr);
            EXPECT_EQ(Access::updateStep(b), 5);
            EXPECT_FALSE(b.getShowReconnect());
            QTest::qWait(700);
            EXPECT_EQ(scenario.requestCount("PerformUpdate"), 0);

            // Once the port is free again the update starts.
            ::close(blocker);
            b.performUpdate(QString());
            EXPECT_NE(Access::updateServer(b), nullptr);
            EXPECT_EQ(Access::updateStep(b), 0);
            EXPECT_TRUE(waitFor([&] { return scenario.requestCount("PerformUpdate") == 1; }));
        });
    }
}

// The chassis fetches from the product's port; a test run names a free one of
// its own, since another run on the machine may hold that one.
TEST(SystemUpdate, TheFileServersPortIsTheProductsUnlessATestNamesOne)
{
    // The run itself may have named a port, and tests that come after this one in the same process
    // need it back.
    const QByteArray before = qgetenv("VANTREL_TEST_UPDATE_PORT");
    const struct {
        const char* named; // nullptr: not set
        int port;
    } cases[] = {
        {nullptr, 8080}, {"49152", 49152}, {"", 8080}, {"0", 8080}, {"65536", 8080}, {"80x", 8080},
    };
    // 49152 is the one usable name in the table. An empty text, 0, 65536, which is one above the
    // highest port, and "80x" with its trailing letter all fall back to 8080; none of them is cut
    // down to a number that would fit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named ? c.named : "not set");
        // Unset and set to nothing are separate rows, so nullptr has to remove the variable and
        // not store an empty text.
        if (c.named)
            qputenv("VANTREL_TEST_UPDATE_PORT", c.named);
        else
            qunsetenv("VANTREL_TEST_UPDATE_PORT");
        // The variable has to be read at each call: all rows run in one process, and a value kept
        // from the first row would fail the second.
        EXPECT_EQ(install_paths::updateServerPort(), c.port);
    }
    // isNull() and not isEmpty(): qgetenv returns a null array for an unset variable, but an empty
    // one that is not null for a variable set to nothing. Each is put back as it was.
    if (before.isNull())
        qunsetenv("VANTREL_TEST_UPDATE_PORT");
    else
        qputenv("VANTREL_TEST_UPDATE_PORT", before);
}

// A file server that ends while the system installs would leave its port to
// any program that takes it, and the chassis would fetch from that: the update
// stops with the error, whether or not it was handed over yet.
TEST(SystemUpdate, ServerThatEndsByItselfStopsTheUpdate)
{
    struct Case {
        const char* what;
        // True waits until the chassis has its request; false kills the server within the 500 ms
        // before it.
        bool afterHandOver;
        // SIGKILL ends the server at once and cannot be caught, SIGTERM can be; the update has to
        // stop the same way after both.
        int signal;
    };
    const Case cases[] = {
        {"killed before the hand-over", false, SIGKILL},
        {"terminated after the hand-over", true, SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The server's end leads to step 6, as a failed install does: one error signal, and the
        // time-out and the countdown stopped. A pending hand-over has to be dropped with it, so
        // after 700 ms the request count is still 0 in the first row and 1 in the second. Step 6
        // then stays until clearUpgradeError() brings back step 5 and takes the reconnect notice
        // away.
        BACKEND_ISOLATED({
            LongUpdate update;
            ASSERT_NO_FATAL_FAILURE(update.connect());
            auto& [prefix, scenario, log, b] = update;
            QSignalSpy error(&b, &SystemBackend::upgradeErrorSig);
            b.performUpdate(QString());
            ASSERT_NE(Access::updateServer(b), nullptr);
            if (c.afterHandOver)
                ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PerformUpdate") == 1; }));
            ::kill(static_cast<pid_t>(Access::updateServer(b)->processId()), c.signal);

            ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 6; }));
            EXPECT_TRUE(hasLineStarting(log, "HTTP server exited with code"));
            EXPECT_EQ(eventLogMessages(b).count(QStringLiteral("Update file server stopped before the update finished")), 1);
            EXPECT_TRUE(hasLine(log, "Upgrade failed"));
            EXPECT_EQ(error.count(), 1);
            EXPECT_EQ(Access::updateServer(b), nullptr);
            EXPECT_FALSE(Access::updateTimeoutActive(b));
            EXPECT_EQ(b.getRemainingTime(), QString());
            // Not told to fetch once the server is gone.
            QTest::qWait(700);
            EXPECT_EQ(scenario.requestCount("PerformUpdate"), c.afterHandOver ? 1 : 0);

            b.clearUpgradeError();
            EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Update complete with error")));
            EXPECT_EQ(Access::updateStep(b), 5);
            EXPECT_FALSE(b.getShowReconnect());
        });
    }
}

// The server answers for the one file handed to the chassis and nothing else of
// the update folder: no listing, no other update, no way out of the folder, no
// link planted there. What it serves is the file checked at the start, even
// after a link is put in its name's place.
TEST(SystemUpdate, OnlyTheHandedOverFileIsServed)
{
    // The files and links are planted before connect(), so the offer is chosen with both updates
    // present. Which one wins depends on the folder's order, so the expected name, its payload and
    // the refused other one are worked out from a walk of the folder. Both names start with the 8
    // characters "vantrel-"; dropping them and putting "vantrel%2D" in front spells the same name
    // with its dash encoded.
    BACKEND_ISOLATED({
        LongUpdate update;
        auto& [prefix, scenario, log, b] = update;
        const std::string folder = "usr/share/vantrel/update/";
        prefix.file(folder + "vantrel-1.0.0-old.update", "older update");
        prefix.file(folder + "notes.txt", "notes");
        prefix.file(folder + "sub/inner.txt", "inner");
        prefix.file("secret.txt", "secret");
        std::filesystem::create_symlink(prefix.path("secret.txt"), prefix.updateDir() / "planted");
        std::filesystem::create_symlink(prefix.root, prefix.updateDir() / "root-link");
        ASSERT_NO_FATAL_FAILURE(update.connect());
        // Of the two update files the one visited last is offered, and served.
        std::string offered;
        for (const auto& e : std::filesystem::directory_iterator(prefix.updateDir()))
            if (e.path().extension() == ".update")
                offered = e.path().filename().string();
        const std::string other =
            offered == "vantrel-2.0.1-x.update" ? "vantrel-1.0.0-old.update" : "vantrel-2.0.1-x.update";
        const std::string payload = offered == "vantrel-2.0.1-x.update" ? "update payload" : "older update";
        b.performUpdate(QString());
        ASSERT_NE(Access::updateServer(b), nullptr);
        EXPECT_TRUE(hasLine(log, "HTTP server serves " + offered));

        const std::string served = update_test::httpGet("127.0.0.1", prefix.port, offered);
        EXPECT_EQ(served.substr(0, served.find("\r\n")), "HTTP/1.0 200 OK");
        EXPECT_EQ(update_test::httpBody(served), payload);
        // As the chassis may ask for it: percent-encoded, with a query.
        for (const std::string& same : {"vantrel%2D" + offered.substr(8), offered + "?v=1"})
            EXPECT_EQ(update_test::httpBody(update_test::httpGet("127.0.0.1", prefix.port, same)), payload) << same;

        const std::string refused[] = {
            "",
            "?",
            other,
            "notes.txt",
            "sub/",
            "sub/inner.txt",
            "../secret.txt",
            "%2e%2e/secret.txt",
            offered + "/../notes.txt",
            offered + "%2f..%2fnotes.txt",
            "./" + other,
            offered + "/",
            "planted",
            "root-link/secret.txt",
            "root-link/",
        };
        for (const std::string& target : refused) {
            // The whole reply is kept, since the checks need the status line, which ends at the
            // first CRLF, and the body after it.
            const std::string reply = update_test::httpGet("127.0.0.1", prefix.port, target);
            // The same status line is expected for names that exist in the folder and for paths
            // that lead out of it, so a refusal does not tell which of them are there.
            EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.0 404 File not found") << target;
            // Several targets contain "secret" themselves, so this also fails if the refusal page
            // repeats the path asked for.
            EXPECT_EQ(reply.find("secret"), std::string::npos) << target;
            // Python's own HTTP server puts these words at the head of a folder listing.
            EXPECT_EQ(reply.find("Directory listing"), std::string::npos) << target;
        }

        // A link put in the served file's place is never opened.
        std::filesystem::remove(prefix.updateDir() / offered);
        std::filesystem::create_symlink(prefix.path("secret.txt"), prefix.updateDir() / offered);
        const std::string swapped = update_test::httpGet("127.0.0.1", prefix.port, offered);
        EXPECT_EQ(swapped.substr(0, swapped.find("\r\n")), "HTTP/1.0 200 OK") << swapped;
        EXPECT_EQ(update_test::httpBody(swapped), payload);
        EXPECT_EQ(swapped.find("secret"), std::string::npos);
        b.clearUpgradeError();
    });
}

// A link, a FIFO, a file with other names or a folder at an update file's name
// is never opened or served, whether it stands for the offered file or for one
// a custom text names: the update does not start, and the event log names it.
// A custom text naming nothing of the folder is refused the same way.
TEST(SystemUpdate, PlantsAtTheUpdateFileNameAreRefused)
{
    using Plant = void (*)(const InstallPrefix&, const std::filesystem::path&);
    struct Case {
        const char* what;
        // Puts the row's object at the given path, which is free by then because the real update
        // file has been removed. The prefix gives access to secret.txt outside the folder.
        Plant plant;
        std::string refusal; // '@' stands for the file's path
        bool offered;        // also as the offered file (else only by custom text)
    };
    const Case cases[] = {
        {"a link to a file outside",
            [](const InstallPrefix& p, const std::filesystem::path& at) {
                std::filesystem::create_symlink(p.path("secret.txt"), at);
            },
            "@ is a link; nothing is read or written through it", true},
        {"a link to a file beside it",
            [](const InstallPrefix&, const std::filesystem::path& at) {
                // A relative target is resolved from the link's own folder, so this one stays
                // inside the update folder. It is refused all the same: being a link is enough.
                std::filesystem::create_symlink("notes.txt", at);
            },
            "@ is a link; nothing is read or written through it", true},
        {"a FIFO",
            [](const InstallPrefix&, const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
            "@ is not a regular file; it is not opened", true},
        {"a second name of a file outside",
            [](const InstallPrefix& p, const std::filesystem::path& at) {
                // To a check of its type a hard link is an ordinary file; its link count, two
                // here, is what shows that the content has a name outside as well.
                std::filesystem::create_hard_link(p.path("secret.txt"), at);
            },
            "@ has other names (hard links); nothing is read or written through them", true},
        {"a folder",
            [](const InstallPrefix&, const std::filesystem::path& at) { std::filesystem::create_directory(at); },
            "@ is a folder, not a file", true},
        {"nothing", [](const InstallPrefix&, const std::filesystem::path&) {},
            "Cannot open @: No such file or directory", false},
    };
    const std::string name = "vantrel-2.0.1-x.update";
    for (const Case& c : cases) {
        // Both ways of choosing the file have to meet the same check: an empty text takes the
        // offered file, the name given as text asks for it directly. Five rows run both ways and
        // the last one once, eleven runs in all.
        for (const bool byCustomText : {false, true}) {
            // An offered file that is missing is reported in other words; TheOfferedFileIsServed
            // covers that.
            if (!byCustomText && !c.offered)
                continue;
            SCOPED_TRACE(std::string(c.what) + (byCustomText ? ", named by custom text" : ", offered"));
            // The real file is present while connecting, so that an update is offered, and is then
            // replaced by the plant. The refusal has to be the last event, with the full path in
            // place of '@'. Neither "Start update" nor the message about a failed server may
            // appear, so the refusal is not passed off as a server that would not start. The empty
            // status means that nothing answers on the port.
            BACKEND_ISOLATED({
                LongUpdate update;
                auto& [prefix, scenario, log, b] = update;
                prefix.file("secret.txt", "secret");
                prefix.file("usr/share/vantrel/update/notes.txt", "notes");
                ASSERT_NO_FATAL_FAILURE(update.connect());
                EXPECT_TRUE(hasLine(log, "Update version 2.0.1"));
                const std::filesystem::path at = prefix.updateDir() / name;
                std::filesystem::remove(at);
                ASSERT_NO_FATAL_FAILURE(c.plant(prefix, at));

                b.performUpdate(byCustomText ? QString::fromStdString(name) : QString());
                std::string refusal = c.refusal;
                refusal.replace(refusal.find('@'), 1, at.string());
                const QStringList events = eventLogMessages(b);
                ASSERT_FALSE(events.isEmpty());
                EXPECT_EQ(events.last().toStdString(), refusal);
                EXPECT_FALSE(events.contains(QStringLiteral("Start update")));
                EXPECT_FALSE(events.contains(QStringLiteral("Failed to start update file server")));
                EXPECT_FALSE(hasLine(log, "Update file: " + name));
                EXPECT_EQ(Access::updateServer(b), nullptr);
                EXPECT_EQ(Access::updateStep(b), 5);
                EXPECT_FALSE(b.getShowReconnect());
                EXPECT_EQ(update_test::httpGetStatus("127.0.0.1", prefix.port, name), "");
                QTest::qWait(700);
                EXPECT_EQ(scenario.requestCount("PerformUpdate"), 0);
            });
        }
    }
}

// A custom update text that names a file of the update folder is what the chassis
// fetches, so that file is served instead of the offered one; a path names no
// file there and nothing is served.
TEST(SystemUpdate, CustomTextDecidesWhatIsServed)
{
    struct Case {
        const char* what;
        QString uri;
        // Written for a text that names no file too: the server then runs and answers, but has
        // nothing to serve.
        std::string servedLine;
        const char* ok;      // answered with 200; nullptr: none
        const char* refused; // answered with 404
    };
    // For the path and for ".." a server is running, yet the update file gets a 404, and so does
    // the empty target, which stands for the folder itself.
    const Case cases[] = {
        {"a name of the folder", "vantrel-1.0.0-old.update", "HTTP server serves vantrel-1.0.0-old.update",
            "vantrel-1.0.0-old.update", "vantrel-2.0.1-x.update"},
        {"a path", "/some/path", "HTTP server serves no file", nullptr, "vantrel-2.0.1-x.update"},
        {"the parent folder", "..", "HTTP server serves no file", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The older file is added before connect(), so either of the two may be the offered one.
        // The first row holds in both cases: the text decides, and 2.0.1 is refused even if it was
        // the offer.
        BACKEND_ISOLATED({
            LongUpdate update;
            auto& [prefix, scenario, log, b] = update;
            prefix.file("usr/share/vantrel/update/vantrel-1.0.0-old.update", "older update");
            ASSERT_NO_FATAL_FAILURE(update.connect());
            b.performUpdate(c.uri);
            ASSERT_NE(Access::updateServer(b), nullptr);
            EXPECT_TRUE(hasLine(log, c.servedLine));
            if (c.ok)
                EXPECT_EQ(update_test::httpGetStatus("127.0.0.1", prefix.port, c.ok), "HTTP/1.0 200 OK");
            EXPECT_EQ(update_test::httpGetStatus("127.0.0.1", prefix.port, c.refused), "HTTP/1.0 404 File not found");
            b.clearUpgradeError();
        });
    }
}

// The update served is the file whose version was offered at start-up, never
// another file of the folder.
TEST(SystemUpdate, TheOfferedFileIsServed)
{
    struct Case {
        const char* what;
        // The files present while connecting; the offer is chosen among these.
        std::vector<std::string> atStart;
        std::vector<std::string> added;   // after start-up
        std::vector<std::string> removed; // after start-up
        // False where the offered file has gone: the update must not start with another one in its
        // place.
        bool handedOver;
    };
    // The added 3.0.1 has the higher version and still is not taken, since the offer was fixed at
    // start-up. In the last row it is the only file left, and even that must not make it a
    // substitute.
    const Case cases[] = {
        {"several files", {"vantrel-1.0.1-a.update", "vantrel-2.0.1-b.update", "vantrel-3.0.1-c.update"}, {}, {},
            true},
        {"a file added after start-up", {"vantrel-2.0.1-a.update"}, {"vantrel-3.0.1-b.update"}, {}, true},
        {"the offered file removed", {"vantrel-2.0.1-a.update"}, {"vantrel-3.0.1-b.update"},
            {"vantrel-2.0.1-a.update"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected name is the last entry of the folder, read before connecting and before the
        // later files come in; a walk after that could end on a file that was never offered.
        // substr(8, 5) cuts the version out of the name, for example "2.0.1" from
        // "vantrel-2.0.1-a.update".
        BACKEND_ISOLATED({
            InstallPrefix prefix;
            Scenario scenario = oldChassisScenario([](nlohmann::json& j) { j["durations"]["update"] = 100000; });
            LogCapture log("GUIBackend");
            SystemBackend& b = SystemBackend::instance();
            for (const auto& f : c.atStart)
                prefix.file("usr/share/vantrel/update/" + f);
            std::string offered;
            for (const auto& e : std::filesystem::directory_iterator(prefix.updateDir()))
                offered = e.path().filename().string();
            connectSimTwo(b);
            EXPECT_TRUE(hasLine(log, "Update version " + offered.substr(8, 5)));
            for (const auto& f : c.added)
                prefix.file("usr/share/vantrel/update/" + f);
            for (const auto& f : c.removed)
                std::filesystem::remove(prefix.updateDir() / f);

            b.performUpdate(QString());
            if (c.handedOver) {
                EXPECT_TRUE(hasLine(log, "Update file: " + offered));
                ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PerformUpdate") == 1; }));
                // The chassis is given the bare file name, without the folder.
                EXPECT_EQ(scenario.requestArgs("PerformUpdate")[0]["target"], offered);
            } else {
                // The offered name is looked for again when the update starts. If it has gone
                // there is no target left, so the line about a missing uri follows, as it does for
                // a folder without any update file.
                EXPECT_TRUE(hasLine(log, "Update file " + offered + " is no longer in " + prefix.updateDir().string()));
                EXPECT_TRUE(hasLine(log, "No valid uri for update"));
                EXPECT_EQ(Access::updateServer(b), nullptr);
                EXPECT_EQ(Access::updateStep(b), 5);
                // Waits past the 500 ms after which a started update would be handed over.
                QTest::qWait(700);
                EXPECT_EQ(scenario.requestCount("PerformUpdate"), 0);
            }
        });
    }
}

// A failure reported by the chassis stops the server and stays on show: step 6 keeps its label
// until clearUpgradeError() is called, and then step 5 and the closing event follow.
// upgradeSuccess() is already false while the error is shown.
TEST(SystemUpdate, DeviceFailureThenClearError)
{
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        Scenario scenario = oldChassisScenario(
            [](nlohmann::json& j) { j["failures"] = {{{"op", "PerformUpdate"}}}; });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithUpdate(b, prefix);
        QSignalSpy error(&b, &SystemBackend::upgradeErrorSig);
        b.performUpdate(QString());
        ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 6; }, 20000));
        EXPECT_TRUE(hasLine(log, "Upgrade failed"));
        EXPECT_EQ(error.count(), 1);
        EXPECT_EQ(b.getUpdateStepLabel(), QStringLiteral("Update error!"));
        EXPECT_EQ(Access::updateServer(b), nullptr);
        EXPECT_FALSE(b.upgradeSuccess());
        b.clearUpgradeError();
        EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Update complete with error")));
        EXPECT_EQ(Access::updateStep(b), 5);
        EXPECT_FALSE(b.getShowReconnect());
    });
}

// Nothing fails here; the install outlasts the limit. 800 ms is longer than the 500 ms before the
// hand-over, so the time-out is not due until that moment has passed. The limit is set before
// performUpdate(), so that it applies to this update. The pid is checked without a wait: by the
// time step 6 is seen, the server has to have ended and been reaped.
TEST(SystemUpdate, TimeOutStopsTheServer)
{
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        Scenario scenario = oldChassisScenario([](nlohmann::json& j) { j["durations"]["update"] = 100000; });
        SystemBackend& b = SystemBackend::instance();
        connectWithUpdate(b, prefix);
        Access::setUpdateTimeoutMs(b, 800);
        QSignalSpy error(&b, &SystemBackend::upgradeErrorSig);
        b.performUpdate(QString());
        ASSERT_NE(Access::updateServer(b), nullptr);
        const qint64 pid = Access::updateServer(b)->processId();
        ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 6; }));
        const QStringList events = eventLogMessages(b);
        EXPECT_TRUE(events.contains(QStringLiteral("Update timed out")));
        EXPECT_EQ(error.count(), 1);
        EXPECT_EQ(Access::updateServer(b), nullptr);
        EXPECT_TRUE(processGone(pid));
        EXPECT_FALSE(Access::updateTimeoutActive(b));
    });
}

// Unlike a failed install, a failed commit does not move to step 6: the error is signalled and
// logged, the step stays 3 and the time-out keeps running.
TEST(SystemUpdate, CommitFailureKeepsStepThree)
{
    // The wait is for the error signal and not for the step, because step 3 is the same before and
    // after the commit fails and would not show that the answer has come.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        Scenario scenario = oldChassisScenario([](nlohmann::json& j) { j["failures"] = {{{"op", "CommitUpdate"}}}; });
        SystemBackend& b = SystemBackend::instance();
        connectWithUpdate(b, prefix);
        QSignalSpy error(&b, &SystemBackend::upgradeErrorSig);
        b.performUpdate(QString());
        ASSERT_TRUE(waitFor([&] { return error.count() == 1; }, 30000));
        EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Failed to finalize update")));
        EXPECT_EQ(Access::updateStep(b), 3);
        EXPECT_TRUE(Access::updateTimeoutActive(b));
    });
}

// A lost chassis is not treated as an update error: the flow goes from step 0 to 5 and not to 6,
// the reconnect notice goes away, and the server is stopped and its process reaped.
TEST(SystemUpdate, UnexpectedDisconnectInStepZeroEndsTheFlow)
{
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        Scenario scenario = oldChassisScenario([](nlohmann::json& j) {
            // Long enough for the loss to fall into step 0. After a finished install the flow
            // would be at step 2, where the chassis is expected to be away.
            j["durations"]["update"] = 100000;
            // The loss is tied to the PerformUpdate request, so it cannot come before the
            // hand-over, and the long down time keeps the chassis from returning while the test
            // looks.
            j["systems"][0]["events"] = {{{"kind", "chassis_lost"}, {"on_request", "PerformUpdate"}, {"at_s", 0.5},
                                          {"down_s", 1000}}};
        });
        SystemBackend& b = SystemBackend::instance();
        connectWithUpdate(b, prefix);
        b.performUpdate(QString());
        ASSERT_NE(Access::updateServer(b), nullptr);
        const qint64 pid = Access::updateServer(b)->processId();
        ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 5; }, 20000));
        EXPECT_TRUE(eventLogMessages(b).contains(QStringLiteral("Unexpected disconnect")));
        EXPECT_FALSE(b.getShowReconnect());
        EXPECT_EQ(Access::updateServer(b), nullptr);
        EXPECT_TRUE(processGone(pid));
    });
}

// Three reasons for a refusal are tried in turn on one backend: no system, a recording, an update
// already running. A refusal has to leave the controller as it was, since the next part goes on
// from there.
TEST(SystemUpdate, RefusalsWithoutSystemDuringRecordingAndWhileRunning)
{
    // The first list is compared as a whole, so each refused call may add its own event and no
    // other. In the last part both calls give the same message, hence the count of 2. The server
    // pointer has to be unchanged: a second start must neither replace nor stop the server that is
    // running.
    BACKEND_ISOLATED({
        InstallPrefix prefix;
        Scenario scenario = oldChassisScenario([](nlohmann::json& j) { j["durations"]["update"] = 100000; });
        SystemBackend& b = SystemBackend::instance();
        b.performUpdate(QString());
        b.performFirmwareUpdate();
        EXPECT_EQ(eventLogMessages(b),
                  (QStringList{"Unable to perform update without a connected system",
                               "Unable to perform firmware update without a connected system"}));
        EXPECT_EQ(Access::updateStep(b), 5);
        EXPECT_EQ(Access::updateServer(b), nullptr);
        EXPECT_FALSE(b.getShowReconnect());

        connectWithUpdate(b, prefix);
        b.setRecordingActive(true);
        b.performUpdate(QString());
        b.performFirmwareUpdate();
        b.setRecordingActive(false);
        const QStringList events = eventLogMessages(b);
        EXPECT_TRUE(events.contains(QStringLiteral("Unable to perform update during active recording")));
        EXPECT_TRUE(events.contains(QStringLiteral("Unable to perform firmware update during active recording")));
        EXPECT_EQ(Access::updateServer(b), nullptr);

        b.performUpdate(QString());
        ASSERT_NE(Access::updateServer(b), nullptr);
        QProcess* first = Access::updateServer(b);
        b.performUpdate(QString());
        b.performFirmwareUpdate();
        EXPECT_EQ(eventLogMessages(b).count(QStringLiteral("Update already in progress")), 2);
        EXPECT_EQ(Access::updateServer(b), first);
    });
}

// The pid has to cross from the child to the parent, which a file does. The file's name goes
// through the environment, which the child inherits: its own run of this body makes a prefix of
// its own, and a name built from that one would not be where the parent looks.
TEST(SystemUpdate, ServerStoppedWhenTheBackendIsDestroyed)
{
    // The process-wide backend is destroyed at exit: the child checks after it.
    InstallPrefix prefix;
    // The death-test child runs this body again: it inherits the parent's file name.
    if (!std::getenv("VANTREL_TEST_SERVER_PID_FILE"))
        setenv("VANTREL_TEST_SERVER_PID_FILE", (prefix.root / "server.pid").c_str(), 1);
    const std::string pidFile = std::getenv("VANTREL_TEST_SERVER_PID_FILE");
    // The body ends while the update is still in step 0, with no stop or clean-up of its own, so
    // ending the server is left to the child's exit.
    BACKEND_ISOLATED({
        Scenario scenario = oldChassisScenario([](nlohmann::json& j) { j["durations"]["update"] = 100000; });
        SystemBackend& b = SystemBackend::instance();
        connectWithUpdate(b, prefix);
        b.performUpdate(QString());
        ASSERT_NE(Access::updateServer(b), nullptr);
        std::ofstream(pidFile) << Access::updateServer(b)->processId();
    });
    qint64 pid = 0;
    std::ifstream(pidFile) >> pid;
    // 0 means that no pid was written, and it must not reach processGone(): kill(0, 0) addresses
    // the caller's own process group and succeeds, so the wait would run out and point to the
    // wrong cause.
    ASSERT_GT(pid, 0);
    // The server was started by the child and not by this process, so it cannot be reaped here;
    // the wait leaves time for it to end and be collected.
    EXPECT_TRUE(waitFor([&] { return processGone(pid); }, 5000));
    // If it stayed set, a repeated run in this process would take the name for an inherited one
    // and use this run's file.
    unsetenv("VANTREL_TEST_SERVER_PID_FILE");
}

// The top byte of a key tells the chassis apart: 0x00000002 and 0x00000005 share 0 and 0x01000003
// has 1, so the counts are 2 and 1. The countdown goes by the larger count, 2, and not by the
// total of 3; here it starts at 9:24, which is 564 seconds.
TEST(FirmwareUpdate, CountdownFromTheLargestSlotCountAndToTheEnd)
{
    // The keys are written in after connecting, so the count does not depend on what the simulated
    // system reports, and the request has to carry all three in the same order. A firmware update
    // needs no file server: none exists during step 1, and no stop of one may be logged by the
    // time step 5 is reached.
    BACKEND_ISOLATED({
        Scenario scenario = oldChassisScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        Access::setRediscoveryIntervalMs(b, 100);
        connectSimTwo(b);
        Access::slotsToUpdate(b) = {0x00000002u, 0x00000005u, 0x01000003u};
        b.performFirmwareUpdate();
        EXPECT_TRUE(hasLine(log, "Max slots to be updated on a chassis: 2"));
        EXPECT_TRUE(hasLine(log, "Update 0x1000003"));
        EXPECT_EQ(b.getRemainingTime(), QStringLiteral("9:24"));
        EXPECT_EQ(Access::updateStep(b), 1);
        EXPECT_TRUE(Access::firmwareFlashing(b));
        EXPECT_EQ(Access::updateServer(b), nullptr);
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PerformFirmwareUpdate") == 1; }));
        EXPECT_EQ(scenario.requestArgs("PerformFirmwareUpdate")[0]["slotKeys"],
                  nlohmann::json({0x00000002u, 0x00000005u, 0x01000003u}));
        ASSERT_TRUE(waitFor([&] { return Access::updateStep(b) == 5; }, 60000));
        const QStringList events = eventLogMessages(b);
        EXPECT_TRUE(events.contains(QStringLiteral("Completed firmware update")));
        EXPECT_TRUE(events.contains(QStringLiteral("Update complete")));
        EXPECT_FALSE(hasLine(log, "Stopping HTTP server"));
    });
}

} // namespace
