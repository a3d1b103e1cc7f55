// The console on the real backend against the simulated device library: each
// line comes back as a "cmd" row, then the command's own rows, with "cmd: " +
// the line for a failed one; the requests the device receives are read from the
// simulation's request log.

#include "backend/BackendTestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace backend_test;

namespace {

// One entry is appended per event log row, in row order, so a row count taken before a command
// also indexes this list. runSteps and cmdRows depend on that: they look up a row's severity by
// the index at which eventLogMessages has its text.
QStringList eventLogSeverities(SystemBackend& b)
{
    QStringList out;
    EventLogModel* log = b.getEventLog();
    for (int row = 0; row < log->rowCount(); ++row)
        out.append(log->data(log->index(row), EventLogModel::SeverityRole).toString());
    return out;
}

// The operations the console sends; anything else in the log is the session's own.
const std::set<std::string> kConsoleOps = {"RestorePrivileges", "SetFullcal", "SyncSupportAccess",
    "EndSupportAccess", "SaveSensorInfo", "SaveSystemConfig", "GetSensorSerial", "NumberToSocket", "EnableStreams",
    "SetStreamMux", "SetStreamRate", "ConfigureDigitalTrigger", "ConfigureAnalogTrigger", "DisableTrigger",
    "ConfigureWavegen", "ResetWavegen", "SetAnalogOutWavegen", "SetHpiWavegen", "SetAnalogOutSensorStream",
    "DisableAnalogOutSensorStream", "GetHelmetSerial", "StartLocalization", "StopRecording"};

// The simulation gives op names in order and, separately, the arguments of one op by name; this
// joins the two. For SetStreamMux, EnableStreams, SetStreamMux the first op takes entry 0 of the
// SetStreamMux arguments, the second entry 0 of EnableStreams, the third entry 1 of SetStreamMux.
// The result covers the scenario's whole history, so callers note its size before a command and
// look at what follows.
std::vector<nlohmann::json> consoleRequests(const Scenario& scenario)
{
    // Holds bare op names for now. Ops outside kConsoleOps are dropped here, so a test that cares
    // about another one, such as PullDiagnostics or InstallParameterFile, has to ask the scenario
    // for its count directly.
    std::vector<nlohmann::json> out;
    for (const std::string& op : scenario.requests())
        if (kConsoleOps.count(op))
            out.push_back(op);
    // Pair each op with its arguments, in order.
    std::map<std::string, std::vector<nlohmann::json>> args;
    // How many argument entries of each op have been handed out. A name not seen before starts at
    // zero because operator[] value-initializes the new entry.
    std::map<std::string, size_t> used;
    std::vector<nlohmann::json> full;
    // Arguments are fetched once per name, after the names were read, so a request logged in
    // between can add to the list but does not shift the earlier entries.
    for (const auto& op : out) {
        const std::string name = op.get<std::string>();
        if (!args.count(name))
            args[name] = scenario.requestArgs(name);
        // The index is not checked: requestArgs must return at least as many entries for a name as
        // the name occurs in the list above. The increment moves on to the next entry for a later
        // request of the same op.
        full.push_back({{"op", name}, {"args", args[name][used[name]++]}});
    }
    return full;
}

// The line is appended untouched, blanks and letter case included, so the echo of an empty line is
// "cmd: " with its trailing space, and that of " streamctl ls" has two spaces after the colon.
QString echo(const QString& line)
{
    return QStringLiteral("cmd: ") + line;
}

// One console line: the rows after its "cmd" row, the requests it sent (op and
// the arguments named), and lines that must be in the "GUIBackend" log.
struct Step {
    // Passed to handleConsoleCommand as it stands and also expected back unchanged as the first
    // new row.
    QString line;
    // Compared as a whole list, so a surplus row fails the step just as a missing one does. An
    // empty list means the command reports nothing beyond its "cmd" row; a failed command needs
    // echo(line) as its last entry.
    QStringList rows;
    // Count and order must match exactly, but of the arguments just those named here are compared.
    // An empty list therefore claims that no op of kConsoleOps was sent.
    std::vector<nlohmann::json> requests;
    // Checked for presence alone: further log lines during the same step do not fail it, and an
    // empty list checks nothing.
    std::vector<std::string> logs;
};

// Without a second parameter the arguments are an empty object, which gives runSteps no key to
// compare, so that step checks the op name and nothing about how it was called.
nlohmann::json request(const std::string& op, nlohmann::json args = nlohmann::json::object())
{
    // Both inner lists are pairs that begin with a string, which is what makes nlohmann::json
    // build an object here and not an array of arrays.
    return {{"op", op}, {"args", std::move(args)}};
}

// Runs the steps on one backend without resetting it, so a step sees the state left by those
// before it and their order matters. A failed ASSERT leaves this function, not the test that
// called it: the remaining steps are skipped and the caller goes on with the failure recorded.
void runSteps(SystemBackend& b, const Scenario& scenario, LogCapture& log, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        // Adds the console line to the message of any failure below, since the checks are shared
        // by long tables of steps and the source line alone would not tell which one failed.
        SCOPED_TRACE("line \"" + step.line.toStdString() + "\"");
        // Rows and requests are counted before the command and compared from there on, so
        // connecting, selecting or earlier steps need no cleanup of the event log or the request
        // log.
        const int rowsBefore = b.getEventLog()->rowCount();
        const size_t requestsBefore = consoleRequests(scenario).size();
        // Unlike the two counted logs, the captured log is emptied, so a line left by an earlier
        // step cannot satisfy this step's expected log lines.
        log.clear();
        b.handleConsoleCommand(step.line);
        // Read straight after the call, with no event processing between, so a step sees what the
        // command did before it returned. Work that follows later has to be awaited by the test
        // itself, as is done for "pulldiagnostics" and "installparameters".
        const QStringList rows = eventLogMessages(b).mid(rowsBefore);
        // An ASSERT because front() and the severity lookup below need at least one new row.
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.front(), step.line);
        EXPECT_EQ(eventLogSeverities(b).at(rowsBefore), "cmd");
        // Row 0 of the new ones is the typed line, checked above; the rest is what the command
        // itself reported, including the error echo.
        EXPECT_EQ(rows.mid(1), step.rows);
        const auto sent = consoleRequests(scenario);
        // Copies the part of the history that this step added. The history only grows within a
        // scenario, so the earlier count is a valid offset into the new list.
        const std::vector<nlohmann::json> added(sent.begin() + static_cast<std::ptrdiff_t>(requestsBefore), sent.end());
        // The sizes must agree before the loop compares the two lists index by index, hence an
        // ASSERT. On a mismatch the added requests are printed in full.
        ASSERT_EQ(added.size(), step.requests.size()) << nlohmann::json(added).dump();
        for (size_t i = 0; i < added.size(); ++i) {
            EXPECT_EQ(added[i]["op"], step.requests[i]["op"]);
            // Walks the expected keys, so additional recorded arguments go unnoticed. A key named
            // in a step has to exist in the recorded arguments, because the lookup goes through a
            // const object and cannot insert it. Numbers compare by value: an expected 500.0 also
            // equals a recorded 500.
            for (const auto& [key, value] : step.requests[i]["args"].items())
                EXPECT_EQ(added[i]["args"][key], value) << step.requests[i]["op"] << " " << key;
        }
        // Each expected line must match one captured "GUIBackend" line; their order among each
        // other is not checked.
        for (const std::string& line : step.logs)
            EXPECT_TRUE(hasLine(log, line)) << line;
    }
}

// Loads the two-system scenario with numbering of the request log switched on, then applies the
// test's own changes, which therefore see that setting and could override it. An empty function
// converts to false, so the default leaves the scenario otherwise as it is in the file.
Scenario consoleScenario(const std::function<void(nlohmann::json&)>& edit = {})
{
    // The edit is captured by value, so the inner callback does not depend on the parameter, which
    // may be a temporary made at the call.
    return Scenario("two_systems.json", [edit](nlohmann::json& j) {
        j["request_log_numbering"] = true;
        if (edit)
            edit(j);
    });
}

// Connects and then waits until the stream map has entries, so that a test does not start while
// the streams are still arriving. On a timeout the ASSERT returns from this helper alone; the test
// carries on with the failure recorded.
void connectWithStreams(SystemBackend& b)
{
    connectSimTwo(b);
    ASSERT_TRUE(waitFor([&] { return !Access::streamMap(b).empty(); }));
}

} // namespace

// Each line is logged, recorded as a "cmd" row as typed (the "EventLog" logger
// writes it with its "Cmd: " prefix); braces in a line are not format fields.
TEST(SystemBackendConsole, LineIntakeAndErrorEcho)
{
    // None of the six lines is a known command, so each gives two rows, "cmd" and "error", twelve
    // in total. The last two show that a command word is matched with its case and from the first
    // character: "Streamctl ls" and " streamctl ls" fail like "foo bar" does. Blank and empty
    // lines are not skipped; they are recorded and fail too.
    BACKEND_ISOLATED({
        ProcessHome home;
        SystemBackend& b = SystemBackend::instance();
        LogCapture log("GUIBackend");
        LogCapture rows("EventLog");
        const int before = b.getEventLog()->rowCount();
        for (const QString line : {QStringLiteral("foo bar"), QStringLiteral("echo {x}"), QStringLiteral("  "),
                 QString(), QStringLiteral("Streamctl ls"), QStringLiteral(" streamctl ls")}) {
            // Quotes the line in a failure message, which matters for the blank and the empty one.
            SCOPED_TRACE(line.toStdString());
            b.handleConsoleCommand(line);
            EXPECT_TRUE(hasLine(log, "Console cmd: " + line.toStdString()));
            EXPECT_TRUE(hasLine(rows, "Cmd: " + line.toStdString()));
        }
        EXPECT_EQ(eventLogMessages(b).mid(before),
            (QStringList{"foo bar", "cmd: foo bar", "echo {x}", "cmd: echo {x}", "  ", "cmd:   ", "", "cmd: ",
                "Streamctl ls", "cmd: Streamctl ls", " streamctl ls", "cmd:  streamctl ls"}));
        EXPECT_EQ(eventLogSeverities(b).mid(before),
            (QStringList{"cmd", "error", "cmd", "error", "cmd", "error", "cmd", "error", "cmd", "error", "cmd",
                "error"}));
    });
}

// Without a connected system nothing is sent, and the lines that need one say so.
TEST(SystemBackendConsole, CommandsNeedAConnectedSystem)
{
    // The backend is never connected here. A line that needs a system reports that first and is
    // then echoed as failed, giving two rows. "helmetslotselect" appears on both sides: slot 3
    // needs a system, slot 0 succeeds silently without one. The stream id 0x1a is 26, the number
    // the connected tests see sent as the stream type of "bz".
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        const QStringList none = {"No connected system"};
        std::vector<Step> steps;
        for (const QString line : {"fullcal enable", "streamctl mux bz 1", "triggerctl 1 disable", "privilegectl restore",
                 "support end", "support sync", "savesensorinfo", "savesystemconfig", "sensorserial 5",
                 "numtosocket sensor 5", "streamctl rate bz 500", "streamctl enable bz 1", "streamctl set bz 1",
                 "triggerctl 1 digitalin 1 or 3", "triggerctl 2 analogin 1 2.5", "wavegenctl 1 -f 5",
                 "wavegenreset", "aoutctl 2 wavegen 1", "aoutctl 2 sensor 0", "aoutctl 2 sensor 5 bz 1 0",
                 "hpictl 1 wavegen 1", "helmetslotselect 3"})
            steps.push_back({line, none + QStringList{echo(line)}, {}, {}});
        // No system is needed for these.
        steps.push_back({"streamctl ls", {"bz, by, bx, ain, aout"}, {}, {}});
        steps.push_back({"streamidfromstring s1_bz", {"StreamId 0x1a for s1_bz"}, {}, {}});
        steps.push_back({"helmetslotselect 0", {}, {}, {}});
        steps.push_back({"recording stop", {}, {}, {}});
        runSteps(b, scenario, log, steps);
        EXPECT_TRUE(consoleRequests(scenario).empty());

        // The signal-generator lines log a request only when it is sent.
        const std::pair<QString, std::string> requests[] = {{"wavegenctl 1 -f 5", "Configure wavegen"},
            {"wavegenreset", "Wavegenreset"}, {"aoutctl 2 wavegen 1", "aout: "}, {"aoutctl 2 sensor 0", "aout: "},
            {"aoutctl 2 sensor 5 bz 1 0", "aout: "}, {"hpictl 1 wavegen 1", "hpi: "}};
        for (const auto& [line, request] : requests) {
            // Emptied for each line, since three of the lines share the prefix "aout: " and one
            // line's output would otherwise count against the next. The prefix is the start of the
            // text these commands log when their request does go out, as the connected test
            // expects.
            log.clear();
            b.handleConsoleCommand(line);
            EXPECT_FALSE(hasLineStarting(log, request)) << line.toStdString() << ": " << testing::PrintToString(log.texts());
        }
    });
}

// Two kinds of bad input differ here. "sensorselect" without an argument is an error and is
// echoed; an argument that yields no known sensor, such as blanks, "5-3", "x" or "900", is
// accepted but leaves the selection at {1, 2}. Of "1,2,900" the unknown 900 is dropped and the
// rest is used. Emptying the selection takes the word "clear".
TEST(SystemBackendConsole, SensorSelectionAndHelmet)
{
    // The coil list is kept by the backend until a scan uses it: "1-3,7" is set first and reaches
    // StartLocalization as 1, 2, 3, 7. "helmetcoilnum x" is not an error but leaves an empty list,
    // which the final localisation sends. In contrast, a bad "helmetslotselect" is echoed and
    // leaves slot 11 active. A helmet must be selected before the scan, which goes to the
    // session's helmet.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        const auto& table = Access::sensorTable(b);
        ASSERT_GT(table.size(), 3u);
        ASSERT_TRUE(table.count(1) && table.count(2) && !table.count(900));
        auto selected = [&] { return std::set<int>(Access::selectedSensors(b)); };
        QSignalSpy spy(&b, &SystemBackend::sensorSelected);

        // A disabled sensor is selected by a list and by "*" alike.
        Access::disabledSensors(b).insert(2);
        runSteps(b, scenario, log, {{"sensorselect 1,2,900", {}, {}, {}}});
        EXPECT_EQ(selected(), (std::set<int>{1, 2}));
        EXPECT_EQ(spy.size(), static_cast<qsizetype>(table.size()));

        for (const QString line : {"sensorselect  ", "sensorselect 5-3", "sensorselect x", "sensorselect 900"}) {
            // Makes the count below belong to this line alone. The signal is expected as many
            // times as the sensor table has entries, even though the selection did not change, so
            // its number says nothing about how many sensors were selected.
            spy.clear();
            runSteps(b, scenario, log, {{line, {}, {}, {}}});
            EXPECT_EQ(selected(), (std::set<int>{1, 2})) << line.toStdString();
            EXPECT_EQ(spy.size(), static_cast<qsizetype>(table.size())) << line.toStdString();
        }
        runSteps(b, scenario, log, {{"sensorselect *", {}, {}, {}}});
        std::set<int> all;
        for (const auto& [n, entry] : table)
            all.insert(static_cast<int>(n));
        EXPECT_EQ(selected(), all);
        runSteps(b, scenario, log, {{"sensorselect clear", {}, {}, {}}});
        EXPECT_TRUE(selected().empty());
        runSteps(b, scenario, log, {{"sensorselect", {echo("sensorselect")}, {}, {}}});

        runSteps(b, scenario, log, {
            {"helmetcoilnum 1-3,7", {}, {}, {}},
            {"helmetslotselect 11", {}, {request("GetHelmetSerial", {{"slotNumber", 11}})}, {}},
        });
        EXPECT_EQ(Access::activeHelmetSlot(b), 11);
        EXPECT_TRUE(hasLineStarting(log, "Helmet slot: 11 serial: ") || hasLine(log, "Failed to get helmet serial for slot 11"));
        runSteps(b, scenario, log, {
            {"helmetslotselect x", {echo("helmetslotselect x")}, {}, {}},
            {"helmetslotselect", {echo("helmetslotselect")}, {}, {}},
        });
        EXPECT_EQ(Access::activeHelmetSlot(b), 11);

        // The scan goes to the session's helmet with the coil list; its own
        // messages are the localisation's.
        ASSERT_FALSE(b.availableHelmetList().isEmpty());
        b.selectHelmet(b.availableHelmetList().value(0));
        const size_t before = consoleRequests(scenario).size();
        b.handleConsoleCommand("helmetscan extra");
        const auto sent = consoleRequests(scenario);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back()["op"], "StartLocalization");
        EXPECT_EQ(sent.back()["args"]["coilNumbers"], nlohmann::json({1, 2, 3, 7}));
        EXPECT_FALSE(eventLogMessages(b).contains(echo("helmetscan extra")));

        runSteps(b, scenario, log, {{"helmetcoilnum x", {}, {}, {}}, {"helmetcoilnum", {echo("helmetcoilnum")}, {}, {}}});
        b.localizeSensors();
        EXPECT_EQ(consoleRequests(scenario).back()["args"]["coilNumbers"], nlohmann::json::array());
    });
}

// The table separates input refused by the console from input refused by the device. "sensorserial
// x" and "numtosocket sensor x" do not parse, so they are echoed with no request sent;
// "sensorserial 999" and "numtosocket sensor 9999" parse, so the request goes out and the echo
// follows its failure. Keywords such as "enable" are matched with their case, whereas the type
// word of "numtosocket" is not.
TEST(SystemBackendConsole, DeviceAccessAndQueries)
{
    // For "numtosocket AnalogInput 2" the expected chassis and socket come from asking the device
    // library directly. That direct call is logged as a NumberToSocket request too, but it happens
    // before runSteps takes its count and so is not charged to the step. PullDiagnostics is not
    // among kConsoleOps, which is why its step lists no request and its count is awaited
    // separately.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        std::vector<Step> steps = {
            {"privilegectl restore", {}, {request("RestorePrivileges")}, {}},
            {"privilegectl x", {echo("privilegectl x")}, {}, {}},
            {"privilegectl", {echo("privilegectl")}, {}, {}},
            {"fullcal enable", {}, {request("SetFullcal", {{"enable", true}})}, {}},
            {"fullcal disable", {}, {request("SetFullcal", {{"enable", false}})}, {}},
            {"fullcal", {echo("fullcal")}, {}, {}},
            {"fullcal Enable", {echo("fullcal Enable")}, {}, {}},
            {"recording start", {echo("recording start")}, {}, {}},
            {"recording", {echo("recording")}, {}, {}},
            {"sensorserial 999", {echo("sensorserial 999")}, {request("GetSensorSerial", {{"sensor", 999}})}, {}},
            {"sensorserial x", {echo("sensorserial x")}, {}, {}},
            {"sensorserial", {echo("sensorserial")}, {}, {}},
            {"numtosocket SENSOR 5", {"Chassis: 0 Socket: 4"}, {request("NumberToSocket", {{"cardType", 2}, {"number", 5}})}, {}},
            {"numtosocket foo 5", {"Unknown type foo", echo("numtosocket foo 5")}, {}, {}},
            {"numtosocket sensor x", {echo("numtosocket sensor x")}, {}, {}},
            {"numtosocket sensor", {echo("numtosocket sensor")}, {}, {}},
            {"numtosocket sensor 5 6", {echo("numtosocket sensor 5 6")}, {}, {}},
            {"numtosocket sensor 9999", {echo("numtosocket sensor 9999")}, {request("NumberToSocket", {{"number", 9999}})}, {}},
            {"streamidfromstring s1_bz", {"StreamId 0x1a for s1_bz"}, {}, {}},
            {"streamidfromstring nope", {echo("streamidfromstring nope")}, {}, {"Failed to translate streamName nope"}},
            {"streamidfromstring", {echo("streamidfromstring")}, {}, {}},
            {"installparameters", {echo("installparameters")}, {}, {}},
            {"support x", {echo("support x")}, {}, {}},
            {"support", {echo("support")}, {}, {}},
            {"support sync", {}, {request("SyncSupportAccess")}, {}},
        };
        runSteps(b, scenario, log, steps);

        // Any letter case of a type word names its card type.
        int chassis = -1;
        int socket = -1;
        ASSERT_TRUE(Access::system(b)->NumberToSocket(4, 2, &chassis, &socket));
        runSteps(b, scenario, log, {{"numtosocket AnalogInput 2",
            {QStringLiteral("Chassis: %1 Socket: %2").arg(chassis).arg(socket)},
            {request("NumberToSocket", {{"cardType", 4}, {"number", 2}})}, {}}});

        // Diagnostics report through their own operation.
        runSteps(b, scenario, log, {{"pulldiagnostics", {"Start diagnostics"}, {}, {}}});
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("PullDiagnostics") == 1; }));
        // What the request made in /tmp goes with the test: its private folder,
        // or the bundle if it is handed over before the test ends.
        const std::string diagnosticsDir = scenario.requestArgs("PullDiagnostics")[0]["outDir"].get<std::string>();
        const auto removeDiagnostics = qScopeGuard([&] {
            // The folder's name comes from the request log and is about to be deleted recursively,
            // so the whole path must have the expected form: the fixed prefix and six letters or
            // digits. regex_match does not accept a partial match, so a subfolder or a longer name
            // is left alone. The guard also runs when a later ASSERT returns early.
            if (std::regex_match(diagnosticsDir, std::regex("/tmp/vantrel-gui-diagnostics-[A-Za-z0-9]{6}")))
                std::filesystem::remove_all(diagnosticsDir);
            // If the diagnostics finished in time, an event row names the finished bundle; if they
            // did not, no row matches and the loop removes nothing.
            for (const QString& event : eventLogMessages(b)) {
                // Cut before the prefix has been checked, which does no harm: for a shorter event
                // mid() returns an empty string, and for an unrelated one the startsWith test
                // below rejects the result.
                const std::string bundle = event.mid(QStringLiteral("Diagnostics complete ").size()).toStdString();
                // Both tests are needed: the prefix shows that the row is about a finished bundle,
                // and the full match on the path keeps the recursive removal to names of the
                // bundle's form, which differ from the request folder's by the missing "gui-".
                if (event.startsWith(QStringLiteral("Diagnostics complete "))
                    && std::regex_match(bundle, std::regex("/tmp/vantrel-diagnostics-[A-Za-z0-9]{6}")))
                    std::filesystem::remove_all(bundle);
            }
        });

        // The serial of a known sensor, as the device gives it.
        const int rowsBefore = b.getEventLog()->rowCount();
        b.handleConsoleCommand("sensorserial 5");
        const QStringList rows = eventLogMessages(b).mid(rowsBefore);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_TRUE(rows[1].startsWith("Sensor serial for S5 is ")) << rows[1].toStdString();
        EXPECT_GT(rows[1].size(), QStringLiteral("Sensor serial for S5 is ").size());
    });
}

// The command announces the file at once and sends the request later. runSteps cannot show that by
// itself, because InstallParameterFile is not in kConsoleOps, so the test reads its count
// directly: still 0 right after the command, then 1 after waiting.
TEST(SystemBackendConsole, ParameterInstallIsHandedOverLater)
{
    // The install unit is set to 50 ms before the command runs so that the wait for the request
    // stays short. The file is closed before its path is handed over, so that the one byte written
    // is on disk by then.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        Access::setInstallUnitMs(b, 50);
        const QString file = home.dir.filePath("params.bin");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        runSteps(b, scenario, log, {{"installparameters " + file, {"Installing parameter file: " + file}, {}, {}}});
        EXPECT_EQ(scenario.requestCount("InstallParameterFile"), 0);
        ASSERT_TRUE(waitFor([&] { return scenario.requestCount("InstallParameterFile") == 1; }));
        EXPECT_EQ(scenario.requestArgs("InstallParameterFile")[0]["path"], file.toStdString());
    });
}

// The file names contain the current time, so the test cannot know them beforehand: it reads each
// one back from the "Saving ..." row and compares it with the path in the request or with the file
// on disk. An explicit file name is known in advance and can go through runSteps.
TEST(SystemBackendConsole, ExportsNameTheirFilesAndReportFailures)
{
    // At the end the umask is set to 022, under which a file created with the usual 0666 would
    // come out as 0644. Finding 0600 therefore shows that the export limits the mode itself. The
    // old umask is restored right after the command, and lstat is used so that a link at that name
    // would be examined itself and not its target.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario([](nlohmann::json& j) {
            // Makes one SaveSensorInfo request fail, the first. The step that expects just the
            // echo must therefore run before any other sensor export in this test; those that
            // follow succeed.
            j["systems"][0]["failures"] = {{{"op", "SaveSensorInfo"}, {"times", 1}}};
        });
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        const QString dir = home.dir.filePath("exports");
        ASSERT_TRUE(QDir().mkpath(dir));
        const QRegularExpression stamp(QStringLiteral("^\\d{8}_\\d{6}$"));

        // The layer's scripted failure: only the echo.
        runSteps(b, scenario, log, {{"savesensorinfo " + dir, {echo("savesensorinfo " + dir)},
                                        {request("SaveSensorInfo")}, {}}});

        // Two exports into one folder within a second do not share a name.
        auto lastRow = [&] { return eventLogMessages(b).last(); };
        QString first;
        QString second;
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The numbering of names shows up only if both exports fall into the same second. The
            // clock may tick between them, so up to five pairs are tried, and the checks after the
            // loop use the last pair made.
            b.handleConsoleCommand("savesensorinfo " + dir);
            first = lastRow();
            b.handleConsoleCommand("savesensorinfo " + dir);
            second = lastRow();
            const QString prefix = "Saving sensor info to " + dir + "/";
            // Asserted before the names are cut at the prefix's length, which would give
            // meaningless text if the export had failed and the last row were an echo.
            ASSERT_TRUE(first.startsWith(prefix)) << first.toStdString();
            ASSERT_TRUE(second.startsWith(prefix)) << second.toStdString();
            // The stamp is 15 characters long: eight digits, an underscore and six digits. Equal
            // stamps mean the same second, in which case the first file is expected to end in
            // "_sensor_info.tsv" and the second in "_sensor_info-2.tsv".
            if (first.mid(prefix.size(), 15) == second.mid(prefix.size(), 15))
                break;
        }
        const QString prefix = "Saving sensor info to " + dir + "/";
        const QString name = first.mid(prefix.size());
        EXPECT_TRUE(stamp.match(name.left(15)).hasMatch()) << name.toStdString();
        EXPECT_EQ(name.mid(15), "_sensor_info.tsv");
        EXPECT_EQ(second.mid(prefix.size()), name.left(15) + "_sensor_info-2.tsv");
        const auto saves = scenario.requestArgs("SaveSensorInfo");
        ASSERT_GE(saves.size(), 3u);
        EXPECT_EQ(saves[saves.size() - 1]["path"], (dir + "/" + name.left(15) + "_sensor_info-2.tsv").toStdString());
        EXPECT_TRUE(QFileInfo::exists(dir + "/" + name));

        // A path without the exact extension gets it; no path means /tmp.
        const std::pair<QString, QString> cases[] = {
            {dir + "/a.TSV", dir + "/a.tsv"},
            {dir + "/b", dir + "/b.tsv"},
            {dir + "/c.tsv", dir + "/c.tsv"},
            {dir + "/d.txt", dir + "/d.tsv"},
        };
        for (const auto& [target, expected] : cases) {
            // An existing extension is replaced and not extended: "d.txt" becomes "d.tsv", not
            // "d.txt.tsv", and "a.TSV" becomes "a.tsv" because the comparison minds the case. The
            // expected path is checked both in the event row and in the request.
            SCOPED_TRACE(target.toStdString());
            runSteps(b, scenario, log, {{"savesensorinfo " + target, {"Saving sensor info to " + expected},
                                            {request("SaveSensorInfo", {{"path", expected.toStdString()}})}, {}}});
        }
        b.handleConsoleCommand("savesensorinfo");
        const QString tmpRow = lastRow();
        EXPECT_TRUE(QRegularExpression("^Saving sensor info to /tmp/\\d{8}_\\d{6}_sensor_info(-\\d+)?\\.tsv$")
                        .match(tmpRow).hasMatch()) << tmpRow.toStdString();
        QFile::remove(tmpRow.mid(QStringLiteral("Saving sensor info to ").size()));

        b.handleConsoleCommand("savesystemconfig " + dir);
        QString row = lastRow();
        ASSERT_TRUE(row.startsWith("Saving system config to " + dir + "/")) << row.toStdString();
        EXPECT_TRUE(row.endsWith("_system_config.txt"));
        EXPECT_EQ(scenario.requestArgs("SaveSystemConfig").back()["path"],
            row.mid(QStringLiteral("Saving system config to ").size()).toStdString());

        // The event log ends with the entry that announces its export.
        b.handleConsoleCommand("saveeventlog " + dir);
        row = lastRow();
        ASSERT_TRUE(row.startsWith("Saving event log to " + dir + "/")) << row.toStdString();
        const QString logPath = row.mid(QStringLiteral("Saving event log to ").size());
        EXPECT_TRUE(logPath.endsWith("_event_log.txt"));
        QFile written(logPath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\| info  \\| Saving event log to "
            + QRegularExpression::escape(logPath) + "$").match(lines.last()).hasMatch()) << lines.last().toStdString();

        // A path below a regular file cannot be written: reported, and echoed.
        const QString blocked = dir + "/" + name + "/log.txt";
        const int rowsBefore = b.getEventLog()->rowCount();
        b.handleConsoleCommand("saveeventlog " + blocked);
        EXPECT_EQ(eventLogMessages(b).mid(rowsBefore + 1),
            (QStringList{"Saving event log to " + blocked, "Failed to save event log to " + blocked + ": " + dir + "/" + name + " is not a folder",
                echo("saveeventlog " + blocked)}));
        EXPECT_FALSE(QFileInfo::exists(blocked));

        // Without a path the log goes to /tmp, readable by the operator alone
        // whatever the umask lets others read.
        const mode_t previousMask = ::umask(022);
        b.handleConsoleCommand("saveeventlog");
        ::umask(previousMask);
        row = eventLogMessages(b).last();
        ASSERT_TRUE(QRegularExpression("^Saving event log to /tmp/\\d{8}_\\d{6}_event_log(-\\d+)?\\.txt$").match(row).hasMatch())
            << row.toStdString();
        const QString tmpLog = row.mid(QStringLiteral("Saving event log to ").size());
        EXPECT_TRUE(QFileInfo::exists(tmpLog));
        struct stat saved {};
        ASSERT_EQ(::lstat(QFile::encodeName(tmpLog).constData(), &saved), 0);
        EXPECT_EQ(saved.st_mode & 07777, 0600u);
        QFile::remove(tmpLog);
    });
}

// Stream names are matched with their case here, and a stream number such as 27 or 135 does as
// well. "enable" and "set" both send EnableStreams with enable true; "set" differs by exclusive
// being true. "toggle" is no such verb, yet "streamctl toggle bz x" logs the bad channels, so the
// channel list is read before the verb is judged.
TEST(SystemBackendConsole, StreamsAndTriggers)
{
    // A hex channel list is a bit mask counted from 1: 0x5 has bits 0 and 2 set and gives channels
    // 1 and 3. In "2:1-3" the part before the colon counts groups from 1, so for "bz" it gives 64
    // + 1 to 64 + 3, that is 65 to 67, and "1:65" is out of range. For type 135, "3:2" gives 28,
    // which fits groups of 13: 2 * 13 + 2. Malformed parts between semicolons are skipped as long
    // as a valid one remains.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        const std::vector<Step> steps = {
            {"streamctl ls extra", {"bz, by, bx, ain, aout"}, {}, {}},
            {"streamctl", {echo("streamctl")}, {}, {}},
            {"streamctl mux", {echo("streamctl mux")}, {}, {}},
            {"streamctl mux bz", {echo("streamctl mux bz")}, {}, {}},
            {"streamctl mux BZ 1", {echo("streamctl mux BZ 1")}, {}, {"Invalid stream name: BZ"}},
            {"streamctl mux -1 1", {echo("streamctl mux -1 1")}, {}, {"Invalid stream name: -1"}},
            {"streamctl mux global 1", {}, {request("SetStreamMux", {{"streamType", 255}, {"value", 1}})}, {}},
            {"streamctl mux bz -1", {echo("streamctl mux bz -1")}, {}, {}},
            {"streamctl rate bz 500", {}, {request("SetStreamRate", {{"streamType", 26}, {"rate", 500.0}})}, {}},
            {"streamctl rate 27 12.5", {}, {request("SetStreamRate", {{"streamType", 27}, {"rate", 12.5}})}, {}},
            {"streamctl rate bz nan", {echo("streamctl rate bz nan")}, {}, {}},
            {"streamctl rate bz inf", {echo("streamctl rate bz inf")}, {}, {}},
            {"streamctl enable ain 0x5", {},
                {request("EnableStreams", {{"enable", true}, {"streamType", 134}, {"numbers", {1, 3}}, {"exclusive", false}})}, {}},
            {"streamctl enable ain 0x0", {echo("streamctl enable ain 0x0")}, {}, {"No valid channels in: 0x0"}},
            {"streamctl disable bz 2:1-3;x:1;1:2:3", {},
                {request("EnableStreams", {{"enable", false}, {"streamType", 26}, {"numbers", {65, 66, 67}}, {"exclusive", false}})}, {}},
            {"streamctl enable bz 1:65", {echo("streamctl enable bz 1:65")}, {}, {"No valid channels in: 1:65"}},
            {"streamctl enable bz 0:1", {echo("streamctl enable bz 0:1")}, {}, {"No valid channels in: 0:1"}},
            {"streamctl set 135 3:2", {},
                {request("EnableStreams", {{"enable", true}, {"streamType", 135}, {"numbers", nlohmann::json::array({28})}, {"exclusive", true}})}, {}},
            {"streamctl enable  1", {echo("streamctl enable  1")}, {}, {"Invalid stream name: "}},
            {"streamctl toggle bz 1", {echo("streamctl toggle bz 1")}, {}, {}},
            {"streamctl toggle bz x", {echo("streamctl toggle bz x")}, {}, {"No valid channels in: x"}},

            {"triggerctl 1 digitalin 1 OR 0x3", {},
                {request("ConfigureDigitalTrigger", {{"triggerNumber", 1}, {"name", ""}, {"channel", 1}, {"condition", 3},
                    {"mask", 3}, {"enable", true}})}, {}},
            {"triggerctl 1 DigitalIn 1 xor 12", {}, {request("ConfigureDigitalTrigger", {{"condition", 4}, {"mask", 12}})}, {}},
            {"triggerctl 1 digitalin 1 or 0", {echo("triggerctl 1 digitalin 1 or 0")}, {}, {}},
            {"triggerctl 1 digitalin 1 xx 3", {echo("triggerctl 1 digitalin 1 xx 3")}, {}, {}},
            {"triggerctl 1 digitalin 1 or 3 x", {echo("triggerctl 1 digitalin 1 or 3 x")}, {}, {}},
            {"triggerctl 1 digitalin 1 or 0xzz", {echo("triggerctl 1 digitalin 1 or 0xzz")}, {}, {}},
            {"triggerctl 1 digitalin 1 or 0x100000000", {echo("triggerctl 1 digitalin 1 or 0x100000000")}, {}, {}},
            {"triggerctl 1 digitalin 1 or 0xffffffff", {}, {request("ConfigureDigitalTrigger", {{"mask", 4294967295u}})}, {}},
            {"triggerctl 2 analogin 1 2.5 g", {},
                {request("ConfigureAnalogTrigger", {{"triggerNumber", 2}, {"name", ""}, {"channel", 1}, {"comparison", 1},
                    {"threshold", 2.5}, {"analogInput", true}})}, {}},
            {"triggerctl 2 analogin 1 2.5 l", {}, {request("ConfigureAnalogTrigger", {{"comparison", 2}})}, {}},
            {"triggerctl 2 analogin 1 2.5 LessThan", {}, {request("ConfigureAnalogTrigger", {{"comparison", 2}})}, {}},
            {"triggerctl 2 analogin 1 2.5 ", {}, {request("ConfigureAnalogTrigger", {{"comparison", 1}})}, {}},
            {"triggerctl 2 analogin 1 2.5 l x", {}, {request("ConfigureAnalogTrigger", {{"comparison", 1}})}, {}},
            {"triggerctl 2 analogin 1 2.5 x", {echo("triggerctl 2 analogin 1 2.5 x")},
                {request("ConfigureAnalogTrigger", {{"comparison", 0}})}, {}},
            {"triggerctl 2 analogout 1 2.5", {},
                {request("ConfigureAnalogTrigger", {{"comparison", 1}, {"analogInput", false}, {"threshold", 2.5}})}, {}},
            {"triggerctl 2 analogin 1 inf", {echo("triggerctl 2 analogin 1 inf")}, {}, {}},
            {"triggerctl 2 analogin 1", {echo("triggerctl 2 analogin 1")}, {}, {}},
            {"triggerctl 2 analogin x 1", {echo("triggerctl 2 analogin x 1")}, {}, {}},
            {"triggerctl 2 other 1 1", {echo("triggerctl 2 other 1 1")}, {}, {}},
            {"triggerctl x disable", {echo("triggerctl x disable")}, {}, {}},
            {"triggerctl 1", {echo("triggerctl 1")}, {}, {}},
            {"triggerctl 1 disable", {}, {request("DisableTrigger", {{"triggerNumber", 1}})}, {}},
            {"triggerctl 1 DISABLE", {echo("triggerctl 1 DISABLE")}, {request("DisableTrigger", {{"triggerNumber", 1}})}, {}},
        };
        runSteps(b, scenario, log, steps);

        // "selected" is the current selection, ascending.
        b.handleConsoleCommand("sensorselect 3,1");
        runSteps(b, scenario, log, {{"streamctl enable bz selected", {},
                                        {request("EnableStreams", {{"numbers", {1, 3}}, {"streamType", 26}})}, {}}});
    });
}

// A busy system refuses stream switching with the guard's warning only; "set",
// and stopping the recording, still go through.
TEST(SystemBackendConsole, DuringARecording)
{
    // Each line except the last needs the recording to be running, so "recording stop" has to stay
    // at the end of the table. A refused "enable" or "disable" gives one warning row and no echo,
    // unlike an ordinary failure, and sends nothing. Stopping is asynchronous: the request is sent
    // within the step, while the active flag is awaited afterwards.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        b.startRecording(home.dir.path(), "", "console", 0, 0, "p", "o");
        ASSERT_TRUE(b.getRecordingActive());
        runSteps(b, scenario, log, {
            {"streamctl enable bz 1", {"Unable to enable/disable stream during active recording"}, {}, {}},
            {"streamctl disable bz 1-2", {"Unable to enable/disable stream during active recording"}, {}, {}},
            {"streamctl set bz 1", {}, {request("EnableStreams", {{"exclusive", true}, {"numbers", nlohmann::json::array({1})}})}, {}},
            {"streamctl mux bz 2", {}, {request("SetStreamMux", {{"value", 2}})}, {}},
            {"recording stop", {}, {request("StopRecording")}, {"Stop recording"}},
        });
        ASSERT_TRUE(waitFor([&] { return !b.getRecordingActive(); }));
    });
}

// A bad option value in "wavegenctl" drops that one field, not the line: amplitude 10.5, frequency
// 0, a negative pulse delay or "nan" each come out as has... false and the request is still sent.
// A missing or zero generator number fails the whole line, but after the options were read, so
// "Freq: 5" is logged though nothing is sent.
TEST(SystemBackendConsole, SignalGeneratorsAndOutputs)
{
    // Amplitude and offset are scaled so that 10 becomes 32767 counts: 5 gives 16383.5, cut to
    // 16383, and -10 gives -32767. Generator lists become bit masks counted from bit 0: "1,3" is 1
    // + 4 = 5 and "1-3" is 1 + 2 + 4 = 7. Generator 33 has no bit in the mask, and neither it nor
    // "0xzz" is an error: a mask of 0 is sent.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        std::vector<Step> steps = {
            {"wavegenctl 2 -s square -f 10 -a 5", {},
                {request("ConfigureWavegen", {{"wavegenNumber", 2}, {"hasShape", true}, {"shapeId", 1}, {"hasFrequency", true},
                    {"hasAmplitude", true}, {"amplitudeCounts", 16383}, {"hasPhase", false}, {"hasDcOffset", false},
                    {"clearRequested", false}, {"hasPulseDelay", false}})},
                {"Shape: square id: 1", "Freq: 10", "Amp: 16383", "Configure wavegen: 2"}},
            {"wavegenctl 1 -s DC", {}, {request("ConfigureWavegen", {{"wavegenNumber", 1}, {"hasShape", true}, {"shapeId", 0}})},
                {"Shape: DC id: 0"}},
            {"wavegenctl 1 -s sine", {}, {request("ConfigureWavegen", {{"shapeId", 4}})}, {}},
            {"wavegenctl 1 --shape=cosine", {}, {request("ConfigureWavegen", {{"shapeId", 5}})}, {}},
            {"wavegenctl 1 --sha triangle", {}, {request("ConfigureWavegen", {{"shapeId", 3}})}, {}},
            {"wavegenctl -w 1 -s sawtooth", {}, {request("ConfigureWavegen", {{"wavegenNumber", 1}, {"shapeId", 2}})}, {}},
            {"wavegenctl 1 -s dcx", {}, {request("ConfigureWavegen", {{"hasShape", false}})}, {"Configure wavegen: 1"}},
            {"wavegenctl 1 -a 10.5 -f 0 --pulsedelay=-1 -p nan", {},
                {request("ConfigureWavegen", {{"hasAmplitude", false}, {"hasFrequency", false}, {"hasPulseDelay", false},
                    {"hasPhase", false}, {"hasShape", false}, {"hasDcOffset", false}, {"clearRequested", false}})},
                {"Configure wavegen: 1"}},
            {"wavegenctl 1 --amp=-10 -f inf -d 10 -p 90 -t 2.5 -c", {},
                {request("ConfigureWavegen", {{"hasAmplitude", true}, {"amplitudeCounts", -32767}, {"hasFrequency", false},
                    {"hasDcOffset", true}, {"dcOffsetCounts", 32767}, {"hasPhase", true}, {"hasPulseDelay", true},
                    {"clearRequested", true}})},
                {"Amp: -32767", "Dcoff: 32767", "Phase: 90", "PulseDelay: 2.5", "Set clear", "Configure wavegen: 1"}},
            {"wavegenctl -s sine", {echo("wavegenctl -s sine")}, {}, {"Shape: sine id: 4"}},
            {"wavegenctl 0 -f 5", {echo("wavegenctl 0 -f 5")}, {}, {"Freq: 5"}},
            {"wavegenctl", {echo("wavegenctl")}, {}, {}},
            {"wavegenreset x", {}, {request("ResetWavegen")}, {"Wavegenreset"}},
            {"aoutctl 2 wavegen 1,3", {}, {request("SetAnalogOutWavegen", {{"output", 2}, {"mask", 5}})}, {"aout: 2 bitmask: 0x5"}},
            {"aoutctl 2 wavegen 0x10", {}, {request("SetAnalogOutWavegen", {{"output", 2}, {"mask", 16}})}, {"aout: 2 bitmask: 0x10"}},
            {"aoutctl 2 wavegen 0xzz", {}, {request("SetAnalogOutWavegen", {{"output", 2}, {"mask", 0}})}, {"aout: 2 bitmask: 0x0"}},
            {"aoutctl 0 wavegen 1", {echo("aoutctl 0 wavegen 1")}, {}, {}},
            {"aoutctl x wavegen 1", {echo("aoutctl x wavegen 1")}, {}, {}},
            {"aoutctl 2 sensor", {echo("aoutctl 2 sensor")}, {}, {}},
            {"aoutctl 2 wavegen", {echo("aoutctl 2 wavegen")}, {}, {}},
            {"aoutctl 2", {echo("aoutctl 2")}, {}, {}},
            {"aoutctl 2 other 1", {echo("aoutctl 2 other 1")}, {}, {}},
            {"aoutctl 2 sensor 5 BZ 1.5 0", {},
                {request("SetAnalogOutSensorStream", {{"output", 2}, {"sensor", 5}, {"streamType", 26}})},
                {"aout: 2 sensor: 5 streamType: 26 scale: 1.5 dc: 0"}},
            {"aoutctl 2 sensor 5 bz 1.5", {echo("aoutctl 2 sensor 5 bz 1.5")}, {}, {}},
            {"aoutctl 2 sensor 5 bz nan 0", {echo("aoutctl 2 sensor 5 bz nan 0")}, {}, {}},
            {"aoutctl 2 sensor 5 nope 1 0", {echo("aoutctl 2 sensor 5 nope 1 0")}, {}, {}},
            {"aoutctl 2 sensor x", {echo("aoutctl 2 sensor x")}, {}, {}},
            {"hpictl 1 wavegen 33", {}, {request("SetHpiWavegen", {{"driver", 1}, {"mask", 0}})}, {"hpi: 1 bitmask: 0x0"}},
            {"hpictl 1 wavegen 1-3", {}, {request("SetHpiWavegen", {{"driver", 1}, {"mask", 7}})}, {"hpi: 1 bitmask: 0x7"}},
            {"hpictl 1 x 3", {echo("hpictl 1 x 3")}, {}, {}},
            {"hpictl 1 wavegen", {echo("hpictl 1 wavegen")}, {}, {}},
            {"hpictl 0 wavegen 1", {echo("hpictl 0 wavegen 1")}, {}, {}},
            {"hpictl", {echo("hpictl")}, {}, {}},
        };
        runSteps(b, scenario, log, steps);

        // Option errors carry the option library's own text.
        const std::pair<QString, std::string> errors[] = {
            {"wavegenctl 1 2", "cannot be specified more than once"},
            {"wavegenctl 1 --bogus", "unrecognised option '--bogus'"},
            {"wavegenctl 1 -f x", "is invalid"},
            {"wavegenctl 1 -f", "missing"},
        };
        for (const auto& [line, part] : errors) {
            // These lines do not go through runSteps because the library's message is matched by a
            // fragment, while a step's log lines are given in full.
            SCOPED_TRACE(line.toStdString());
            log.clear();
            // An option error must stop the line before anything is sent, so the number of
            // requests has to be the same afterwards. In "wavegenctl 1 2" the bare numbers both
            // stand for the generator number, which may be given once.
            const size_t before = consoleRequests(scenario).size();
            b.handleConsoleCommand(line);
            EXPECT_EQ(eventLogMessages(b).last(), echo(line));
            EXPECT_EQ(consoleRequests(scenario).size(), before);
            bool found = false;
            // Level, prefix and fragment have to be found in the same log entry; an error entry
            // without the text, or the text at another level, does not count.
            for (const auto& l : log.lines())
                found = found || (l.level == spdlog::level::err && l.text.rfind("Ex: ", 0) == 0 && l.text.find(part) != std::string::npos);
            EXPECT_TRUE(found) << testing::PrintToString(log.texts());
        }

        // Sensor 0 takes the sensor stream off the output.
        runSteps(b, scenario, log, {{"aoutctl 1 sensor 0", {}, {request("DisableAnalogOutSensorStream", {{"output", 1}})},
                                        {"aout: 1 disable sensor stream"}}});
    });
}

// "support end" removes the support keys of ~/.ssh: files and links by name,
// never a link's target, never a folder's contents, nothing else.
TEST(SystemBackendConsole, SupportEndRemovesTheSupportKeys)
{
    // The one step is run twice: first with no .ssh folder, which must not be an error, then with
    // a prepared one. Keys are recognised by the start of their name, so
    // "my_vantrel_support_id_ed25519" stays while any suffix is removed. "Removing key" is
    // expected for the filled folder too, since it is logged for an attempt that then fails. The
    // link is checked with isSymLink() because exists() would follow it to its target.
    BACKEND_ISOLATED({
        ProcessHome home;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        const std::vector<Step> endStep = {
            {"support end", {}, {request("RestorePrivileges"), request("EndSupportAccess")}, {}}};

        // No ~/.ssh: only the two device calls.
        runSteps(b, scenario, log, endStep);

        const QString ssh = QDir::homePath() + "/.ssh";
        ASSERT_TRUE(QDir().mkpath(ssh + "/vantrel_support_id_ed25519_full/inner"));
        auto touch = [](const QString& path) {
            // Creates a one-byte file and reports whether both the open and the write worked. The
            // byte reaches the disk at the latest when f is destroyed on return, so the file is
            // complete once the caller goes on.
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("k") == 1;
        };
        const QString target = home.dir.filePath("elsewhere");
        ASSERT_TRUE(touch(ssh + "/vantrel_support_id_ed25519"));
        ASSERT_TRUE(touch(ssh + "/vantrel_support_id_ed25519.pub"));
        ASSERT_TRUE(touch(ssh + "/id_ed25519"));
        ASSERT_TRUE(touch(ssh + "/my_vantrel_support_id_ed25519"));
        ASSERT_TRUE(touch(target));
        ASSERT_TRUE(QFile::link(target, ssh + "/vantrel_support_id_ed25519_link"));
        ASSERT_TRUE(QDir().mkpath(ssh + "/vantrel_support_id_ed25519_empty"));

        runSteps(b, scenario, log, endStep);
        for (const char* name : {"vantrel_support_id_ed25519", "vantrel_support_id_ed25519.pub",
                 "vantrel_support_id_ed25519_link", "vantrel_support_id_ed25519_empty", "vantrel_support_id_ed25519_full"})
            EXPECT_TRUE(hasLine(log, std::string("Removing key: ") + name)) << name;
        EXPECT_FALSE(QFileInfo(ssh + "/vantrel_support_id_ed25519").exists());
        EXPECT_FALSE(QFileInfo(ssh + "/vantrel_support_id_ed25519.pub").exists());
        EXPECT_FALSE(QFileInfo(ssh + "/vantrel_support_id_ed25519_link").isSymLink());
        EXPECT_FALSE(QFileInfo(ssh + "/vantrel_support_id_ed25519_empty").exists());
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo::exists(ssh + "/id_ed25519"));
        EXPECT_TRUE(QFileInfo::exists(ssh + "/my_vantrel_support_id_ed25519"));
        // A folder with contents is left, with an error line.
        EXPECT_TRUE(QFileInfo::exists(ssh + "/vantrel_support_id_ed25519_full/inner"));
        EXPECT_EQ(log.countContaining("Failed to remove "), 1);
    });
}

// ---- scripts ----

namespace {

// Creates the script in the test's folder and returns its full path, ready to follow "exec ".
// Writing under a name already used replaces the old content, which lets a loop reuse one name.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // Opened without QIODevice::Text so that the bytes arrive unchanged; a script meant to have
    // CRLF line ends keeps them.
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// The console lines recorded since `from`, in order.
QStringList cmdRows(SystemBackend& b, int from)
{
    // An error echo has the severity "error" and is left out, although its text starts with "cmd:
    // "; what remains are the lines as they were run.
    QStringList out;
    // Both lists have one entry per event log row and are read one after the other without running
    // events in between, so index i means the same row in both.
    const QStringList messages = eventLogMessages(b);
    const QStringList severities = eventLogSeverities(b);
    // Starting at a row count taken earlier leaves out what was there before; if nothing was added
    // since, the loop does not run and the list is empty.
    for (int i = from; i < messages.size(); ++i)
        if (severities[i] == "cmd")
            out.append(messages[i]);
    return out;
}

} // namespace

// Refused names must not touch the console's state: the change signal stays at 0 until the first
// script really runs. The empty script then accounts for two signals, one for disabling the
// console and one for enabling it again, both before handleConsoleCommand returns.
TEST(SystemBackendConsoleScripts, LinesRunInOrderAndFailuresDoNotStopThem)
{
    // Opening a FIFO to read normally waits for a writer, and none exists in this test, so an exec
    // that opened one, directly or through the link, would hang here. The refusal therefore has to
    // come from the file's type.
    BACKEND_ISOLATED({
        ProcessHome home;
        QTemporaryDir dir;
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        QSignalSpy enabled(&b, &SystemBackend::consoleEnabledChanged);

        // Missing files, folders and FIFOs are not scripts, and the console says
        // which of them stands at the name; nothing blocks.
        const QString fifo = dir.filePath("fifo");
        ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        const QString linkToFifo = dir.filePath("link-to-fifo");
        ASSERT_EQ(symlink(fifo.toLocal8Bit().constData(), linkToFifo.toLocal8Bit().constData()), 0);
        const QString unreadable = writeScript(dir, "unreadable.txt", "streamctl ls\n");
        ASSERT_EQ(chmod(unreadable.toLocal8Bit().constData(), 0), 0);
        const bool root = geteuid() == 0;
        const std::pair<QString, QString> refused[] = {
            {"missing.txt", "Failed to find script: missing.txt"},
            {dir.path(), dir.path() + " is a folder, not a file"},
            {fifo, fifo + " is not a regular file; it is not opened"},
            {linkToFifo, linkToFifo + " is not a regular file; it is not opened"},
            {unreadable, "Cannot open " + unreadable + ": Permission denied"},
        };
        for (const auto& [name, told] : refused) {
            SCOPED_TRACE(name.toStdString());
            // Root may open a file whatever its mode bits say, so the "Permission denied" row
            // cannot be expected when the test runs as root.
            if (root && name == unreadable)
                continue;
            const int before = b.getEventLog()->rowCount();
            b.handleConsoleCommand("exec " + name);
            // Exactly three rows: the typed line, the reason and the echo. The reason differs by
            // what stands at the name, and a script line would show up as a surplus row.
            EXPECT_EQ(eventLogMessages(b).mid(before), (QStringList{"exec " + name, told, echo("exec " + name)}));
            EXPECT_TRUE(b.getConsoleEnabled());
        }
        EXPECT_EQ(enabled.size(), 0);
        int before = b.getEventLog()->rowCount();
        b.handleConsoleCommand("exec");
        EXPECT_EQ(eventLogMessages(b).mid(before), (QStringList{"exec", echo("exec")}));

        // An empty script completes at once.
        log.clear();
        b.handleConsoleCommand("exec " + writeScript(dir, "empty.txt", ""));
        EXPECT_EQ(log.count("Script complete"), 1);
        EXPECT_TRUE(b.getConsoleEnabled());
        EXPECT_EQ(enabled.size(), 2);

        // CRLF and LF scripts run the same lines; empty, "#" and failing lines
        // echo and the script goes on.
        const QByteArray body = "streamctl ls\n\n# note\nSleep 5\nsleep x\nsleep\nfoo {x}\nstreamctl ls";
        QByteArray crlf = body;
        crlf.replace("\n", "\r\n");
        QStringList results;
        for (const QByteArray& text : {body, crlf + "\r\n"}) {
            // Counted anew for both texts, so that each run's rows are cut out separately and can
            // be compared with each other.
            before = b.getEventLog()->rowCount();
            log.clear();
            // The file is written again under the same name. The first text ends without a line
            // end, the second with CRLF, and both must give the same rows: a final line end does
            // not add an empty line, whereas the empty line in the middle is run and echoed.
            b.handleConsoleCommand("exec " + writeScript(dir, "s.txt", text));
            // The console is free again within the call because none of the sleep lines pauses:
            // "Sleep 5" has the wrong case, "sleep x" no number and "sleep" no argument. A working
            // sleep would return with the console still disabled.
            EXPECT_TRUE(b.getConsoleEnabled());
            EXPECT_EQ(log.count("Script complete"), 1);
            // Leaves out the first row, the "exec" line itself, so that the joined text holds
            // nothing but what the script's lines produced.
            results.append(eventLogMessages(b).mid(before + 1).join('|'));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0],
            QStringList({"streamctl ls", "bz, by, bx, ain, aout", "", "cmd: ", "# note", "cmd: # note", "Sleep 5",
                "cmd: Sleep 5", "sleep x", "cmd: sleep x", "sleep", "cmd: sleep", "foo {x}", "cmd: foo {x}",
                "streamctl ls", "bz, by, bx, ain, aout"})
                .join('|'));
    });
}

// A colleague swaps a FIFO in for the script between the look at its type and
// the open, over and over. An exec that opened the FIFO waited on the GUI thread
// for a writer (here one comes, so that the test cannot hang) and then ran what
// it read instead of the script. Sound: each exec runs the script's own line or
// is refused at once.
TEST(SystemBackendConsoleScripts, AFifoSwappedInForTheScriptIsNeitherWaitedOnNorRun)
{
    // Two threads keep changing the files while the main thread runs exec on the same path. Both
    // must be joined before the end of the scope, because destroying a std::thread that is still
    // joinable ends the process; that is why there is no ASSERT between starting and joining them.
    BACKEND_ISOLATED({
        ProcessHome home;
        QTemporaryDir dir;
        SystemBackend& b = SystemBackend::instance();
        const QString script = writeScript(dir, "script.txt", "# from the script\n");
        const QByteArray other = dir.filePath("other").toLocal8Bit();
        const QByteArray at = script.toLocal8Bit();
        ASSERT_EQ(::mkfifo(other.constData(), 0600), 0);
        // A reader gone before the write: an error for the writer, not a signal.
        ::signal(SIGPIPE, SIG_IGN);

        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            // RENAME_EXCHANGE swaps the two names in one step, so the script's path is never
            // missing: at any moment it is either the regular file or the FIFO. A "Failed to find
            // script" row would thus not be an effect of the swapping.
            while (!stop)
                ::renameat2(AT_FDCWD, at.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE);
        });
        // Opens succeed only while a reader holds the FIFO open or waits on it.
        std::thread writer([&] {
            // Starts with "#" like the script's own line, so if it were run its echo would be
            // "cmd: # through the FIFO", which the main loop tells apart from the real script's
            // echo.
            const char fed[] = "# through the FIFO\n";
            while (!stop) {
                // Either name may hold the FIFO when it is opened, so both are tried.
                for (const QByteArray& name : {at, other}) {
                    // With O_NONBLOCK a write-only open of a FIFO fails at once when nobody has it
                    // open for reading, so this thread does not get stuck and can see the stop
                    // flag.
                    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    // The type is asked of the open descriptor, not of the name, which may have
                    // been swapped since. Without this check the thread would write its line into
                    // the regular script file.
                    struct stat st {};
                    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
                        // The terminating zero is not sent, hence the size less one. The result is
                        // ignored because a failed write is expected when the reader has already
                        // closed its end.
                        [[maybe_unused]] const ssize_t n = ::write(fd, fed, sizeof fed - 1);
                    }
                    ::close(fd);
                }
            }
        });
        EventLogModel* log = b.getEventLog();
        const QString refused = echo("exec " + script);
        int ran = 0, wasRefused = 0;
        std::map<QString, int> otherwise; // the last line of an exec that did neither
        for (int i = 0; i < 3000; ++i) {
            // With no pause in the script an exec is finished when this returns, so the last event
            // row tells how it ended: the script line's echo if the file was run, the exec line's
            // echo if it was refused.
            b.handleConsoleCommand("exec " + script);
            // Reads the single last row from the model; copying the complete event log in each of
            // the 3000 rounds would cost more and more as it grows.
            const QString last = log->data(log->index(log->rowCount() - 1), EventLogModel::MessageRole).toString();
            if (last == "cmd: # from the script")
                ++ran;
            else if (last == refused)
                ++wasRefused;
            else
                ++otherwise[last];
        }
        stop = true;
        swapper.join();
        writer.join();
        EXPECT_GT(ran, 0) << "the script runs whenever it stands at its name";
        EXPECT_GT(wasRefused, 0) << "the FIFO is refused whenever it stands there";
        for (const auto& [last, count] : otherwise)
            ADD_FAILURE() << count << " execs read the FIFO and ended with: " << last.toStdString();
    });
}

// The recorder lambda notes the console's state at each change. For the script "helmetscan",
// "sleep 300", "recording stop" exactly "disabled" and "enabled" must appear: the pause falls
// inside one disabled stretch and does not release the console between lines. "Script complete" is
// likewise logged after the pause, not when exec returns.
TEST(SystemBackendConsoleScripts, PausesDisableTheConsoleUntilTheyExpire)
{
    // When exec returns, the first line has sent its StartLocalization, the console is disabled
    // and "recording stop" has not been run. Starts are counted relative to an earlier value. The
    // last command asks for 4294967295, which as a 32-bit int would turn into -1; the console
    // still being disabled after 100 ms shows that the pause is really in effect.
    BACKEND_ISOLATED({
        ProcessHome home;
        QTemporaryDir dir;
        Scenario scenario = consoleScenario();
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();
        connectWithStreams(b);
        b.selectHelmet(b.availableHelmetList().value(0));

        // Order of what happens, with the console state at each step.
        std::vector<std::string> order;
        QObject::connect(&b, &SystemBackend::consoleEnabledChanged,
            [&] { order.push_back(b.getConsoleEnabled() ? "enabled" : "disabled"); });
        const QString script = writeScript(dir, "scan.txt", "helmetscan\nsleep 300\nrecording stop\n");
        const int starts = scenario.requestCount("StartLocalization");
        b.handleConsoleCommand("exec " + script);
        EXPECT_EQ(scenario.requestCount("StartLocalization"), starts + 1);
        EXPECT_FALSE(b.getConsoleEnabled());
        EXPECT_EQ(log.count("Script complete"), 0);
        EXPECT_FALSE(cmdRows(b, 0).contains("recording stop"));
        ASSERT_TRUE(waitFor([&] { return b.getConsoleEnabled(); }, 20000));
        EXPECT_EQ(cmdRows(b, 0).mid(cmdRows(b, 0).size() - 3),
            (QStringList{"helmetscan", "sleep 300", "recording stop"}));
        EXPECT_EQ(log.count("Script complete"), 1);
        EXPECT_EQ(order, (std::vector<std::string>{"disabled", "enabled"}));

        // Typed at the console, "sleep 0" lasts until the next turn of the loop.
        order.clear();
        b.handleConsoleCommand("sleep 0");
        EXPECT_FALSE(b.getConsoleEnabled());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(b.getConsoleEnabled());

        // Beyond Qt's int range the pause is clamped, not turned into none.
        b.handleConsoleCommand("sleep 4294967295");
        QTest::qWait(100);
        EXPECT_FALSE(b.getConsoleEnabled());
    });
}

// What distinguishes an endless loop from a permitted one is a pause: scripts that start each
// other without any "sleep" are stopped with an error, while the paced script may start itself
// again and again because each round returns to the event loop.
TEST(SystemBackendConsoleScripts, ExecChainsNeverRecurseAndLoopsEnd)
{
    // In the first case "foo" follows the exec line in first.txt and must not appear among the
    // console lines, since the new script takes the place of what was left. No return to the
    // calling script takes place, so the chain need not grow the call stack.
    BACKEND_ISOLATED({
        ProcessHome home;
        QTemporaryDir dir;
        LogCapture log("GUIBackend");
        SystemBackend& b = SystemBackend::instance();

        // An "exec" inside a script replaces its remaining lines.
        const QString next = writeScript(dir, "next.txt", "streamctl ls\n");
        const QString first = writeScript(dir, "first.txt", "exec " + next.toUtf8() + "\nfoo\n");
        int before = b.getEventLog()->rowCount();
        b.handleConsoleCommand("exec " + first);
        EXPECT_EQ(cmdRows(b, before), (QStringList{"exec " + first, "exec " + next, "streamctl ls"}));
        EXPECT_TRUE(b.getConsoleEnabled());

        // A script that runs itself, and two that run each other, end with an error.
        const QString self = dir.filePath("self.txt");
        writeScript(dir, "self.txt", "streamctl ls\nexec " + self.toUtf8() + "\nfoo\n");
        const QString a = dir.filePath("a.txt");
        const QString bb = dir.filePath("b.txt");
        writeScript(dir, "a.txt", "exec " + bb.toUtf8() + "\n");
        writeScript(dir, "b.txt", "exec " + a.toUtf8() + "\n");
        for (const QString& start : {self, a}) {
            SCOPED_TRACE(start.toStdString());
            // Emptied per start so that "Script complete" is counted for this chain alone.
            log.clear();
            before = b.getEventLog()->rowCount();
            // Returns although the scripts refer to themselves; if the loop were not detected,
            // this call would not come back.
            b.handleConsoleCommand("exec " + start);
            const QStringList rows = eventLogMessages(b).mid(before);
            // The file named in the error is the one the chain was started with: self.txt runs
            // itself, and a.txt is reached again through the exec line in b.txt.
            const QString loopFile = start == self ? self : a;
            ASSERT_GE(rows.size(), 3);
            // Just the end of the rows is compared, so the test does not fix how many rounds are
            // run before the loop is noticed. The error row is followed by the echo of the exec
            // line that was refused.
            EXPECT_EQ(rows.mid(rows.size() - 2),
                (QStringList{"Script loop without sleep: " + loopFile, echo("exec " + loopFile)}));
            // In self.txt "foo" stands after the refused exec. Other failing lines let a script go
            // on, but this one ends it, so "foo" is not run.
            EXPECT_FALSE(rows.contains("foo"));
            // One completion for the entire chain, however many scripts took part, and the console
            // is usable again even though the chain ended in an error.
            EXPECT_EQ(log.count("Script complete"), 1);
            EXPECT_TRUE(b.getConsoleEnabled());
        }

        // A loop that pauses runs on: three rounds, each after a pause.
        const QString paced = dir.filePath("paced.txt");
        writeScript(dir, "paced.txt", "streamctl ls\nsleep 20\nexec " + paced.toUtf8() + "\n");
        before = b.getEventLog()->rowCount();
        b.handleConsoleCommand("exec " + paced);
        EXPECT_EQ(cmdRows(b, before).count("streamctl ls"), 1);
        ASSERT_TRUE(waitFor([&] { return cmdRows(b, before).count("streamctl ls") >= 3; }, 20000));
        EXPECT_FALSE(b.getConsoleEnabled());
        EXPECT_FALSE(eventLogMessages(b).mid(before).join('|').contains("Script loop"));
        // The pending pause ends with the process's backend.
    });
}
