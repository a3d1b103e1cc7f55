/*
 * Checks how the simulator turns its configuration into discovered systems, and how it reports a
 * configuration that it cannot use. Most tests supply JSON, create a manager, start discovery and
 * then wait for the rows, since waiting without a start gives an empty list. Errors reach a
 * registered logger from another thread, so tests wait for the text before they inspect the
 * recorded lines. The configuration path travels in an environment variable and the log level is
 * set by a free function, so tests that change these directly put them back.
 */
#include "SimTestSupport.h"

#include "../../../vantrel/src/SimConfig.h"

using namespace vantrel_test;

TEST(SimDiscovery, EmbeddedDefaultSystemWithoutConfiguration)
{
    // The embedded default is used only when this variable is absent, so a value inherited from
    // the environment has to go first.
    unsetenv("VANTREL_SIM_CONFIG");
    Vantrel::VantrelMgr mgr;
    EXPECT_TRUE(mgr.WaitForDeviceDiscovery().empty()) << "no discovery was started";
    mgr.StartDeviceDiscovery();
    const auto rows = mgr.WaitForDeviceDiscovery();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "VantrelSim");
    EXPECT_EQ(rows[0].address, "127.0.0.1");
    EXPECT_EQ(rows[0].serial, 0x5a17u);
    EXPECT_EQ(rows[0].numChassis, 1u);
    EXPECT_EQ(rows[0].version, "vantrel-sim");
    EXPECT_EQ(rows[0].status, 0);
    EXPECT_EQ(mgr.WaitForDeviceDiscovery().size(), 1u) << "the last result without a new start";
    EXPECT_EQ(mgr.GetSystem("10.0.0.1"), nullptr);
    EXPECT_NE(mgr.GetSystem("127.0.0.1"), nullptr);
}

TEST(SimDiscovery, EmbeddedDefaultMatchesTheShippedFile)
{
    // Feeds the shipped text through the configuration file route and expects the same name and
    // serial as the embedded default gives.
    ConfigFile file(ReadFile(ConfigsDir() + "/default.json"));
    Vantrel::VantrelMgr mgr;
    mgr.StartDeviceDiscovery();
    const auto rows = mgr.WaitForDeviceDiscovery();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "VantrelSim");
    EXPECT_EQ(rows[0].serial, 0x5a17u);
}

TEST(SimDiscovery, SeveralSystemsInConfigurationOrder)
{
    // Builds the JSON for one system. The serial is inserted as raw JSON text, so a caller can
    // pass a number or a quoted string; it goes to the first chassis only, and later ones get 101,
    // 102 and so on. System D with three chassis thus holds 48879, 101 and 102, and its row must
    // report the first.
    auto system = [](const std::string& name, const std::string& address, int status, const std::string& serial, int chassis) {
        std::string c;
        for (int i = 0; i < chassis; ++i)
            c += std::string(i ? "," : "") + R"({"serial": )" + (i ? std::to_string(100 + i) : serial) + R"(, "slots": [{"card": "sensor"}]})";
        return R"({"name": ")" + name + R"(", "address": ")" + address + R"(", "status": )" + std::to_string(status)
            + R"(, "chassis": [)" + c + "]}";
    };
    // The five systems also cover an empty name, a status of 7 and a serial written as the string
    // "0x10", which must be read as 16.
    const std::string json = R"({"speed": 100, "systems": [)" + system("A", "127.0.0.2", 0, "1", 1) + ","
        + system("", "127.0.0.3", 1, "2", 1) + "," + system("C", "127.0.0.4", 2, "3", 1) + ","
        + system("D", "127.0.0.5", 3, "48879", 3) + "," + system("E", "127.0.0.6", 7, "\"0x10\"", 1) + "]}";
    ConfigFile file(json);
    Vantrel::VantrelMgr mgr;
    mgr.StartDeviceDiscovery();
    const auto rows = mgr.WaitForDeviceDiscovery();
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::tuple<std::string, std::string, int, uint64_t, uint32_t>> expected = {
        {"A", "127.0.0.2", 0, 1, 1}, {"", "127.0.0.3", 1, 2, 1}, {"C", "127.0.0.4", 2, 3, 1},
        {"D", "127.0.0.5", 3, 48879, 3}, {"E", "127.0.0.6", 7, 16, 1}};
    // Rows are compared by index, so the order of the configuration is part of what is checked.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].name, std::get<0>(expected[i]));
        EXPECT_EQ(rows[i].address, std::get<1>(expected[i]));
        EXPECT_EQ(rows[i].status, std::get<2>(expected[i]));
        EXPECT_EQ(rows[i].serial, std::get<3>(expected[i]));
        EXPECT_EQ(rows[i].numChassis, std::get<4>(expected[i]));
    }
}

TEST(SimDiscovery, UnusableConfigurationGivesNoSystemsAndAnErrorNamingTheFile)
{
    // Each text has one fault. The id 2176782336 is 36 to the sixth power, one more than six
    // base-36 digits can hold; the bytes 0xff and 0xfe never occur in UTF-8; and 1e999 is beyond
    // the range of a double.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"broken JSON", R"({"systems": [)"},
        {"wrong type", R"({"systems": {"name": "x"}})"},
        {"id too large", R"({"systems": [{"address": "127.0.0.2", "chassis": [{"slots": [{"card": "sensor", "sensors": [{"id": 2176782336}]}]}]}]})"},
        {"duplicate id", R"({"systems": [{"address": "127.0.0.2", "chassis": [{"slots": [{"card": "sensor", "sensors": [{"id": 5}, {"id": 5}]}]}]}]})"},
        {"invalid UTF-8", std::string(R"({"systems": [{"name": "bad)") + "\xff\xfe" + R"(", "address": "127.0.0.2", "chassis": [{}]}]})"},
        {"control character", R"({"systems": [{"name": "bad\u0007", "address": "127.0.0.2", "chassis": [{}]}]})"},
        {"number too large", R"({"seed": 1e999, "systems": []})"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        ConfigFile file(text);
        RecordingLogger logger;
        Vantrel::VantrelMgr mgr;
        // Registered before discovery starts, and withdrawn at the end of each round while the
        // logger still exists.
        mgr.RegisterLogger(&logger);
        mgr.StartDeviceDiscovery();
        EXPECT_TRUE(mgr.WaitForDeviceDiscovery().empty());
        EXPECT_TRUE(logger.WaitForText(file.Path()));
        // Finding the path in some line is not enough: one line must have level 4 and hold the
        // path too.
        bool errorLine = false;
        for (const auto& l : logger.Lines())
            errorLine = errorLine || (l.level == 4 && l.message.find(file.Path()) != std::string::npos);
        EXPECT_TRUE(errorLine);
        mgr.RegisterLogger(nullptr);
    }
}

// Arrays nested `depth` levels, the innermost holding `inner`.
std::string NestedArrays(int depth, const std::string& inner = "")
{
    // NestedArrays(2, "1") gives [[1]].
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

TEST(SimDiscovery, AConfigurationTooLargeOrTooDeepIsRefusedAtOnceNamingFileAndReason)
{
    // The parse refuses both before the check of the texts walks anything; the
    // generous deadline only catches a walk of the whole document.
    struct Case {
        const char* what;
        std::string text;
        std::uintmax_t size; // 0: as written; else the rest is a hole
        std::string reason;
    };
    // The nested text is well under 16 MiB, so only its depth can refuse it. The second case is
    // valid JSON stretched to 16777217 bytes, one past the limit.
    const std::vector<Case> cases = {
        {"nested 200000 levels", FastSystemJson("", R"("deep": )" + NestedArrays(200000) + ","), 0,
         "nesting deeper than 64 levels"},
        {"past the size limit", FastSystemJson(), (std::uintmax_t{16} << 20) + 1, "larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigFile file(c.text);
        // Extends the file without writing the added bytes, so the large case stays cheap to set
        // up.
        if (c.size > 0)
            std::filesystem::resize_file(file.Path(), c.size);
        const auto begun = std::chrono::steady_clock::now();
        RecordingLogger logger;
        Vantrel::VantrelMgr mgr;
        mgr.RegisterLogger(&logger);
        mgr.StartDeviceDiscovery();
        EXPECT_TRUE(mgr.WaitForDeviceDiscovery().empty());
        EXPECT_TRUE(logger.WaitForText(c.reason));
        EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
        // Checks the opening words, the path and the reason within a single error line, so that
        // they cannot be matched from separate messages.
        const std::string start = "Cannot use simulation configuration " + file.Path() + ": ";
        bool errorLine = false;
        for (const auto& l : logger.Lines())
            errorLine = errorLine
                || (l.level == 4 && l.message.find(start) != std::string::npos
                    && l.message.find(c.reason) != std::string::npos);
        EXPECT_TRUE(errorLine);
        mgr.RegisterLogger(nullptr);
    }
}

TEST(SimDiscovery, AnEndlessDeviceAsConfigurationIsReadOnlyToTheLimit)
{
    // This device never reaches an end of file, so only a limit on the bytes actually read can
    // stop the load; a check of the file's size beforehand would not do.
    setenv("VANTREL_SIM_CONFIG", "/dev/zero", 1);
    RecordingLogger logger;
    Vantrel::VantrelMgr mgr;
    mgr.RegisterLogger(&logger);
    mgr.StartDeviceDiscovery();
    EXPECT_TRUE(mgr.WaitForDeviceDiscovery().empty());
    EXPECT_TRUE(logger.WaitForText("Cannot use simulation configuration /dev/zero: "));
    EXPECT_TRUE(logger.WaitForText("larger than 16 MiB"));
    mgr.RegisterLogger(nullptr);
    // Cleared so that later tests in the same process do not read the device.
    unsetenv("VANTREL_SIM_CONFIG");
}

TEST(SimConfigParse, ErrorsNameThePathOfTheFaultAndNestingStopsAtTheLimit)
{
    // These cases call the parser directly, without a manager or logger. A fault in a key is
    // reported at the object holding it, hence $.extra. The root object counts as one level, so 63
    // arrays inside it make the permitted 64 and 64 arrays make 65. The last case has both faults,
    // and the depth must be the one reported.
    const struct {
        const char* what;
        std::string text;
        std::string error; // empty: the configuration is usable
    } cases[] = {
        {"control character in a name", R"({"systems": [{"name": "bad\u0007", "address": "127.0.0.2"}]})",
         "$.systems[0].name holds a control character"},
        {"control character in a key", R"({"extra": {"k\u0001": 1}, "systems": []})",
         "$.extra holds a control character"},
        {"control character deep in arrays", R"({"extra": )" + NestedArrays(4, R"("\u0002")") + R"(, "systems": []})",
         "$.extra[0][0][0][0] holds a control character"},
        {"nested 64 levels", R"({"extra": )" + NestedArrays(63) + R"(, "systems": []})", ""},
        {"nested 65 levels", R"({"extra": )" + NestedArrays(64) + R"(, "systems": []})",
         "nesting deeper than 64 levels"},
        {"nested 200000 levels", R"({"extra": )" + NestedArrays(200000, R"("\u0002")") + R"(, "systems": []})",
         "nesting deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Vantrel::Sim::ConfigResult result = Vantrel::Sim::ParseConfig(c.text);
        // A usable configuration must leave the error exactly empty; otherwise the expected text
        // may be part of a longer message.
        if (c.error.empty())
            EXPECT_EQ(result.error, "");
        else
            EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    }
}

TEST(SimDiscovery, UnknownKeysWarnButTheFileIsUsed)
{
    ConfigFile file(FastSystemJson(R"("colour": "red")"));
    RecordingLogger logger;
    Vantrel::VantrelMgr mgr;
    mgr.RegisterLogger(&logger);
    mgr.StartDeviceDiscovery();
    EXPECT_EQ(mgr.WaitForDeviceDiscovery().size(), 1u);
    EXPECT_TRUE(logger.WaitForText("colour"));
    mgr.RegisterLogger(nullptr);
}

TEST(SimLogger, LinesBeforeRegistrationArriveAfterItAndNothingAfterWithdrawal)
{
    ConfigFile file(FastSystemJson());
    // Lowers the level so that the early lines are kept for delivery. The setting is not tied to a
    // manager, so the test sets 2 again at the end.
    Vantrel::SetCoreLogLevel(1);
    RecordingLogger logger;
    {
        Vantrel::VantrelMgr mgr;
        EXPECT_EQ(mgr.GetSystem("10.9.9.9"), nullptr); // logs a warning before any registration
        mgr.RegisterLogger(&logger);
        EXPECT_TRUE(logger.WaitForText("no system at 10.9.9.9"));
        const auto lines = logger.Lines();
        ASSERT_FALSE(lines.empty());
        // The configuration line was logged before the warning about the missing system, so
        // finding it first shows that the waiting lines kept their order.
        EXPECT_NE(lines.front().message.find("Simulation configuration"), std::string::npos) << "delivered in order";
        for (const auto& l : lines) {
            // Delivery happens on a thread other than the caller's, so a logger must cope with
            // calls from there.
            EXPECT_NE(l.thread, std::this_thread::get_id());
            EXPECT_GE(l.level, 0);
            EXPECT_LE(l.level, 5);
        }
        mgr.RegisterLogger(nullptr);
        // Counted after the withdrawal has returned, so a line delivered later would raise the
        // number.
        const size_t before = logger.Lines().size();
        mgr.GetSystem("10.9.9.8");
        // Nothing signals that a line will not come, so the test allows 300 ms for a stray one to
        // arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(logger.Lines().size(), before);
    }
    // The level filter: at 4 a warning is not delivered.
    Vantrel::SetCoreLogLevel(4);
    // Declared outside the block so that the manager is gone before the lines are read.
    RecordingLogger quiet;
    {
        Vantrel::VantrelMgr mgr;
        mgr.RegisterLogger(&quiet);
        mgr.GetSystem("10.9.9.7");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        mgr.RegisterLogger(nullptr);
    }
    for (const auto& l : quiet.Lines())
        EXPECT_GE(l.level, 4);
    Vantrel::SetCoreLogLevel(2);
}
