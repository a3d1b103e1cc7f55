/*
 * Pins down how a 32-bit stream value packs type, socket, chassis and variant, and how it
 * translates to names, units and classes. The type sits in the lowest byte, and the top byte stays
 * 0. No device session is needed: values are built with MakeValue or looked up by name and then
 * taken apart by the getters, so packing and unpacking check each other.
 */
#include <vantrel/StreamID.h>

#include <gtest/gtest.h>

#include <set>

using Vantrel::StreamID;
using Vantrel::StreamIDBase;
using Vantrel::StreamType;

TEST(StreamTypeTable, HoldsPublicAndInternalNames)
{
    const auto& names = StreamType::m_streamTypeName;
    // Stops here on a wrong size, since the fixed indices below, up to 199, could otherwise run
    // past the end.
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names[26], "bz");
    EXPECT_EQ(names[100], "");
    EXPECT_EQ(names[199], "swfull3");
    EXPECT_EQ(names[0], "acpd");
    EXPECT_EQ(names[25], "lzhtrerr");
    EXPECT_EQ(names[135], "carrier");
    EXPECT_TRUE(Vantrel::StreamTypeInternal::m_setInternal);
    auto publicOnly = StreamType::MakeVector();
    EXPECT_EQ(publicOnly[0], "");
    EXPECT_EQ(publicOnly[134], "ain");
    uint32_t id = 0;
    ASSERT_TRUE(StreamIDBase::GetStreamTypeFromString("ain", id));
    EXPECT_EQ(StreamIDBase::GetStreamType(id), 134u);
}

TEST(StreamIdValue, LayoutAndVariants)
{
    // The variant sits above the base type in the stream type: 1 * 256 + 132 is 0x184. The type's
    // name then carries the variant as a trailing number.
    const uint32_t v = StreamIDBase::MakeValue(132, 2, 5, 1);
    EXPECT_EQ(StreamIDBase::GetBaseStreamType(v), 132u);
    EXPECT_EQ(StreamIDBase::GetAccessorySocket(v), 5u);
    EXPECT_EQ(StreamIDBase::GetChassis(v), 2u);
    EXPECT_EQ(StreamIDBase::GetStreamType(v), 0x184u);
    EXPECT_EQ(StreamIDBase::GetDataTypeName(v), "nco1");
    EXPECT_EQ(v >> 24, 0u);

    uint32_t id = 0;
    ASSERT_TRUE(StreamIDBase::GetStreamTypeFromString("nco1", id));
    EXPECT_EQ(StreamIDBase::GetStreamType(id), 0x184u);
    // The trailing number is read as the variant: 12 * 256 + 135 is 0xC87.
    ASSERT_TRUE(StreamIDBase::GetStreamTypeFromString("carrier12", id));
    EXPECT_EQ(StreamIDBase::GetStreamType(id), 0xC87u);
    // Here the digit belongs to the type's own name: 196 is a base type with variant 0, so a
    // trailing digit can't simply be split off.
    ASSERT_TRUE(StreamIDBase::GetStreamTypeFromString("swfull0", id));
    EXPECT_EQ(StreamIDBase::GetStreamType(id), 196u);
    EXPECT_FALSE(StreamIDBase::GetStreamTypeFromString("", id));
    EXPECT_FALSE(StreamIDBase::GetStreamTypeFromString("nosuch", id));
}

TEST(StreamIdOrder, ComparesByteZeroThenOneThenTheRest)
{
    // As a plain number 0x00011a is the larger, 282 against 27, but byte 0 decides first, and 0x1a
    // is below 0x1b.
    EXPECT_TRUE(StreamID(0x00011a, 1, 1000) < StreamID(0x00001b, 1, 1000));
    EXPECT_TRUE(StreamID(0x00001b, 1, 1000) < StreamID(0x000126, 1, 1000));
    EXPECT_FALSE(StreamID(0x000126, 1, 1000) < StreamID(0x000126, 1, 1000));
    // Bytes 0 and 1 are equal here, so the third decides.
    EXPECT_TRUE(StreamID(0x00001a, 1, 1000) < StreamID(0x01001a, 1, 1000));
}

TEST(StreamIdUnits, ClassifiersAndUnits)
{
    struct Case {
        uint32_t type;
        const char* units;
        bool zfs, hpi, digital, analog, helmet;
    };
    const Case cases[] = {
        {26, "T", true, false, false, false, false},
        {28, "T", true, false, false, false, false},
        {3, "", true, false, false, false, false},
        {131, "A", false, true, false, false, false},
        {139, "A", false, true, false, false, false},
        {141, "A", false, true, false, false, false},
        {134, "V", false, false, false, true, false},
        {137, "V", false, false, false, true, false},
        {133, "", false, false, true, false, false},
        {143, "", false, false, true, false, false},
        {192, "", false, false, false, false, true},
        {199, "", false, false, false, false, true},
        {132, "", false, false, false, false, false},
        {135, "", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The bare type number is passed as a whole stream value, which works because the type is
        // the lowest byte.
        EXPECT_EQ(StreamIDBase::GetUnits(c.type), c.units);
        EXPECT_EQ(StreamIDBase::IsZFSChannel(c.type), c.zfs);
        EXPECT_EQ(StreamIDBase::IsHPIChannel(c.type), c.hpi);
        EXPECT_EQ(StreamIDBase::IsDigitalChannel(c.type), c.digital);
        EXPECT_EQ(StreamIDBase::IsAnalogChannel(c.type), c.analog);
        EXPECT_EQ(StreamIDBase::IsHelmetChannel(c.type), c.helmet);
    }
}

TEST(StreamIdNames, NamesAreUniqueAndInvertible)
{
    std::set<std::string> seen;
    std::vector<uint32_t> values;
    // 5 types with 3 chassis and 64 sockets give 960 values. With the 40 triggers, 12 variants and
    // one more sensor value below, 1013 names must all differ.
    for (uint32_t type : {0u, 12u, 26u, 27u, 28u})
        for (uint32_t c = 0; c < 3; ++c)
            for (uint32_t s = 0; s < 64; ++s)
                values.push_back(StreamIDBase::MakeValue(type, c, s));
    for (uint32_t s = 0; s < 40; ++s)
        values.push_back(StreamIDBase::MakeValue(143, 0, s));
    for (uint32_t type : {132u, 135u, 100u, 192u})
        for (uint32_t variant : {0u, 1u, 12u})
            values.push_back(StreamIDBase::MakeValue(type, 1, 3, variant));
    values.push_back(StreamIDBase::MakeValue(26, 0, 0, 2));

    for (uint32_t v : values) {
        const std::string name = StreamIDBase::GetName(v, -1);
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name";
        EXPECT_EQ(StreamID(v, 7, 1000.0).GetName(), name);
        uint32_t back = 0;
        ASSERT_TRUE(StreamIDBase::GetStreamIdFromString(name, back, -1));
        EXPECT_EQ(back, v);
    }
    EXPECT_EQ(StreamIDBase::GetName(StreamIDBase::MakeValue(26, 0, 5), -1), "s6_bz");
    // Sensor numbers run on across chassis, 64 to each: 1 * 64 + 0 + 1 is 65.
    EXPECT_EQ(StreamIDBase::GetName(StreamIDBase::MakeValue(27, 1, 0), -1), "s65_by");
    EXPECT_EQ(StreamIDBase::GetName(StreamIDBase::MakeValue(143, 0, 4), -1), "TRIG5");
    uint32_t id = 0;
    EXPECT_FALSE(StreamIDBase::GetStreamIdFromString("", id, -1));
    // Sensor names count from 1, so number 0 is refused.
    EXPECT_FALSE(StreamIDBase::GetStreamIdFromString("s0_bz", id, -1));
    EXPECT_FALSE(StreamIDBase::GetStreamIdFromString("bogus", id, -1));
}

TEST(StreamIdNames, DisplayNameOnlyForAlternateNames)
{
    StreamID s(StreamIDBase::MakeValue(26, 0, 0), 1, 1000.0);
    EXPECT_EQ(s.nameText, "s1_bz");
    EXPECT_EQ(s.GetDisplayName(), "");
    s.nameText = "Fz";
    // nameText was filled for the default name too, so the text alone doesn't mark a name as
    // alternate; the test sets this flag along with it.
    s.nameTextDefault = false;
    EXPECT_EQ(s.GetDisplayName(), "Fz");
    // A copy must carry the changed name, its flag and the attribute, which is the constructor's
    // second argument.
    StreamID copy(s);
    EXPECT_EQ(copy.GetDisplayName(), "Fz");
    EXPECT_EQ(copy.attribute, 1);
}
