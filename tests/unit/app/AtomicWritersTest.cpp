// The two atomic writes, the application's and the device library's (which
// links no application code), behave alike on what may stand in a shared
// folder: one table of cases runs against each.

#include "../../../vantrel/src/fiff/AtomicFile.h"
#include "app/ConfigFileIo.h"
#include "app/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// One writer under test: true, or false with the system's error number.
struct Writer {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    const char* name;
    std::function<bool(const std::string& path, const std::string& text, int& error)> write;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Writer's namespace;
// without it a failing test would print the struct as raw bytes.
void PrintTo(const Writer& writer, std::ostream* out)
{
    *out << writer.name;
}

// Adapters that bring two different signatures to one shape, so each test body runs unchanged
// against both writers.
const Writer kWriters[] = {
    {"application",
     [](const std::string& path, const std::string& text, int& error) {
         vantrel::configio::WriteFailure failure;
         const bool ok = vantrel::configio::writeFileAtomically(QString::fromStdString(path), text, &failure);
         // The failure record is read only when the write failed; success is reported as 0.
         error = ok ? 0 : failure.error;
         return ok;
     }},
    {"device_library",
     [](const std::string& path, const std::string& text, int& error) {
         // Cleared first, so an old value in the caller's variable cannot pass for this call's
         // error.
         error = 0;
         return Vantrel::detail::writeFileAtomic(path, text, error);
     }},
};

// GoogleTest builds a new fixture for each test and writer, so each starts with an empty folder.
class AtomicWritersTest : public ::testing::TestWithParam<Writer> {
protected:
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    bool write(const std::string& name, const std::string& text, int& error) const
    {
        return GetParam().write(path(name), text, error);
    }
    bool write(const std::string& name, const std::string& text) const
    {
        int error = 0;
        return write(name, text, error);
    }
    QStringList entries() const
    {
        // System makes QDir list FIFOs and dangling links as well, and Hidden adds dot files; the
        // name order lets the result be compared with a fixed list.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_P(AtomicWritersTest, PlantedEntriesAtTheNameAreRefusedAndNothingIsWrittenThroughThem)
{
    // Planted by whoever can write the folder: a link to a private file of the
    // operator's outside it, a dangling link naming a file they want made, and
    // a folder.
    QTemporaryDir outside;
    const std::string secret = outside.path().toStdString() + "/secret";
    testsupport::writeFile(secret, "private");
    fs::permissions(secret, fs::perms(0600));
    fs::create_symlink(secret, path("to-secret"));
    fs::create_symlink(outside.path().toStdString() + "/made", path("dangling"));
    fs::create_directory(path("folder"));
    // Links are refused as links (ELOOP) whether or not the target exists. A folder gives EISDIR,
    // and a missing parent gives ENOENT because the writers do not create parent folders.
    const struct {
        const char* name;
        int error;
    } cases[] = {{"to-secret", ELOOP}, {"dangling", ELOOP}, {"folder", EISDIR}, {"missing/file", ENOENT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_FALSE(write(c.name, "planted text", error));
        EXPECT_EQ(error, c.error);
    }
    // An error code alone would not show that the targets were left alone, so the private file's
    // text and mode are checked, and so is the absence of the file the dangling link names.
    EXPECT_EQ(testsupport::readFile(secret), "private");
    EXPECT_EQ(testsupport::permissionBits(secret), 0600);
    EXPECT_FALSE(fs::exists(outside.path().toStdString() + "/made"));
    EXPECT_EQ(entries(), (QStringList{"dangling", "folder", "to-secret"})) << "no temporary file left";
    int error = 0;
    // Calls the writer directly, since the fixture's write() would turn the empty name into the
    // folder's own path.
    EXPECT_FALSE(GetParam().write("", "x", error));
}

// Opening a FIFO for writing blocks until someone reads it, and nobody does here: a writer that
// opened the existing entry would hang this test.
TEST_P(AtomicWritersTest, AFifoAtTheNameIsReplacedWithoutWaitingOnIt)
{
    ASSERT_EQ(::mkfifo(path("table").c_str(), 0600), 0);
    ASSERT_TRUE(write("table", "rows"));
    // symlink_status looks at the entry itself, which must now be a regular file and no longer the
    // FIFO.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("table"))));
    EXPECT_EQ(testsupport::readFile(path("table")), "rows");
}

// A new file gets 0666 less the umask: 0644 under 022, 0600 under 077. An existing file of the
// user's own keeps its mode whatever the umask, so 0664 stays 0664 even under 077.
TEST_P(AtomicWritersTest, ModesAreKeptAndNeverWidened)
{
    const struct {
        const char* what;
        mode_t umask;
        int existing; // -1: no file before
        int expected;
    } cases[] = {
        {"new file, private umask", 077, -1, 0600},
        {"new file, usual umask", 022, -1, 0644},
        {"private table under a usual umask", 022, 0600, 0600},
        {"group-readable table", 022, 0640, 0640},
        {"shared table under a private umask", 077, 0664, 0664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's file, so that the -1 cases really start without one; on the
        // first round there is nothing to remove, which is no error.
        fs::remove(path("table"));
        const testsupport::ScopedUmask mask(c.umask);
        if (c.existing >= 0) {
            testsupport::writeFile(path("table"), "old");
            // Setting permissions explicitly is not subject to the umask, so the old file has
            // exactly the mode in the table.
            fs::permissions(path("table"), fs::perms(c.existing));
        }
        ASSERT_TRUE(write("table", "new"));
        EXPECT_EQ(testsupport::readFile(path("table")), "new");
        EXPECT_EQ(testsupport::permissionBits(path("table")), c.expected);
    }
}

// For a file owned by someone else the result is the old mode limited by what the umask gives a
// new file. Under 022 that limit is 0644: 0666 becomes 0644, while 0600 and 0640 already lie
// within it.
TEST_P(AtomicWritersTest, AnotherUsersFileGivesNoWiderModeThanEitherItOrTheUmask)
{
    const struct {
        int theirs;
        int expected;
    } cases[] = {{0666, 0644}, {0600, 0600}, {0640, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theirs);
        testsupport::writeFile(path("theirs"), "old");
        fs::permissions(path("theirs"), fs::perms(c.theirs));
        // Only a privileged process may give a file away, so for an ordinary user the test is
        // skipped in the first round, before the writer is called.
        if (::chown(path("theirs").c_str(), 4242, 4242) != 0)
            GTEST_SKIP() << "giving a file to another user needs root";
        const testsupport::ScopedUmask mask(022);
        ASSERT_TRUE(write("theirs", "mine"));
        EXPECT_EQ(testsupport::permissionBits(path("theirs")), c.expected);
        EXPECT_EQ(testsupport::readFile(path("theirs")), "mine");
    }
}

// A leftover is a regular file named after the target, then ".tmp-" and exactly six letters or
// digits. A successful save of "table" removes those and must leave every near match.
TEST_P(AtomicWritersTest, LeftoversOfASaveCutShortAreRemovedAndNothingElse)
{
    QTemporaryDir outside;
    const std::string secret = outside.path().toStdString() + "/secret";
    testsupport::writeFile(secret, "private");
    for (const char* leftover : {"table.tmp-abc123", "table.tmp-Z9y8X7"})
        testsupport::writeFile(path(leftover), "half a save");
    // Not leftovers of this file, or not files a writer made: they stay.
    for (const char* other : {"table.tmp-abc12", "table.tmp-abc1234", "table.tmp-ab_123", "other.tmp-abc123",
                              "table.bad-20250101T000000", "xtable.tmp-abc123"})
        testsupport::writeFile(path(other), "keep");
    // "link01" and "fold01" do have six fitting characters, so only their kind, a link and a
    // folder, keeps these two entries in place.
    fs::create_symlink(secret, path("table.tmp-link01"));
    fs::create_directory(path("table.tmp-fold01"));

    ASSERT_TRUE(write("table", "rows"));
    EXPECT_EQ(testsupport::readFile(path("table")), "rows");
    EXPECT_EQ(entries(), (QStringList{"other.tmp-abc123", "table", "table.bad-20250101T000000", "table.tmp-ab_123",
                                      "table.tmp-abc12", "table.tmp-abc1234", "table.tmp-fold01", "table.tmp-link01",
                                      "xtable.tmp-abc123"}));
    EXPECT_TRUE(fs::is_symlink(path("table.tmp-link01")));
    // Cleaning up must not reach through the link to its target either.
    EXPECT_EQ(testsupport::readFile(secret), "private");
}

// Runs every test once per writer and puts the writer's name, not an index, at the end of the
// test's name.
INSTANTIATE_TEST_SUITE_P(BothWriters, AtomicWritersTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<Writer>& info) { return std::string(info.param.name); });

} // namespace
