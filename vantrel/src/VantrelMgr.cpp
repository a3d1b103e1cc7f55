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

VantrelMgr::VantrelMgr() : impl(std::make_shared<Impl>()) {}
VantrelMgr::~VantrelMgr() = default;

void VantrelMgr::RegisterLogger(CallbackHandlerLogger*) {}

void VantrelMgr::StartDeviceDiscovery()
{
    impl->discoveryStarted = true;
}

std::vector<DeviceInfoStruct> VantrelMgr::WaitForDeviceDiscovery()
{
    if (!impl->discoveryStarted)
        return {};
    impl->discoveryStarted = false;
    DeviceInfoStruct info;
    info.name = "VantrelSim";
    info.address = "127.0.0.1";
    info.serial = 0x5a17;
    info.numChassis = 1;
    info.version = "vantrel-sim";
    info.status = 0;
    return {info};
}

std::shared_ptr<System> VantrelMgr::GetSystem(const std::string&)
{
    return {};
}

} // namespace Vantrel
