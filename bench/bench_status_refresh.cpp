// Status refresh: GUI-thread time of one refreshSensorConfig of the real backend
// against the simulated library for 64, 128 and 256 sensors, with every
// sensor's status changed, all sensors selected and the selected-sensor table
// sorted; and a burst of one refresh per sensor for 256 sensors (an
// initialisation, each refresh seeing one more sensor ready). Figures: one
// refresh under 5 ms at 256 sensors; the burst under 250 ms in all.
// Each size runs in a process of its own, as the backend is process-wide.
#include "BackendBench.h"
#include "app/Logging.h"

#include "models/EventLogModel.h"
#include "models/SensorInfoSelectedProxyModel.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using bench::Access;

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool deviceStatusIs(SystemBackend& b, int status)
{
    const Vantrel::SensorMap map = Access::system(b)->GetSensorConfig();
    return std::all_of(map.begin(), map.end(), [status](const auto& e) { return e.second.statusCode == status; });
}

// One size; prints "<single ms> <burst ms>" on stdout for the parent.
int runSize(int sensors, bool smoke)
{
    bench::writeSimulatedSystem(sensors, 1);
    // Logging as the application has it, with stdout sent to /dev/null; the
    // figures go to the parent through a copy of the original stdout.
    const int resultFd = dup(STDOUT_FILENO);
    if (resultFd < 0 || !std::freopen("/dev/null", "w", stdout))
        return 1;
    const auto logDir = std::filesystem::temp_directory_path() / ("vantrel-bench-status-" + std::to_string(getpid()));
    std::filesystem::create_directories(logDir);
    vantrel::log::setup(logDir.string() + "/");
    SystemBackend& b = SystemBackend::instance();
    if (!bench::connectBenchSystem(b, sensors)) {
        std::fprintf(stderr, "could not connect to the simulated system of %d sensors (mode %d, %zu sensors)\n",
                     sensors, static_cast<int>(b.getGuiMode()), Access::sensorTable(b).size());
        for (int row = 0; row < b.getEventLog()->rowCount(); ++row)
            std::fprintf(stderr, "  %s\n", qPrintable(b.getEventLog()->data(b.getEventLog()->index(row),
                                                                               EventLogModel::MessageRole).toString()));
        return 1;
    }
    // The refreshes are made here, by hand, so that each can be timed.
    QObject::disconnect(&Access::handler(b), &QtCallbackHandler::sensorConfigChangedSig, &b, nullptr);
    b.selectAllSensors();
    b.getSensorInfoSelectedModel()->updateSort(QStringLiteral("sensorSerial"), true);

    // Started: every status goes from 1 to 3 in one refresh.
    b.startSensors();
    if (!bench::waitFor([&] { return deviceStatusIs(b, 3); })) {
        std::fprintf(stderr, "sensors did not start\n");
        return 1;
    }
    QCoreApplication::processEvents();
    auto start = std::chrono::steady_clock::now();
    Access::refreshSensorConfig(b, false);
    const double single = msSince(start);

    // Initialised: the burst of one refresh per sensor, each seeing one more
    // sensor ready; before refresh k the backend's table holds sensor k as
    // started, so that it is the one change that refresh finds.
    b.initalizeSensors();
    if (!bench::waitFor([&] { return deviceStatusIs(b, 5); })) {
        std::fprintf(stderr, "sensors did not initialise\n");
        return 1;
    }
    QCoreApplication::processEvents();
    auto& table = Access::sensorTable(b);
    std::vector<uint32_t> numbers;
    for (const auto& [number, entry] : table)
        numbers.push_back(number);
    const std::size_t burstLength = smoke ? std::min<std::size_t>(4, numbers.size()) : numbers.size();
    double burst = 0.0;
    for (std::size_t k = 0; k < burstLength; ++k) {
        table[numbers[k]].statusCode = 3;
        start = std::chrono::steady_clock::now();
        Access::refreshSensorConfig(b, false);
        burst += msSince(start);
        QCoreApplication::processEvents();
    }
    dprintf(resultFd, "%.4f %.4f\n", single, burst);
    close(resultFd);
    b.disconnectFromChassis();
    std::filesystem::remove_all(logDir);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (argc > 2 && std::strcmp(argv[argc - 2], "--size") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runSize(std::atoi(argv[argc - 1]), smoke);
    }

    const std::vector<int> sizes = smoke ? std::vector<int>{64} : std::vector<int>{64, 128, 256};
    double singleAt256 = -1.0, burstAt256 = -1.0;
    for (int sensors : sizes) {
        const std::string command = std::string("\"") + argv[0] + "\"" + (smoke ? " --smoke" : "") + " --size "
            + std::to_string(sensors) + " 2>/dev/null";
        FILE* child = popen(command.c_str(), "r");
        double single = -1.0, burst = -1.0;
        char line[256];
        while (child && std::fgets(line, sizeof line, child))
            std::sscanf(line, "%lf %lf", &single, &burst);
        if (!child || pclose(child) != 0 || single < 0) {
            std::fprintf(stderr, "the run for %d sensors failed\n", sensors);
            return 1;
        }
        std::printf("status refresh, %d sensors, every status changed: %.3f ms; burst of one refresh per sensor: "
                    "%.1f ms%s\n", sensors, single, burst, smoke ? " (smoke: 4 refreshes)" : "");
        if (sensors == 256) {
            singleAt256 = single;
            burstAt256 = burst;
        }
    }
    if (!smoke) {
        std::printf("one refresh at 256 sensors: %.3f ms (target < 5 ms): %s\n", singleAt256,
                    singleAt256 < 5.0 ? "met" : "MISSED");
        std::printf("burst of 256 refreshes: %.1f ms (target < 250 ms): %s\n", burstAt256,
                    burstAt256 < 250.0 ? "met" : "MISSED");
    }
    return 0;
}
