#pragma once

// A small helmet for projector tests: sensors on a cap of radius 0.1 m around a
// centre off the origin, each with a radial and (optionally) a tangential
// channel; the first sensor sits on the z axis.

#include <Eigen/Dense>

#include <cmath>
#include <cstdint>
#include <vector>

struct Helmet {
    std::vector<uint32_t> channels;
    Eigen::MatrixXd positions;
    Eigen::MatrixXd orientations;
};

inline Helmet syntheticHelmet(int sensors, bool tangential = true,
                              uint32_t (*channelValue)(int sensor, int axis) = nullptr)
{
    const int channelsPerSensor = tangential ? 2 : 1;
    Helmet h;
    h.positions.resize(sensors * channelsPerSensor, 3);
    h.orientations.resize(sensors * channelsPerSensor, 3);
    const Eigen::Vector3d centre(0.0, 0.01, 0.04);
    for (int s = 0; s < sensors; ++s) {
        const double theta = s == 0 ? 0.0 : 1.3 * std::sqrt(double(s) / sensors);
        const double phi = 2.399963 * s;
        const Eigen::Vector3d radial(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        const Eigen::Vector3d pos = centre + 0.1 * radial;
        const Eigen::Vector3d tang = radial.cross(Eigen::Vector3d(std::cos(phi), std::sin(phi), 0.3)).normalized();
        for (int c = 0; c < channelsPerSensor; ++c) {
            const int row = s * channelsPerSensor + c;
            h.positions.row(row) = pos.transpose();
            h.orientations.row(row) = (c == 0 ? radial : tang).transpose();
            h.channels.push_back(channelValue ? channelValue(s, c) : 0x100000u + row);
        }
    }
    return h;
}
