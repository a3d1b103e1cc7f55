#pragma once

#include "vantrel/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Vantrel {

// Version of a slot's firmware; "dirty" marks a build from a modified tree.
struct VersionInfo {
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool dirty = false;

    friend bool operator<(const VersionInfo& a, const VersionInfo& b)
    {
        return std::tie(a.major, a.minor, a.patch, a.dirty)
            < std::tie(b.major, b.minor, b.patch, b.dirty);
    }
    friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};
using VersionRecord = VersionInfo;

// The helmet plugged into a helmet-driver or peripheral-driver slot.
struct HelmetInfo {
    uint64_t serial = 0;
    std::string type;
    std::string version;
};

// Card-specific configuration of a slot; read through dynamic_cast.
class VANTREL_API VantrelSlotConfig {
public:
    virtual ~VantrelSlotConfig();
};

class VANTREL_API VantrelPeripheralDriverConfig : public VantrelSlotConfig {
public:
    ~VantrelPeripheralDriverConfig() override;

    bool hasBreakoutBoard = false;
    uint64_t breakoutBoardSerial = 0;
};

struct SlotInfo {
    int cardType = 0;   // CardType
    uint64_t serial = 0;
    int status = 0;     // 0 unpopulated, 1 populated, 2 unconfigured, 3 error, 4 LVDS link error
    VersionInfo version;
    VersionInfo availableVersion;
    std::shared_ptr<VantrelSlotConfig> config;
    std::shared_ptr<HelmetInfo> helmet; // null when no helmet is plugged in
};

struct ChassisInfo {
    std::vector<SlotInfo> slots; // index = slot index, at most 16
    uint64_t serial = 0;
    std::string version;
    bool databaseReadOnly = false;
};

struct SystemConfig {
    std::vector<ChassisInfo> chassis; // index = chassis index
};

} // namespace Vantrel
