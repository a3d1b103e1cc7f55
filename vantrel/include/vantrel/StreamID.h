#pragma once

#include "vantrel/Export.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vantrel {

// The stream-type name table: 256 entries indexed by stream-type number, one
// instance for the process, filled before main runs.
class VANTREL_API StreamType {
public:
    // 256 empty texts with the public stream types set.
    static std::vector<std::string> MakeVector();
    static std::vector<std::string> m_streamTypeName;
};

class VANTREL_API StreamTypeInternal {
public:
    // Adds the internal (diagnostic) stream types to the table; returns true.
    static bool MakeVectorInternal();
    static bool m_setInternal;
};

// Static helpers on a raw stream value. Layout: bits 0-7 base stream type,
// 8-15 accessory socket, 16-19 chassis index, 20-23 variant; bits 24-31 are 0.
class VANTREL_API StreamIDBase {
public:
    static uint32_t GetBaseStreamType(uint32_t value);
    // Base type plus variant x 0x100.
    static uint32_t GetStreamType(uint32_t value);
    static uint32_t GetChassis(uint32_t value);
    static uint32_t GetAccessorySocket(uint32_t value);
    static uint32_t GetVariant(uint32_t value);
    static uint32_t MakeValue(uint32_t baseType, uint32_t chassis, uint32_t socket, uint32_t variant = 0);

    // The library name of the stream, computed from the value alone.
    static std::string GetName(uint32_t value, int attribute);
    // The table name of the base type, followed by the variant when it is not 0.
    static std::string GetDataTypeName(uint32_t value);
    // A data-type name to a value whose GetStreamType is that type.
    static bool GetStreamTypeFromString(const std::string& name, uint32_t& id);
    // Inverse of GetName; the third argument is not used.
    static bool GetStreamIdFromString(const std::string& name, uint32_t& id, int attribute);
    static std::string GetUnits(uint32_t baseType);

    static bool IsZFSChannel(uint32_t type);     // per-sensor streams 0-28
    static bool IsMagChannel(uint32_t type);     // bz, by, bx
    static bool IsHPIChannel(uint32_t type);     // coilcurrent, hpiin, hpiout
    static bool IsDigitalChannel(uint32_t type); // din, trig
    static bool IsAnalogChannel(uint32_t type);  // ain, aout
    static bool IsHelmetChannel(uint32_t type);  // 192-199

    // Well-known base stream types.
    static constexpr uint32_t kBz = 26;
    static constexpr uint32_t kBy = 27;
    static constexpr uint32_t kBx = 28;
    static constexpr uint32_t kCoilCurrent = 131;
    static constexpr uint32_t kNco = 132;
    static constexpr uint32_t kDin = 133;
    static constexpr uint32_t kAin = 134;
    static constexpr uint32_t kCarrier = 135;
    static constexpr uint32_t kAout = 137;
    static constexpr uint32_t kHpiIn = 139;
    static constexpr uint32_t kHpiOut = 141;
    static constexpr uint32_t kTrig = 143;
    static constexpr uint32_t kCoilNum = 192;
    static constexpr uint32_t kAllTypes = 255;
};

// One stream as announced by AddChannel: its value, number and rate, and its name.
class VANTREL_API StreamID : public StreamIDBase {
public:
    StreamID();
    StreamID(const StreamID& other);
    StreamID(uint32_t value, int attribute, double sampleRate);
    StreamID& operator=(const StreamID& other);
    ~StreamID();

    uint32_t Value() const { return m_value; }
    uint32_t GetStreamType() const { return StreamIDBase::GetStreamType(m_value); }
    uint32_t GetBaseStreamType() const { return StreamIDBase::GetBaseStreamType(m_value); }
    uint32_t GetChassis() const { return StreamIDBase::GetChassis(m_value); }
    uint32_t GetAccessorySocket() const { return StreamIDBase::GetAccessorySocket(m_value); }
    std::string GetName() const;
    // The alternate name when one is set, else empty.
    std::string GetDisplayName() const;
    std::string GetDataTypeName() const { return StreamIDBase::GetDataTypeName(m_value); }
    bool IsMagChannel() const { return StreamIDBase::IsMagChannel(GetBaseStreamType()); }
    bool IsZFSChannel() const { return StreamIDBase::IsZFSChannel(GetBaseStreamType()); }

    // Byte 0, then byte 1, then bits 16-31, each unsigned.
    bool operator<(const StreamID& other) const { return Less(m_value, other.m_value); }
    static bool Less(uint32_t a, uint32_t b);

    double sampleRate = 0.0;
    int attribute = -1;        // sensor, AI, AO, DI, coil or trigger number; -1 otherwise
    std::string nameText;      // library name unless an alternate name is set
    bool nameTextDefault = true;

private:
    uint32_t m_value = 0;
};

// Orders raw stream values as StreamID::operator< does.
struct StreamValueLess {
    bool operator()(uint32_t a, uint32_t b) const { return StreamID::Less(a, b); }
};

} // namespace Vantrel
