// HFC recomputation in the backend: GUI-thread time of recomputeHfcProjector
// (gathering the inputs from the known streams and the localised sensors, and
// handing them to the pool) and the time from a recompute request to the
// projector's publication, for 64, 128, 256 and 512 channels (Bz and By of 32 to
// 256 localised sensors). Figures: gathering under 1 ms at 512 channels;
// publication within the 300 ms debounce plus the computation's own time.
#include "BackendBench.h"

#include "backend/localization/HfcRecompute.h"

#include <vantrel/StreamID.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using bench::Access;
using Vantrel::StreamIDBase;
using Clock = std::chrono::steady_clock;

// Scheduling of the debounce timer and of the pool's result on the event loop.
constexpr double kEventLoopAllowanceMs = 10.0;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sensors 1..n localised over a cap, each with a Bz and a By stream on sockets of
// 16-card chassis.
void placeSensors(SystemBackend& b, int sensors)
{
    auto& streams = Access::streamMap(b);
    auto& positions = Access::sensorPositions(b);
    streams.clear();
    positions.clear();
    for (int i = 0; i < sensors; ++i) {
        const int number = i + 1;
        const uint32_t chassis = static_cast<uint32_t>(i / 64), socket = static_cast<uint32_t>(i % 64);
        for (uint32_t type : {StreamIDBase::kBz, StreamIDBase::kBy})
            streams.emplace(StreamIDBase::MakeValue(type, chassis, socket), number, 1000.0);
        const double theta = 1.4 * std::sqrt((i + 0.5) / sensors), phi = 2.399963 * i;
        const double r[3] = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        Vantrel::LocalizedSensorRecord rec;
        rec.location = "L" + std::to_string(number);
        rec.x = 0.11 * r[0];
        rec.y = 0.11 * r[1];
        rec.z = 0.11 * r[2] + 0.04;
        rec.zDir = {r[0], r[1], r[2]};
        const double t[3] = {-std::sin(phi), std::cos(phi), 0.0};
        rec.yDir = {t[0], t[1], t[2]};
        rec.xDir = {r[1] * t[2] - r[2] * t[1], r[2] * t[0] - r[0] * t[2], r[0] * t[1] - r[1] * t[0]};
        positions[number] = rec;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SystemBackend& b = SystemBackend::instance();

    int published = 0;
    Clock::time_point publishedAt;
    QObject::connect(&b, &SystemBackend::hfcProjectorChanged, [&] {
        ++published;
        publishedAt = Clock::now();
    });

    const int repeats = smoke ? 1 : 15;
    const std::vector<int> channelCounts = smoke ? std::vector<int>{64} : std::vector<int>{64, 128, 256, 512};
    double gatherAt512 = -1.0;
    bool publicationMet = true;
    for (int channels : channelCounts) {
        placeSensors(b, channels / 2);

        // The computation by itself, on this thread, for the comparison.
        std::vector<double> compute;
        for (int i = 0; i < repeats; ++i) {
            sensors::HfcInputGatherer gatherer(Access::sensorPositions(b), b.getBadSensors()->sensors());
            for (const auto& s : Access::streamMap(b))
                gatherer.consider(s);
            const auto start = Clock::now();
            const auto projector = sensors::computeHfcProjector(gatherer.take());
            compute.push_back(msBetween(start, Clock::now()));
            if (!projector || !projector->isComputed()) {
                std::fprintf(stderr, "the projector of %d channels was not computed\n", channels);
                return 1;
            }
        }

        std::vector<double> gather, publish;
        for (int i = 0; i < repeats; ++i) {
            int before = published;
            auto start = Clock::now();
            Access::recomputeHfcProjector(b);
            gather.push_back(msBetween(start, Clock::now()));
            if (!bench::waitFor([&] { return published > before && !b.isHfcComputing(); })) {
                std::fprintf(stderr, "no projector published\n");
                return 1;
            }

            before = published;
            start = Clock::now();
            Access::requestHfcRecompute(b);
            if (!bench::waitFor([&] { return published > before && !b.isHfcComputing(); })) {
                std::fprintf(stderr, "no projector published after the request\n");
                return 1;
            }
            publish.push_back(msBetween(start, publishedAt));
        }
        const double computeMs = median(compute), gatherMs = median(gather), publishMs = median(publish);
        const double worstGather = *std::max_element(gather.begin(), gather.end());
        const bool met = publishMs <= 300.0 + computeMs + kEventLoopAllowanceMs;
        publicationMet = publicationMet && met;
        std::printf("HFC, %d channels: gathering on the GUI thread median %.3f ms (worst %.3f ms); computation %.1f "
                    "ms; request to publication %.1f ms (target <= 300 ms + computation, %.0f ms event-loop "
                    "allowance): %s\n",
                    channels, gatherMs, worstGather, computeMs, publishMs, kEventLoopAllowanceMs,
                    met ? "met" : "MISSED");
        if (channels == 512)
            gatherAt512 = gatherMs;
    }
    if (!smoke)
        std::printf("HFC gathering at 512 channels: %.3f ms (target < 1 ms): %s; publication: %s\n", gatherAt512,
                    gatherAt512 < 1.0 ? "met" : "MISSED", publicationMet ? "met" : "MISSED");
    return 0;
}
