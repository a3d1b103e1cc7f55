#include "app/AppPaths.h"

#include "app/VantrelConfig.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Folder {
    std::string name;
    std::function<std::string()> helper;
    std::string belowHome;
};

const std::vector<Folder>& folders()
{
    static const std::vector<Folder> all = {
        {"guiLogDir", vantrel::paths::guiLogDir, "/.local/share/Vantrel/logs/gui/"},
        {"configDir", vantrel::paths::configDir, "/.local/share/Vantrel/config/"},
        {"systemsConfigDir", vantrel::paths::systemsConfigDir, "/.local/share/Vantrel/config/systems/"},
        {"helmetScanDir", vantrel::paths::helmetScanDir, "/.local/share/Vantrel/helmetscan/"},
    };
    return all;
}

TEST(AppPaths, EachFolderLiesUnderHomeEndsInASlashAndIsCreated)
{
    testsupport::TempHome home;
    for (const Folder& folder : folders()) {
        const std::string expected = home.path() + folder.belowHome;
        EXPECT_FALSE(std::filesystem::exists(expected)) << folder.name;
        EXPECT_EQ(folder.helper(), expected) << folder.name;
        EXPECT_TRUE(std::filesystem::is_directory(expected)) << folder.name;
        EXPECT_EQ(folder.helper(), expected) << folder.name << ", called again";
    }
}

TEST(AppPaths, FolderThatCannotBeCreatedThrows)
{
    testsupport::TempHome home;
    testsupport::writeFile(home.path() + "/.local/share/Vantrel", "a file where a folder belongs");
    for (const Folder& folder : folders())
        EXPECT_THROW(folder.helper(), std::filesystem::filesystem_error) << folder.name;

    testsupport::TempHome otherHome;
    testsupport::writeFile(otherHome.path() + "/.local/share/Vantrel/config/systems", "a file");
    EXPECT_THROW(vantrel::paths::systemsConfigDir(), std::filesystem::filesystem_error);
}

// The settings singleton lives once per process: it may have been created from
// another HOME or released by an earlier test, so the test works with what it finds
// and leaves "recording_dir" empty (which counts as absent) afterwards.
TEST(AppPaths, RecordingsFolderFollowsTheSettings)
{
    testsupport::TempHome home;
    const std::string defaultDir = home.path() + "/Vantrel/recordings/";
    VantrelConfig* config = ConfigSingleton<VantrelConfig>::instance();
    if (config)
        config->setRecordingDir("");

    EXPECT_EQ(vantrel::paths::defaultRecordingsDir(), defaultDir) << "an empty setting counts as absent";
    EXPECT_TRUE(std::filesystem::is_directory(defaultDir));
    if (!config)
        return;

    const std::string chosen = home.path() + "/elsewhere/recordings";
    config->setRecordingDir(chosen);
    EXPECT_EQ(vantrel::paths::defaultRecordingsDir(), chosen + "/");
    EXPECT_TRUE(std::filesystem::is_directory(chosen));

    testsupport::writeFile(home.path() + "/plain-file", "x");
    config->setRecordingDir(home.path() + "/plain-file/recordings");
    EXPECT_THROW(vantrel::paths::defaultRecordingsDir(), std::filesystem::filesystem_error);

    config->setRecordingDir("");
}

} // namespace
