// Init of the system backend against the settings file: release notes on a new
// version, the stored "last_version", and the disk-space threshold. The backend
// and the settings are process-wide singletons, so each case runs in a child
// process of its own with a fresh HOME.

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/BackendTestSupport.h"
#include "backend/SystemBackend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

using backend_test::runIsolated;
using backend_test::writeSettings;

// One settings file and the state that init() must leave behind. With settings unset no file is
// written at all, which is the case of a first start.
struct InitCase {
    const char* name;
    std::optional<std::string> settings;
    bool releaseNotes;
    bool dirtyAfterInit;
    int diskThreshold;
};

// gtest finds this through the namespace of InitCase; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class SystemBackendInit : public ::testing::TestWithParam<InitCase> {};

TEST_P(SystemBackendInit, SetsGuiModeVersionAndThreshold)
{
    // In this style the child starts the test binary anew and runs just this test, so it inherits
    // no singletons or threads from the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const InitCase c = GetParam();
    EXPECT_EXIT(runIsolated([&c]() {
                    // The file is written before either singleton is first asked for, so the
                    // settings are in place whenever they get read.
                    if (c.settings)
                        writeSettings(*c.settings);
                    auto* config = ConfigSingleton<VantrelConfig>::instance();
                    ASSERT_NE(config, nullptr);
                    SystemBackend& backend = SystemBackend::instance();
                    backend.init();

                    EXPECT_EQ(backend.getShowReleaseNotes(), c.releaseNotes);
                    // The mode and the release-notes flag have to agree: notes pending means the
                    // release-notes mode, otherwise init() ends disconnected.
                    EXPECT_EQ(backend.getGuiMode(), c.releaseNotes ? GuiModeClass::GUI_MODE_RELEASE_NOTES
                                                                   : GuiModeClass::GUI_MODE_DISCONNECTED);
                    // The same value is expected in every row: a missing or older version is
                    // replaced by the running one, without its build suffix.
                    EXPECT_EQ(config->getLastVersion(), std::optional<std::string>("0.12.18"));
                    // Only a changed version marks the settings dirty. Reading a threshold, even
                    // one out of range, must not.
                    EXPECT_EQ(config->isDirty(), c.dirtyAfterInit);
                    // The stored number is cut, not rounded: 91.7 gives 91. A missing value, 1e300
                    // or -3e9 gives the default of 80.
                    EXPECT_EQ(backend.getDiskThreshPercent(), c.diskThreshold);
                }),
                ::testing::ExitedWithCode(0), "");
}

// The last argument turns the case name into the test name, so names must be unique and hold only
// characters gtest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Settings, SystemBackendInit,
    ::testing::Values(
        InitCase{"FreshSettings", std::nullopt, true, true, 80},
        InitCase{"OlderVersion", R"({"last_version": "0.12.17"})", true, true, 80},
        InitCase{"SameVersion", R"({"last_version": "0.12.18"})", false, false, 80},
        InitCase{"StoredThreshold",
                 R"({"last_version": "0.12.18", "data_vis": {"recording": {"disk_space_monitor_thresh": 91.7}}})",
                 false, false, 91},
        // Beyond the int range: the default, not an undefined cast.
        InitCase{"ThresholdBeyondInt",
                 R"({"last_version": "0.12.18", "data_vis": {"recording": {"disk_space_monitor_thresh": 1e300}}})",
                 false, false, 80},
        InitCase{"ThresholdBelowInt",
                 R"({"last_version": "0.12.18", "data_vis": {"recording": {"disk_space_monitor_thresh": -3e9}}})",
                 false, false, 80}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemBackendVersion, VersionTexts)
{
    SystemBackend& backend = SystemBackend::instance();
    // The semantic text is the full one up to the first dash, and it is the form stored as
    // last_version.
    EXPECT_EQ(backend.getApplicationVersion(), "0.12.18-g18de60c");
    EXPECT_EQ(backend.getApplicationVersionSemantic(), "0.12.18");
}

} // namespace
