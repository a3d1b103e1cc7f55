// The folders a recording makes survive a power cut: the folder above each one
// is synced, through the recorder's file operations, after it is made; for the
// free-form sub-folder and the BIDS subject, session and meg folders alike.

#include "filesafe/CrashingFileOps.h"
#include "RecorderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace recordertest;

ino_t inodeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(RecordingFolderDurability, EveryFolderARecordingMakesHasItsParentSynced)
{
    struct Case {
        const char* what;
        bool bids;
        // Folders the start makes beneath the chosen one: parent, name.
        std::vector<std::pair<std::string, std::string>> made;
    };
    const Case cases[] = {
        // The chosen folder itself ("rec") is made by the caller that holds it.
        {"free-form", false, {{"rec", "proj"}, {"rec/proj", "sub-01"}}},
        {"BIDS", true, {{"bids", "study"}, {"bids/study", "sub-01"}, {"bids/study/sub-01", "ses-01"},
                         {"bids/study/sub-01/ses-01", "meg"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path base = fs::temp_directory_path() / ("rec-durability-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "bids");
        auto ops = std::make_shared<CrashingFileOps>();
        Completion done;
        auto rec = Start((base / "rec").string(), 2, 100.0, 1, done, 0, 1000, [&](RecorderSetup& s) {
            s.fileOps = ops;
            s.clock = ops ? ops->clock() : nullptr;
            s.params.subDirectory = "proj/sub-01";
            if (c.bids) {
                s.params.bids = true;
                const fs::path bidsRoot = base / "bids";
                s.params.folder = heldtest::holdFolder(bidsRoot.string(), false);
                s.params.datasetFolder = "study";
                s.params.datasetRoot = (bidsRoot / "study").string();
                s.params.entities.subject = "01";
                s.params.entities.session = "01";
                s.params.entities.task = "rest";
            }
        });
        ASSERT_TRUE(rec);
        // A recording with a sample: a BIDS run without one is taken back with its folders.
        Feed(*rec, 2, 100, 100);
        ASSERT_TRUE(done.wait());
        rec.reset();

        const std::vector<Logged> events = ops->log();
        for (const auto& [parent, name] : c.made) {
            SCOPED_TRACE(parent + "/" + name);
            const ino_t parentIno = inodeOf(base / parent);
            std::size_t madeAt = events.size();
            for (std::size_t i = 0; i < events.size(); ++i)
                if (events[i].call == Call::MakeFolder && events[i].name == name && events[i].inode == parentIno)
                    madeAt = i;
            ASSERT_LT(madeAt, events.size()) << "made through the recorder's operations";
            bool synced = false;
            for (std::size_t i = madeAt + 1; i < events.size(); ++i)
                synced = synced || (events[i].call == Call::Sync && events[i].inode == parentIno);
            EXPECT_TRUE(synced) << "the folder above is synced after it is made";
        }
        fs::remove_all(base);
    }
}

} // namespace
