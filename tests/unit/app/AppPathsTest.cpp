/*
 * Checks the helpers that return the application's folders: each creates its folder when needed
 * and hands back a FolderResult with the path and, on failure, an error text. One table pairs the
 * helpers with their places below HOME, and the tests run it against a temporary HOME, first with
 * the way free and then with something blocking each folder. The recordings folder also depends on
 * a setting that is shared by the whole process, so a guard object empties it before and after
 * each test.
 */
#include "app/AppPaths.h"

#include "app/VantrelConfig.h"

#include "FolderBlockers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::Blocker;
using vantrel::paths::FolderResult;

// Keeps the function and not its result, because each call has to work with the HOME that is set
// at that moment.
struct Folder {
    std::string name;
    std::function<FolderResult()> helper;
    // Begins and ends with a slash, so appending it to the home path gives the exact string
    // expected from the helper.
    std::string belowHome;
};

// The settings singleton lives once per process: it may have been created from
// another HOME or released by an earlier test, so the tests work with what they
// find and leave "recording_dir" empty (which counts as absent) afterwards.
struct RecordingDirSetting {
    // Can be null once the singleton has been released; set() then does nothing.
    VantrelConfig* config = ConfigSingleton<VantrelConfig>::instance();
    RecordingDirSetting() { set(""); }
    ~RecordingDirSetting() { set(""); }
    void set(const std::string& dir)
    {
        if (config)
            config->setRecordingDir(dir);
    }
};

const std::vector<Folder>& folders()
{
    // The order matters: "config/" must come before "config/systems/". Creating the inner folder
    // first would also create the outer one, and the check that it does not exist yet would fail.
    static const std::vector<Folder> all = {
        {"guiLogDir", vantrel::paths::guiLogDir, "/.local/share/Vantrel/logs/gui/"},
        {"configDir", vantrel::paths::configDir, "/.local/share/Vantrel/config/"},
        {"systemsConfigDir", vantrel::paths::systemsConfigDir, "/.local/share/Vantrel/config/systems/"},
        {"helmetScanDir", vantrel::paths::helmetScanDir, "/.local/share/Vantrel/helmetscan/"},
        {"defaultRecordingsDir", vantrel::paths::defaultRecordingsDir, "/Vantrel/recordings/"},
    };
    return all;
}

TEST(AppPaths, EachFolderLiesUnderHomeEndsInASlashAndIsCreated)
{
    RecordingDirSetting setting; // before the HOME whose folders must not exist yet
    testsupport::TempHome home;
    for (const Folder& folder : folders()) {
        const std::string expected = home.path() + folder.belowHome;
        // Shows that the folder found afterwards was made by the helper call.
        EXPECT_FALSE(std::filesystem::exists(expected)) << folder.name;
        const FolderResult first = folder.helper();
        EXPECT_TRUE(first.ok()) << folder.name << ": " << first.error();
        EXPECT_EQ(first.path(), expected) << folder.name;
        EXPECT_TRUE(std::filesystem::is_directory(expected)) << folder.name;
        // The second call meets an existing folder, which must count as success and not as an
        // error.
        const FolderResult again = folder.helper();
        EXPECT_TRUE(again.ok()) << folder.name << ", called again";
        EXPECT_EQ(again.path(), expected) << folder.name << ", called again";
    }
}

// Nothing is thrown: the result names the folder and why it cannot be used, and
// still gives the folder's path.
TEST(AppPaths, FolderThatCannotBeUsedIsReportedInTheResult)
{
    RecordingDirSetting setting;
    for (const Folder& folder : folders()) {
        for (const Blocker blocker : testsupport::blockers()) {
            SCOPED_TRACE(folder.name + ", " + testsupport::blockerName(blocker));
            // A fresh home for every pair of folder and blocker, so no folder or blocker carries
            // over.
            testsupport::TempHome home;
            const std::string dir = home.path() + folder.belowHome;
            // Declared after the home, so it is destroyed first at the end of each round.
            const testsupport::FolderBlock block(dir, blocker);
            const FolderResult result = folder.helper();
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(result.path(), dir);
            EXPECT_TRUE(testsupport::reportsFolder(result.error(), dir, blocker));
        }
    }
}

TEST(AppPaths, RecordingsFolderFollowsTheSettings)
{
    testsupport::TempHome home;
    // Declared after the home, so the setting is emptied before the temporary home goes away.
    RecordingDirSetting setting;
    const std::string defaultDir = home.path() + "/Vantrel/recordings/";
    const FolderResult fallback = vantrel::paths::defaultRecordingsDir();
    EXPECT_TRUE(fallback.ok()) << fallback.error();
    EXPECT_EQ(fallback.path(), defaultDir) << "an empty setting counts as absent";
    EXPECT_TRUE(std::filesystem::is_directory(defaultDir));
    // The checks above hold without a settings object; everything below has to change the setting,
    // so the test stops here when there is none.
    if (!setting.config)
        GTEST_SKIP() << "no settings object in this process (released by an earlier test): "
                        "the recordings folder setting cannot be made";

    // The setting is used as written, with or without a final "/".
    for (const std::string& chosen : {home.path() + "/elsewhere/recordings", home.path() + "/other/recordings/"}) {
        setting.set(chosen);
        const FolderResult configured = vantrel::paths::defaultRecordingsDir();
        EXPECT_TRUE(configured.ok()) << configured.error();
        EXPECT_EQ(configured.path(), chosen);
        EXPECT_TRUE(std::filesystem::is_directory(chosen)) << chosen;
    }

    // A plain file stands where a parent folder is needed, so creation fails with ENOTDIR, whose
    // system text "Not a directory" ends the expected message.
    testsupport::writeFile(home.path() + "/plain-file", "x");
    const std::string blocked = home.path() + "/plain-file/recordings";
    setting.set(blocked);
    const FolderResult refused = vantrel::paths::defaultRecordingsDir();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.path(), blocked);
    EXPECT_EQ(refused.error(), "Cannot create folder " + blocked + ": Not a directory");
}

} // namespace
