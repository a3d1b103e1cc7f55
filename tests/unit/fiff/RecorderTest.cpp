// The recorder core fed directly: size estimates against the files it really
// writes, and a writer that falls behind its queue.
#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/Recorder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace Vantrel;
namespace fs = std::filesystem;

namespace {

struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string path;
    RecordingCompleteStatus status{};

    bool wait()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
};

std::vector<RecorderChannel> Channels(int n)
{
    std::vector<RecorderChannel> c;
    for (int i = 0; i < n; ++i) {
        RecorderChannel ch;
        ch.streamValue = uint32_t(0x1a + (i << 8));
        ch.name = "s" + std::to_string(i + 1) + "_bz";
        ch.streamType = 26;
        ch.units = "T";
        ch.sensorNum = i + 1;
        ch.location = "L" + std::to_string(i + 1);
        ch.position = std::array<double, 3>{0.01 * i, 0.02, 0.03};
        ch.normal = std::array<double, 3>{0, 0, 1};
        c.push_back(ch);
    }
    return c;
}

std::unique_ptr<Recorder> Start(const std::string& dir, int nchan, double rate, uint32_t seconds, Completion& done,
    int64_t split = 0, double queueSeconds = 1000)
{
    RecorderSetup s;
    s.params.directory = dir;
    s.params.fileName = "sized";
    s.params.lengthSec = seconds;
    s.params.operatorName = "operator";
    s.params.guiMetadata = R"({"axis_mode":"dual","version":"0.12.18"})";
    s.channels = Channels(nchan);
    s.sampleRate = rate;
    s.lowpass = rate / 2;
    for (int i = 1; i <= nchan; ++i)
        s.sensors[i] = {"AB12CD", "L" + std::to_string(i), std::array<double, 3>{1.0, 2.0, 3.0}};
    s.helmetType = "H64";
    s.splitThreshold = split;
    s.queueSeconds = queueSeconds;
    s.onComplete = [&done](const std::string& path, RecordingCompleteStatus st) {
        std::lock_guard lock(done.m);
        done.done = true;
        done.path = path;
        done.status = st;
        done.cv.notify_all();
    };
    std::string error;
    auto rec = Recorder::start(std::move(s), error);
    EXPECT_TRUE(rec) << error;
    return rec;
}

void Feed(Recorder& rec, int nchan, int64_t samples, int block)
{
    const auto chs = Channels(nchan);
    std::vector<std::vector<double>> data(static_cast<size_t>(nchan), std::vector<double>(static_cast<size_t>(block)));
    for (int64_t at = 0; at < samples; at += block) {
        std::vector<RecorderBlockEntry> entries;
        for (int c = 0; c < nchan; ++c) {
            for (int k = 0; k < block; ++k)
                data[size_t(c)][size_t(k)] = 1e-12 * double((at + k) % 97) * (c + 1);
            entries.push_back({chs[size_t(c)].streamValue, data[size_t(c)].data(), size_t(block)});
        }
        rec.push(entries.data(), entries.size());
    }
}

uint64_t SizeOfParts(const std::string& dir)
{
    uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(dir))
        total += fs::file_size(e.path());
    return total;
}

} // namespace

TEST(Recorder, EstimateIsNeverBelowAndAtMostATenthAboveTheRealSize)
{
    struct Case {
        int nchan;
        double rate;
        uint32_t seconds;
        int64_t split;
    };
    const Case cases[] = {
        {3, 1000, 10, 0}, {8, 250, 30, 0}, {40, 5000, 10, 0}, {1, 100, 60, 0}, {20, 1000, 20, 1 << 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.nchan) + " channels at " + std::to_string(k.rate) + " Hz for "
            + std::to_string(k.seconds) + " s");
        QTemporaryDir dir;
        Completion done;
        auto rec = Start(dir.path().toStdString(), k.nchan, k.rate, k.seconds, done, k.split);
        ASSERT_TRUE(rec);
        Feed(*rec, k.nchan, int64_t(k.seconds * k.rate) + 500, 100);
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(done.status, RecordingCompleteStatus::LengthReached);
        const uint64_t real = SizeOfParts(dir.path().toStdString());
        const uint64_t estimate = Recorder::estimateSize(Channels(k.nchan), k.rate, k.seconds, k.split);
        EXPECT_GE(estimate, real);
        EXPECT_LE(double(estimate), 1.1 * double(real));
        if (k.split > 0)
            EXPECT_GT(std::distance(fs::directory_iterator(dir.path().toStdString()), fs::directory_iterator()), 1);
    }
}

TEST(Recorder, AWriterBehindItsQueueEndsWithAWriteError)
{
    QTemporaryDir dir;
    Completion done;
    // A queue of one sample cannot take a block of 100: never dropped silently.
    auto rec = Start(dir.path().toStdString(), 2, 1000, 0, done, 0, 0.001);
    ASSERT_TRUE(rec);
    Feed(*rec, 2, 100, 100);
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(done.status, RecordingCompleteStatus::WriteError);
    // The file is closed validly: the reader finds it whole, with no samples in it.
    FiffReader reader;
    EXPECT_FALSE(reader.loadFile(QString::fromStdString(done.path)));
    EXPECT_EQ(reader.errorString(), "The file holds no raw data samples");
}

// A data buffer is gathered from the blocks it spans: one-sample blocks make
// more pieces than one gathered write takes, and 7-sample blocks are cut at
// the buffer's end. Every sample comes back where it was pushed.
TEST(Recorder, BuffersGatheredFromManyOrCutBlocksHoldEverySample)
{
    struct Case {
        double rate;
        int block;
    };
    for (const Case& k : {Case{3000, 1}, Case{1000, 7}}) {
        SCOPED_TRACE(std::to_string(k.block) + "-sample blocks at " + std::to_string(k.rate) + " Hz");
        QTemporaryDir dir;
        Completion done;
        const int nchan = 3;
        auto rec = Start(dir.path().toStdString(), nchan, k.rate, 2, done);
        ASSERT_TRUE(rec);
        Feed(*rec, nchan, int64_t(2 * k.rate) + k.block, k.block);
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(done.status, RecordingCompleteStatus::LengthReached);
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(QString::fromStdString(done.path))) << reader.errorString().toStdString();
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(reader.getData(data, times));
        ASSERT_EQ(data.rows(), nchan);
        ASSERT_EQ(data.cols(), int64_t(2 * k.rate));
        int wrong = 0;
        for (int c = 0; c < nchan; ++c)
            for (Eigen::Index t = 0; t < data.cols(); ++t)
                wrong += data(c, t) != 1e-12 * double(t % 97) * (c + 1);
        EXPECT_EQ(wrong, 0);
    }
}
