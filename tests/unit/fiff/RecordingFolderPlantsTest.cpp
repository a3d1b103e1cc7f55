// A colleague's name planted at every component of every path a recording
// touches beneath the folder the operator chose: the folders of a free-form
// recording's sub-folder and of a BIDS recording (subject, session, meg), every
// side file, every part and continuation part, and the name the first part
// takes at the split. Each is planted in turn as a link to a folder outside, a
// link to a file outside, a dangling link, a FIFO and a hard link to a file
// outside. Nothing outside the chosen folder may be written or removed (its
// content and times stay), nothing may wait on the FIFO, and where the
// recording stops, its message names the planted component.
#include "filesafe/SweepFolder.h"
#include "vantrel/fiff/RecordingNotes.h"
#include "HeldFolderSupport.h"

#include "fiff/RecorderTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vantrel;
using namespace recordertest;
namespace fs = std::filesystem;

namespace {

constexpr int kSensors = 2;
constexpr double kFolderRate = 200;
constexpr uint32_t kSeconds = 3;
constexpr const char* kSecondUserFlag = "VANTREL_PLANTS_AS_SECOND_USER";

enum class Plant { LinkToFolder, LinkToFile, Dangling, Fifo, HardLink };
constexpr Plant kPlants[] = {Plant::LinkToFolder, Plant::LinkToFile, Plant::Dangling, Plant::Fifo, Plant::HardLink};

const char* nameOf(Plant p)
{
    switch (p) {
    case Plant::LinkToFolder: return "link to a folder outside";
    case Plant::LinkToFile: return "link to a file outside";
    case Plant::Dangling: return "dangling link";
    case Plant::Fifo: return "FIFO";
    case Plant::HardLink: return "hard link to a file outside";
    }
    return "";
}

// What the recording makes of the planted name.
enum class FolderOutcome {
    StartRefused, // the start fails, its message naming the component
    EndsInError,  // the start succeeds; the recording ends in an error whose log line names it
    GoesOn,       // the name is avoided, replaced or kept aside: the recording completes
    // A file written anew by a rename: a link there is refused (EndsInError),
    // anything else is replaced and keeps what it held (GoesOn).
    LinkEndsInError,
};

bool isLink(Plant p)
{
    return p == Plant::LinkToFolder || p == Plant::LinkToFile || p == Plant::Dangling;
}

struct Spot {
    const char* what;
    bool bids;
    std::string relative; // beneath the chosen folder
    bool afterStart;      // planted once the start has returned, before the data
    FolderOutcome outcome;
};

// Everything outside the chosen folder, as the test left it: kind, size,
// modification time and a digest of the content.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshotOf(const fs::path& folder)
{
    Snapshot shot;
    const auto entry = [&shot](const fs::path& p, const std::string& key) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            shot[key] = "gone";
            return;
        }
        std::ostringstream s;
        s << (st.st_mode & S_IFMT) << " " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(p, std::ios::binary);
            s << " content " << std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        shot[key] = s.str();
    };
    entry(folder, ".");
    for (const auto& e : fs::recursive_directory_iterator(folder))
        entry(e.path(), fs::relative(e.path(), folder).string());
    return shot;
}

std::vector<RecorderChannel> channelsWithTrigger()
{
    std::vector<RecorderChannel> c = Channels(kSensors);
    RecorderChannel trig;
    trig.streamValue = 0x8f + (7 << 8);
    trig.name = "trig1";
    trig.streamType = 143;
    trig.units = "V";
    trig.triggerNumber = 1;
    c.push_back(trig);
    return c;
}

// The whole recording's samples, with rising trigger edges (and so events).
void feedAll(Recorder& rec)
{
    const auto chs = channelsWithTrigger();
    const int block = 20;
    std::vector<std::vector<double>> data(chs.size(), std::vector<double>(block));
    for (int64_t at = 0; at < int64_t(kSeconds * kFolderRate); at += block) {
        std::vector<RecorderBlockEntry> entries;
        for (size_t c = 0; c < chs.size(); ++c) {
            for (int k = 0; k < block; ++k)
                data[c][size_t(k)] = c < kSensors ? 1e-12 * double((at + k) % 97) : double((at + k) % 50 >= 25);
            entries.push_back({chs[c].streamValue, data[c].data(), size_t(block)});
        }
        rec.push(entries.data(), entries.size());
    }
}

// A memory file system where there is one: every part and side file is synced.
QString cellRoot()
{
    return QString::fromStdString(filesafetest::sweepFolderRoot());
}

struct Cell {
    QTemporaryDir dir{cellRoot() + QStringLiteral("/vantrel-plants-XXXXXX")};
    fs::path base = dir.path().toStdString();
    fs::path chosen = base / "chosen";
    fs::path outside = base / "outside";
    std::vector<std::string> log;
    std::mutex logMutex;

    Cell()
    {
        fs::create_directories(chosen);
        fs::create_directories(outside / "private");
        fs::create_directories(base / "notes");
        std::ofstream(outside / "secret.txt") << "the operator's private rows\n";
        std::ofstream(outside / "private" / "run_raw.fif") << "an older private recording\n";
    }

    // Plants `p` at `relative` beneath the chosen folder, making its parents; a
    // file the recording wrote there is swapped for it, as a colleague would.
    void plant(const std::string& relative, Plant p)
    {
        const fs::path target = chosen / relative;
        const fs::path at = target.string() + ".planted";
        fs::create_directories(target.parent_path());
        int rc = 0;
        switch (p) {
        case Plant::LinkToFolder: rc = ::symlink((outside / "private").c_str(), at.c_str()); break;
        case Plant::LinkToFile: rc = ::symlink((outside / "secret.txt").c_str(), at.c_str()); break;
        case Plant::Dangling: rc = ::symlink((outside / "missing").c_str(), at.c_str()); break;
        case Plant::Fifo: rc = ::mkfifo(at.c_str(), 0666); break;
        case Plant::HardLink: rc = ::link((outside / "secret.txt").c_str(), at.c_str()); break;
        }
        ASSERT_EQ(rc, 0) << at << ": " << std::strerror(errno);
        ASSERT_EQ(::rename(at.c_str(), target.c_str()), 0) << target << ": " << std::strerror(errno);
    }

    RecorderSetup setup(bool bids, int64_t split)
    {
        RecorderSetup s;
        if (bids) {
            s.params.bids = true;
            s.params.datasetRoot = chosen.string();
            s.params.entities.subject = "01";
            s.params.entities.session = "01";
            s.params.entities.task = "rest";
        } else {
            s.params.directory = chosen.string();
            s.params.subDirectory = "proj/sub-01";
            s.params.fileName = "run";
        }
        s.params.lengthSec = kSeconds;
        s.channels = channelsWithTrigger();
        s.sampleRate = kFolderRate;
        s.lowpass = kFolderRate / 2;
        s.splitThreshold = split;
        s.queueSeconds = 1000;
        s.log = [this](int, const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        return s;
    }

    bool logged(const std::string& text)
    {
        std::lock_guard lock(logMutex);
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
};

// Releases a reader that waits on a planted FIFO and says so: nothing may wait there.
class FifoWatch {
public:
    explicit FifoWatch(std::string fifo)
        : fifo_(std::move(fifo)), thread_([this] {
              std::unique_lock lock(m_);
              if (cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; }) || fifo_.empty())
                  return;
              blocked_ = true;
              const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0)
                  ::close(fd);
          })
    {
    }
    ~FifoWatch() { finish(); }
    bool finish()
    {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return !blocked_;
    }

private:
    std::string fifo_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> blocked_{false};
    std::thread thread_;
};

struct PlantedRun {
    bool started = false;
    std::string error;
    std::optional<RecordingCompleteStatus> status;
    int parts = 0;
};

// One recording into the cell; `beforeData` runs between the start and the data.
PlantedRun record(Cell& cell, bool bids, int64_t split, const std::function<void()>& beforeData = {})
{
    PlantedRun run;
    RecordingNotes::setFolder((cell.base / "notes").string());
    Completion done;
    RecorderSetup s = cell.setup(bids, split);
    s.onComplete = done.callback();
    heldtest::holdChosenFolder(s.params);
    filesafe::Result<std::unique_ptr<Recorder>> started = Recorder::start(std::move(s));
    run.error = started ? std::string() : started.error().message({});
    std::unique_ptr<Recorder> rec = started ? std::move(*started) : nullptr;
    run.started = rec != nullptr;
    if (rec) {
        if (beforeData)
            beforeData();
        feedAll(*rec);
        EXPECT_TRUE(done.wait());
        run.status = done.status;
    }
    rec.reset();
    RecordingNotes::setFolder({});
    const fs::path folder = bids ? cell.chosen / "sub-01/ses-01/meg" : cell.chosen / "proj/sub-01";
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        run.parts += it->path().extension() == ".fif" && it->symlink_status().type() == fs::file_type::regular;
    return run;
}

// The split threshold that makes the recording four parts or so.
int64_t smallParts(bool bids)
{
    Cell cell;
    const PlantedRun whole = record(cell, bids, 0);
    EXPECT_EQ(whole.status, RecordingCompleteStatus::LengthReached) << whole.error;
    const fs::path first = bids ? cell.chosen / "sub-01/ses-01/meg/sub-01_ses-01_task-rest_run-01_meg.fif"
                                : cell.chosen / "proj/sub-01/run_raw.fif";
    return int64_t(fs::file_size(first)) / 4;
}

std::vector<Spot> spots()
{
    const std::string meg = "sub-01/ses-01/meg/", run1 = meg + "sub-01_ses-01_task-rest_run-01_";
    const std::string free = "proj/sub-01/";
    using O = FolderOutcome;
    return {
        {"free-form: project folder", false, "proj", false, O::StartRefused},
        {"free-form: subject folder", false, "proj/sub-01", false, O::StartRefused},
        {"free-form: first part, replaced", false, free + "run_raw.fif", false, O::GoesOn},
        {"free-form: former continuation part, replaced", false, free + "run_raw-1.fif", false, O::GoesOn},
        {"free-form: continuation part", false, free + "run_raw-1.fif", true, O::EndsInError},
        {"free-form: later continuation part", false, free + "run_raw-2.fif", true, O::EndsInError},
        {"BIDS: subject folder", true, "sub-01", false, O::StartRefused},
        {"BIDS: session folder", true, "sub-01/ses-01", false, O::StartRefused},
        {"BIDS: meg folder", true, "sub-01/ses-01/meg", false, O::StartRefused},
        {"BIDS: dataset description, left as it is", true, "dataset_description.json", false, O::GoesOn},
        {"BIDS: participants table, kept aside or read", true, "participants.tsv", false, O::GoesOn},
        {"BIDS: participants sidecar, kept aside or read", true, "participants.json", false, O::GoesOn},
        {"BIDS: scans table", true, "sub-01/ses-01/sub-01_ses-01_scans.tsv", false, O::GoesOn},
        {"BIDS: scans table at the end", true, "sub-01/ses-01/sub-01_ses-01_scans.tsv", true, O::GoesOn},
        {"BIDS: coordinate system, left as it is", true, meg + "sub-01_ses-01_coordsystem.json", false, O::GoesOn},
        {"BIDS: run's channels table, run skipped", true, run1 + "channels.tsv", false, O::GoesOn},
        {"BIDS: run's first part, run skipped", true, run1 + "meg.fif", false, O::GoesOn},
        {"BIDS: run's continuation part, run skipped", true, run1 + "split-02_meg.fif", false, O::GoesOn},
        {"BIDS: sidecar rewritten at the end", true, run1 + "meg.json", true, O::LinkEndsInError},
        {"BIDS: events table", true, run1 + "events.tsv", true, O::LinkEndsInError},
        {"BIDS: events sidecar", true, run1 + "events.json", true, O::LinkEndsInError},
        {"BIDS: split name of the first part", true, run1 + "split-01_meg.fif", true, O::EndsInError},
        {"BIDS: continuation part", true, run1 + "split-02_meg.fif", true, O::EndsInError},
        {"BIDS: later continuation part", true, run1 + "split-03_meg.fif", true, O::EndsInError},
    };
}

bool refusedWithName(const std::string& text, const Cell& cell, const std::string& relative)
{
    return text.find((cell.chosen / relative).string()) != std::string::npos;
}

} // namespace

TEST(RecordingFolderPlants, EveryComponentOfEveryPathStaysBeneathTheChosenFolder)
{
    const int64_t freeSplit = smallParts(false), bidsSplit = smallParts(true);
    for (bool bids : {false, true}) {
        Cell cell;
        const PlantedRun reference = record(cell, bids, bids ? bidsSplit : freeSplit);
        ASSERT_EQ(reference.status, RecordingCompleteStatus::LengthReached) << reference.error;
        ASSERT_GE(reference.parts, 3) << "the recording is not split in three";
    }
    for (const Spot& spot : spots()) {
        for (Plant plant : kPlants) {
            SCOPED_TRACE(std::string(spot.what) + " (" + spot.relative + "), " + nameOf(plant));
            Cell cell;
            const Snapshot before = snapshotOf(cell.outside);
            if (!spot.afterStart) {
                cell.plant(spot.relative, plant);
                if (HasFatalFailure())
                    return;
            }
            FifoWatch watch(plant == Plant::Fifo ? (cell.chosen / spot.relative).string() : std::string());
            const PlantedRun run = record(cell, spot.bids, spot.bids ? bidsSplit : freeSplit,
                                   [&] { if (spot.afterStart) cell.plant(spot.relative, plant); });
            EXPECT_TRUE(watch.finish()) << "the recording waited on the FIFO";
            EXPECT_EQ(snapshotOf(cell.outside), before) << "something outside the chosen folder changed";

            FolderOutcome expected = spot.outcome;
            if (expected == FolderOutcome::LinkEndsInError)
                expected = isLink(plant) ? FolderOutcome::EndsInError : FolderOutcome::GoesOn;
            switch (expected) {
            case FolderOutcome::StartRefused:
                EXPECT_FALSE(run.started);
                EXPECT_TRUE(refusedWithName(run.error, cell, spot.relative)) << run.error;
                break;
            case FolderOutcome::EndsInError:
                ASSERT_TRUE(run.started) << run.error;
                EXPECT_NE(run.status, RecordingCompleteStatus::LengthReached);
                EXPECT_TRUE(cell.logged((cell.chosen / spot.relative).string()))
                    << "no log line names " << spot.relative;
                break;
            case FolderOutcome::GoesOn:
            case FolderOutcome::LinkEndsInError:
                ASSERT_TRUE(run.started) << run.error;
                EXPECT_EQ(run.status, RecordingCompleteStatus::LengthReached);
                break;
            }
        }
    }
}

// The table as an unprivileged user: a privileged one passes permission checks
// that would hide a write into a folder it should never have reached.
TEST(RecordingFolderPlants, AsASecondUser)
{
    if (std::getenv(kSecondUserFlag))
        GTEST_SKIP() << "this is the second user's run";
    if (::geteuid() != 0)
        GTEST_SKIP() << "the table already runs as the unprivileged user " << ::geteuid();
    if (::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "setpriv is not installed: no second user";
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // A folder the other user can reach: /tmp, not this run's own temporary folder.
    char made[] = "/tmp/vantrel-second-user-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    const std::string tmp = made;
    struct Removed {
        std::string path;
        ~Removed() { std::error_code ec; fs::remove_all(path, ec); }
    } removed{tmp};
    ASSERT_EQ(::chmod(tmp.c_str(), 0777), 0);
    const std::string out = tmp + "/out.txt";
    const std::string command = std::string("cd / && env HOME=") + tmp + " TMPDIR=" + tmp + " " + kSecondUserFlag
        + "=1 /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + self
        + " --gtest_filter=RecordingFolderPlants.EveryComponentOfEveryPathStaysBeneathTheChosenFolder > " + out
        + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find("[ RUN      ]") == std::string::npos)
        GTEST_SKIP() << "the unprivileged user cannot run this test program here:\n" << text;
    EXPECT_EQ(status, 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}
