// The private folders of diagnostics requests: what the hand-over of a bundle
// moves, what it removes, and what it leaves alone.

#include "backend/update/DiagnosticsFolders.h"

#include "data/LogCapture.h"
#include "filesafe/CrashingFileOps.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A shared folder standing in for /tmp, and a folder outside it that links
// left in a private folder point to.
class DiagnosticsFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        fs::create_directories(shared);
        fs::create_directories(outside / "inner");
        std::ofstream(outside / "inner" / "keep.txt") << "keep me";
        std::ofstream(outside / "keep-file.txt") << "keep me too";
    }
    // A bundle folder with a report, as the device library leaves it.
    static fs::path makeBundle(const fs::path& folder, const std::string& name)
    {
        fs::create_directory(folder / name);
        std::ofstream(folder / name / "chassis-report.txt") << "report";
        return folder / name;
    }
    void expectOutsideKept() const
    {
        EXPECT_EQ(readAll(outside / "inner" / "keep.txt"), "keep me");
        EXPECT_EQ(readAll(outside / "keep-file.txt"), "keep me too");
    }

    QTemporaryDir root;
    const fs::path shared = fs::path(root.path().toStdString()) / "shared";
    const fs::path outside = fs::path(root.path().toStdString()) / "outside";
    LogCapture log{"GUIBackend"};
};

TEST_F(DiagnosticsFoldersTest, EachRequestGetsAPrivateFolderOfItsOwn)
{
    DiagnosticsFolders folders(shared.string());
    const filesafe::Result<std::string> made = folders.create();
    ASSERT_TRUE(made) << made.error().message({});
    const std::string first = *made;
    const std::string second = folders.create().value();
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), shared);
    EXPECT_EQ(fs::path(first).filename().string().rfind("vantrel-gui-diagnostics-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::lstat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    DiagnosticsFolders missing((shared / "absent").string());
    const filesafe::Result<std::string> none = missing.create();
    EXPECT_FALSE(none);
    EXPECT_EQ(none.error().error, ENOENT);
    EXPECT_EQ(none.error().message({}), "No such file or directory");
}

// The bundle moves beside its folder and the folder goes, links and all, with
// nothing behind the links touched.
TEST_F(DiagnosticsFoldersTest, HandOverMovesTheBundleOutAndRemovesTheFolder)
{
    DiagnosticsFolders folders(shared.string());
    const fs::path folder = folders.create().value();
    const fs::path bundle = makeBundle(folder, "vantrel-diagnostics-abc123");
    fs::create_symlink(outside, folder / "folder-link");
    fs::create_symlink(outside / "keep-file.txt", folder / "file-link");
    fs::create_directory(folder / "scratch");
    fs::create_symlink(outside / "inner", folder / "scratch" / "nested-link");
    std::ofstream(folder / "scratch" / "part.tmp") << "x";

    const std::string handed = folders.handOver(bundle.string());

    EXPECT_EQ(handed, (shared / "vantrel-diagnostics-abc123").string());
    EXPECT_EQ(readAll(fs::path(handed) / "chassis-report.txt"), "report");
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    expectOutsideKept();
    EXPECT_TRUE(fs::exists(outside / "inner"));
    // Handed over once: a second report of the same path changes nothing.
    EXPECT_EQ(folders.handOver(bundle.string()), bundle.string());
}

// Whatever the hand-over cannot place in the shared folder, or does not come
// from a folder of its own, stays exactly where the library put it.
TEST_F(DiagnosticsFoldersTest, WhatCannotBeHandedOverStaysInPlace)
{
    struct Case {
        const char* what;
        // The reported bundle, from the private folder made for the case.
        std::function<std::string(const fs::path& folder)> report;
    };
    const Case cases[] = {
        {"the name is taken in the shared folder",
            [&](const fs::path& folder) {
                fs::create_symlink(outside, shared / "vantrel-diagnostics-taken1");
                return makeBundle(folder, "vantrel-diagnostics-taken1").string();
            }},
        {"the private folder itself reported",
            [](const fs::path& folder) {
                std::ofstream(folder / "chassis-report.txt") << "report";
                return folder.string();
            }},
        {"with a final slash", [](const fs::path& folder) { return makeBundle(folder, "b").string() + "/"; }},
        {"a bundle elsewhere", [&](const fs::path&) { return makeBundle(outside, "elsewhere").string(); }},
        {"a bundle in a sub-folder",
            [](const fs::path& folder) {
                fs::create_directory(folder / "sub");
                return makeBundle(folder / "sub", "deep").string();
            }},
        {"no bundle", [](const fs::path&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiagnosticsFolders folders(shared.string());
        const fs::path folder = folders.create().value();
        const std::string bundle = c.report(folder);

        EXPECT_EQ(folders.handOver(bundle), bundle);

        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
        if (!bundle.empty())
            EXPECT_TRUE(fs::exists(bundle));
        expectOutsideKept();
    }
    // What stood at the taken name is as it was.
    EXPECT_TRUE(fs::is_symlink(shared / "vantrel-diagnostics-taken1"));
    EXPECT_EQ(fs::read_symlink(shared / "vantrel-diagnostics-taken1"), outside);
    EXPECT_FALSE(fs::exists(outside / "vantrel-diagnostics-taken1"));
}

// A step of the hand-over that fails on the disk is told as it happened: a
// move that did not happen leaves the bundle in its folder; a move whose sync
// failed has the bundle beside it, and the folder goes.
TEST_F(DiagnosticsFoldersTest, AFailedStepIsToldAndTheBundleIsWhereItSays)
{
    using recordertest::Call;
    struct Case {
        Call step;
        int err;
        const char* reason;
        bool moved;
    };
    const Case cases[] = {
        {Call::Rename, EIO, "Cannot rename ", false},
        {Call::Sync, EIO, "Cannot sync ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        log.clear();
        DiagnosticsFolders folders(shared.string(), recordertest::failingEvery(c.step, c.err));
        const fs::path folder = folders.create().value();
        const std::string name = c.moved ? "vantrel-diagnostics-synced" : "vantrel-diagnostics-kept";
        const fs::path bundle = makeBundle(folder, name);
        const std::string moved = (shared / name).string();

        const std::string handed = folders.handOver(bundle.string());

        EXPECT_EQ(handed, c.moved ? moved : bundle.string());
        EXPECT_EQ(readAll(fs::path(handed) / "chassis-report.txt"), "report");
        EXPECT_EQ(fs::exists(fs::symlink_status(folder)), !c.moved);
        EXPECT_EQ(log.countContaining("Unable to move diagnostics bundle " + bundle.string() + " to " + moved + ": "
                                      + c.reason),
                  1);
    }
}

} // namespace
