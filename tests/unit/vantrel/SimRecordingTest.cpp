// Recording on the simulated system, end to end inside the library: a session
// streams, StartRecording/StopRecording write a file, RecordingComplete reports it,
// and FiffReader reads back exactly what DataReady delivered.
#include "SimTestSupport.h"
#include "fiff/HeldFolderSupport.h"

#include "vantrel/fiff/FiffReader.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace vantrel_test;
namespace fs = std::filesystem;

namespace {

// Fills in what a plain recording needs; StartRecording is then expected to write
// directory/name_raw.fif. holdChosenFolder comes last because it has to find the directory already
// set.
Vantrel::RecordingParams FreeForm(const fs::path& dir, const std::string& name)
{
    Vantrel::RecordingParams p;
    p.directory = dir.string();
    p.fileName = name;
    p.operatorName = "op";
    p.project = "proj";
    p.writeToDisk = true;
    heldtest::holdChosenFolder(p);
    return p;
}

// Copies every RecordingComplete in arrival order. Waiting for an event shows that one came; the
// size of this list shows whether a second one did.
std::vector<CallRecord> Completions(RecordingHandler& h)
{
    std::vector<CallRecord> out;
    for (const auto& e : h.Events())
        if (e.name == "RecordingComplete")
            out.push_back(e);
    return out;
}

// The announced stream names in stream order: the channels a recording holds.
std::vector<std::string> AnnouncedNames(RecordingHandler& h)
{
    // Keyed by stream value under StreamValueLess, so the result is in stream order whatever the
    // order of arrival. A removed channel drops out, and a stream announced again keeps its latest
    // name.
    std::map<uint32_t, std::string, Vantrel::StreamValueLess> names;
    for (const auto& e : h.Events()) {
        if (e.name == "AddChannel")
            names[e.value] = e.text;
        else if (e.name == "RemoveChannel")
            names.erase(e.value);
    }
    std::vector<std::string> out;
    for (const auto& [v, n] : names)
        out.push_back(n);
    return out;
}

// data has a row for each channel and a column for each sample.
struct Loaded {
    FiffReader reader;
    Eigen::MatrixXd data;
};

// getData runs only if the file loaded, so after a failed load data stays as it was. The times are
// thrown away.
bool Load(const std::string& path, Loaded& out)
{
    Eigen::MatrixXd times;
    return out.reader.loadFile(QString::fromStdString(path)) && out.reader.getData(out.data, times);
}

// NaN never equals itself, so two NaNs need their own test. Other values must match exactly: the
// file has to hold what was delivered, with no rounding allowed for.
bool SameSample(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Checks that the file's samples are a run of whole tapped blocks: found by the
// first column, then compared sample by sample (a stream missing from a block is NaN).
void ExpectSamplesFromBlocks(const Loaded& file, const std::vector<Vantrel::SampleBlock>& blocks,
    const std::vector<uint32_t>& streams)
{
    ASSERT_GT(file.data.cols(), 0);
    // streams[row] must be the stream behind that row of the file, so callers pass the streams in
    // the file's channel order. Both a stream absent from the block and one with too few samples
    // read as NaN.
    auto value = [&](const Vantrel::SampleBlock& b, size_t row, size_t k) {
        for (const auto& e : b.entries)
            if (e.stream == streams[row])
                return k < e.samples.size() ? e.samples[k] : NAN;
        return double(NAN);
    };
    // blocks.size() stands for not found, and the loop ends at the first match. Just sample 0 of
    // each block is held against column 0, so a file that began in the middle of a block would
    // normally match none.
    size_t first = blocks.size();
    for (size_t b = 0; b < blocks.size() && first == blocks.size(); ++b) {
        bool match = true;
        for (size_t r = 0; r < streams.size() && match; ++r)
            match = SameSample(value(blocks[b], r, 0), file.data(Eigen::Index(r), 0));
        if (match)
            first = b;
    }
    ASSERT_LT(first, blocks.size()) << "the file's first sample is no tapped block's";
    Eigen::Index col = 0;
    for (size_t b = first; b < blocks.size() && col < file.data.cols(); ++b) {
        // The block's length is taken from its first entry, and an empty block adds no columns.
        // col runs on from block to block and stops at the file's end, so blocks delivered after
        // the recording ended are not compared.
        const size_t n = blocks[b].entries.empty() ? 0 : blocks[b].entries.front().samples.size();
        for (size_t k = 0; k < n && col < file.data.cols(); ++k, ++col)
            for (size_t r = 0; r < streams.size(); ++r)
                ASSERT_TRUE(SameSample(value(blocks[b], r, k), file.data(Eigen::Index(r), col)))
                    << "row " << r << " column " << col;
    }
    EXPECT_EQ(col, file.data.cols()) << "the file holds samples no block delivered";
}

std::vector<uint32_t> StreamsInOrder(RecordingHandler& h)
{
    // The handler's callbacks change announced as well, hence the lock. Sorting with
    // StreamValueLess gives the same order as AnnouncedNames, which the first test checks against
    // the file's channel names.
    std::lock_guard lock(h.m);
    std::vector<uint32_t> v(h.announced.begin(), h.announced.end());
    std::sort(v.begin(), v.end(), Vantrel::StreamValueLess{});
    return v;
}

// The file against the blocks the handler kept while it recorded.
void ExpectSamplesFromKeptBlocks(const Loaded& file, RecordingHandler& h)
{
    std::vector<Vantrel::SampleBlock> blocks;
    {
        // The lock must end with this block: StreamsInOrder locks h.m again, and a mutex that is
        // not recursive would deadlock.
        std::lock_guard lock(h.m);
        blocks = h.kept;
    }
    ExpectSamplesFromBlocks(file, blocks, StreamsInOrder(h));
}

} // namespace

TEST(SimRecording, StoppedFreeFormRecordingHoldsTheDeliveredBlocks)
{
    ConfigFile config(FastSystemJson());
    Connection c;
    // Set before the connection opens, so the kept blocks reach back past the start of the
    // recording. ExpectSamplesFromKeptBlocks needs the block that holds the file's first sample.
    c.handler.keepBlocks = true;
    ASSERT_TRUE(c.OpenAndWaitForData());
    ASSERT_TRUE(Eventually([&] { return c.handler.Blocks() > 20; }));
    const fs::path dir = config.Dir() / "rec" / "a" / "b";
    std::string path;
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartRecording(FreeForm(dir, "run1"), {}));
    }
    const size_t atStart = c.handler.Blocks();
    ASSERT_TRUE(Eventually([&] { return c.handler.Blocks() > atStart + 150; }));
    {
        TestCall call;
        ASSERT_TRUE(c.system->StopRecording(path));
    }
    EXPECT_EQ(path, dir.string() + "/run1_raw.fif");
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a repeat would show by now
    const auto done = Completions(c.handler);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].text, path);
    EXPECT_EQ(done[0].status, int(Vantrel::RecordingCompleteStatus::Stopped));
    // Never delivered synchronously from inside StopRecording: it comes on a
    // library thread. (Whether the caller's own bookkeeping has finished by then
    // is a race the library cannot see, so it is not asserted.)
    EXPECT_NE(done[0].thread, std::this_thread::get_id()) << "never from inside a call";
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    {
        TestCall call;
        // A sentinel: a failed stop must leave the caller's path alone, not clear it.
        std::string again = "untouched";
        EXPECT_FALSE(c.system->StopRecording(again));
        EXPECT_EQ(again, "untouched");
    }

    Loaded file;
    ASSERT_TRUE(Load(path, file)) << file.reader.errorString().toStdString();
    std::vector<std::string> names;
    for (const QString& n : file.reader.channelNames())
        names.push_back(n.toStdString());
    // Compares names and order. The sample check at the end relies on this, as it takes row r to
    // be the r-th announced stream.
    EXPECT_EQ(names, AnnouncedNames(c.handler));
    EXPECT_EQ(file.reader.info()->sfreq, 1000.0f);
    // The wait for 150 more blocks has to yield 1500 columns, which counts on an average of at
    // least ten samples in a block.
    EXPECT_GE(file.data.cols(), 1500);
    QString type, version;
    EXPECT_TRUE(file.reader.helmetType(type, version));
    EXPECT_EQ(type, "H64");
    ExpectSamplesFromKeptBlocks(file, c.handler);
}

TEST(SimRecording, TimedRecordingEndsByItselfWithExactlyItsLength)
{
    ConfigFile config(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    auto params = FreeForm(config.Dir(), "timed");
    // At the 1000 Hz the first test reads from its file, one second gives exactly the 1000 columns
    // expected below. No stop is sent before the completion, so the end must come from the length
    // itself.
    params.lengthSec = 1;
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartRecording(params, {}));
    }
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));
    const auto done = Completions(c.handler);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, int(Vantrel::RecordingCompleteStatus::LengthReached));
    TestCall call;
    std::string path;
    EXPECT_FALSE(c.system->StopRecording(path)) << "nothing is running any more";
    Loaded file;
    ASSERT_TRUE(Load(done[0].text, file));
    EXPECT_EQ(file.data.cols(), 1000);
    EXPECT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), "next"), {})) << "the system is free again";
    EXPECT_TRUE(c.system->StopRecording(path));
}

TEST(SimRecording, RefusedStartsLeaveNothingAndNeverCallBack)
{
    ConfigFile config(FastSystemJson());
    const fs::path root = config.Dir() / "out";
    fs::create_directories(root);
    // Makes root/plain a file, so that no folder can be created beneath it.
    std::ofstream(root / "plain") << "x";
    auto bids = [&](const std::string& sub, const std::string& ses, const std::string& task) {
        Vantrel::RecordingParams p;
        p.bids = true;
        p.datasetRoot = (root / "study").string();
        p.entities.subject = sub;
        p.entities.session = ses;
        p.entities.task = task;
        heldtest::holdChosenFolder(p);
        return p;
    };
    // Keeps subject and task good, so the dataset root is the one thing that can fail.
    auto withRoot = [&](std::string r) {
        Vantrel::RecordingParams p;
        p.bids = true;
        p.datasetRoot = std::move(r);
        p.entities.subject = "01";
        p.entities.task = "rest";
        heldtest::holdChosenFolder(p);
        return p;
    };
    struct Case {
        const char* label;
        Vantrel::RecordingParams params;
    };
    const std::vector<Case> cases = {
        {"empty name", FreeForm(root, "")},
        {"dot", FreeForm(root, ".")},
        {"dot dot", FreeForm(root, "..")},
        {"slash", FreeForm(root, "a/b")},
        {"folder under a file", FreeForm(root / "plain" / "sub", "x")},
        {"no dataset root", withRoot("")},
        {"subject with a dash", bids("sub-01", "", "rest")},
        {"empty subject", bids("", "", "rest")},
        {"empty task", bids("01", "", "")},
        {"session with a space", bids("01", "a b", "rest")},
    };
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    TestCall call;
    for (const Case& k : cases)
        EXPECT_FALSE(c.system->StartRecording(k.params, {})) << k.label;
    // A study is opened on the writer thread: a start there is taken, and
    // ends as a write error without a path, leaving nothing.
    ASSERT_TRUE(c.system->StartRecording(withRoot((root / "plain" / "study").string()), {}));
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));
    {
        const auto failed = Completions(c.handler);
        // A count of one also shows that none of the refused cases above has sent a completion so
        // far.
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].text, "");
        EXPECT_EQ(failed[0].status, int(Vantrel::RecordingCompleteStatus::WriteError));
        // The old completion is cleared so that the next wait by name cannot be met by it.
        // Completions has read the events before the lock is taken, and the braces release it
        // before the next start.
        std::lock_guard lock(c.handler.m);
        c.handler.events.clear();
    }

    // One recording at a time.
    ASSERT_TRUE(c.system->StartRecording(FreeForm(root / "ok", "first"), {}));
    // The second start comes while the first recording still runs; the listing below must show no
    // second_raw.fif.
    EXPECT_FALSE(c.system->StartRecording(FreeForm(root / "ok", "second"), {}));
    std::string path;
    ASSERT_TRUE(c.system->StopRecording(path));
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));

    // Not connected: a system that was never started, and one after Disconnect.
    auto idle = c.mgr->GetSystem("127.0.0.9");
    ASSERT_TRUE(idle);
    EXPECT_FALSE(idle->StartRecording(FreeForm(root / "idle", "x"), {}));
    EXPECT_EQ(idle->EstimateRecordingSize(10), 0u);
    idle.reset();

    // Gives a late callback time to show before the completions are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Completions(c.handler).size(), 1u) << "only the recording that began";
    std::vector<std::string> left;
    // Lists folders as well as files and sorts them, as directory order is unspecified. Comparing
    // the whole list makes any leftover of a refused start fail the test.
    for (const auto& e : fs::recursive_directory_iterator(root))
        left.push_back(fs::relative(e.path(), root).string());
    std::sort(left.begin(), left.end());
    // "idle" and "study" were made by the caller that held them; the refused
    // starts left nothing in them.
    EXPECT_EQ(left, (std::vector<std::string>{"idle", "ok", "ok/first_raw.fif", "plain", "study"}));
    const auto lines = c.logger.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const LogLine& l) {
        return l.level == 4 && l.message.find("StartRecording refused") != std::string::npos;
    }));
}

TEST(SimRecording, DisconnectAndDestructionCloseTheFileWithoutCallback)
{
    ConfigFile config(FastSystemJson());
    for (const bool destroy : {false, true}) {
        Connection c;
        ASSERT_TRUE(c.OpenAndWaitForData());
        const std::string name = destroy ? "destroyed" : "disconnected";
        {
            TestCall call;
            ASSERT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), name), {}));
        }
        const size_t atStart = c.handler.Blocks();
        ASSERT_TRUE(Eventually([&] { return c.handler.Blocks() > atStart + 120; }));
        {
            TestCall call;
            if (destroy)
                c.system.reset();
            else
                c.system->Disconnect();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(Completions(c.handler).size(), 0u) << name;
        Loaded file;
        // Neither way of ending reports a path, so the file is found by its expected name.
        ASSERT_TRUE(Load((config.Dir() / (name + "_raw.fif")).string(), file)) << name;
        EXPECT_GE(file.data.cols(), 1000) << name << ": every block received is in the file";
        EXPECT_TRUE(file.reader.warnings().isEmpty()) << name << ": closed validly";
    }
}

TEST(SimRecording, ChassisLossEndsTheRecordingBeforeItIsReported)
{
    ConfigFile config(FastSystemJson(R"("events": [{"kind": "chassis_lost", "at_s": 150, "down_s": 1000}])"));
    Connection c;
    c.handler.keepBlocks = true;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), "lost"), {}));
    }
    ASSERT_TRUE(c.handler.WaitForEvent("ChassisDisconnected"));
    // Taken once the loss has been reported. A completion that arrived later would be missing from
    // this copy and fail at ASSERT_GE, which also guards the use of completeAt as an index below.
    const auto events = c.handler.Events();
    int completeAt = -1, lostAt = -1;
    for (int i = 0; i < int(events.size()); ++i) {
        if (events[i].name == "RecordingComplete") {
            EXPECT_EQ(completeAt, -1) << "exactly once";
            completeAt = i;
            EXPECT_EQ(events[i].status, int(Vantrel::RecordingCompleteStatus::ChassisLost));
        }
        if (events[i].name == "ChassisDisconnected")
            lostAt = i;
    }
    ASSERT_GE(completeAt, 0);
    EXPECT_LT(completeAt, lostAt);
    TestCall call;
    std::string path;
    EXPECT_FALSE(c.system->StopRecording(path)) << "the loss already ended it";
    Loaded file;
    ASSERT_TRUE(Load(events[completeAt].text, file));
    ExpectSamplesFromKeptBlocks(file, c.handler);
}

TEST(SimRecording, FullDiskEndsWithAReadablePartialFile)
{
    ConfigFile config(FastSystemJson(R"("failures": [{"op": "StartRecording", "times": 1, "disk_full_after_s": 1.5}])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), "full"), {}));
    }
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));
    const auto done = Completions(c.handler);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, int(Vantrel::RecordingCompleteStatus::DiskFull));
    // The path is reported although the write failed, because a partial file exists. The start
    // whose study folder could not be opened reports an empty one.
    EXPECT_EQ(done[0].text, (config.Dir() / "full_raw.fif").string());
    Loaded file;
    ASSERT_TRUE(Load(done[0].text, file)) << file.reader.errorString().toStdString();
    // The disk fills after 1.5 s, about 1500 samples at 1000 Hz, and the bounds allow half a
    // second either way.
    EXPECT_GE(file.data.cols(), 1000);
    EXPECT_LE(file.data.cols(), 2000);
    EXPECT_TRUE(c.logger.WaitForText("Recording write failed"));
}

// Absurd hand-edited figures mean "never": a disk that fills after 1e300 s, and a
// chassis powered back on 1e300 s after a power-off (both overflowed, and came at once).
TEST(SimRecording, AbsurdlyLateFaultsNeverCome)
{
    ConfigFile config(FastSystemJson(R"("failures": [{"op": "StartRecording", "times": 1, "disk_full_after_s": 1e300}])"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), "late"), {}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string path;
    {
        TestCall call;
        // Would be false if the recording had already ended by itself. The loop after it passes on
        // an empty list too, since the completion of this stop may not have come yet.
        EXPECT_TRUE(c.system->StopRecording(path)) << "the disk never filled";
    }
    for (const auto& done : Completions(c.handler))
        EXPECT_NE(done.status, int(Vantrel::RecordingCompleteStatus::DiskFull));
}

TEST(SimRecording, AStreamMissingFromBlocksIsNaN)
{
    ConfigFile config(FastSystemJson(R"("events": [{"kind": "stream_stops", "at_s": 30, "streams": ["AI1"], "how": "absent", "for_s": 30}])"));
    Connection c;
    c.handler.keepBlocks = true;
    ASSERT_TRUE(c.OpenAndWaitForData());
    std::string path;
    {
        TestCall call;
        ASSERT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), "gap"), {}));
    }
    // The recording has to reach into the gap and also hold samples from outside it, or one of the
    // two checks on ai fails.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    {
        TestCall call;
        ASSERT_TRUE(c.system->StopRecording(path));
    }
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete")); // the writer finishes the file after the stop
    Loaded file;
    ASSERT_TRUE(Load(path, file));
    const int row = file.reader.getIndexForChannelName("AI1");
    ASSERT_GE(row, 0);
    const Eigen::ArrayXd ai = file.data.row(row).array();
    EXPECT_TRUE(ai.isNaN().any());
    EXPECT_FALSE(ai.isNaN().all());
    // For a missing stream the block lookup gives NaN, so this checks that the gap sits at exactly
    // the samples where the blocks lacked AI1.
    ExpectSamplesFromKeptBlocks(file, c.handler);
}

TEST(SimRecording, RecordingDescribesSensorsTriggersAndBads)
{
    ConfigFile config(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    TestCall call;
    const auto sensors = c.system->GetSensorConfig();
    ASSERT_TRUE(sensors.count(5));
    // Takes the sensor's id as text, not its number 5, and the recording must turn it back into
    // the channel name s5_bz.
    c.system->SetSensorBad(Vantrel::VantrelUtils::SensorIdToText(sensors.at(5).sensorId), true);
    ASSERT_TRUE(c.system->ConfigureDigitalTrigger(1, "button", 1, 0, 1, true));
    // Announced once blocks carry it (AddChannel is delivered before that).
    const uint32_t trig1 = Vantrel::StreamIDBase::MakeValue(Vantrel::StreamIDBase::kTrig, 0, 0);
    // A start made before the stream is announced could leave TRIG1 out of the file. MakeValue
    // counts from 0, so index 0 is trigger 1.
    ASSERT_TRUE(c.handler.WaitFor([&] {
        for (const auto& e : c.handler.lastBlock.entries)
            if (e.stream == trig1)
                return true;
        return false;
    }));
    Vantrel::LocalizedSensorMap positions;
    Vantrel::LocalizedSensorRecord r;
    r.location = "FL1";
    r.x = 0.01;
    r.y = 0.02;
    r.z = 0.03;
    r.xDir = {1, 0, 0};
    r.yDir = {0, 1, 0};
    r.zDir = {0, 0, 1};
    // The key is the sensor number; the other sensors get no position.
    positions[5] = r;
    ASSERT_TRUE(c.system->StartRecording(FreeForm(config.Dir(), "described"), positions));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string path;
    ASSERT_TRUE(c.system->StopRecording(path));
    // The stop returns before the writer has finished the file.
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));
    Loaded file;
    ASSERT_TRUE(Load(path, file));
    const auto& info = *file.reader.info();
    EXPECT_TRUE(info.bads.contains("s5_bz"));
    EXPECT_TRUE(file.reader.stimChannels().contains("TRIG1"));
    const int bz = info.channelIndex("s5_bz");
    ASSERT_GE(bz, 0);
    // loc holds the position in entries 0 to 2 and three direction vectors from 3 on, the last of
    // them the sensing direction. For bz that is zDir, so entry 11 is 1; for by it is yDir, which
    // puts the 1 in entry 10.
    EXPECT_FLOAT_EQ(info.chs[bz].loc[0], 0.01f);
    EXPECT_FLOAT_EQ(info.chs[bz].loc[11], 1.0f);
    const int by = info.channelIndex("s5_by");
    // A negative index means that this axis is not in the recording, and the check is then
    // skipped.
    if (by >= 0)
        EXPECT_FLOAT_EQ(info.chs[by].loc[10], 1.0f) << "by points along the second direction";
    EXPECT_EQ(file.reader.getSensorNumForChannel("s5_bz"), 5);
    EXPECT_EQ(file.reader.dataChannels().at(bz).location, "FL1");
    EXPECT_EQ(file.reader.getSensorInfo(5), QString::fromStdString(Vantrel::VantrelUtils::SensorIdToText(sensors.at(5).sensorId)));
    // A sampled signal holds nothing above half its rate, so a higher low-pass figure would be
    // false.
    EXPECT_LE(info.lowpass, info.sfreq / 2);
}

TEST(SimRecording, EstimateCoversTheRealSize)
{
    ConfigFile config(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    auto params = FreeForm(config.Dir(), "sized");
    params.lengthSec = 1;
    TestCall call;
    // Asked for the same one second that lengthSec sets; the real size is read after the
    // completion, when the file is finished.
    const uint64_t estimate = c.system->EstimateRecordingSize(1);
    ASSERT_TRUE(c.system->StartRecording(params, {}));
    ASSERT_TRUE(c.handler.WaitForEvent("RecordingComplete"));
    const uint64_t real = fs::file_size(config.Dir() / "sized_raw.fif");
    EXPECT_GE(estimate, real);
    EXPECT_GT(c.system->EstimateRecordingSize(180), c.system->EstimateRecordingSize(10));
}

TEST(SimRecording, ScansWriteTheirFilesThroughTheRecorder)
{
    const fs::path scanDir = TempDir();
    ConfigFile config(FastSystemJson(R"("durations": {"hpi_ready": 0.1, "hpi_extra": 0.1})",
        R"("helmet_scan_dir": ")" + scanDir.string() + R"(",)"));
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    TestCall call;
    // Localisation: the scan's data, next to the layer's record of the result.
    ASSERT_TRUE(c.system->StartLocalization(3, {}, "gui", "{}"));
    ASSERT_TRUE(c.handler.WaitForEvent("LocalizationComplete"));
    std::string locFile;
    for (const auto& e : c.handler.Events())
        if (e.name == "LocalizationComplete")
            locFile = e.text;
    // 8 is the length of _raw.fif. The size is tested first because substr throws when its start
    // lies beyond the end, which size() - 8 would for a shorter name.
    EXPECT_TRUE(locFile.size() > 8 && locFile.substr(locFile.size() - 8) == "_raw.fif") << locFile;
    FiffReader scan;
    EXPECT_TRUE(scan.loadFile(QString::fromStdString(locFile))) << scan.errorString().toStdString();
    const auto result = c.system->GetLocalizationResult();
    ASSERT_TRUE(result.success);

    // A plain HPI scan: <directory>/<fileName>_raw.fif, no RecordingComplete.
    c.system->SetHpiPositions({{1, true, "LPA"}, {2, true, "RPA"}, {3, true, "NAS"}});
    ASSERT_TRUE(c.handler.WaitForEvent("HpiScanReady"));
    auto params = FreeForm(config.Dir() / "hpi", "20240315_142530_hpi");
    Vantrel::LocalizedSensorMap positions;
    for (int n = 1; n <= 8; ++n)
        positions[n] = {"L" + std::to_string(n), 0.01 * n, 0.0, 0.1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Three enabled coils and eight sensors are the least the scan accepts, and 200 ms is four
    // steps of 50.
    c.system->StartHpiScan({{20.0, 1.0, 200, true}}, params, positions);
    ASSERT_TRUE(c.handler.WaitForEvent("HpiScanComplete"));
    for (const auto& e : c.handler.Events())
        if (e.name == "HpiScanComplete") {
            EXPECT_TRUE(e.flag) << e.text2;
            EXPECT_EQ(e.text, (config.Dir() / "hpi" / "20240315_142530_hpi_raw.fif").string());
            Loaded file;
            EXPECT_TRUE(Load(e.text, file));
            EXPECT_GT(file.data.cols(), 0);
        }
    // Both scans wrote files, yet neither may be reported as a recording.
    EXPECT_EQ(Completions(c.handler).size(), 0u);
    fs::remove_all(scanDir);
}

namespace {

// Every name beneath `folder` (links not followed).
std::vector<std::string> NamesBeneath(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A BIDS start as the application hands it: the BIDS root held, the study a
// name beneath it.
Vantrel::RecordingParams HeldBids(const fs::path& bidsRoot, const std::string& study)
{
    // Holds bidsRoot itself and passes the study as a bare name. Nothing here opens the study
    // folder, so whatever has that name is met when the recording starts.
    Vantrel::RecordingParams p;
    p.bids = true;
    p.writeToDisk = true;
    p.folder = heldtest::holdFolder(bidsRoot.string(), false);
    p.datasetFolder = study;
    p.datasetRoot = (bidsRoot / study).string();
    p.entities.subject = "01";
    p.entities.task = "rest";
    return p;
}

} // namespace

// A colleague who may rename a study folder of the shared BIDS root points it
// at the operator's private folder: the start is refused beneath the held
// root, naming the study folder, and nothing is written outside it; also when
// the link is swapped in while recordings start.
TEST(SimRecording, AStudyFolderSwappedForALinkIsNeverRecordedThrough)
{
    ConfigFile config(FastSystemJson());
    const fs::path base = config.Dir() / "study-link";
    const fs::path bidsRoot = base / "bids";
    const fs::path secret = base / "private";
    fs::create_directories(bidsRoot);
    fs::create_directories(secret);
    fs::permissions(secret, fs::perms::owner_all);
    std::ofstream(secret / "notes") << "mine";
    fs::create_directory_symlink(secret, bidsRoot / "Project");

    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    // Opened on the writer thread: the start is taken and ends as a write error.
    ASSERT_TRUE(c.system->StartRecording(HeldBids(bidsRoot, "Project"), {}));
    EXPECT_TRUE(c.logger.WaitForText((bidsRoot / "Project").string() + " is a link"));
    ASSERT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("RecordingComplete") > 0; }));
    EXPECT_EQ(Completions(c.handler).front().status, int(Vantrel::RecordingCompleteStatus::WriteError));
    {
        std::lock_guard lock(c.handler.m);
        c.handler.events.clear();
    }
    EXPECT_EQ(NamesBeneath(secret), std::vector<std::string>{"notes"});

    // The same name swapped between the real study folder and the link.
    fs::remove(bidsRoot / "Project");
    fs::create_directory(bidsRoot / "Project");
    std::atomic<bool> done{false};
    std::thread colleague([&] {
        // The error_code overloads report a failed step instead of throwing, and an exception
        // leaving the thread would end the whole process. Steps may well fail here, as the
        // recordings work on the same names; the loop simply goes on.
        std::error_code ec;
        while (!done.load()) {
            // One round moves the real folder to Aside, puts the link at Project, then removes the
            // link and moves the folder back, so a start may find a folder, a link or nothing at
            // that name. remove takes away the link, not its target.
            fs::rename(bidsRoot / "Project", bidsRoot / "Aside", ec);
            fs::create_directory_symlink(secret, bidsRoot / "Project", ec);
            std::this_thread::yield();
            fs::remove(bidsRoot / "Project", ec);
            fs::rename(bidsRoot / "Aside", bidsRoot / "Project", ec);
        }
    });
    // No ASSERT may stand between the creation of the thread and the join: it would return from
    // the test with the thread still joinable, and its destructor would then call std::terminate.
    // A refused start sends no completion, hence the continue before the wait.
    for (int i = 0; i < 20; ++i) {
        if (!c.system->StartRecording(HeldBids(bidsRoot, "Project"), {}))
            continue;
        std::string path;
        c.system->StopRecording(path); // false when its study could not be opened: it has ended
        EXPECT_TRUE(c.handler.WaitFor([&] { return c.handler.Count("RecordingComplete") > 0; }));
        std::lock_guard lock(c.handler.m);
        // Cleared in each round so that the next wait needs a completion of its own.
        c.handler.events.clear();
    }
    // Must come before join, which would otherwise wait for ever; the listing below then runs with
    // no swap under way.
    done = true;
    colleague.join();
    EXPECT_EQ(NamesBeneath(secret), std::vector<std::string>{"notes"});
}
