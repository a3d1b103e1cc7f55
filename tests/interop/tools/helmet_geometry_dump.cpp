// Helmet geometry dump for the end-to-end tests (not installed): connects to a
// simulated system and writes, for every plugged helmet, the device library's own
// geometry (regions, 2D places in percent of the helmet picture) with the plug
// map's sensor number and id at each location, as JSON on standard output:
//   helmet_geometry_dump <config.json> [address]
// Without an address, the first discovered system.
#include "QuietCallbackHandler.h"

#include "vantrel/Vantrel.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>

using namespace Vantrel;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Turns the configuration callback into something main can wait for.
class Handler final : public QuietCallbackHandler {
public:
    void HaveChassisConfig() override
    {
        // The flag changes under the mutex, so the change cannot slip in between the waiter's test
        // of it and its going to sleep, which would lose the wake-up.
        std::lock_guard lock(m);
        configured = true;
        cv.notify_all();
    }

    bool WaitConfigured()
    {
        std::unique_lock lock(m);
        // Returns at once when the configuration came before the call, and false when 30 seconds
        // pass without it. The flag is not reset, so only the first report counts.
        return cv.wait_for(lock, 30s, [&] { return configured; });
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool configured = false;
};

// Joins two sources for one slot: the geometry gives the locations, the plug map gives the sensor
// at each, matched by location name. Without a geometry the result has no "name", and regions and
// locations are empty lists.
json HelmetJson(System& system, int slotNumber, const HelmetInfo& info)
{
    json out = {{"slot", slotNumber},
        {"serial", VantrelUtils::Uint64ToHexString(info.serial)},
        {"type", info.type},
        {"version", info.version}};
    const auto geometry = system.GetGeoParser(slotNumber);
    const auto plugs = system.GetSensorLocations(system.GetHelmetSerial(slotNumber));
    json regions = json::array();
    json locations = json::array();
    if (geometry) {
        out["name"] = geometry->GetName();
        const auto& names = geometry->GetRegions();
        for (const auto& name : names)
            regions.push_back(name);
        for (const HelmetLocation& location : geometry->GetLocations()) {
            // Sensor -1 with an empty id marks a location with nothing plugged in; the plug map
            // overwrites both below.
            json entry = {{"name", location.name},
                {"x2d", location.x2d},
                {"y2d", location.y2d},
                {"region", location.region},
                {"sensor", -1},
                {"id", ""}};
            // The region number is written as it came, but it is used as an index only when it
            // lies within the list. Otherwise "region_name" is left out.
            if (location.region >= 0 && location.region < static_cast<int>(names.size()))
                entry["region_name"] = names[location.region];
            if (const auto plug = plugs.find(location.name); plug != plugs.end()) {
                entry["sensor"] = plug->second.sensorNumber;
                entry["id"] = plug->second.serial;
            }
            locations.push_back(entry);
        }
    }
    out["regions"] = regions;
    out["locations"] = locations;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: helmet_geometry_dump <config.json> [address]\n";
        return 2;
    }
    // Set before the manager exists, so the path is in the environment from its first use on; the
    // last argument replaces a value already there.
    setenv("VANTREL_SIM_CONFIG", argv[1], 1);
    VantrelMgr mgr;
    std::string address = argc == 3 ? argv[2] : "";
    if (address.empty()) {
        mgr.StartDeviceDiscovery();
        const auto found = mgr.WaitForDeviceDiscovery();
        if (found.empty()) {
            std::cerr << "no system discovered\n";
            return 1;
        }
        address = found.front().address;
    }
    auto system = mgr.GetSystem(address);
    if (!system) {
        std::cerr << "no system at " << address << "\n";
        return 1;
    }
    Handler handler;
    // Registered before Start, so a configuration reported during the start is not missed.
    system->RegisterCallbackHandler(&handler);
    if (!system->Start() || !handler.WaitConfigured()) {
        std::cerr << "the system did not report its configuration\n";
        // The handler is a local object, so each way out from here on takes it off the system
        // before it is destroyed.
        system->RegisterCallbackHandler(nullptr);
        system->Disconnect();
        return 1;
    }

    json helmets = json::array();
    if (const auto config = system->GetSystemConfig()) {
        for (size_t c = 0; c < config->chassis.size(); ++c) {
            const auto& slots = config->chassis[c].slots;
            // Slot numbers count from 1 and run on through the chassis, 16 to each: index 0 of the
            // first chassis is slot 1, index 2 of the second is 1 * 16 + 2 + 1 = 19.
            for (size_t s = 0; s < slots.size(); ++s)
                if (slots[s].helmet)
                    helmets.push_back(HelmetJson(*system, static_cast<int>(c * 16 + s + 1), *slots[s].helmet));
        }
    }
    system->RegisterCallbackHandler(nullptr);
    system->Disconnect();
    std::cout << json{{"address", address}, {"helmets", helmets}}.dump(1) << std::endl;
    return 0;
}
