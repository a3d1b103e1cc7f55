#pragma once

#include <cstdint>
#include <string>

namespace Vantrel {

// One discovered acquisition system.
struct DeviceInfoStruct {
    std::string name;     // may be empty
    std::string address;
    uint64_t serial = 0;  // serial of the first chassis
    uint32_t numChassis = 0;
    std::string version;
    int status = 0;       // 0 ok, 1 starting, 2 warning, 3 error
};

} // namespace Vantrel
