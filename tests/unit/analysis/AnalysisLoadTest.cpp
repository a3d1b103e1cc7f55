// Loading a recording: log lines and signals in order, the models filled on the GUI
// thread, failures that say so, and the memory budget.

#include "RecordingTest.h"
#include "SignalRecorder.h"
#include "data/LogCapture.h"
#include "fiff/DataSkipSupport.h"

#include "analysis/AnalysisBackend.h"
#include "config/DamagedInput.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QThreadPool>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>

using namespace analysisfixture;

namespace {

// Rewrites the value of the file's sampling-frequency tag (kind 201, one float).
bool overwriteSamplingFrequency(const QString& path, float rate)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = f.readAll();
    const QByteArray header = QByteArray::fromHex("000000c9" "00000004" "00000004");
    const qsizetype at = bytes.indexOf(header);
    if (at < 0 || bytes.indexOf(header, at + 1) >= 0)
        return false;
    uint32_t bits = 0;
    std::memcpy(&bits, &rate, sizeof bits);
    const char value[4] = {char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
    return f.seek(at + header.size() + 4) && f.write(value, 4) == 4;
}

// The event log's messages, oldest first.
QStringList eventMessages(const EventLogModel& events)
{
    QStringList out;
    for (int row = 0; row < events.rowCount(); ++row)
        out.append(events.data(events.index(row), EventLogModel::MessageRole).toString());
    return out;
}

// A figure of this process's /proc/self/status in KiB ("VmRSS", resident now;
// "VmHWM", its peak); 0 where it cannot be read.
long statusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Starts the peak (VmHWM) again from what is resident now; false where the
// kernel does not let it.
bool restartPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5" << std::flush;
    return clear.good();
}

// Starts a load and waits for its end. A load still waiting on `fifo` after a
// long while fails the test and is released, so that the suite cannot hang.
bool loadEndsWithoutHelp(AnalysisBackend& backend, const QString& path, const QString& fifo)
{
    backend.loadAnalysisFile(path);
    const bool ended = waitFor([&] { return !backend.fileLoading(); });
    while (backend.fileLoading()) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return ended;
}

class AnalysisLoadTest : public RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        write();
    }
    void TearDown() override { AnalysisBackend::setAvailableMemoryOverride(std::nullopt); }
};

TEST_F(AnalysisLoadTest, LoadLogsAndSignalsInOrderOnTheGuiThread)
{
    LogCapture log;
    AnalysisBackend backend;
    SignalRecorder rec;
    rec.watch(&backend);
    rec.watch(backend.getBadSensors(), "bad.");
    rec.watch(backend.getEventModelBase(), "events.");
    rec.watch(backend.getAvailableChannels(), "channels.");
    QAbstractItemModelTester helmetTester(backend.getTwoDViewModel());
    QAbstractItemModelTester eventTester(backend.getEventModelBase()->eventModel());

    backend.loadAnalysisFile(path);
    EXPECT_TRUE(backend.fileLoading());
    backend.loadAnalysisFile(dir.filePath("other.fif")); // ignored while loading
    ASSERT_TRUE(waitFor([&] { return !backend.fileLoading(); }));

    const auto texts = log.texts();
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts.front(), "Loading FIF file " + path.toStdString());
    EXPECT_EQ(log.count("Loading FIF file " + dir.filePath("other.fif").toStdString()), 0);
    EXPECT_EQ(log.count("Loaded file. Length: 60 sec"), 1);
    EXPECT_EQ(log.count("Loading stimChannel ain1"), 1);
    EXPECT_EQ(log.count("Loading stimChannel trig2"), 1);
    EXPECT_EQ(log.countContaining("Loading stimChannel"), 4);
    EXPECT_EQ(log.count("Loaded geo file for ATEST"), 1);

    // After reset's own signals, the load's announcements in their order.
    const std::vector<std::string> announced = {"recordingLengthChanged", "seriesListChanged",
                                                "stimChannelsChanged", "availableEventTypesChanged",
                                                "fileLoadedChanged", "hfcMaxOrderChanged", "fileLoadingChanged"};
    auto order = rec.only(announced);
    ASSERT_GE(order.size(), 7u);
    const std::vector<std::string> tail(order.end() - 7, order.end());
    EXPECT_EQ(tail, announced);
    EXPECT_TRUE(rec.allOnGuiThread());

    EXPECT_TRUE(backend.fileLoaded());
    EXPECT_EQ(backend.numChannels(), kChannels);
    EXPECT_DOUBLE_EQ(backend.recordingLength(), 60.0);
    EXPECT_EQ(backend.hfcMaxOrder(), 2);
    EXPECT_EQ(backend.stimChannels(), QStringList({"ain1", "din1", "trig1", "trig2"}));
    EXPECT_EQ(backend.epochChannels(), QStringList({"", "ain1", "din1", "trig1", "trig2"}));
    EXPECT_EQ(backend.availableEventTypes(), QStringList({"Trigger", "Digital Input", "Analog Input"}));
    EXPECT_EQ(backend.numSelectedChannels(), kChannels);
    EXPECT_EQ(backend.getTwoDViewModel()->rowCount(), kSensors);
    EXPECT_EQ(backend.getTwoDViewModel()->getOffsetForLocation("L3"), QPointF(30, 15));
    EXPECT_EQ(backend.getSensorNumber("s3_by"), 3);
    EXPECT_EQ(backend.getSensorNumber("trig1"), -1);
    EXPECT_FLOAT_EQ(backend.getSamplingFrequency(), 1000.0f);
}

TEST_F(AnalysisLoadTest, FileBadChannelsMarkTheirSensorsAndLoadingTwiceGivesTheSameState)
{
    options.bads = {"s2_bz", "trig2"};
    ASSERT_TRUE(writeRecording(path, options, makeData(options)));
    AnalysisBackend backend;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(loadAndWait(backend, path, false));
        EXPECT_EQ(backend.getBadSensors()->sensors(), std::set<int>({2}));
        // A bad channel is not selected; every other one is.
        EXPECT_FALSE(backend.channelNames().contains("s2_bz"));
        EXPECT_FALSE(backend.channelNames().contains("trig2"));
        EXPECT_EQ(backend.numSelectedChannels(), kChannels - 2);
        EXPECT_EQ(backend.hfcMaxOrder(), 2); // 14 usable channels
    }
}

TEST_F(AnalysisLoadTest, AStimChannelNamedLikeADataChannelKeepsTheDataEntryButAddsItsType)
{
    FIFFLIB::FiffInfo info = makeInfo(options);
    info.chs[kDin].ch_name = "s1_bz"; // the only "din" channel
    info.ch_names[kDin] = "s1_bz";
    ASSERT_TRUE(writeRecording(path, info, data));
    LogCapture log;
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    ASSERT_TRUE(backend.fileLoaded());
    EXPECT_EQ(log.count("Loading stimChannel s1_bz"), 1);

    const ChannelMap& entries = backend.getAvailableChannels()->channels();
    ASSERT_EQ(entries.count("s1_bz"), 1u);
    EXPECT_EQ(entries.at("s1_bz").dataType, "bz");
    EXPECT_EQ(entries.at("s1_bz").sensorNum, 1);
    EXPECT_EQ(entries.count("din1"), 0u);
    // Dropped as an entry, still counted as a data type of the recording.
    const ScalingModel* scaling = backend.getScalingModel();
    EXPECT_EQ(scaling->useCount("din"), 1);
    EXPECT_EQ(scaling->useCount("bz"), kSensors);
    EXPECT_EQ(scaling->useCount("trig"), 2);
}

TEST_F(AnalysisLoadTest, AFileWithoutStimulusChannelsAnnouncesNoneDuringTheLoad)
{
    FIFFLIB::FiffInfo info = makeInfo(options);
    info.chs.resize(kMagChannels);
    info.ch_names = info.ch_names.mid(0, kMagChannels);
    info.extension.channels.resize(kMagChannels);
    info.nchan = kMagChannels;
    ASSERT_TRUE(writeRecording(path, info, data.topRows(kMagChannels)));
    AnalysisBackend backend;
    SignalRecorder rec;
    rec.watch(&backend);
    ASSERT_TRUE(loadAndWait(backend, path));
    ASSERT_TRUE(backend.fileLoaded());
    EXPECT_TRUE(backend.stimChannels().isEmpty());
    EXPECT_EQ(rec.count("stimChannelsChanged"), 1); // the reset's own
    EXPECT_EQ(rec.count("fileLoadedChanged"), 2);
}

// Row of a helmet location: (sensor number, serial).
std::pair<int, QString> placed(const TwoDViewModel& model, const QString& location)
{
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r);
        if (model.data(i, TwoDViewModel::LocationNameRole).toString() == location)
            return {model.data(i, TwoDViewModel::SensorNumberRole).toInt(),
                    model.data(i, TwoDViewModel::SerialNumberRole).toString()};
    }
    return {-2, "no row"};
}

TEST_F(AnalysisLoadTest, ALocationSharedByTwoSensorsTakesTheLowerChannelIndex)
{
    FIFFLIB::FiffInfo info = makeInfo(options);
    auto& extra = info.extension.channels;
    // Rows 0-1 belong to sensor 8 at L8, rows 14-15 to sensor 1, also placed at L8:
    // the lower channel index wins although its sensor number is the higher one.
    std::swap(extra[0], extra[14]);
    std::swap(extra[1], extra[15]);
    extra[14].location = extra[15].location = "L8";
    ASSERT_TRUE(writeRecording(path, info, data));
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    const TwoDViewModel& layout = *backend.getTwoDViewModel();
    ASSERT_EQ(layout.rowCount(), kSensors);
    EXPECT_EQ(placed(layout, "L8"), std::make_pair(8, QString("SN8")));
    EXPECT_EQ(placed(layout, "L1").first, -1); // nobody left there
    EXPECT_EQ(placed(layout, "L2"), std::make_pair(2, QString("SN2")));
}

TEST_F(AnalysisLoadTest, FileWithoutHelmetWarnsAndLeavesAnEmptyLayout)
{
    options.helmet = false;
    ASSERT_TRUE(writeRecording(path, options, makeData(options)));
    LogCapture log;
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_EQ(log.count("Loaded file has no helmet type; sensor layout unavailable."), 1);
    EXPECT_EQ(backend.getTwoDViewModel()->rowCount(), 0);
    EXPECT_TRUE(backend.fileLoaded());
}

// A file whose data skip claims an hour of samples that it does not hold:
// the hour reads as zeros and takes no memory, and the operator is told how
// long a gap the file claims.
TEST_F(AnalysisLoadTest, AClaimedGapTakesNoMemoryAndIsToldWithItsLength)
{
    options.samples = 2000;
    data = makeData(options);
    write();
    // About 512 MiB as doubles of the 20 channels; within the memory budget.
    const int32_t claimed = 3355443;
    ASSERT_TRUE(fifftest::insertDataSkip(path, 303, claimed));
    AnalysisBackend::setAvailableMemoryOverride(uint64_t{16} << 30);
    EventLogModel events;
    backend.setEventLog(&events);
    const auto detach = qScopeGuard([&] { backend.setEventLog(nullptr); });
    LogCapture log;

    const long before = statusKiB("VmRSS");
    const bool peakKnown = restartPeakResident();
    ASSERT_TRUE(loadAndWait(backend, path));
    ASSERT_TRUE(backend.fileLoaded());
    EXPECT_DOUBLE_EQ(backend.recordingLength(), (2000.0 + claimed) / 1000.0);
    const long matrixKiB = long{kChannels} * (2000 + claimed) * 8 / 1024;
    EXPECT_LT(statusKiB("VmRSS") - before, matrixKiB / 4) << "resident before the load " << before << " KiB";
    if (peakKnown)
        EXPECT_LT(statusKiB("VmHWM") - before, matrixKiB / 4) << "resident before the load " << before << " KiB";

    const QString told = path + " claims a gap of 3355443 samples (55 min 55 s at 1000 Hz) that it holds no data "
                                "for; the gap reads as zeros";
    EXPECT_EQ(log.count(told.toStdString()), 1);
    const QStringList messages = eventMessages(events);
    const qsizetype row = messages.indexOf(told);
    ASSERT_GE(row, 0) << messages.join('\n').toStdString();
    EXPECT_EQ(events.data(events.index(static_cast<int>(row)), EventLogModel::SeverityRole).toString(), "warn");
}

TEST_F(AnalysisLoadTest, FailedLoadsSayWhyAndLeaveNoRecording)
{
    const QString junk = dir.filePath("junk.fif");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a FIFF file at all");
    }
    LogCapture log;
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    ASSERT_TRUE(backend.fileLoaded());

    ASSERT_TRUE(loadAndWait(backend, junk));
    EXPECT_FALSE(backend.fileLoaded());
    EXPECT_EQ(backend.numChannels(), 0);
    EXPECT_EQ(backend.recordingLength(), 0.0);
    EXPECT_EQ(log.countContaining("Failed to load FIF file \u201C" + junk.toStdString() + "\u201D: "), 1);

    // The writer refuses such rates, so the stored one is overwritten in place.
    for (float rate : {0.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(rate);
        const QString bad = dir.filePath("rate.fif");
        QFile::remove(bad);
        ASSERT_TRUE(QFile::copy(path, bad));
        ASSERT_TRUE(overwriteSamplingFrequency(bad, rate));
        ASSERT_TRUE(loadAndWait(backend, path));
        ASSERT_TRUE(loadAndWait(backend, bad));
        EXPECT_FALSE(backend.fileLoaded());
        EXPECT_EQ(backend.recordingLength(), 0.0);
        EXPECT_EQ(backend.getSamplingFrequency(), 0.0f);
        EXPECT_EQ(log.countContaining("Failed to load FIF file \u201C" + bad.toStdString() + "\u201D: "), 1);
        log.clear();
    }

    // Raw + working + one job's output must fit what is available.
    AnalysisBackend::setAvailableMemoryOverride(3 * 1024 * 1024);
    log.clear();
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_FALSE(backend.fileLoaded());
    EXPECT_EQ(log.count("Not enough memory to load \u201C" + path.toStdString() + "\u201D: needs 28 MiB, 3 MiB available"), 1);
}

TEST_F(AnalysisLoadTest, AFifoAtTheFileOrASplitPartIsALoadErrorTheOperatorReads)
{
    FIFFLIB::FiffStream::setSplitThreshold(2 * 1024 * 1024);
    const QString split = dir.filePath("split_raw.fif");
    const bool written = writeRecording(split, options, data);
    FIFFLIB::FiffStream::setSplitThreshold(0);
    ASSERT_TRUE(written);
    const QString part = dir.filePath("split_raw-1.fif");
    ASSERT_TRUE(QFile::remove(part));
    const QString fifo = dir.filePath("fifo_raw.fif");
    for (const QString& at : {fifo, part})
        ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);

    LogCapture log;
    EventLogModel events;
    backend.setEventLog(&events);
    const auto detach = qScopeGuard([&] { backend.setEventLog(nullptr); });
    struct Case {
        QString load, fifo, error;
    };
    const Case cases[] = {
        {fifo, fifo, "Failed to load FIF file \u201C" + fifo + "\u201D: " + fifo + " is a FIFO, not a regular file"},
        {split, part, "Failed to load FIF file \u201C" + split + "\u201D: Split part split_raw-1.fif: " + part + " is a FIFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load.toStdString());
        ASSERT_TRUE(loadAndWait(backend, path));
        ASSERT_TRUE(backend.fileLoaded());
        EXPECT_TRUE(loadEndsWithoutHelp(backend, c.load, c.fifo));
        EXPECT_FALSE(backend.fileLoaded());
        EXPECT_EQ(log.countContaining(c.error.toStdString()), 1);
        ASSERT_FALSE(events.rowCount() == 0);
        EXPECT_TRUE(eventMessages(events).last().startsWith(c.error)) << eventMessages(events).last().toStdString();
        EXPECT_EQ(events.data(events.index(events.rowCount() - 1), EventLogModel::SeverityRole).toString(), "error");
    }

    // The next load runs; one asked while it runs is refused with a word.
    backend.loadAnalysisFile(path);
    backend.loadAnalysisFile(split);
    const QString refused = "Not loading \u201C" + split + "\u201D: another recording is still loading";
    EXPECT_EQ(log.count(refused.toStdString()), 1);
    EXPECT_EQ(eventMessages(events).last(), refused);
    ASSERT_TRUE(waitFor([&] { return !backend.fileLoading(); }));
    EXPECT_TRUE(backend.fileLoaded());
}

TEST_F(AnalysisLoadTest, RecordingLengthIsZeroWithoutAFile)
{
    AnalysisBackend backend;
    EXPECT_EQ(backend.recordingLength(), 0.0);
    EXPECT_EQ(backend.numChannels(), 0);
    EXPECT_TRUE(backend.eventTimes().isEmpty());
    EXPECT_EQ(backend.epochChannels(), QStringList({""}));
    EXPECT_TRUE(backend.getFFTChannels().isEmpty());
    EXPECT_TRUE(backend.availableEventTypes().isEmpty());
}

// A reset while a load runs, or once its answer waits in the GUI thread's
// queue, drops what it read: no recording, and no failure told of a load the
// operator left.
TEST_F(AnalysisLoadTest, ResetAndDestructionDuringALoadDropTheResult)
{
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "reset with the answer queued" : "reset while the load runs");
        LogCapture log;
        AnalysisBackend backend;
        SignalRecorder rec;
        rec.watch(&backend);
        backend.loadAnalysisFile(path);
        if (answered) // the read is done: this thread ran no events since
            ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        backend.reset();
        ASSERT_TRUE(waitFor([&] { return !backend.fileLoading(); }));
        QCoreApplication::processEvents(); // whatever else was queued
        EXPECT_FALSE(backend.fileLoaded());
        EXPECT_EQ(backend.recordingLength(), 0.0);
        EXPECT_EQ(rec.count("fileLoadedChanged"), 2); // the load's reset and the explicit one
        EXPECT_EQ(log.countContaining("Failed to load"), 0);
        EXPECT_TRUE(rec.allOnGuiThread());
    }
    {
        AnalysisBackend backend;
        backend.loadAnalysisFile(path);
    } // destroyed while the task runs: it waits for it
}

} // namespace
