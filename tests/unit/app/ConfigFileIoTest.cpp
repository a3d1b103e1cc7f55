// The application's one atomic file write: nothing written through what stands
// at the path, no temporary file left, and the modes a save file gives.

#include "app/ConfigFileIo.h"
#include "app/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using vantrel::configio::WriteFailure;
using vantrel::configio::writeFileAtomically;

class WriteFileAtomicallyTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    bool write(const std::string& name, const std::string& text, WriteFailure* failure = nullptr) const
    {
        return writeFileAtomically(QString::fromStdString(path(name)), text, failure);
    }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(WriteFileAtomicallyTest, WhatStandsAtThePathIsRefusedAndNothingIsWrittenElsewhere)
{
    // Planted by whoever can write the folder: a link to a file of the
    // operator's, a dangling link naming a file they want made, and a folder.
    testsupport::writeFile(path("victim"), "keep me");
    fs::create_symlink(path("victim"), path("to-victim"));
    fs::create_symlink(path("made-by-the-write"), path("dangling"));
    fs::create_directory(path("folder"));
    const struct {
        const char* name;
        int error;
    } cases[] = {{"to-victim", ELOOP}, {"dangling", ELOOP}, {"folder", EISDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFailure failure;
        EXPECT_FALSE(write(c.name, "planted text", &failure));
        EXPECT_EQ(failure.step, WriteFailure::Step::Open);
        EXPECT_EQ(failure.error, c.error);
    }
    EXPECT_EQ(testsupport::readFile(path("victim")), "keep me");
    EXPECT_TRUE(fs::is_symlink(path("to-victim")));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    // Nothing was made at the dangling target, and no temporary file was left.
    EXPECT_EQ(entries(), (QStringList{"dangling", "folder", "to-victim", "victim"}));

    // A folder that does not exist: the open fails, nothing is created.
    WriteFailure failure;
    EXPECT_FALSE(write("missing/file", "x", &failure));
    EXPECT_EQ(failure.error, ENOENT);
    EXPECT_FALSE(writeFileAtomically(QString(), "x"));
}

TEST_F(WriteFileAtomicallyTest, ANewFileTakesTheUmaskAndTheOperatorsOwnFileKeepsItsMode)
{
    const testsupport::ScopedUmask mask(077);
    ASSERT_TRUE(write("new", "a"));
    EXPECT_EQ(testsupport::permissionBits(path("new")), 0600);

    testsupport::writeFile(path("own"), "old");
    fs::permissions(path("own"), fs::perms(0640));
    ASSERT_TRUE(write("own", "replaced"));
    EXPECT_EQ(testsupport::readFile(path("own")), "replaced");
    EXPECT_EQ(testsupport::permissionBits(path("own")), 0640);
    EXPECT_EQ(entries(), (QStringList{"new", "own"}));
}

TEST_F(WriteFileAtomicallyTest, AnotherUsersFilePassesNoModeOn)
{
    // A world-writable file that someone else left in a shared folder must not
    // make the operator's text readable by everyone.
    testsupport::writeFile(path("theirs"), "old");
    fs::permissions(path("theirs"), fs::perms(0666));
    if (::chown(path("theirs").c_str(), 4242, 4242) != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const testsupport::ScopedUmask mask(022);
    ASSERT_TRUE(write("theirs", "mine"));
    EXPECT_EQ(testsupport::permissionBits(path("theirs")), 0644);
    EXPECT_EQ(testsupport::readFile(path("theirs")), "mine");
}

} // namespace
