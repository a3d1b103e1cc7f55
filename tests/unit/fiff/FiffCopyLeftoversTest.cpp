// What saves of a filtered copy cut short leave beside its parts (hidden files
// of parts being written, an earlier copy's parts set aside) is removed by the
// next save of the copy, by the atomic write's rule: only regular files of this
// user that no writer holds locked, so that a save in progress elsewhere keeps
// its own, and nothing of another name.
#include "FiffTestUtil.h"
#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/FileOps.h"
#include "filesafe/Root.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using namespace fifftest;
using namespace filesafetest;
using recordertest::Call;
using recordertest::CrashingFileOps;

namespace {

const std::vector<ChannelSpec> kLeftoverChannels = {{"s1_bz", 1, 112, 26, 1}, {"s2_bz", 1, 112, 26, 2}};
const char* const kLeftoverCopy = "copy_filt.fif";
constexpr int64_t kSplit = 20000; // three parts of kSamples
constexpr int kSamples = 3000;

std::set<std::string> NamesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

// The samples of the set at `path`; nullopt with `problem` when it does not load.
std::optional<Eigen::MatrixXd> LeftoverLoad(const fs::path& path, std::string& problem)
{
    FiffReader reader;
    Eigen::MatrixXd data, times;
    if (!reader.loadFile(QString::fromStdString(path.string())) || !reader.getData(data, times)) {
        problem = reader.errorString().toStdString();
        return std::nullopt;
    }
    return data;
}

// Saves `data` as the copy in the folder `held`, every change through `ops`
// (empty: the system's); false with `error` telling why.
bool LeftoverSaveCopy(const filesafe::SharedRoot& held, const Eigen::MatrixXd& data, std::shared_ptr<filesafe::FileOps> ops,
              QString& error)
{
    const FIFFLIB::FiffCopyTarget target{held, QString::fromStdString(held->path()), QString::fromLatin1(kLeftoverCopy),
                                         07777, std::move(ops)};
    Eigen::RowVectorXd cals;
    auto started = FIFFLIB::FiffStream::try_start_writing_raw(target, makeInfo(kLeftoverChannels, 1000.0f, true), cals,
                                                              Eigen::MatrixXi(), true);
    if (!started) {
        error = QString::fromStdString(started.error().line);
        return false;
    }
    const auto& stream = *started;
    if (stream->write_raw_buffer(data) && stream->finish_writing_raw())
        return true;
    error = stream->errorString();
    return false;
}

class FiffCopyLeftovers : public ::testing::Test {
protected:
    void SetUp() override
    {
        FIFFLIB::FiffStream::setSplitThreshold(kSplit);
        QString error;
        ASSERT_TRUE(LeftoverSaveCopy(held, data, nullptr, error)) << error.toStdString();
        copyNames = NamesIn(dir.path());
        ASSERT_EQ(copyNames, (std::set<std::string>{kLeftoverCopy, "copy_filt-1.fif", "copy_filt-2.fif"}));
        for (const std::string& name : copyNames)
            fs::remove(dir.path() / name);
    }
    void TearDown() override { FIFFLIB::FiffStream::setSplitThreshold(0); }

    void ExpectTheCopyHolds(const Eigen::MatrixXd& expected)
    {
        std::string problem;
        const auto copy = LeftoverLoad(dir.path() / kLeftoverCopy, problem);
        ASSERT_TRUE(copy) << problem;
        EXPECT_TRUE(copy->cols() == expected.cols() && copy->isApprox(expected, 1e-12)) << "the copy's samples differ";
    }

    TempDir dir;
    const filesafe::SharedRoot held = std::make_shared<const filesafe::Root>(filesafe::Root::open(dir.str()).value());
    const Eigen::MatrixXd data = makeData(int(kLeftoverChannels.size()), kSamples, 5);
    std::set<std::string> copyNames; // the names of the copy's three parts
};

} // namespace

TEST_F(FiffCopyLeftovers, TheNextSaveTakesWhatSavesCutShortLeftAndNothingElse)
{
    TempDir outside;
    writeFile(outside.path() / "secret", "private rows");
    enum class Kind { File, LockedFile, OtherUsersFile, Link, Folder };
    const struct {
        const char* name;
        Kind kind;
        bool goes;
    } entries[] = {
        {".copy_filt.fif.tmp-stale0", Kind::File, true},
        {".copy_filt-1.fif.tmp-stale1", Kind::File, true},
        {".copy_filt-2.fif.tmp-Stale2", Kind::File, true},
        // A part beyond this save's: a longer copy's, cut short.
        {".copy_filt-17.fif.tmp-sta17x", Kind::File, true},
        // Another writer is saving the copy right now.
        {".copy_filt-1.fif.tmp-live01", Kind::LockedFile, false},
        {".copy_filt-2.fif.tmp-theirs", Kind::OtherUsersFile, false},
        {".copy_filt.fif.tmp-linked", Kind::Link, false},
        {".copy_filt-1.fif.tmp-folder", Kind::Folder, false},
        // Not of the copy's form.
        {".copy_filt-01.fif.tmp-stale3", Kind::File, false},
        {".copy_filt--1.fif.tmp-stale4", Kind::File, false},
        {".copy_filt-1.fif.tmp-stale", Kind::File, false},
        {".copy_filt-1.fif.tmp-stale5.fif", Kind::File, false},
        {"copy_filt-1.fif.tmp-stale6", Kind::File, false},
        {".other_filt-1.fif.tmp-stale7", Kind::File, false},
        {".copy_filt-1.fif", Kind::File, false},
    };
    std::vector<filesafe::OwnedFd> locks;
    bool otherUser = true;
    for (const auto& e : entries) {
        const fs::path at = dir.path() / e.name;
        if (e.kind == Kind::Link)
            fs::create_symlink(outside.path() / "secret", at);
        else if (e.kind == Kind::Folder)
            fs::create_directory(at);
        else
            writeFile(at, std::string("left as ") + e.name, 0600);
        if (e.kind == Kind::LockedFile) {
            // Another open of the file, holding the lock as every writer holds its own.
            locks.emplace_back(::open(at.c_str(), O_RDWR | O_CLOEXEC));
            ASSERT_EQ(filesafe::systemFileOps()->lock(locks.back().get()), 0) << std::strerror(errno);
        }
        if (e.kind == Kind::OtherUsersFile)
            otherUser = ::chown(at.c_str(), kSecondUser, kSecondUser) == 0;
    }

    QString error;
    ASSERT_TRUE(LeftoverSaveCopy(held, data, nullptr, error)) << error.toStdString();
    ExpectTheCopyHolds(data);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        const fs::path at = dir.path() / e.name;
        if (e.goes) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << "left beside the saved copy";
            continue;
        }
        if (e.kind == Kind::OtherUsersFile && !otherUser)
            continue;
        if (e.kind == Kind::Link)
            EXPECT_TRUE(fs::is_symlink(at));
        else if (e.kind == Kind::Folder)
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(at)));
        else
            EXPECT_EQ(readFile(at), std::string("left as ") + e.name);
    }
    EXPECT_EQ(readFile(outside.path() / "secret"), "private rows");
}

// A save's clean-up, made while another save of the same copy renames its
// parts, takes none of that save's hidden files: its parts, and the earlier
// copy's it set aside, which a failure puts back.
TEST_F(FiffCopyLeftovers, ASaveCleaningUpWhileAnotherRenamesTakesNothingOfIt)
{
    const Eigen::MatrixXd earlier = makeData(int(kLeftoverChannels.size()), kSamples, 8);
    const struct {
        const char* label;
        std::string failing; // the rename that fails: "" none
        bool saved;
    } cases[] = {
        {"the copy stands", "", true},
        {"the first part's rename fails", kLeftoverCopy, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QString error;
        ASSERT_TRUE(LeftoverSaveCopy(held, earlier, nullptr, error)) << error.toStdString();
        int otherSaves = 0;
        const auto otherSave = [&] {
            const FIFFLIB::FiffCopyTarget target{held, QString::fromStdString(held->path()),
                                                 QString::fromLatin1(kLeftoverCopy), 07777, nullptr};
            Eigen::RowVectorXd cals;
            otherSaves += FIFFLIB::FiffStream::start_writing_raw(target, makeInfo(kLeftoverChannels, 1000.0f, true), cals,
                                                                 Eigen::MatrixXi(), true)
                != nullptr;
        };
        // Before every rename another save of the copy starts and is dropped, as
        // a second workstation saving the same copy would clean up meanwhile.
        auto raced = std::make_shared<CrashingFileOps>();
        raced->before(Call::Rename, [&](const recordertest::Logged&) { otherSave(); });
        if (!c.failing.empty())
            raced->failCall({Call::Name, {}, 0, EIO, c.failing});
        const bool saved = LeftoverSaveCopy(held, data, raced, error);
        EXPECT_EQ(saved, c.saved) << error.toStdString();
        EXPECT_GT(otherSaves, 0);
        if (!c.saved)
            EXPECT_NE(error.indexOf(QString::fromLatin1(std::strerror(EIO))), -1) << error.toStdString();
        ExpectTheCopyHolds(c.saved ? data : earlier);
        EXPECT_EQ(NamesIn(dir.path()), copyNames);
    }
}

// Where the file system keeps no locks the copy goes unlocked; a lock refused
// otherwise is an error of the save, told, and nothing is left.
TEST_F(FiffCopyLeftovers, LocksTheFileSystemLacksAreDoneWithoutAndOtherRefusalsAreTold)
{
    const struct {
        const char* label;
        int err;
        bool saved;
    } cases[] = {
        {"no locks (ENOLCK)", ENOLCK, true},
        {"no locks (EOPNOTSUPP)", EOPNOTSUPP, true},
        {"a failing lock", EIO, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QString error;
        const bool saved = LeftoverSaveCopy(held, data, recordertest::failingEvery(Call::Lock, c.err), error);
        EXPECT_EQ(saved, c.saved) << error.toStdString();
        if (c.saved) {
            ExpectTheCopyHolds(data);
            EXPECT_EQ(NamesIn(dir.path()), copyNames);
        } else {
            EXPECT_EQ(error.toStdString(), "Cannot create " + dir.str(kLeftoverCopy) + ": " + std::strerror(EIO));
            EXPECT_TRUE(NamesIn(dir.path()).empty());
        }
        for (const std::string& name : NamesIn(dir.path()))
            fs::remove(dir.path() / name);
    }
}
