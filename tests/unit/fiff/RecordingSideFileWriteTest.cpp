// The side files of a BIDS recording are written through the recording's file
// operations by the rules of every atomic write: where the file system makes no
// unnamed files, the temporary file is private (0600) while it is written, and
// the file takes the mode the umask gives only once it is whole.
#include "filesafe/CrashingFileOps.h"
#include "fiff/RecorderTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace Vantrel;
using namespace recordertest;
namespace fs = std::filesystem;

TEST(RecordingSideFileWrite, TemporaryFilesArePrivateUntilTheFileIsWhole)
{
    QTemporaryDir dir;
    const std::string bids = dir.path().toStdString() + "/bids";
    const mode_t umaskNow = ::umask(022);
    // A file system without unnamed files; the mode of every temporary file is
    // noted at each write into it, by the name of the file it becomes.
    std::map<std::string, mode_t> modes;
    std::mutex modesLock;
    auto ops = std::make_shared<CrashingFileOps>(/*unnamedFiles=*/false);
    ops->before(Call::Write, [&](const Logged& e) {
        const std::string name = fs::path(e.on).filename().string();
        struct stat st {};
        if (name.find(".tmp-") != std::string::npos && ::fstat(e.fd, &st) == 0) {
            std::lock_guard lock(modesLock);
            modes[name.substr(0, name.find(".tmp-"))] = st.st_mode & 0777;
        }
    });
    Completion done;
    {
        auto rec = Start(dir.path().toStdString(), 2, 1000, 1, done, 0, 1000, [&](RecorderSetup& s) {
            s.params.bids = true;
            s.params.datasetRoot = bids;
            s.params.entities.subject = "01";
            s.params.entities.task = "rest";
            s.params.runPadWidth = 2;
            s.fileOps = ops;
            s.clock = ops ? ops->clock() : nullptr;
        });
        ASSERT_TRUE(rec);
        Feed(*rec, 2, 1000, 100);
        ASSERT_TRUE(done.wait());
    }
    ::umask(umaskNow);

    const std::string meg = bids + "/sub-01/meg/";
    const std::string sideFiles[] = {
        bids + "/participants.tsv",
        bids + "/sub-01/sub-01_scans.tsv",
        meg + "sub-01_task-rest_run-01_meg.json",
        meg + "sub-01_task-rest_run-01_channels.tsv",
    };
    for (const std::string& file : sideFiles) {
        SCOPED_TRACE(file);
        const std::string name = fs::path(file).filename().string();
        ASSERT_TRUE(modes.count(name)) << "no temporary file was written for it";
        EXPECT_EQ(modes.at(name), mode_t(0600));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode_t(0644));
    }
    for (const auto& e : fs::recursive_directory_iterator(bids))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path() << " was left";
}
