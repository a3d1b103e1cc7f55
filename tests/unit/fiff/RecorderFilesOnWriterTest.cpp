// A BIDS recording whose study files are made on the writer thread: the start
// and the stop return while the files are still being made or finished, the
// blocks pushed meanwhile are in the file, and a start whose files cannot be
// made ends as a write error with its reason in the log, holding none of its
// folders open.
#include "filesafe/CrashingFileOps.h"
#include "RecorderTestSupport.h"

#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

using namespace recordertest;
namespace fs = std::filesystem;

namespace {

constexpr int kWriterChannels = 2;
constexpr double kWriterRate = 1000;
constexpr auto kPatience = std::chrono::seconds(10);

// Holds every call that reaches it until opened; tells when the first one has.
class Gate {
public:
    void hold()
    {
        std::unique_lock lock(m_);
        reached_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    bool waitReached()
    {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, kPatience, [&] { return reached_; });
    }
    void open()
    {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool reached_ = false;
    bool open_ = false;
};

struct Started {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    std::string path;

    bool wait()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, kPatience, [&] { return calls > 0; });
    }
};

struct LogLines {
    std::mutex m;
    std::vector<std::pair<int, std::string>> lines;

    std::vector<std::string> errors()
    {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (const auto& [level, text] : lines)
            if (level >= 4)
                out.push_back(text);
        return out;
    }
};

// A study at <tmp>/bids with its description already there, recorded
// through `ops` with its files made on the writer thread.
struct Study {
    QTemporaryDir tmp;
    std::string root = tmp.path().toStdString() + "/bids";
    std::string holding = tmp.path().toStdString() + "/holding";
    std::shared_ptr<CrashingFileOps> ops;
    Completion done;
    Started started;
    LogLines log;

    Study()
    {
        fs::create_directories(root);
        fs::create_directories(holding);
        std::ofstream(root + "/dataset_description.json") << R"({"Name": "S", "BIDSVersion": "1.9.0"})" << "\n";
        ops = std::make_shared<CrashingFileOps>(-1, holding);
    }

    std::unique_ptr<Recorder> start()
    {
        return Start("", kWriterChannels, kWriterRate, 0, done, 0, 1000, [this](RecorderSetup& s) {
            MakeBids(s, root);
            s.fileOps = ops;
            s.clock = ops ? ops->clock() : nullptr;
            s.filesOnWriterThread = true;
            s.onStarted = [this](const std::string& path) {
                std::lock_guard lock(started.m);
                ++started.calls;
                started.path = path;
                started.cv.notify_all();
            };
            s.log = [this](int level, const std::string& text) {
                std::lock_guard lock(log.m);
                log.lines.emplace_back(level, text);
            };
        });
    }

    // The start, on a thread of its own: a start that waits on the files is
    // seen waiting, not hung.
    std::unique_ptr<Recorder> startWithin(Gate& gate)
    {
        auto starting = std::async(std::launch::async, [this] { return start(); });
        if (starting.wait_for(kPatience) != std::future_status::ready) {
            gate.open();
            ADD_FAILURE() << "the start waited on the study's files";
        }
        return starting.get();
    }
    // The start, with the writer held at the participants table taking its name.
    std::unique_ptr<Recorder> startHeldAtTheTable(Gate& gate)
    {
        ops->before(Call::Rename, [&gate](const Logged& call) {
            if (call.to == "participants.tsv")
                gate.hold();
        });
        return startWithin(gate);
    }

    std::string megFolder() const { return root + "/sub-01/ses-01/meg"; }
};

int64_t SamplesIn(const std::string& path)
{
    FiffReader reader;
    if (!reader.loadFile(QString::fromStdString(path))) {
        ADD_FAILURE() << reader.errorString().toStdString();
        return -1;
    }
    Eigen::MatrixXd data, times;
    EXPECT_TRUE(reader.getData(data, times));
    return data.cols();
}

} // namespace

// The participants table cannot be written: the start has returned long
// before, and the recording ends as a write error, named in the log, with
// nothing of the run on the disk.
TEST(RecorderFilesOnWriter, AParticipantsTableThatCannotBeWrittenEndsTheStartWithItsReason)
{
    Study study;
    Gate gate;
    study.ops->failCall({Call::Rename, study.root, 0, EACCES});
    auto rec = study.startHeldAtTheTable(gate);
    ASSERT_TRUE(rec);
    ASSERT_TRUE(gate.waitReached());
    EXPECT_TRUE(rec->running());
    EXPECT_FALSE(study.done.done);
    Feed(*rec, kWriterChannels, 500, 100);
    gate.open();
    ASSERT_TRUE(study.done.wait());
    EXPECT_EQ(study.done.status, RecordingCompleteStatus::WriteError);
    EXPECT_EQ(study.done.path, "") << "nothing of the recording is on the disk";
    EXPECT_EQ(study.started.calls, 0);
    EXPECT_FALSE(rec->running());
    const std::vector<std::string> errors = study.log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Recording not started: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(study.root + "/participants.tsv"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(std::strerror(EACCES)), std::string::npos) << errors[0];
    EXPECT_FALSE(fs::exists(study.megFolder() + "/sub-01_ses-01_task-rest_run-01_meg.fif"));
    EXPECT_FALSE(rec->requestStop()) << "it has ended already";
}

// The blocks pushed while the study's files are made wait in the queue and
// are all in the file, in their order.
TEST(RecorderFilesOnWriter, BlocksPushedWhileTheFilesAreMadeAreInTheFile)
{
    Study study;
    Gate gate;
    auto rec = study.startHeldAtTheTable(gate);
    ASSERT_TRUE(rec);
    ASSERT_TRUE(gate.waitReached());
    const int64_t pushed = 2500;
    Feed(*rec, kWriterChannels, pushed, 100);
    EXPECT_EQ(study.started.calls, 0) << "it runs only once its files stand";
    gate.open();
    ASSERT_TRUE(study.started.wait());
    EXPECT_EQ(study.started.path, study.megFolder() + "/sub-01_ses-01_task-rest_run-01_meg.fif");
    EXPECT_EQ(rec->path(), study.started.path);
    ASSERT_TRUE(rec->requestStop());
    ASSERT_TRUE(study.done.wait());
    EXPECT_EQ(study.done.status, RecordingCompleteStatus::Stopped);
    EXPECT_EQ(study.done.path, study.started.path);
    EXPECT_EQ(study.started.calls, 1);
    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(QString::fromStdString(study.done.path))) << reader.errorString().toStdString();
    Eigen::MatrixXd data, times;
    ASSERT_TRUE(reader.getData(data, times));
    ASSERT_EQ(data.cols(), pushed);
    int wrong = 0;
    for (int c = 0; c < kWriterChannels; ++c)
        for (Eigen::Index t = 0; t < data.cols(); ++t)
            wrong += data(c, t) != 1e-12 * double(t % 97) * (c + 1);
    EXPECT_EQ(wrong, 0);
}

// The stop asks for the end and returns: the writer's final syncs are its
// own, and the completion follows them.
TEST(RecorderFilesOnWriter, StopReturnsBeforeTheWritersFinalSync)
{
    Study study;
    auto rec = study.start();
    ASSERT_TRUE(rec);
    ASSERT_TRUE(study.started.wait());
    Feed(*rec, kWriterChannels, 1500, 100);
    Gate gate;
    study.ops->before(Call::Sync, [&](const Logged&) { gate.hold(); });
    auto stopping = std::async(std::launch::async, [&] { return rec->requestStop(); });
    const bool returned = stopping.wait_for(kPatience) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the stop waited on the writer's sync";
    ASSERT_TRUE(gate.waitReached());
    EXPECT_FALSE(study.done.done) << "the files are not finished yet";
    EXPECT_TRUE(rec->running());
    gate.open();
    EXPECT_TRUE(stopping.get());
    ASSERT_TRUE(study.done.wait());
    EXPECT_EQ(study.done.status, RecordingCompleteStatus::Stopped);
    EXPECT_EQ(SamplesIn(study.done.path), 1500);
    EXPECT_FALSE(rec->requestStop());
}

// A recorder let go while its files are still being made waits for its
// writer: nothing outlives it, and an abort tells no completion.
TEST(RecorderFilesOnWriter, ARecorderLetGoWhileItsFilesAreMadeWaitsForItsWriter)
{
    Study study;
    Gate gate;
    auto rec = study.startHeldAtTheTable(gate);
    ASSERT_TRUE(rec);
    ASSERT_TRUE(gate.waitReached());
    Feed(*rec, kWriterChannels, 300, 100);
    auto letGo = std::async(std::launch::async, [&] { rec.reset(); });
    EXPECT_EQ(letGo.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "the recorder went before its writer";
    gate.open();
    letGo.get();
    EXPECT_FALSE(study.done.done);
    EXPECT_EQ(study.started.calls, 0);
}

// A start that fails once the meg folder is held for the parts (a folder
// stands where the scans table belongs) lets go of every folder of the study
// at once, not when the recorder is let go.
TEST(RecorderFilesOnWriter, AStartThatFailsHoldsNoFolderOfTheStudyOpen)
{
    Study study;
    study.ops.reset(); // the system's operations: no descriptor of the double's own
    fs::create_directories(study.root + "/sub-01/ses-01/sub-01_ses-01_scans.tsv");
    auto rec = study.start();
    ASSERT_TRUE(rec);
    ASSERT_TRUE(study.done.wait());
    EXPECT_EQ(study.done.status, RecordingCompleteStatus::WriteError);
    ASSERT_EQ(study.log.errors().size(), 1u);
    EXPECT_NE(study.log.errors()[0].find("sub-01_ses-01_scans.tsv"), std::string::npos) << study.log.errors()[0];
    EXPECT_FALSE(fs::exists(study.megFolder() + "/sub-01_ses-01_task-rest_run-01_meg.fif"));
    std::vector<std::string> held;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (!ec && target.rfind(study.root + "/", 0) == 0) // the chosen folder itself is the caller's
            held.push_back(target);
    }
    EXPECT_TRUE(held.empty()) << held.front();
}
