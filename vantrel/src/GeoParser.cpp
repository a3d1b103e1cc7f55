/*
 * Resolves a helmet type and version to its region names and sensor locations. Both constructors
 * go through Load, which searches a process-wide registry first and then falls back to the
 * built-in H64 helmet, so a registered geometry wins over the built-in one. Each parser takes its
 * own copy, so a later registration reaches only parsers created after it. The registry is shared
 * between threads under registryMutex, while the built-in geometry is computed once and then only
 * read.
 */
#include "vantrel/GeoParser.h"

#include <cmath>
#include <map>
#include <mutex>

namespace Vantrel {

namespace {

struct Geometry {
    std::vector<std::string> regions;
    std::vector<HelmetLocation> locations;
};

std::mutex registryMutex;

// Built on first use, so it exists even for a registration made during static initialization.
// Callers hold registryMutex for as long as they use the reference.
std::map<std::pair<std::string, std::string>, Geometry>& Registry()
{
    static std::map<std::pair<std::string, std::string>, Geometry> registry;
    return registry;
}

std::array<double, 3> Normalized(std::array<double, 3> v)
{
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

std::array<double, 3> Cross(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The built-in 64-location helmet: locations spread evenly over a cap of a sphere of
// 0.11 m radius (polar angle up to 110 degrees), grouped into six regions.
Geometry MakeH64()
{
    static const char* const regionNames[] = {"Frontal", "Left Temporal", "Right Temporal", "Central", "Parietal", "Occipital"};
    static const char* const regionCodes[] = {"F", "LT", "RT", "C", "P", "O"};
    constexpr int count = 64;
    constexpr double radius = 0.11;
    constexpr double pi = 3.14159265358979323846;
    const double maxPolar = 110.0 * pi / 180.0;
    const double golden = pi * (3.0 - std::sqrt(5.0));

    struct Raw {
        double polar, azimuth;
        int region;
    };
    std::vector<Raw> raw;
    const double cosMax = std::cos(maxPolar);
    for (int i = 0; i < count; ++i) {
        // Equal-area spacing on the cap.
        const double cosPolar = 1.0 - (1.0 - cosMax) * (i + 0.5) / count;
        const double polar = std::acos(cosPolar);
        // Each point turns by the golden angle, about 137.5 degrees, so neighbours do not line up.
        // The remainder folds the sum into -pi to pi, as the region tests below expect: the third
        // point's 275 degrees become -85.
        const double azimuth = std::remainder(golden * i, 2.0 * pi); // 0 = front, + = right
        const double azDeg = azimuth * 180.0 / pi;
        const double polarDeg = polar * 180.0 / pi;
        int region;
        if (polarDeg < 42.0)
            region = std::cos(azimuth) >= 0.0 ? 3 : 4;
        else if (std::abs(azDeg) < 45.0)
            region = 0;
        else if (azDeg >= 45.0 && azDeg < 135.0)
            region = 2;
        else if (azDeg <= -45.0 && azDeg > -135.0)
            region = 1;
        else
            region = 5;
        raw.push_back({polar, azimuth, region});
    }

    Geometry g;
    g.regions.assign(std::begin(regionNames), std::end(regionNames));
    int indexInRegion[6] = {};
    for (int r = 0; r < 6; ++r) {
        for (const Raw& p : raw) {
            if (p.region != r)
                continue;
            HelmetLocation loc;
            // Numbers restart at 1 in each region and rise from the crown outwards, because raw is
            // ordered by polar angle.
            loc.name = std::string(regionCodes[r]) + std::to_string(++indexInRegion[r]);
            const std::array<double, 3> n = {std::sin(p.polar) * std::sin(p.azimuth),
                std::sin(p.polar) * std::cos(p.azimuth), std::cos(p.polar)};
            loc.x = radius * n[0];
            loc.y = radius * n[1];
            loc.z = radius * n[2];
            loc.zAxis = n;
            // By points to the front along the surface, or to the crown where the
            // front direction is nearly normal to the surface.
            std::array<double, 3> ref = {0.0, 1.0, 0.0};
            double along = n[1];
            if (std::abs(along) > 0.9) {
                ref = {0.0, 0.0, 1.0};
                along = n[2];
            }
            // Removing the part of ref along the normal leaves a tangent. The 0.9 limit above
            // keeps that remainder at least about 0.44 long, so Normalized never divides by zero
            // here.
            loc.yAxis = Normalized({ref[0] - along * n[0], ref[1] - along * n[1], ref[2] - along * n[2]});
            loc.xAxis = Cross(loc.yAxis, loc.zAxis);
            // Azimuthal projection into the map circle (centre 50 %, 52 %, radius 43 %).
            const double r2d = 40.0 * p.polar / maxPolar;
            loc.x2d = float(50.0 + r2d * std::sin(p.azimuth));
            loc.y2d = float(52.0 - r2d * std::cos(p.azimuth));
            loc.region = r;
            g.locations.push_back(loc);
        }
    }
    return g;
}

} // namespace

GeoParser::GeoParser(std::string type)
    : m_name(std::move(type))
{
    Load("");
}

GeoParser::GeoParser(std::string type, const std::string& version)
    : m_name(std::move(type))
{
    Load(version);
}

void GeoParser::Load(const std::string& version)
{
    {
        std::lock_guard lock(registryMutex);
        auto& registry = Registry();
        auto it = registry.find({m_name, version});
        // The empty version sorts before any other, so lower_bound lands on the type's first
        // entry, or on another type's when there is none. Versions compare as text: "10.0" comes
        // before "2.0".
        if (it == registry.end() && version.empty()) {
            // The type alone: its first registered version.
            it = registry.lower_bound({m_name, std::string()});
            if (it != registry.end() && it->first.first != m_name)
                it = registry.end();
        }
        if (it != registry.end()) {
            m_regions = it->second.regions;
            m_locations = it->second.locations;
            return;
        }
    }
    // Reached only when the registry had no match. Any other type or version leaves the lists
    // unfilled and reports no error.
    if (m_name == "H64" && (version.empty() || version == "1.0")) {
        static const Geometry h64 = MakeH64();
        m_regions = h64.regions;
        m_locations = h64.locations;
    }
}

// An unknown region gives an empty set. Names come back in text order, so F10 precedes F2.
std::set<std::string> GeoParser::GetCoilsByRegion(const std::string& region) const
{
    std::set<std::string> names;
    for (size_t r = 0; r < m_regions.size(); ++r) {
        if (m_regions[r] != region)
            continue;
        for (const auto& loc : m_locations)
            if (loc.region == int(r))
                names.insert(loc.name);
    }
    return names;
}

void GeoParser::RegisterGeometry(const std::string& type, const std::string& version,
    std::vector<std::string> regions, std::vector<HelmetLocation> locations)
{
    std::lock_guard lock(registryMutex);
    // Registering the same type and version again replaces the earlier geometry.
    Registry()[{type, version}] = Geometry{std::move(regions), std::move(locations)};
}

} // namespace Vantrel
