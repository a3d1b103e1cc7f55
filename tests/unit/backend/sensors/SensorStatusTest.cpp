// The sensor counters and the system sensor status: what each change tells,
// in which order, and the initialisation flag that follows the status.

#include "backend/sensors/SensorStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using S = SystemSensorStatusClass;

// Records the signals as words in one list, so that a test can compare both what was told and in
// which order.
struct StatusFixture : ::testing::Test {
    std::vector<std::string> told;
    // Declared after the list, so it is destroyed first, while the list that its connected lambdas
    // write to still exists.
    sensors::SensorStatus status;

    void SetUp() override
    {
        QObject::connect(&status, &sensors::SensorStatus::noneLocalized, [this] { told.push_back("none localized"); });
        QObject::connect(&status, &sensors::SensorStatus::systemStatusChanged, [this] { told.push_back("status"); });
        // The word is chosen by reading the flag inside the signal, so the flag must already hold
        // its new value when the signal goes out.
        QObject::connect(&status, &sensors::SensorStatus::initializationActiveChanged,
            [this] { told.push_back(status.initializationActive() ? "initializing" : "not initializing"); });
        QObject::connect(&status, &sensors::SensorStatus::numLocalizedChanged, [this] { told.push_back("localized"); });
    }
};

TEST_F(StatusFixture, InitialisationRunsExactlyWhileFieldCompensatingAndIsToldFirst)
{
    EXPECT_EQ(status.systemStatus(), S::SystemSensorStatusNoSensors);
    status.setSystemStatus(S::SystemSensorStatusFieldCompensating);
    status.setSystemStatus(S::SystemSensorStatusFieldCompensating); // no change: nothing told
    status.setSystemStatus(S::SystemSensorStatusReady);
    // The first and third calls give two entries each, the flag before the status; the repeated
    // call between them adds none.
    EXPECT_EQ(told, (std::vector<std::string>{"initializing", "status", "not initializing", "status"}));
    EXPECT_FALSE(status.initializationActive());
}

TEST_F(StatusFixture, AnInitialisationStartedByCommandEndsWithTheNextOtherStatus)
{
    status.setSystemStatus(S::SystemSensorStatusStarted);
    // Here the flag is raised by hand while the status is Started, so it does not follow from the
    // status. Moving to Ready must still lower it.
    status.setInitializationActive(true);
    told.clear();
    status.setSystemStatus(S::SystemSensorStatusReady);
    EXPECT_EQ(told, (std::vector<std::string>{"not initializing", "status"}));
}

TEST_F(StatusFixture, NoLocalisedSensorIsHandledBeforeTheCountIsTold)
{
    status.setNumLocalized(3);
    status.setNumLocalized(3);
    status.setNumLocalized(0);
    status.setNumLocalized(0);
    // Four calls, three entries: the first 3 tells the count, the first 0 tells "none localized"
    // and then the count, and both repeats are silent.
    EXPECT_EQ(told, (std::vector<std::string>{"localized", "none localized", "localized"}));
}

TEST_F(StatusFixture, CountersNotifyOnlyOnChange)
{
    int changes = 0;
    QObject::connect(&status, &sensors::SensorStatus::numAvailableChanged, [&] { ++changes; });
    QObject::connect(&status, &sensors::SensorStatus::numStartedChanged, [&] { ++changes; });
    QObject::connect(&status, &sensors::SensorStatus::numInitializedChanged, [&] { ++changes; });
    QObject::connect(&status, &sensors::SensorStatus::numErrorChanged, [&] { ++changes; });
    // The second round sets the same values, so four changes are expected and not eight. The four
    // values differ, which would expose a setter that writes another counter.
    for (int round = 0; round < 2; ++round) {
        status.setNumAvailable(12);
        status.setNumStarted(11);
        status.setNumInitialized(10);
        status.setNumError(1);
    }
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(status.numAvailable(), 12);
    EXPECT_EQ(status.numStarted(), 11);
    EXPECT_EQ(status.numInitialized(), 10);
    EXPECT_EQ(status.numError(), 1);
}

} // namespace
