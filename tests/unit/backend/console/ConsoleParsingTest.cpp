// The console's argument forms, read without a device: number lists and their
// bounds, the Qt number conversions the commands rely on, stream names, channel
// lists, output masks and the word tables.

#include "backend/console/ConsoleCommands.h"
#include "backend/console/internal/ConsoleParsing.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <numeric>
#include <optional>

namespace {

// Both ends are included, so range(1, 3) holds last - first + 1 = 3 values. The last value must
// not be below first - 1, or the negative count turns into a huge size_t.
std::vector<int> range(int first, int last)
{
    std::vector<int> out(static_cast<size_t>(last - first + 1));
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Takes a by value, so the caller's list stays as it was while the copy grows and is returned.
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ConsoleNumberList, ItemsRangesAndBounds)
{
    struct Case {
        QString text;
        std::vector<int> expected;
        std::string logLine; // error line expected on "GUIBackend", empty for none
    };
    // Malformed or backward items drop out silently and parsing goes on. A range that is too large
    // is dropped whole with an error, and the 9 after it still arrives. A list that is too long is
    // cut instead: 40000 values leave room for 25536, so the second range stops there and the 7 is
    // lost. The limit of 65536 counts what one call appends, not the -7 already in the output.
    const std::vector<Case> cases = {
        {"1", {1}, ""},
        {"1-3", {1, 2, 3}, ""},
        {"3-1", {}, ""},
        {"1,,2", {1, 2}, ""},
        {"1-2-3,4", {4}, ""},
        {"a,2", {2}, ""},
        {"-5,6", {6}, ""},
        {"5,1-2,5,2", {5, 1, 2, 5, 2}, ""},
        {"", {}, ""},
        {"2147483600-2147483647", range(2147483600, 2147483647), ""},
        {"1-2147483647,9", {9}, "Number range too large: 1-2147483647"},
        {"0-70000", {}, "Number range too large: 0-70000"},
        {"1-65536", range(1, 65536), ""},
        {"1-40000,1-40000,7", concat(range(1, 40000), range(1, 65536 - 40000)), "Number list too long: 1-40000,1-40000,7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A fresh capture for each case, set up before the parse, keeps an earlier case's error
        // from being counted here.
        LogCapture log("GUIBackend");
        std::vector<int> out = {-7}; // appended to, never replaced
        ConsoleCommands::parseNumberList(c.text, out);
        std::vector<int> expected = {-7};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected);
        const auto lines = log.lines();
        if (c.logLine.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // A fatal check, because the next lines index the first entry; a failure ends the test
            // with the later cases not run.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, c.logLine);
            EXPECT_EQ(lines[0].level, spdlog::level::err);
        }
    }
}

// What Qt 6.4's conversions accept, which the console's forms inherit, and the
// non-finite reals the console refuses although Qt reads them.
TEST(ConsoleNumberForms, QtConversionsAndNonFiniteReals)
{
    struct IntCase {
        QString token;
        std::optional<int> asInt;
        std::optional<uint32_t> asUnsigned;
    };
    // Blanks around a number are accepted, blanks inside it are not. The large values sit on the
    // type limits: 2147483648 is one past int but fits 32 unsigned bits, and 4294967296 is one
    // past those too. Out of range gives no value, not a wrapped one.
    const IntCase ints[] = {
        {"5", 5, 5u},
        {"-1", -1, std::nullopt},
        {"+3", 3, 3u},
        {" 5", 5, 5u},
        {"5\t", 5, 5u},
        {"1 2", std::nullopt, std::nullopt},
        {"1\t2", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"2147483648", std::nullopt, 2147483648u},
        {"4294967295", std::nullopt, 4294967295u},
        {"4294967296", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(console::readInt(c.token), c.asInt);
        EXPECT_EQ(console::readUnsigned(c.token), c.asUnsigned);
    }

    // Qt reads the "0x" prefix itself in base 16, so the prefix stays with the number.
    bool ok = false;
    EXPECT_EQ(QStringLiteral("0x10").toUInt(&ok, 16), 16u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(console::readHex64("0x10"), 16u);
    // Sixteen f digits fill all 64 bits; the next case needs a 65th bit and is refused, not
    // truncated.
    EXPECT_EQ(console::readHex64("0xffffffffffffffff"), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(console::readHex64("0x10000000000000000"), std::nullopt);
    EXPECT_EQ(console::readHex64("0xzz"), std::nullopt);
    EXPECT_EQ(console::readHex64("0x"), std::nullopt);

    // Qt itself reads these as numbers.
    for (const char* text : {"nan", "inf", "-inf"}) {
        SCOPED_TRACE(text);
        // Only the ok flag matters here: it shows that the refusals below come from the console's
        // readers and not from Qt.
        QString(text).toDouble(&ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(console::readReal(text), std::nullopt);
        EXPECT_EQ(console::readFloat(text), std::nullopt);
    }
    EXPECT_EQ(console::readReal("2.5"), 2.5);
    EXPECT_EQ(console::readReal("-1e3"), -1000.0);
    EXPECT_EQ(console::readReal("1,5"), std::nullopt);
    EXPECT_EQ(console::readReal("1e400"), std::nullopt);
    EXPECT_EQ(console::readFloat("1.5"), 1.5f);
    // 1e40 fits a double but lies beyond the largest float, about 3.4e38, so it must be refused
    // and not become infinity.
    EXPECT_EQ(console::readFloat("1e40"), std::nullopt);
}

TEST(ConsoleWordTables, CardTypesShapesAndConditions)
{
    // Case is ignored and short and long words share a number, but the whole word must match:
    // "sensors" finds nothing.
    const std::pair<QString, std::optional<int>> cards[] = {
        {"sensor", 2}, {"SENSOR", 2}, {"helmet", 3}, {"analoginput", 4}, {"ain", 4}, {"AnalogOutput", 5},
        {"aout", 5}, {"digitalinput", 6}, {"din", 6}, {"hpi", 8}, {"foo", std::nullopt}, {"", std::nullopt},
        {"sensors", std::nullopt}};
    for (const auto& [word, type] : cards)
        EXPECT_EQ(console::cardTypeOfWord(word), type) << word.toStdString();

    // "dcx" and "trngx" guard against a match on the beginning of the text alone.
    const std::pair<QString, std::optional<int>> shapes[] = {
        {"DC", 0}, {"square", 1}, {"SQ", 1}, {"sawtooth", 2}, {"triangle", 3}, {"sine", 4}, {"cosine", 5},
        {"trng", 6}, {"TRNG", 6}, {"dcx", std::nullopt}, {"trngx", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, shape] : shapes)
        EXPECT_EQ(console::waveShapeOf(text), shape) << text.toStdString();

    const std::pair<QString, std::optional<int>> conditions[] = {
        {"bit", 0}, {"NOT", 1}, {"and", 2}, {"Or", 3}, {"xor", 4}, {"nor", std::nullopt}, {"", std::nullopt}};
    for (const auto& [word, condition] : conditions)
        EXPECT_EQ(console::triggerConditionOf(word), condition) << word.toStdString();
}

TEST(ConsoleStreams, StreamNamesAndChannelLists)
{
    // Stream argument of "streamctl" (exact names, "global", no negatives)
    // and of "aoutctl" (lower-cased names, any integer).
    struct StreamCase {
        QString token;
        std::optional<int> streamctl;
        std::optional<int> aoutctl;
    };
    const StreamCase streams[] = {
        {"bz", 26, 26}, {"BZ", std::nullopt, 26}, {"ain", 134, 134}, {"coilnum", 192, 192},
        {"global", 255, std::nullopt}, {"135", 135, 135}, {"-3", std::nullopt, -3},
        {"carrier", 135, 135}, {"", std::nullopt, std::nullopt}, {"nope", std::nullopt, std::nullopt}};
    for (const StreamCase& c : streams) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(console::readStreamType(c.token, true, false), c.streamctl);
        EXPECT_EQ(console::readStreamType(c.token, false, true), c.aoutctl);
    }

    struct ChannelCase {
        QString token;
        int streamType;
        std::vector<int> expected;
    };
    // The set sorts its members, so "selected" yields 2, 5, 9 whatever order they were given in.
    const std::set<int> selected = {9, 2, 5};
    // A hex token is a bit mask with bit 0 as channel 1, so 0x5 gives 1 and 3. In block:channel
    // form the result is (block - 1) * size + channel, with the size set by the stream type: for
    // 135 it is 13, so 3:2 gives 2 * 13 + 2 = 28. Blocks and channels count from 1. Semicolons
    // separate groups, and a bad group is dropped without losing its neighbours.
    const ChannelCase channels[] = {
        {"selected", 26, {2, 5, 9}},
        {"0x5", 134, {1, 3}},
        {"0x0", 134, {}},
        {"0xzz", 134, {}},
        {"0x8000000000000000", 26, {64}},
        {"2:1-3;x:1;1:2:3", 26, {65, 66, 67}},
        {"1:65", 26, {}},
        {"1:64", 26, {64}},
        {"0:1", 26, {}},
        {"-1:1", 26, {}},
        {"3:2", 135, {28}},
        {"1:0", 135, {}},
        {"2:1", 139, {97}},
        {"2:1", 133, {17}},
        {"2:1", 134, {65}},
        {"2:1", 192, {17}},
        {"2:1", 255, {}},
        {"7,3;;2:1", 26, {7, 3, 65}},
        {"2147483647:1", 26, {}},
        {"1:1-5", 2000, {}},
    };
    for (const ChannelCase& c : channels) {
        SCOPED_TRACE(c.token.toStdString() + " type " + std::to_string(c.streamType));
        EXPECT_EQ(console::channelList(c.token, c.streamType, selected), c.expected);
    }
    // Carrier numbers have no block bound, but never leave the int range.
    EXPECT_EQ(console::channelList("165191050:1", 135, {}), (std::vector<int>{2147483638}));
    // The carrier before this one gives 165191049 * 13 + 1 = 2147483638, which still fits an int.
    // This one would give 2147483651, past the limit of 2147483647, so the list stays empty.
    EXPECT_EQ(console::channelList("165191051:1", 135, {}), (std::vector<int>{}));
}

TEST(ConsoleOutputMask, HexAndNumberLists)
{
    // Output n sets bit n - 1, so "1,3" gives 0x1 | 0x4 = 0x5. Numbers outside 1 to 32 add
    // nothing: in "0,32" only the top bit is set. Hex wider than 32 bits still yields a full mask,
    // while unreadable text yields 0.
    const std::pair<QString, uint32_t> cases[] = {
        {"1,3", 0x5}, {"0x10", 0x10}, {"0xzz", 0}, {"33", 0}, {"1-32", 0xFFFFFFFF}, {"0x1ffffffff", 0xFFFFFFFF},
        {"0,32", 0x80000000}, {"x", 0}};
    for (const auto& [token, mask] : cases)
        EXPECT_EQ(console::outputMask(token), mask) << token.toStdString();
}
