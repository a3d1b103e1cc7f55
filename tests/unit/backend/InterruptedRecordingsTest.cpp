// The start-up repair of recordings an earlier run left unfinished: what the
// event log says, and the notes folder it keeps for this run.
#include "backend/InterruptedRecordings.h"

#include "fiff/RecorderTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> messages(const EventLogModel& log)
{
    std::vector<std::string> out;
    for (int row = 0; row < log.rowCount(); ++row)
        out.push_back(log.data(log.index(row), EventLogModel::MessageRole).toString().toStdString());
    return out;
}

// Later tests' recorders keep no notes in these tests' folders.
struct NotesOffAfterwards {
    ~NotesOffAfterwards() { Vantrel::RecordingNotes::setFolder({}); }
};

std::vector<std::string> notesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

} // namespace

// A recording killed in a buffer: the next start cuts the incomplete buffer off
// the file, off the GUI thread, and the event log names the file and the bytes.
TEST(InterruptedRecordings, TheNextStartRepairsAKilledRecordingAndSaysSo)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings;
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    EventLogModel firstLog;
    InterruptedRecordings firstRun(firstLog);
    firstRun.start(folder);
    EXPECT_TRUE(messages(firstLog).empty());

    // While the file is written its note is there; the kill leaves it, and the file
    // ends 100 bytes into its second buffer.
    recordertest::Completion done;
    auto rec = recordertest::Start(recordings.path().toStdString(), 2, 100, 2, done);
    ASSERT_TRUE(rec);
    ASSERT_EQ(notesIn(folder).size(), 1u);
    const std::string notePath = folder + "/" + notesIn(folder).front();
    std::ifstream noteIn(notePath);
    const std::string note((std::istreambuf_iterator<char>(noteIn)), {});
    const auto headerSize = fs::file_size(recordings.path().toStdString() + "/sized_raw.fif");
    recordertest::Feed(*rec, 2, 200, 100);
    ASSERT_TRUE(done.wait());
    const int64_t tag = 16 + 100 * 2 * 8;
    fs::resize_file(done.path, headerSize + tag + 100);
    std::ofstream(notePath) << note;

    EventLogModel log;
    InterruptedRecordings nextRun(log);
    nextRun.start(folder);
    EXPECT_TRUE(nextRun.repairing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !nextRun.repairing(); }, 30000));
    EXPECT_EQ(messages(log), std::vector<std::string> {"Recovered interrupted recording " + done.path
                                                       + ": removed 100 bytes of an incomplete buffer"});
    EXPECT_EQ(fs::file_size(done.path), headerSize + tag);
    EXPECT_TRUE(notesIn(folder).empty());
}

// Something else where the notes folder belongs: the event log says that an
// interrupted recording cannot be repaired, and this run's recordings are noted
// nowhere (not in a folder an earlier start named).
TEST(InterruptedRecordings, AFolderThatCannotBeMadeIsReported)
{
    NotesOffAfterwards notesOff;
    QTemporaryDir data, recordings;
    const std::string earlier = data.path().toStdString() + "/earlier";
    fs::create_directories(earlier);
    Vantrel::RecordingNotes::setFolder(earlier);
    const std::string folder = data.path().toStdString() + "/recordings-in-progress";
    std::ofstream(folder) << "in the way";

    EventLogModel log;
    InterruptedRecordings run(log);
    run.start(folder);
    EXPECT_FALSE(run.repairing());
    EXPECT_EQ(messages(log), std::vector<std::string> {"Cannot create " + folder + ": Not a directory. A recording cut "
                                                       "short by a crash cannot be repaired at the next start."});

    recordertest::Completion done;
    auto rec = recordertest::Start(recordings.path().toStdString(), 2, 100, 0, done);
    ASSERT_TRUE(rec);
    EXPECT_TRUE(notesIn(earlier).empty());
    std::string path;
    EXPECT_TRUE(rec->stop(path));
}
