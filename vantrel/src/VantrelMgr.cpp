#include "vantrel/VantrelMgr.h"

#include <atomic>

namespace Vantrel {

namespace {
std::atomic<int> coreLogLevel{2};
}

void SetCoreLogLevel(int level)
{
    coreLogLevel = level;
}

struct VantrelMgr::Impl {
    bool discoveryStarted = false;
};

VantrelMgr::VantrelMgr() : impl(std::make_unique<Impl>()) {}
VantrelMgr::~VantrelMgr() = default;

void VantrelMgr::StartDeviceDiscovery()
{
    impl->discoveryStarted = true;
}

std::vector<DeviceInfoStruct> VantrelMgr::WaitForDeviceDiscovery()
{
    if (!impl->discoveryStarted)
        return {};
    impl->discoveryStarted = false;
    // The embedded default system: one chassis on the loopback address.
    DeviceInfoStruct info;
    info.name = "VantrelSim";
    info.address = "127.0.0.1";
    info.serial = 0x5a17;
    info.numChassis = 1;
    info.version = "vantrel-sim";
    info.status = 0;
    return {info};
}

} // namespace Vantrel
