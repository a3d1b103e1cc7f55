/*
 * Passes a manager's calls on to one simulator core, writing discovery and lookup calls to the
 * core's requests before acting on them. Systems handed out share ownership of that core.
 */
#include "vantrel/VantrelMgr.h"

#include "ManagerCore.h"
#include "SimSystem.h"

namespace Vantrel {

struct VantrelMgr::Impl {
    std::shared_ptr<Sim::ManagerCore> core = std::make_shared<Sim::ManagerCore>();
};

VantrelMgr::VantrelMgr()
    : impl(std::make_shared<Impl>())
{
}

VantrelMgr::~VantrelMgr()
{
    // A system still held by a caller keeps the core object alive, so the shutdown has to be
    // explicit and cannot be left to the release of impl.
    impl->core->Shutdown();
}

void VantrelMgr::RegisterLogger(CallbackHandlerLogger* logger)
{
    impl->core->RegisterLogger(logger);
}

void VantrelMgr::StartDeviceDiscovery()
{
    impl->core->Requests().Write("StartDeviceDiscovery", nlohmann::json::object());
    impl->core->StartDiscovery();
}

std::vector<DeviceInfoStruct> VantrelMgr::WaitForDeviceDiscovery()
{
    impl->core->Requests().Write("WaitForDeviceDiscovery", nlohmann::json::object());
    return impl->core->WaitForDiscovery();
}

// Returns null, with a log entry, when the address is unknown, the system is down or a failure was
// set for this call.
std::shared_ptr<System> VantrelMgr::GetSystem(const std::string& address)
{
    impl->core->Requests().Write("GetSystem", {{"address", address}});
    auto hw = impl->core->FindHardware(address);
    if (!hw) {
        impl->core->Log(3, "vantrel-mgr", "GetSystem: no system at " + address);
        return nullptr;
    }
    {
        // The lock is released before the SimSystem is built.
        std::lock_guard lock(hw->mutex);
        if (!hw->IsUp(Sim::Clock::now())) {
            impl->core->Log(3, "vantrel-mgr", "GetSystem: system at " + address + " is down");
            return nullptr;
        }
        if (const Sim::FailureSpec* f = hw->TakeFailure("GetSystem")) {
            impl->core->Log(4, "vantrel-mgr", "GetSystem failed: " + f->message);
            return nullptr;
        }
    }
    return std::make_shared<Sim::SimSystem>(impl->core, hw);
}

} // namespace Vantrel
