#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vantrel {

// One discovered acquisition system.
struct DeviceInfoStruct {
    std::string name;
    std::string address;
    uint64_t serial = 0;
    uint32_t numChassis = 0;
    std::string version;
    int status = 0;
};

// Sets the verbosity of the library's own log output (0 is the most verbose).
void SetCoreLogLevel(int level);

// Entry point of the library: discovers systems on the network.
class VantrelMgr {
public:
    VantrelMgr();
    ~VantrelMgr();
    VantrelMgr(const VantrelMgr&) = delete;
    VantrelMgr& operator=(const VantrelMgr&) = delete;

    // Starts a discovery round; WaitForDeviceDiscovery blocks until it ends.
    void StartDeviceDiscovery();
    std::vector<DeviceInfoStruct> WaitForDeviceDiscovery();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace Vantrel
