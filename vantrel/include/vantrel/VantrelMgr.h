#pragma once

#include "vantrel/CallbackHandler.h"
#include "vantrel/DeviceInfo.h"
#include "vantrel/Enums.h"
#include "vantrel/Export.h"
#include "vantrel/System.h"
#include "vantrel/VantrelUtils.h"

#include <memory>
#include <string>
#include <vector>

namespace Vantrel {

// Lowest log level the library delivers (default 2).
VANTREL_API void SetCoreLogLevel(int level);

// Entry point of the library: discovers systems and hands out sessions.
class VANTREL_API VantrelMgr {
public:
    VantrelMgr();
    // Stops the manager's thread; no Log or Flush call comes after it returns.
    ~VantrelMgr();
    VantrelMgr(const VantrelMgr&) = delete;
    VantrelMgr& operator=(const VantrelMgr&) = delete;

    // All log lines go there from now on; nullptr withdraws the registration and
    // returns after any Log or Flush in progress has returned.
    void RegisterLogger(CallbackHandlerLogger* logger);
    void StartDeviceDiscovery();
    // Waits for the discovery (bounded); without a preceding start, the last result.
    std::vector<DeviceInfoStruct> WaitForDeviceDiscovery();
    // A new session object; empty when the address is unknown or the system is down.
    std::shared_ptr<System> GetSystem(const std::string& address);

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

} // namespace Vantrel
