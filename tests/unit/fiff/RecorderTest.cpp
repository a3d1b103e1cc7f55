// The recorder core fed directly: size estimates against the files it really
// writes, a writer that falls behind its queue, and a disk that fills up as a
// part begins.
#include "fiff/RecorderTestSupport.h"

#include "../../../vantrel/src/fiff/FiffTail.h"

#include "vantrel/fiff/FiffReader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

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

FIFFLIB::detail::FiffTail TailOf(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const filesafe::Result<FIFFLIB::detail::FiffTail> tail =
        FIFFLIB::detail::scanFiffTail(fd, int64_t(fs::file_size(path)));
    EXPECT_TRUE(tail) << tail.error().message({});
    if (fd >= 0)
        ::close(fd);
    return tail ? *tail : FIFFLIB::detail::FiffTail{};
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

// The disk fills up as the second part begins: in its header, in the first
// part's reference to it, or in its first buffer. The recording ends with a
// full disk and the set is the first part alone, whole and referring to
// nothing: no part without data (nor one grown to the first part's size in
// zeros) is left beside it.
TEST(Recorder, AFullDiskAsAPartBeginsLeavesTheWholePartsBeforeIt)
{
    constexpr int kNchan = 2;
    constexpr double kRate = 100; // buffers of 100 samples
    constexpr int64_t kTag = 16 + 100 * kNchan * 8;
    QTemporaryDir whole;
    Completion wholeDone;
    // Parts of three buffers: measured from a recording that fills no disk.
    const int64_t split = 6000 + 3 * kTag;
    auto rec = Start(whole.path().toStdString(), kNchan, kRate, 6, wholeDone, split);
    ASSERT_TRUE(rec);
    Feed(*rec, kNchan, 600, 100);
    ASSERT_TRUE(wholeDone.wait());
    rec.reset();
    const std::string second = whole.path().toStdString() + "/sized_raw-1.fif";
    ASSERT_TRUE(fs::exists(second));
    const auto first = TailOf(wholeDone.path), next = TailOf(second);
    ASSERT_GT(first.wholeBuffers, 0);
    const int64_t firstData = first.lastBufferEnd;                              // part 0 before the switch
    const int64_t reference = int64_t(fs::file_size(wholeDone.path)) - firstData; // its reference and end
    const int64_t nextHeader = next.lastBufferEnd - next.wholeBuffers * kTag;

    const struct {
        const char* where;
        int64_t budget;
    } cases[] = {
        {"in the new part's header", firstData + nextHeader / 2},
        {"right after the new part's header", firstData + nextHeader},
        {"in the reference to the new part", firstData + nextHeader + reference / 2},
        {"in the new part's first buffer", firstData + nextHeader + reference + kTag / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        QTemporaryDir dir;
        Completion done;
        auto cut = Start(dir.path().toStdString(), kNchan, kRate, 6, done, split, 1000,
                         [&](RecorderSetup& s) { s.diskFullAfterBytes = c.budget; });
        ASSERT_TRUE(cut);
        Feed(*cut, kNchan, 600, 100);
        ASSERT_TRUE(done.wait());
        cut.reset();
        EXPECT_EQ(done.status, RecordingCompleteStatus::DiskFull);
        std::vector<std::string> parts;
        for (const auto& e : fs::directory_iterator(dir.path().toStdString()))
            parts.push_back(e.path().filename().string());
        EXPECT_EQ(parts, std::vector<std::string>{"sized_raw.fif"});
        FiffReader reader;
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(reader.loadFile(QString::fromStdString(done.path)) && reader.getData(data, times))
            << reader.errorString().toStdString();
        EXPECT_EQ(data.cols(), first.wholeBuffers * 100);
        EXPECT_EQ(int64_t(fs::file_size(done.path)), firstData) << "the part still refers to one it does not have";
    }
}
