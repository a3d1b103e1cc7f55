#pragma once

// Small helmet geometries for the layout model tests, registered under a
// type name of the test's own so they cannot collide with the built-in ones.

#include <vantrel/GeoParser.h>

#include <memory>
#include <string>
#include <vector>

namespace helmetfixture {

inline Vantrel::HelmetLocation location(std::string name, float x2d, float y2d, int region = 0,
    double x = 0.0, double y = 0.0, double z = 0.0)
{
    Vantrel::HelmetLocation l;
    l.name = std::move(name);
    l.x = x;
    l.y = y;
    l.z = z;
    l.xAxis = {1.0, 0.0, 0.0};
    l.yAxis = {0.0, 1.0, 0.0};
    l.zAxis = {0.0, 0.0, 1.0};
    l.x2d = x2d;
    l.y2d = y2d;
    l.region = region;
    return l;
}

inline std::shared_ptr<Vantrel::GeoParser> geometry(const std::string& type, std::vector<std::string> regions,
    std::vector<Vantrel::HelmetLocation> locations)
{
    Vantrel::GeoParser::RegisterGeometry(type, "1.0", std::move(regions), std::move(locations));
    return std::make_shared<Vantrel::GeoParser>(type, std::string("1.0"));
}

} // namespace helmetfixture
