#pragma once

#include "vantrel/Export.h"

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vantrel {

// One sensor location of a helmet. Frame: +z to the crown, +y to the front; zAxis is
// the outward normal (Bz sensing), yAxis the By direction, xAxis completes the frame.
struct HelmetLocation {
    std::string name;
    double x = 0.0; // metres
    double y = 0.0;
    double z = 0.0;
    std::array<double, 3> xAxis{};
    std::array<double, 3> yAxis{};
    std::array<double, 3> zAxis{};
    float x2d = 0.0f; // percent of the helmet picture; <= 0 means no 2D place
    float y2d = 0.0f;
    int region = 0;
};

// The geometry of one helmet type and version. Immutable once built; an unknown type
// gives an empty geometry named after the type.
class VANTREL_API GeoParser {
public:
    explicit GeoParser(std::string type);
    GeoParser(std::string type, const std::string& version);

    const std::string& GetName() const { return m_name; }
    const std::vector<std::string>& GetRegions() const { return m_regions; }
    const std::vector<HelmetLocation>& GetLocations() const { return m_locations; }
    std::set<std::string> GetCoilsByRegion(const std::string& region) const;

    // A geometry a configuration defines; known process-wide from then on.
    static void RegisterGeometry(const std::string& type, const std::string& version,
        std::vector<std::string> regions, std::vector<HelmetLocation> locations);

private:
    void Load(const std::string& version);

    std::string m_name;
    std::vector<std::string> m_regions;
    std::vector<HelmetLocation> m_locations;
};

} // namespace Vantrel
