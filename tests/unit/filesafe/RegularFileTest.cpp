// The read door: a name is looked at without opening anything, and only the
// file looked at is opened, so a name a colleague exchanges between the look
// and the open never gets a FIFO, a device or another file opened; beneath a
// chosen folder a file with other names is refused as the writers refuse it.

#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/RegularFile.h"
#include "filesafe/Root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace filesafetest;
using filesafe::RegularFile;
using Opened = filesafe::Result<RegularFile>;
using recordertest::Call;
using recordertest::CallFault;
using recordertest::CrashingFileOps;
using recordertest::Logged;

// The operations with a colleague's hand between a reader's look at `name`
// and its open: right after the look (a status taken, or a path-only open)
// `exchange` runs once. Without openat2 the walk goes one component at a
// time, as on a kernel without it.
struct ExchangeAfterLook {
    CrashingFileOps ops;
    bool exchanged = false;

    ExchangeAfterLook(const std::string& name, std::function<void()> exchange, bool openat2)
    {
        if (!openat2)
            ops.failCall(CallFault::always(Call::OpenBeneath, ENOSYS));
        const auto afterLook = [this, name, exchange = std::move(exchange)](const Logged& e) {
            const bool look = e.call == Call::Stat || (e.opened && (e.flags & O_PATH));
            if (exchanged || e.name != name || !look)
                return;
            exchanged = true;
            exchange();
        };
        ops.after(Call::Open, afterLook);
        ops.after(Call::Stat, afterLook);
    }
    ExchangeAfterLook(const ExchangeAfterLook&) = delete;
    ExchangeAfterLook& operator=(const ExchangeAfterLook&) = delete;

    // The type of every descriptor opened for reading or writing: at the
    // name, or from a path-only one.
    std::vector<mode_t> openedTypes(const std::string& name) const
    {
        std::vector<mode_t> types;
        for (const Logged& e : ops.log())
            if (e.opened
                && (e.call == Call::Reopen || (e.call == Call::Open && e.name == name && !(e.flags & O_PATH))))
                types.push_back(e.opened);
        return types;
    }
};

std::string readAll(int fd)
{
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(text.size()))) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

// A study folder "study" holding participants.tsv, and beside the chosen
// folder the operator's private folder with "secret".
struct SharedStudy {
    TempDir chosen, outside;
    fs::path table = chosen.path() / "study" / "participants.tsv";
    fs::path aside = chosen.path() / "study" / "participants.tsv.old";
    fs::path secret = outside.path() / "secret";

    SharedStudy()
    {
        fs::create_directory(chosen.path() / "study");
        writeFile(table, "participant_id\nsub-01\n");
        ::chmod(outside.str().c_str(), 0700);
        writeFile(secret, "the operator's private text\n", 0600);
    }
};

const std::string kTableText = "participant_id\nsub-01\n";

// What a colleague puts at the table's name, the table moved aside; false
// when this process cannot make it.
struct Exchange {
    const char* what;
    std::function<bool(const SharedStudy&)> make;
};

const Exchange kExchanges[] = {
    {"a FIFO", [](const SharedStudy& s) { return ::mkfifo(s.table.c_str(), 0666) == 0; }},
    {"a link to a device", [](const SharedStudy& s) { return ::symlink("/dev/null", s.table.c_str()) == 0; }},
    {"a device node",
     [](const SharedStudy& s) { return ::mknod(s.table.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    {"a link to a private file",
     [](const SharedStudy& s) { return ::symlink(s.secret.c_str(), s.table.c_str()) == 0; }},
    {"a hard link to a private file",
     [](const SharedStudy& s) { return ::link(s.secret.c_str(), s.table.c_str()) == 0; }},
};

// The ways a reader opens the table: by its folder's descriptor, as the
// operator's choice (a link followed once), and through the chosen folder's
// root with and without openat2 for the walk.
struct Reader {
    const char* what;
    bool openat2;
    std::function<Opened(const SharedStudy&, filesafe::FileOps&)> open;
};

Opened throughRoot(const SharedStudy& s, filesafe::FileOps& ops)
{
    const filesafe::Root root =
        filesafe::Root::open(s.chosen.str(), false, std::shared_ptr<filesafe::FileOps>(&ops, [](auto*) {})).value();
    return root.openFile("study/participants.tsv", O_RDONLY);
}

Opened inFolder(const SharedStudy& s, const std::function<Opened(int folder)>& open)
{
    const filesafe::OwnedFd folder(::open(s.table.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return open(folder.get());
}

const Reader kReaders[] = {
    {"by the folder's descriptor", true,
     [](const SharedStudy& s, filesafe::FileOps& ops) {
         return inFolder(s, [&](int folder) {
             return filesafe::openRegularFileAt(ops, folder, "participants.tsv", O_RDONLY);
         });
     }},
    {"as the operator's choice", true,
     [](const SharedStudy& s, filesafe::FileOps& ops) {
         return inFolder(s, [&](int folder) {
             return filesafe::openChosenFileAt(ops, folder, "participants.tsv", O_RDONLY);
         });
     }},
    {"through the root, openat2", true, throughRoot},
    {"through the root, one component at a time", false, throughRoot},
};

TEST(RegularFileExchange, ANameExchangedBetweenTheLookAndTheOpenNeverOpensAnotherFile)
{
    for (const Reader& reader : kReaders) {
        for (const Exchange& exchange : kExchanges) {
            SCOPED_TRACE(std::string(reader.what) + ", exchanged for " + exchange.what);
            SharedStudy study;
            bool made = true;
            ExchangeAfterLook exchanged(
                "participants.tsv",
                [&] {
                    fs::rename(study.table, study.aside);
                    made = exchange.make(study);
                },
                reader.openat2);
            const Opened file = reader.open(study, exchanged.ops);
            if (!made) {
                std::cerr << "  (" << exchange.what << " cannot be made here: not checked)\n";
                continue;
            }
            EXPECT_TRUE(exchanged.exchanged) << "the exchange came between the look and the open";
            for (const mode_t type : exchanged.openedTypes("participants.tsv"))
                EXPECT_EQ(type, static_cast<mode_t>(S_IFREG)) << "only a regular file is ever opened";
            EXPECT_TRUE(file) << "the file looked at is still there: " << file.error().message({});
            if (file)
                EXPECT_EQ(readAll(file->fd.get()), kTableText) << "the file looked at, never what took its name";
            EXPECT_EQ(readFile(study.secret), "the operator's private text\n");
        }
    }
}

// A name given to the looked-at file between the look and the open is seen on
// the opened descriptor: beneath a chosen folder the file is then refused.
TEST(RegularFileExchange, ANameGivenToTheFileDuringTheOpenIsRefusedBeneathARoot)
{
    for (const bool openat2 : {true, false})
        for (const bool atReopen : {false, true}) {
            SCOPED_TRACE(openat2 ? "openat2" : "one component at a time");
            // Right after the look, or once the look's own checks passed, just
            // before the looked-at file is opened for reading.
            SCOPED_TRACE(atReopen ? "named at the reopen" : "named after the look");
            SharedStudy study;
            const auto giveName = [&] { fs::create_hard_link(study.table, study.outside.path() / "kept"); };
            ExchangeAfterLook exchanged("participants.tsv", atReopen ? std::function<void()>([] {}) : giveName,
                                        openat2);
            bool named = false;
            if (atReopen)
                exchanged.ops.before(Call::Reopen, [&](const Logged&) {
                    if (!std::exchange(named, true))
                        giveName();
                });
            const filesafe::Root root = filesafe::Root::open(
                study.chosen.str(), false, std::shared_ptr<filesafe::FileOps>(&exchanged.ops, [](auto*) {})).value();
            const Opened file = root.openFile("study/participants.tsv", O_RDONLY);
            EXPECT_TRUE(atReopen ? named : exchanged.exchanged);
            EXPECT_FALSE(file);
            EXPECT_EQ(file.error().error, EMLINK);
        }
}

// What stands at a name beneath a chosen folder, and how the read door there
// answers: only a plain file with no other name is read, and each refusal
// reads to the operator as a writer's would.
TEST(RegularFileOtherNames, BeneathARootOnlyAFileWithNoOtherNameIsRead)
{
    struct Case {
        const char* what;
        std::function<bool(const SharedStudy&)> make; // at the table's name, which is removed first
        int error;                                    // 0: read
        const char* message;                          // after the table's shown path
    };
    const Case cases[] = {
        {"a plain file", [](const SharedStudy& s) { writeFile(s.table, "mine\n"); return true; }, 0, ""},
        {"a hard link", [](const SharedStudy& s) { return ::link(s.secret.c_str(), s.table.c_str()) == 0; }, EMLINK,
         " has other names (hard links); nothing is read or written through them"},
        {"a symbolic link", [](const SharedStudy& s) { return ::symlink(s.secret.c_str(), s.table.c_str()) == 0; },
         ELOOP, " is a link; nothing is read or written through it"},
        {"a FIFO", [](const SharedStudy& s) { return ::mkfifo(s.table.c_str(), 0666) == 0; }, ENXIO,
         " is not a regular file; it is not opened"},
        {"a device node",
         [](const SharedStudy& s) { return ::mknod(s.table.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, ENXIO,
         " is not a regular file; it is not opened"},
        {"a folder", [](const SharedStudy& s) { return ::mkdir(s.table.c_str(), 0755) == 0; }, EISDIR,
         " is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedStudy study;
        fs::remove(study.table);
        if (!c.make(study)) {
            std::cerr << "  (" << c.what << " cannot be made here: not checked)\n";
            continue;
        }
        const filesafe::Root root = filesafe::Root::open(study.chosen.str()).value();
        for (const int access : {O_RDONLY, O_RDWR}) {
            const Opened file = root.openFile("study/participants.tsv", access);
            const filesafe::Error& error = file.error();
            EXPECT_EQ(error.error, c.error) << error.message(root.path());
            EXPECT_EQ(file.ok(), c.error == 0);
            if (c.error)
                EXPECT_EQ(error.message(root.path()), root.pathOf("study/participants.tsv") + c.message);
            else
                EXPECT_EQ(readAll(file->fd.get()), "mine\n");
        }
        // The same rule by the folder's descriptor, and only where it is asked
        // for; its error names the file by the name it was given.
        const Opened refused = inFolder(study, [](int folder) {
            return filesafe::openRegularFileAt(*filesafe::systemFileOps(), folder, "participants.tsv", O_RDONLY,
                                               filesafe::OtherNames::Refused);
        });
        EXPECT_EQ(refused.ok(), c.error == 0);
        EXPECT_EQ(refused.error().error, c.error);
        // What stands there is told apart from a file that cannot be opened.
        EXPECT_EQ(filesafe::isNotRegular(refused.error()), c.error == ELOOP || c.error == ENXIO || c.error == EISDIR);
        EXPECT_FALSE(filesafe::isMissing(refused.error()));
        if (c.error) {
            EXPECT_EQ(refused.error().operation, filesafe::Error::Operation::OpenFile);
            EXPECT_EQ(refused.error().component, "participants.tsv");
            EXPECT_EQ(refused.error().message(study.chosen.str("study")),
                      study.chosen.str("study/participants.tsv") + c.message);
        }
        if (c.error == EMLINK) {
            const Opened allowed = inFolder(study, [](int folder) {
                return filesafe::openRegularFileAt(*filesafe::systemFileOps(), folder, "participants.tsv", O_RDONLY);
            });
            EXPECT_TRUE(allowed) << "other callers keep their rule";
        }
        EXPECT_EQ(readFile(study.secret), "the operator's private text\n");
    }
}

// A name that leads to no file is Missing, and its error says why in the
// operator's words, naming the file by the name or path it was given.
TEST(RegularFileMissing, ANameThatLeadsToNoFileIsMissingWithItsReason)
{
    TempDir dir;
    writeFile(dir.path() / "plain", "text\n");
    struct Case {
        const char* what;
        std::string path;
        int error;
        std::string message;
    };
    const Case cases[] = {
        {"no file at the name", dir.str("gone"), ENOENT, "Cannot open " + dir.str("gone") + ": " + std::strerror(ENOENT)},
        {"a file where a folder belongs", dir.str("plain/x"), ENOTDIR, dir.str("plain/x") + " is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Opened file = filesafe::openChosenFile(*filesafe::systemFileOps(), c.path, O_RDONLY);
        EXPECT_FALSE(file);
        EXPECT_TRUE(filesafe::isMissing(file.error()));
        EXPECT_EQ(file.error().error, c.error);
        EXPECT_EQ(file.error().operation, filesafe::Error::Operation::OpenFile);
        EXPECT_EQ(file.error().component, c.path);
        EXPECT_EQ(file.error().message({}), c.message);
    }
    // Beneath a folder only one name is taken: a path there is no name to open.
    const filesafe::OwnedFd folder(::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Opened deeper = filesafe::openRegularFileAt(*filesafe::systemFileOps(), folder.get(), "plain/x", O_RDONLY);
    EXPECT_FALSE(deeper);
    EXPECT_FALSE(filesafe::isMissing(deeper.error()) || filesafe::isNotRegular(deeper.error()));
    EXPECT_EQ(deeper.error().error, EINVAL);
    EXPECT_EQ(deeper.error().component, "plain/x");
}

// A read that fails is told as a read, naming the file as its opener knows it
// (the descriptor has no name); a file over the limit is EFBIG, told apart from
// any errno of the read, so that its caller can give a line of its own.
TEST(RegularFileRead, AFailedReadIsToldAsAReadAndATooLargeFileApart)
{
    TempDir dir;
    writeFile(dir.path() / "table.tsv", kTableText);
    struct Case {
        const char* what;
        std::string path;
        int flags;
        std::size_t limit;
        int error; // 0: read whole
        std::string message;
    };
    const Case cases[] = {
        {"a whole file within the limit", dir.str("table.tsv"), O_RDONLY, kTableText.size(), 0, ""},
        {"a file over the limit", dir.str("table.tsv"), O_RDONLY, kTableText.size() - 1, EFBIG,
         "Cannot read " + dir.str("table.tsv") + ": " + std::strerror(EFBIG)},
        {"a file open for writing only", dir.str("table.tsv"), O_WRONLY, 1024, EBADF,
         "Cannot read " + dir.str("table.tsv") + ": " + std::strerror(EBADF)},
        {"a folder", dir.str(), O_RDONLY | O_DIRECTORY, 1024, EISDIR,
         "Cannot read " + dir.str() + ": " + std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const filesafe::OwnedFd fd(::open(c.path.c_str(), c.flags | O_CLOEXEC));
        struct stat st {};
        ASSERT_EQ(::fstat(fd.get(), &st), 0);
        if (S_ISDIR(st.st_mode))
            st.st_size = 0; // as a regular file's status would read
        const filesafe::Result<std::string> text = filesafe::readWhole(*filesafe::systemFileOps(), fd.get(), st, c.limit);
        EXPECT_EQ(text.ok(), c.error == 0);
        EXPECT_EQ(text.error().error, c.error);
        if (text)
            EXPECT_EQ(*text, kTableText);
        if (c.error) {
            EXPECT_EQ(text.error().operation, filesafe::Error::Operation::Read);
            EXPECT_EQ(text.error().component, "");
            EXPECT_EQ(text.error().message(c.path), c.message);
        }
    }
}

// A file another program holds a lease on is busy, not a link or a failure
// without a reason; the open neither waits for the lease nor breaks it.
TEST(RegularFileLease, ALeasedFileIsToldAsBusy)
{
    TempDir dir;
    writeFile(dir.path() / "participants.tsv", kTableText);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &previous); // the lease holder is told of the attempt
    const filesafe::OwnedFd held(::open(dir.str("participants.tsv").c_str(), O_RDONLY | O_CLOEXEC));
    if (::fcntl(held.get(), F_SETLEASE, F_WRLCK) != 0) {
        ::sigaction(SIGIO, &previous, nullptr);
        GTEST_SKIP() << "no lease can be taken here: " << std::strerror(errno);
    }
    const filesafe::Root root = filesafe::Root::open(dir.str()).value();
    const Opened file = root.openFile("participants.tsv", O_RDONLY);
    const filesafe::Error error = file.error();
    ::fcntl(held.get(), F_SETLEASE, F_UNLCK);
    ::sigaction(SIGIO, &previous, nullptr);
    EXPECT_EQ(error.error, EWOULDBLOCK);
    EXPECT_EQ(error.message(root.path()), root.pathOf("participants.tsv")
                                              + " is busy (in use by another program); try again once it is closed");
}

} // namespace
