// The application's one atomic file write: nothing written through what stands
// at the path, no temporary file left, and the modes a save file gives. The
// bounded read every JSON file of the application goes through.

#include "app/ConfigFileIo.h"
#include "filesafe/LimitedJson.h"
#include "app/TestSupport.h"
#include "config/DamagedInput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using filesafe::kMaxFileBytes;
using vantrel::configio::ReadFailure;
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

class ReadJsonFileTest : public ::testing::Test {
protected:
    QString path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)); }
    // A file of `size` bytes that starts with `head`; the rest is a hole, so a
    // file past the limit costs no time to make.
    QString sparseFile(const std::string& name, const std::string& head, std::uintmax_t size) const
    {
        const QString at = path(name);
        testsupport::writeFile(at.toStdString(), head);
        fs::resize_file(at.toStdString(), size);
        return at;
    }

    QTemporaryDir dir;
};

TEST_F(ReadJsonFileTest, AFileUpToTheLimitIsReadAndOneByteMoreIsRefusedUnread)
{
    // Spaces after the document are JSON whitespace: at the limit it still parses.
    const std::string document = "{\"views\": []}";
    const QString atLimit = path("at-limit.json");
    testsupport::writeFile(atLimit.toStdString(), document + std::string(kMaxFileBytes - document.size(), ' '));
    const QString overLimit = sparseFile("over-limit.json", document, kMaxFileBytes + 1);
    const QString farOver = sparseFile("far-over.json", document, std::uintmax_t{600} << 20);

    ReadFailure failure = ReadFailure::TooLarge;
    const std::optional<std::string> text = vantrel::configio::readWholeFile(atLimit, &failure);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), kMaxFileBytes);
    const std::optional<nlohmann::json> parsed = vantrel::configio::readJsonFile(atLimit);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->contains("views"));

    for (const QString& tooLarge : {overLimit, farOver}) {
        SCOPED_TRACE(tooLarge.toStdString());
        failure = ReadFailure::Unreadable;
        EXPECT_FALSE(vantrel::configio::readWholeFile(tooLarge, &failure).has_value());
        EXPECT_EQ(failure, ReadFailure::TooLarge);
        try {
            vantrel::configio::readJsonFile(tooLarge);
            ADD_FAILURE() << "a file past the limit was parsed";
        } catch (const nlohmann::json::exception& e) {
            EXPECT_NE(std::string(e.what()).find(tooLarge.toStdString() + " is larger than 16 MiB"), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(ReadJsonFileTest, WhatCannotBeReadIsNoDocumentAndNoError)
{
    // A FIFO would block a plain read; it, a folder and a missing file are files
    // that cannot be opened, not unreadable documents.
    ASSERT_TRUE(damaged::placeBlocker(path("fifo.json"), damaged::Blocker::Fifo));
    ASSERT_TRUE(damaged::placeBlocker(path("folder.json"), damaged::Blocker::Folder));
    for (const char* name : {"fifo.json", "folder.json", "missing.json"}) {
        SCOPED_TRACE(name);
        ReadFailure failure = ReadFailure::TooLarge;
        EXPECT_FALSE(vantrel::configio::readWholeFile(path(name), &failure).has_value());
        EXPECT_EQ(failure, ReadFailure::Unreadable);
        std::optional<nlohmann::json> parsed;
        EXPECT_NO_THROW(parsed = vantrel::configio::readJsonFile(path(name)));
        EXPECT_FALSE(parsed.has_value());
    }
}

TEST_F(ReadJsonFileTest, TextThatIsNotJsonOrNestsTooDeepThrows)
{
    const struct {
        const char* tag;
        std::string text;
        const char* error;
    } cases[] = {
        {"broken", "{\"a\": ", "parse error"},
        {"nested 65 levels", damaged::nestedDocument(65, false), "nesting deeper than 64 levels"},
        {"nested 200000 levels", damaged::nestedDocument(200000, true), "nesting deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        testsupport::writeFile(path("doc.json").toStdString(), c.text);
        try {
            vantrel::configio::readJsonFile(path("doc.json"));
            ADD_FAILURE() << "parsed";
        } catch (const nlohmann::json::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    testsupport::writeFile(path("doc.json").toStdString(), damaged::nestedDocument(64, true));
    EXPECT_NO_THROW(vantrel::configio::readJsonFile(path("doc.json")));
}

} // namespace
