// The recorder core fed directly: size estimates against the files it really
// writes, and a writer that falls behind its queue.
#include "fiff/RecorderTestSupport.h"

#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

using namespace Vantrel;
namespace fs = std::filesystem;

namespace {

using namespace recordertest;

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
