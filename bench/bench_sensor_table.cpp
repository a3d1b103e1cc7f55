// Sensor table refresh: the backend re-reads the configuration of 400 sensors and
// every row has changed (error code, compensation fields, bad and disabled
// marks), with all sensors selected and the table sorted. Figure: time of one
// refresh on the GUI thread, target under 16 ms when sorted by "sensorSerial".
#include "models/SensorInfoModel.h"
#include "models/SensorInfoSelectedProxyModel.h"

#include "vantrel/SensorRecords.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr int kSensors = 400;

Vantrel::SensorConfigEntry sensorRecord(int sensor, bool variant)
{
    Vantrel::SensorConfigEntry entry;
    entry.sensorId = static_cast<uint32_t>(sensor * 7919 % 100000);
    entry.fieldsValid = true;
    entry.bxField = (variant ? 1.5 : -0.5) * sensor;
    entry.byField = (variant ? 2.5 : 0.25) * sensor;
    entry.bzField = variant ? 3.0 : -3.0;
    entry.statusCode = variant ? 6 : 3;
    entry.failureCode = static_cast<uint32_t>(sensor);
    entry.isMarkedBad = variant && sensor % 3 == 0;
    entry.isDisabled = variant != (sensor % 2 == 0);
    return entry;
}

struct Figures {
    double median = 0.0;
    double worst = 0.0;
};

// Refreshes alternate between two record sets, so every row changes each time.
Figures measure(const char* sortKey, int refreshes)
{
    SensorInfoModel model;
    SensorInfoSelectedProxyModel proxy;
    proxy.setSourceModel(&model);
    std::set<int> all;
    for (int sensor = 0; sensor < kSensors; ++sensor) {
        model.updateSensorStatus(sensor, sensorRecord(sensor, false));
        all.insert(sensor);
    }
    proxy.setSelectedSensors(all);
    proxy.updateSort(sortKey, true);

    std::vector<double> times;
    for (int i = 0; i < refreshes; ++i) {
        const bool variant = i % 2 == 0;
        const auto start = std::chrono::steady_clock::now();
        for (int sensor = 0; sensor < kSensors; ++sensor)
            model.updateSensorStatus(sensor, sensorRecord(sensor, variant));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (proxy.rowCount() != kSensors)
        std::fprintf(stderr, "unexpected proxy row count %d\n", proxy.rowCount());
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QCoreApplication app(argc, argv);
    const int refreshes = smoke ? 1 : 200;

    const Figures serial = measure("sensorSerial", refreshes);
    std::printf("sensor table refresh, %d sensors, every row changed, sorted by sensorSerial: "
                "median %.3f ms, worst %.3f ms over %d refreshes (target < 16 ms)\n",
        kSensors, serial.median, serial.worst, refreshes);
    // For comparison: a sort key that every refresh changes, so each row moves.
    const Figures error = measure("errorCode", refreshes);
    std::printf("sensor table refresh, %d sensors, every row changed, sorted by errorCode: "
                "median %.3f ms, worst %.3f ms over %d refreshes\n",
        kSensors, error.median, error.worst, refreshes);
    return 0;
}
