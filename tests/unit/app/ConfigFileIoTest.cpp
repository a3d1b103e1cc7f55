// The application's one atomic file write: nothing written through what stands
// at the path, no temporary file left, and the modes a save file gives. The
// bounded read every JSON file of the application goes through.

#include "app/ConfigFileIo.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/OwnedFd.h"
#include "app/TestSupport.h"
#include "config/DamagedInput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;
using filesafe::kMaxFileBytes;
using vantrel::configio::ReadFailure;
using vantrel::configio::writeFileAtomically;

class WriteFileAtomicallyTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    filesafe::Result<void> write(const std::string& name, const std::string& text) const
    {
        return writeFileAtomically(QString::fromStdString(path(name)), text);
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
        const filesafe::Result<void> written = write(c.name, "planted text");
        EXPECT_FALSE(written);
        const filesafe::Error& failure = written.error();
        EXPECT_EQ(failure.operation, filesafe::Error::Operation::OpenFile);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(failure.component, path(c.name)) << "the operator's line names the path as given";
    }
    EXPECT_EQ(testsupport::readFile(path("victim")), "keep me");
    EXPECT_TRUE(fs::is_symlink(path("to-victim")));
    EXPECT_TRUE(fs::is_symlink(path("dangling")));
    // Nothing was made at the dangling target, and no temporary file was left.
    EXPECT_EQ(entries(), (QStringList{"dangling", "folder", "to-victim", "victim"}));

    // A folder that does not exist: the open fails, nothing is created.
    const filesafe::Result<void> written = write("missing/file", "x");
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error().error, ENOENT);
    EXPECT_FALSE(writeFileAtomically(QString(), "x").ok());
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

    ReadFailure failure{ReadFailure::Reason::TooLarge};
    const std::optional<std::string> text = vantrel::configio::readWholeFile(atLimit, &failure);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), kMaxFileBytes);
    const std::optional<nlohmann::json> parsed = vantrel::configio::readJsonFile(atLimit);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->contains("views"));

    for (const QString& tooLarge : {overLimit, farOver}) {
        SCOPED_TRACE(tooLarge.toStdString());
        failure = {};
        EXPECT_FALSE(vantrel::configio::readWholeFile(tooLarge, &failure).has_value());
        EXPECT_EQ(failure.reason, ReadFailure::Reason::TooLarge);
        EXPECT_EQ(failure.text(), "it is larger than 16 MiB");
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
    const struct {
        const char* name;
        ReadFailure::Reason reason;
    } cases[] = {{"fifo.json", ReadFailure::Reason::NotRegular},
                 {"folder.json", ReadFailure::Reason::Folder},
                 {"missing.json", ReadFailure::Reason::Missing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadFailure failure{ReadFailure::Reason::TooLarge};
        EXPECT_FALSE(vantrel::configio::readWholeFile(path(c.name), &failure).has_value());
        EXPECT_EQ(failure.reason, c.reason) << failure.text();
        std::optional<nlohmann::json> parsed;
        EXPECT_NO_THROW(parsed = vantrel::configio::readJsonFile(path(c.name)));
        EXPECT_FALSE(parsed.has_value());
    }
}

// A file beneath a folder others can write is refused for what stands at its
// name, and the reason says which: a colleague's hard link must not read as
// "not a regular file", nor a file another program holds as a link.
TEST_F(ReadJsonFileTest, EachRefusalBeneathAFolderTellsWhy)
{
    using Reason = ReadFailure::Reason;
    const std::string own = path("own.json").toStdString();
    testsupport::writeFile(own, "{}");
    fs::create_directory(path("study").toStdString());
    const std::string at = path("study/profile.json").toStdString();
    const struct {
        const char* what;
        std::function<bool()> make; // at `at`, which is removed first
        Reason reason;
        const char* text;
    } cases[] = {
        {"a symbolic link", [&] { return ::symlink(own.c_str(), at.c_str()) == 0; }, Reason::Link,
         "it is a link, which is not followed"},
        {"a hard link", [&] { return ::link(own.c_str(), at.c_str()) == 0; }, Reason::OtherNames,
         "it has other names (hard links)"},
        {"a FIFO", [&] { return ::mkfifo(at.c_str(), 0600) == 0; }, Reason::NotRegular,
         "it is not a regular file (a FIFO, socket or device is not opened)"},
        {"a folder", [&] { return ::mkdir(at.c_str(), 0700) == 0; }, Reason::Folder, "it is a folder, not a file"},
        {"nothing", [] { return true; }, Reason::Missing, "it does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at);
        ASSERT_TRUE(c.make());
        const filesafe::OwnedFd folder(::open(path("study").toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY));
        ReadFailure failure{Reason::TooLarge};
        const std::optional<std::string> text = vantrel::configio::readOpenedFile(
            filesafe::openRegularFileAt(*filesafe::systemFileOps(), folder.get(), "profile.json", O_RDONLY,
                                        filesafe::OtherNames::Refused),
            &failure);
        EXPECT_FALSE(text.has_value());
        EXPECT_EQ(failure.reason, c.reason);
        EXPECT_EQ(failure.text(), c.text);
    }
    EXPECT_EQ(testsupport::readFile(own), "{}");

    // Another program's lease: busy, and the open neither waits nor breaks it.
    fs::remove_all(at);
    testsupport::writeFile(at, "{}");
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previous);
    const filesafe::OwnedFd held(::open(at.c_str(), O_RDONLY | O_CLOEXEC));
    if (::fcntl(held.get(), F_SETLEASE, F_WRLCK) != 0) {
        ::sigaction(SIGIO, &previous, nullptr);
        GTEST_SKIP() << "no lease can be taken here: " << std::strerror(errno);
    }
    ReadFailure failure;
    EXPECT_FALSE(vantrel::configio::readWholeFile(QString::fromStdString(at), &failure).has_value());
    ::fcntl(held.get(), F_SETLEASE, F_UNLCK);
    ::sigaction(SIGIO, &previous, nullptr);
    EXPECT_EQ(failure.reason, Reason::Busy);
    EXPECT_EQ(failure.text(), "it is busy (in use by another program); try again once it is closed");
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
