/*
 * Turns streams and sensor records into the inputs of a projector, then computes it. consider()
 * filters one stream at a time into two parallel lists, and take() makes matrices whose row i
 * belongs to channels[i]. Until then the rows point into the caller's sensor map, so its entries
 * must stay in place; the returned inputs hold copies.
 */
#include "backend/localization/HfcRecompute.h"

#include "app/Logging.h"

#include <exception>

namespace sensors {

HfcInputGatherer::HfcInputGatherer(const Vantrel::LocalizedSensorMap& positions, const std::set<int>& badSensors)
    : positions(positions)
    , badSensors(badSensors)
{
}

void HfcInputGatherer::consider(const Vantrel::StreamID& stream)
{
    const uint32_t type = stream.GetBaseStreamType();
    const bool bz = type == Vantrel::StreamIDBase::kBz;
    if (!bz && type != Vantrel::StreamIDBase::kBy)
        return;
    // Counted before the checks below: two streams of a sensor without a position give magStreams
    // 2 and no channels.
    ++magStreams;
    const int sensor = stream.attribute;
    const auto localized = positions.find(sensor);
    if (localized == positions.end() || badSensors.count(sensor) > 0)
        return;
    channels.push_back(stream.Value());
    rows.push_back({&localized->second, bz});
}

HfcInputs HfcInputGatherer::take()
{
    HfcInputs inputs;
    const Eigen::Index n = static_cast<Eigen::Index>(rows.size());
    inputs.positions.resize(n, 3);
    inputs.orientations.resize(n, 3);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vantrel::LocalizedSensorRecord& sensor = *rows[static_cast<std::size_t>(i)].sensor;
        inputs.positions.row(i) << sensor.x, sensor.y, sensor.z;
        // A sensor with both streams yields two rows with the same position, one along zDir and
        // one along yDir.
        const auto& direction = rows[static_cast<std::size_t>(i)].bz ? sensor.zDir : sensor.yDir;
        inputs.orientations.row(i) << direction[0], direction[1], direction[2];
    }
    inputs.channels = std::move(channels);
    inputs.magStreams = magStreams;
    rows.clear();
    return inputs;
}

HfcProjectorPtr computeHfcProjector(HfcInputs inputs, const HfcComputeStep& step) noexcept
{
    try {
        auto projector = std::make_shared<hfc::HfcProjector>();
        // An empty std::function tests false, so the default argument selects the built-in
        // computation.
        if (step) {
            step(*projector, std::move(inputs));
        } else {
            projector->setSensorGeometry(std::move(inputs.channels), std::move(inputs.positions),
                std::move(inputs.orientations));
            projector->recompute();
        }
        return projector;
    } catch (const std::exception& error) {
        vantrel::log::get("GUIBackend")->error("HFC projector computation failed: {}", error.what());
    } catch (...) {
        vantrel::log::get("GUIBackend")->error("HFC projector computation failed: {}", "unknown error");
    }
    // This allocation can throw as well, and an exception leaving a noexcept function would end
    // the program.
    try {
        return std::make_shared<const hfc::HfcProjector>();
    } catch (...) {
        return nullptr; // out of memory even for an empty projector
    }
}

} // namespace sensors
