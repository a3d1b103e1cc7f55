// Rebuild helpers and channel bookkeeping that need no connected system: version
// texts, the stream order, repeated announcements and the stream-type names.

#include "BackendTestSupport.h"

#include "data/DataSource.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

using namespace backend_test;

// A row feeds one version text to two functions with separate results: parsed is what
// parseVersionText() must return, display is what displayVersionText() must show. An empty parsed
// stands for a text in which no version was recognised.
struct VersionCase {
    const char* text;
    Vantrel::VersionInfo parsed;
    const char* display;
};

TEST(SystemBackendChassisHelpers, VersionTexts)
{
    // The rows fix two different rules. A version is parsed from the second dash-separated field
    // when it has three numeric parts and a further field follows, so "vantrel-1.5.2" parses to
    // nothing but "vantrel-1.5.2-g8a1" to 1.5.2; a part too large for an int also gives nothing.
    // The display takes the second field after the exact lower-case prefix and otherwise the
    // first, so "Vantrel-2.0.0-rc" parses to 2.0.0 yet shows "Vantrel".
    const VersionCase cases[] = {
        {"vantrel-1.5.2-g8a1", {1, 5, 2, false}, "1.5.2"},
        {"vantrel-1.5.2", {}, "1.5.2"},
        {"a-1.5-b", {}, "a"},
        {"vantrel-sim", {}, "sim"},
        {"x-10.0.33-y-z", {10, 0, 33, false}, "x"},
        {"x-1.a.3-y", {}, "x"},
        {"x-1.2.99999999999-y", {}, "x"},
        {"x--y", {}, "x"},
        {"", {}, ""},
        {"Vantrel-2.0.0-rc", {2, 0, 0, false}, "Vantrel"},
    };
    for (const auto& c : cases) {
        // EXPECT does not stop the loop, so the trace is what ties a failure to its text.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseVersionText(QString::fromUtf8(c.text)), c.parsed);
        EXPECT_EQ(SystemBackend::displayVersionText(QString::fromUtf8(c.text)), QString::fromUtf8(c.display));
    }
}

TEST(SystemBackendChassisHelpers, CardPropertiesWithoutSystemAreEmpty)
{
    SystemBackend& b = SystemBackend::instance();
    // This case uses the singleton without isolation, so the expectation applies only while no
    // system object is there.
    if (!Access::system(b))
        EXPECT_TRUE(b.getCardProperties(0, 0).isEmpty());
}

TEST(SystemBackendChannels, StreamOrderAndRepeatedAnnouncements)
{
    // The low byte of a value is its stream type and sorts before the rest: 0x1a, 0x1b, 0x26 puts
    // 0x11a first, where plain numeric order would start with 0x1b. The change count runs on
    // through the steps: three adds, a repeated add that leaves the size at 3 but still signals,
    // then the removal.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        LogCapture log("GUIBackend");
        QSignalSpy changed(&b, &SystemBackend::channelListChanged);
        for (uint32_t value : {0x000126u, 0x00001bu, 0x00011au})
            b.onAddChannel(Vantrel::StreamID(value, -1, 1000.0));
        std::vector<uint32_t> order;
        for (const auto& s : Access::streamMap(b))
            order.push_back(s.Value());
        EXPECT_EQ(order, (std::vector<uint32_t>{0x00011a, 0x00001b, 0x000126}));
        EXPECT_EQ(b.channelList().size(), 3);
        EXPECT_EQ(changed.count(), 3);

        b.onAddChannel(Vantrel::StreamID(0x00011a, -1, 1000.0));
        EXPECT_EQ(Access::streamMap(b).size(), 3u);
        EXPECT_EQ(changed.count(), 4);

        // Removing an unknown stream still announces a change.
        b.onRemoveChannel(Vantrel::StreamID(0x000186, -1, 1000.0));
        EXPECT_EQ(changed.count(), 5);
        EXPECT_TRUE(hasLine(log, "Remove channel: 0x000186 type: 0x86"));
    });
}

TEST(SystemBackendChannels, AlternateNamesReplaceKnownStreamsOnly)
{
    // The first stream is added before the spy exists, so only renames are counted. A rename finds
    // its stream by value and replaces the stored entry. A null name is passed on too, as an empty
    // string, and logged as <empty>.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        LogCapture log("GUIBackend");
        b.onAddChannel(Vantrel::StreamID(0x000186, 1, 1000.0));
        QSignalSpy renamed(&b, &SystemBackend::alternateChannelNameChanged);

        b.onAlternateChannelNameChanged(Vantrel::StreamID(0x000286, 2, 1000.0), QStringLiteral("ignored"));
        EXPECT_EQ(renamed.count(), 0);

        Vantrel::StreamID fresh(0x000186, 1, 1000.0);
        fresh.nameText = "Stim";
        fresh.nameTextDefault = false;
        b.onAlternateChannelNameChanged(fresh, QStringLiteral("Stim"));
        ASSERT_EQ(renamed.count(), 1);
        EXPECT_EQ(renamed.at(0).at(0).toUInt(), 0x000186u);
        EXPECT_EQ(Access::streamMap(b).begin()->nameText, "Stim");

        b.onAlternateChannelNameChanged(fresh, QString());
        EXPECT_TRUE(hasLine(log, "Update name for 0x000186 to <empty>"));
        EXPECT_EQ(renamed.count(), 2);
        EXPECT_EQ(renamed.at(1).at(1).toString(), QString());
    });
}

TEST(SystemBackendChannels, StreamTypeNameTable)
{
    const auto& names = Vantrel::StreamType::m_streamTypeName;
    // Asserted before the indexing below, which would read past the end of a shorter table. There
    // is one entry for each value of the type byte.
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names[26], "bz");
    // A type without a name keeps an empty entry, so that index and type value stay equal.
    EXPECT_EQ(names[100], "");
    EXPECT_EQ(names[199], "swfull3");
    // 134 is 0x86, the low byte of 0x000186 above. A missing name would give 256 here, not a
    // crash.
    EXPECT_EQ(std::find(names.begin(), names.end(), "ain") - names.begin(), 134);
}

TEST(SystemBackendChannels, DataSourceIdsCountWithinTheSession)
{
    // The streams are added before the source is created, so the three it lists were handed over
    // at creation and not by later signals. The id counter belongs to the session: after 1 and 2,
    // resetSession() makes the next source 1 again.
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        for (uint32_t value : {0x000126u, 0x00001bu, 0x00011au})
            b.onAddChannel(Vantrel::StreamID(value, -1, 1000.0));
        DataSourcePtr first = b.createDataSource();
        std::vector<Vantrel::StreamID> streams;
        first->getAllStreamsSorted(streams);
        ASSERT_EQ(streams.size(), 3u);
        EXPECT_EQ(first->getId(), 1);
        EXPECT_EQ(b.createDataSource()->getId(), 2);
        b.resetSession();
        EXPECT_EQ(b.createDataSource()->getId(), 1);
    });
}

} // namespace
