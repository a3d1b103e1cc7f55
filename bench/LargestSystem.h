/*
 * Builds a stream list and a matching sensor geometry from the first system in a JSON
 * configuration. One pass counts the listed sensors to size the matrices, and a second walks the
 * same cards to create the streams and fill the rows. Both passes must therefore select sensors
 * alike, or rows would be left unset or overrun. A missing required key or an unreadable file ends
 * in an exception from the JSON library.
 */
#pragma once

// The largest configured system (vantrel/configs/largest.json) as the
// benchmarks use it: every sensor's bz, by and bx stream, its analog inputs, a
// digital input and a trigger stream, with the sensors spread over a cap; the
// bz/by channels with their positions and orientations are the HFC geometry.

#include <vantrel/StreamID.h>

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

namespace bench {

using Vantrel::StreamIDBase;

struct System {
    std::vector<Vantrel::StreamID> streams;
    // Entry i belongs to row i of positions and orientations.
    std::vector<uint32_t> fieldStreams; // bz and by, the projector channels
    Eigen::MatrixXd positions, orientations;
};

inline System largestSystem(double rate)
{
    const auto path = std::filesystem::path(VANTREL_SOURCE_DIR) / "vantrel" / "configs" / "largest.json";
    std::ifstream in(path);
    const auto config = nlohmann::json::parse(in);
    System sys;
    int sensorIndex = 0, total = 0;
    const auto& chassisList = config.at("systems").at(0).at("chassis");
    for (const auto& chassis : chassisList)
        for (const auto& slot : chassis.at("slots"))
            if (slot.at("card") == "sensor")
                total += static_cast<int>(slot.value("sensors", nlohmann::json::array()).size());
    // Two rows a sensor, one for bz and one for by; a sensor card without a list adds none.
    sys.positions.resize(2 * total, 3);
    sys.orientations.resize(2 * total, 3);
    for (std::size_t c = 0; c < chassisList.size(); ++c) {
        const auto& slots = chassisList[c].at("slots");
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const auto& slot = slots[s];
            if (slot.at("card") == "analog_input")
                for (uint32_t p = 0; p < 4; ++p)
                    sys.streams.emplace_back(StreamIDBase::MakeValue(StreamIDBase::kAin, c, 4 * s + p), p + 1, rate);
            if (slot.at("card") != "sensor")
                continue;
            const auto sensors = slot.value("sensors", nlohmann::json::array());
            for (uint32_t p = 0; p < sensors.size(); ++p, ++sensorIndex) {
                // Sockets number through the chassis four to a slot: slot 2, sensor 3 gives 11. A
                // fifth sensor on a card would take the next slot's first number.
                const uint32_t socket = 4 * s + p;
                // The square root keeps sensors from crowding at the top of the cap. With 100
                // sensors the angle runs from about 0.10 to just under 1.4 rad.
                const double theta = 1.4 * std::sqrt((sensorIndex + 0.5) / total);
                const double phi = 2.399963 * sensorIndex;
                const Eigen::Vector3d radial(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                             std::cos(theta));
                // The azimuth part of the second vector is at right angles to radial, so the cross
                // product can't vanish and normalising it is well defined.
                const Eigen::Vector3d tang = radial.cross(Eigen::Vector3d(-std::sin(phi), std::cos(phi), 0.2)).normalized();
                for (uint32_t type : {StreamIDBase::kBz, StreamIDBase::kBy, StreamIDBase::kBx}) {
                    const uint32_t v = StreamIDBase::MakeValue(type, c, socket);
                    sys.streams.emplace_back(v, sensorIndex + 1, rate);
                    if (type == StreamIDBase::kBx)
                        continue;
                    // Read before the push_back, so that the new entry and its row share an index:
                    // sensor 3 fills rows 6 (bz) and 7 (by).
                    const auto row = static_cast<Eigen::Index>(sys.fieldStreams.size());
                    sys.fieldStreams.push_back(v);
                    // Both channels of a sensor share this position and differ only in
                    // orientation.
                    sys.positions.row(row) = (0.11 * radial + Eigen::Vector3d(0, 0, 0.04)).transpose();
                    sys.orientations.row(row) = (type == StreamIDBase::kBz ? radial : tang).transpose();
                }
            }
        }
    }
    sys.streams.emplace_back(StreamIDBase::MakeValue(StreamIDBase::kDin, 0, 0), 1, rate);
    sys.streams.emplace_back(StreamIDBase::MakeValue(StreamIDBase::kTrig, 0, 0), 1, rate);
    return sys;
}

} // namespace bench
