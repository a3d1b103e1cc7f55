/*
 * Packs a stream's type, socket, chassis and variant into one 32-bit value and turns that value
 * into text and back. Bits 0 to 7 hold the base type, 8 to 15 the socket, 16 to 19 the chassis and
 * 20 to 23 the variant. Type names come from one shared table that is filled during static
 * initialisation. Numbers in names come from the process's numbering layout where it knows the
 * socket, otherwise from fixed blocks per chassis. Parsing takes the same two steps in reverse, so
 * both directions must change together.
 */
#include "vantrel/StreamID.h"

#include "Numbering.h"

#include <charconv>
#include <cmath>

namespace Vantrel {

// The table has 256 slots so that an 8-bit base type can index it without a range check. Slots
// left empty mean that the type has no name.
std::vector<std::string> StreamType::MakeVector()
{
    std::vector<std::string> names(256);
    names[26] = "bz";
    names[27] = "by";
    names[28] = "bx";
    names[131] = "coilcurrent";
    names[132] = "nco";
    names[133] = "din";
    names[134] = "ain";
    names[137] = "aout";
    names[139] = "hpiin";
    names[141] = "hpiout";
    names[143] = "trig";
    names[192] = "coilnum";
    return names;
}

// Adds to the table in place, filling slots that MakeVector left empty. The result only gives
// m_setInternal an initialiser, which is what runs this at start-up.
bool StreamTypeInternal::MakeVectorInternal()
{
    static const char* const perSensor[] = {"acpd", "dcpd", "diodedrop", "muxlaserout", "muxbzout",
        "muxbyout", "muxbxout", "muxlaserheaterout", "muxcellheaterout", "laserdemod", "bzdemod",
        "bydemod", "by2bzxapdemod", "bx2bzxapdemod", "laser2fdemod", "bz2fdemod", "by2fdemod",
        "demodprop", "demodinteg", "demodderiv", "heatprop", "heatinteg", "heatderiv", "cherror",
        "dderror", "lzhtrerr"};
    auto& names = StreamType::m_streamTypeName;
    // The bound must equal the length of perSensor. Slots 26 to 28 are already set, so types 0 to
    // 28 are named without a gap.
    for (int i = 0; i < 26; ++i)
        names[i] = perSensor[i];
    names[135] = "carrier";
    names[193] = "ptcvol";
    names[194] = "ptccur";
    names[195] = "ptcpow";
    names[196] = "swfull0";
    names[197] = "swfull1";
    names[198] = "swfull2";
    names[199] = "swfull3";
    return true;
}

// Defined in this order in one translation unit, so the table exists before the
// internal names are added.
std::vector<std::string> StreamType::m_streamTypeName = StreamType::MakeVector();
bool StreamTypeInternal::m_setInternal = StreamTypeInternal::MakeVectorInternal();

namespace {

// The card numbering family of a base stream type, or 0 for none.
int CardTypeOfStream(uint32_t baseType)
{
    // Types 0 to 28 belong to a sensor and share one family, so the streams of one socket carry
    // the same number.
    if (baseType <= 28)
        return 2;
    switch (baseType) {
    case StreamIDBase::kAin: return 4;
    case StreamIDBase::kAout: return 5;
    case StreamIDBase::kDin: return 6;
    case StreamIDBase::kCoilCurrent:
    case StreamIDBase::kHpiIn:
    case StreamIDBase::kHpiOut: return 8;
    default: return 0;
    }
}

// Number of a stream's socket without a known layout (one card per numbering block).
int FallbackNumber(int cardType, int chassis, int socket)
{
    switch (cardType) {
    case 2:
    case 4:
    // Numbers start at 1 and run on from chassis to chassis: chassis 1, socket 2 gives 64 + 2 + 1
    // = 67.
    case 5: return 64 * chassis + socket + 1;
    case 6: return 16 * chassis + socket + 1;
    case 8: return 96 * chassis + socket + 1;
    default: return -1;
    }
}

// Inverse of FallbackNumber, so the block sizes must match the factors there. For family 8, number
// 98 gives chassis 97 / 96 = 1 and socket 97 % 96 = 1.
bool FallbackSocket(int cardType, int number, int& chassis, int& socket)
{
    int block = 0;
    switch (cardType) {
    case 2:
    case 4:
    case 5: block = 64; break;
    case 6: block = 16; break;
    case 8: block = 96; break;
    default: return false;
    }
    if (number < 1)
        return false;
    chassis = (number - 1) / block;
    socket = (number - 1) % block;
    // The packed value has four bits for the chassis. With blocks of 64 the last number that fits
    // is 1024, on chassis 15.
    return chassis < 16 && socket < 256;
}

// Gives the number shown in a name, or -1 where the stream has none, which sends GetName to its
// chassis and socket form.
int StreamNumber(uint32_t value)
{
    const uint32_t base = StreamIDBase::GetBaseStreamType(value);
    const int chassis = int(StreamIDBase::GetChassis(value));
    const int socket = int(StreamIDBase::GetAccessorySocket(value));
    if (base == StreamIDBase::kTrig)
        return chassis == 0 ? socket + 1 : -1;
    const int card = CardTypeOfStream(base);
    if (card == 0)
        return -1;
    // Sensor streams keep the fixed numbering whatever the layout says. byNumber in
    // GetStreamIdFromString makes the same exception, and names would read back as other sockets
    // if only one of them changed.
    if (card != 2) {
        if (auto layout = Sim::Numbering::ProcessLayout()) {
            int number = 0;
            if (layout->SocketToNumber(card, chassis, socket, &number))
                return number;
        }
    }
    return FallbackNumber(card, chassis, socket);
}

// Succeeds only if the whole text is one number that fits an int: "12a" fails because parsing
// stops before the end. A minus sign is accepted, so callers check the range themselves.
bool ParseInt(std::string_view text, int& out)
{
    if (text.empty())
        return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

int TypeByName(std::string_view name)
{
    // An empty name would otherwise match the first unnamed slot, 29.
    if (name.empty())
        return -1;
    const auto& names = StreamType::m_streamTypeName;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

} // namespace

uint32_t StreamIDBase::GetBaseStreamType(uint32_t value) { return value & 0xFF; }
// Puts the variant directly above the base type and leaves out the socket and chassis: type 132
// with variant 1 gives 132 + 256 = 388.
uint32_t StreamIDBase::GetStreamType(uint32_t value) { return (value & 0xFF) + GetVariant(value) * 0x100; }
uint32_t StreamIDBase::GetChassis(uint32_t value) { return (value >> 16) & 0xF; }
uint32_t StreamIDBase::GetAccessorySocket(uint32_t value) { return (value >> 8) & 0xFF; }
uint32_t StreamIDBase::GetVariant(uint32_t value) { return (value >> 20) & 0xF; }

// Each part is masked to its field, so a chassis of 16 would wrap to 0; callers check ranges
// first. Type 26, chassis 1, socket 2, variant 0 gives 0x1021A.
uint32_t StreamIDBase::MakeValue(uint32_t baseType, uint32_t chassis, uint32_t socket, uint32_t variant)
{
    return (baseType & 0xFF) | ((socket & 0xFF) << 8) | ((chassis & 0xF) << 16) | ((variant & 0xF) << 20);
}

// Type 26 on chassis 1, socket 2 with variant 3 becomes "s67_bz_v3". GetStreamIdFromString reads
// these forms, so a change to a spelling here needs the same change there.
std::string StreamIDBase::GetName(uint32_t value, int /*attribute*/)
{
    const uint32_t base = GetBaseStreamType(value);
    const uint32_t variant = GetVariant(value);
    const std::string& typeName = StreamType::m_streamTypeName[base];
    const int number = StreamNumber(value);
    std::string name;
    if (base <= 28 && !typeName.empty()) {
        name = "s" + std::to_string(number) + "_" + typeName;
    } else if (base == kAin) {
        name = "AI" + std::to_string(number);
    } else if (base == kAout) {
        name = "AO" + std::to_string(number);
    } else if (base == kDin) {
        name = "DI" + std::to_string(number);
    } else if (base == kHpiOut) {
        name = "HPI" + std::to_string(number) + "_out";
    } else if (base == kHpiIn) {
        name = "HPI" + std::to_string(number) + "_in";
    } else if (base == kCoilCurrent) {
        name = "HPI" + std::to_string(number) + "_cur";
    } else if (base == kTrig && number > 0) {
        name = "TRIG" + std::to_string(number);
    } else {
        // Types without a number are spelled by position, and an unnamed type by its value: type
        // 29 on chassis 0, socket 5 gives "t29_c0_5".
        name = (typeName.empty() ? "t" + std::to_string(base) : typeName) + "_c"
            + std::to_string(GetChassis(value)) + "_" + std::to_string(GetAccessorySocket(value));
    }
    if (variant != 0)
        name += "_v" + std::to_string(variant);
    return name;
}

std::string StreamIDBase::GetDataTypeName(uint32_t value)
{
    std::string name = StreamType::m_streamTypeName[GetBaseStreamType(value)];
    if (const uint32_t variant = GetVariant(value))
        name += std::to_string(variant);
    return name;
}

// Reads what GetDataTypeName writes. The whole name is tried first, so "swfull1" is found as a
// type of its own and not taken for variant 1 of "swfull". On failure id is left alone.
bool StreamIDBase::GetStreamTypeFromString(const std::string& name, uint32_t& id)
{
    int type = TypeByName(name);
    if (type >= 0) {
        id = MakeValue(uint32_t(type), 0, 0, 0);
        return true;
    }
    // A table name followed by its variant number ("nco1").
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    int variant = 0;
    // Variant 0 is written without a suffix, so "nco0" is refused, and 15 is the most that four
    // bits hold.
    if (digits == name.size() || !ParseInt(std::string_view(name).substr(digits), variant)
        || variant < 1 || variant > 15)
        return false;
    type = TypeByName(std::string_view(name).substr(0, digits));
    if (type < 0)
        return false;
    id = MakeValue(uint32_t(type), 0, 0, uint32_t(variant));
    return true;
}

// Removes a variant suffix, then picks the form by its prefix and falls back to the position form.
// id is written only on success.
bool StreamIDBase::GetStreamIdFromString(const std::string& fullName, uint32_t& id, int /*attribute*/)
{
    std::string_view name(fullName);
    int variant = 0;
    if (auto pos = name.rfind("_v"); pos != std::string_view::npos) {
        int v = 0;
        // When no plain number follows "_v", the text stays part of the name.
        if (ParseInt(name.substr(pos + 2), v)) {
            if (v < 1 || v > 15)
                return false;
            variant = v;
            name = name.substr(0, pos);
        }
    }
    auto startsWith = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
    auto byNumber = [&](uint32_t base, int card, std::string_view numberText) {
        int number = 0;
        if (!ParseInt(numberText, number) || number < 1)
            return false;
        int chassis = 0, socket = 0;
        bool found = false;
        if (card != 2) {
            if (auto layout = Sim::Numbering::ProcessLayout())
                found = layout->NumberToSocket(card, number, &chassis, &socket);
        }
        // The fixed blocks serve when there is no layout or it does not know the number, as in
        // StreamNumber.
        if (!found && !FallbackSocket(card, number, chassis, socket))
            return false;
        id = MakeValue(base, uint32_t(chassis), uint32_t(socket), uint32_t(variant));
        return true;
    };

    // The digit after "s" tells "s12_bz" from position names whose type starts with s, such as
    // "swfull0_c0_1".
    if (startsWith("s") && name.size() > 1 && name[1] >= '0' && name[1] <= '9') {
        const auto underscore = name.find('_');
        if (underscore == std::string_view::npos)
            return false;
        const int type = TypeByName(name.substr(underscore + 1));
        if (type < 0 || type > 28)
            return false;
        return byNumber(uint32_t(type), 2, name.substr(1, underscore - 1));
    }
    if (startsWith("AI"))
        return byNumber(kAin, 4, name.substr(2));
    if (startsWith("AO"))
        return byNumber(kAout, 5, name.substr(2));
    if (startsWith("DI"))
        return byNumber(kDin, 6, name.substr(2));
    if (startsWith("TRIG")) {
        int number = 0;
        // The socket field has eight bits and holds the number less one, so TRIG1 is socket 0 and
        // TRIG256 is socket 255.
        if (!ParseInt(name.substr(4), number) || number < 1 || number > 256)
            return false;
        id = MakeValue(kTrig, 0, uint32_t(number - 1), uint32_t(variant));
        return true;
    }
    if (startsWith("HPI")) {
        const auto underscore = name.find('_');
        if (underscore == std::string_view::npos)
            return false;
        const auto suffix = name.substr(underscore);
        // The suffix keeps its underscore, and 0 stands for one that is not known.
        const uint32_t base = suffix == "_out" ? kHpiOut : suffix == "_in" ? kHpiIn : suffix == "_cur" ? kCoilCurrent : 0;
        if (base == 0)
            return false;
        return byNumber(base, 8, name.substr(3, underscore - 3));
    }
    // "<type>_c<chassis>_<socket>"
    const auto chassisPos = name.rfind("_c");
    if (chassisPos == std::string_view::npos)
        return false;
    // The search starts after "_c", so it finds the underscore between chassis and socket.
    const auto socketPos = name.find('_', chassisPos + 2);
    if (socketPos == std::string_view::npos)
        return false;
    int chassis = 0, socket = 0;
    if (!ParseInt(name.substr(chassisPos + 2, socketPos - chassisPos - 2), chassis)
        || !ParseInt(name.substr(socketPos + 1), socket) || chassis < 0 || chassis > 15 || socket < 0
        || socket > 255)
        return false;
    const auto typeText = name.substr(0, chassisPos);
    int type = TypeByName(typeText);
    if (type < 0) {
        // The "t" form is taken only for an unnamed slot: "t26_c0_0" is refused because type 26 is
        // "bz".
        if (typeText.size() < 2 || typeText[0] != 't' || !ParseInt(typeText.substr(1), type) || type < 0
            || type > 255 || !StreamType::m_streamTypeName[size_t(type)].empty())
            return false;
    }
    const uint32_t value = MakeValue(uint32_t(type), uint32_t(chassis), uint32_t(socket), uint32_t(variant));
    // Only the spelling GetName produces for this value counts.
    if (GetName(value, -1) != fullName)
        return false;
    id = value;
    return true;
}

// Expects a bare base type; a packed value with a socket or chassis set would miss these
// comparisons. Types without a unit give empty text.
std::string StreamIDBase::GetUnits(uint32_t baseType)
{
    if (baseType >= 26 && baseType <= 28)
        return "T";
    if (baseType == kCoilCurrent || baseType == kHpiIn || baseType == kHpiOut)
        return "A";
    if (baseType == kAin || baseType == kAout)
        return "V";
    return "";
}

// These tests also take a base type, not a packed value.
bool StreamIDBase::IsZFSChannel(uint32_t type) { return type <= 28; }
bool StreamIDBase::IsMagChannel(uint32_t type) { return type >= 26 && type <= 28; }
bool StreamIDBase::IsHPIChannel(uint32_t type) { return type == kCoilCurrent || type == kHpiIn || type == kHpiOut; }
bool StreamIDBase::IsDigitalChannel(uint32_t type) { return type == kDin || type == kTrig; }
bool StreamIDBase::IsAnalogChannel(uint32_t type) { return type == kAin || type == kAout; }
bool StreamIDBase::IsHelmetChannel(uint32_t type) { return type >= 192 && type <= 199; }

StreamID::StreamID() = default;
StreamID::StreamID(const StreamID& other) = default;
StreamID& StreamID::operator=(const StreamID& other) = default;
StreamID::~StreamID() = default;

// nameText starts as the generated name, and nameTextDefault marks it as such.
StreamID::StreamID(uint32_t value, int attributeValue, double rate)
    : sampleRate(rate)
    , attribute(attributeValue)
    , nameText(StreamIDBase::GetName(value, attributeValue))
    , nameTextDefault(true)
    , m_value(value)
{
}

// Worked out afresh on each call, so it follows a changed layout, while nameText keeps what was
// set.
std::string StreamID::GetName() const
{
    return StreamIDBase::GetName(m_value, attribute);
}

// Empty text tells the caller that nameText is still marked as the generated one.
std::string StreamID::GetDisplayName() const
{
    return nameTextDefault ? std::string() : nameText;
}

// Orders by type, then socket, then the upper bits, where variant outranks chassis. Type 26 at
// socket 1 of chassis 1 (0x1011A) therefore comes before socket 2 of chassis 0 (0x21A), although
// its plain value is larger.
bool StreamID::Less(uint32_t a, uint32_t b)
{
    if ((a & 0xFF) != (b & 0xFF))
        return (a & 0xFF) < (b & 0xFF);
    if (((a >> 8) & 0xFF) != ((b >> 8) & 0xFF))
        return ((a >> 8) & 0xFF) < ((b >> 8) & 0xFF);
    return (a >> 16) < (b >> 16);
}

} // namespace Vantrel
