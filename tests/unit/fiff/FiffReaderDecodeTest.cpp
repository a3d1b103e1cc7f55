// FiffReader decodes a buffer larger than one of its reads a stretch at a
// time: every sample lands in its column, calibrated, whichever stretch and
// buffer it came in, and a range asked for may start and end anywhere. An odd
// channel count makes stretches that do not end on a whole vector of samples.
#include "CopyTargetSupport.h"
#include "FiffTestUtil.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <utility>
#include <vector>

using namespace fifftest;

namespace {

// Doubles at 1000 Hz: buffers of 1000 samples (320 000 bytes of 40
// channels), more than one read of the decoder.
constexpr int64_t kDecodeSamples = 3500;

double valueAt(int64_t s, int c)
{
    return double(s) * 64.0 + 0.125 * c;
}

// `scale` is cal x range of every other channel (powers of two: stored and
// calibrated back exactly).
bool WriteFile(const QString& path, int nchan, float cal, float range)
{
    std::vector<ChannelSpec> specs;
    for (int c = 0; c < nchan; ++c)
        specs.push_back({QStringLiteral("s%1_bz").arg(c + 1), 1, 112, 26, c + 1});
    FIFFLIB::FiffInfo info = makeInfo(specs, 1000.0f, true);
    for (int c = 0; c < nchan; c += 2) {
        info.chs[c].cal = cal;
        info.chs[c].range = range;
    }
    Eigen::RowVectorXd cals;
    auto stream = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(path), info, cals);
    if (!stream)
        return false;
    Eigen::MatrixXd data(nchan, kDecodeSamples);
    for (int64_t s = 0; s < kDecodeSamples; ++s)
        for (int c = 0; c < nchan; ++c)
            data(c, s) = valueAt(s, c);
    return stream->write_raw_buffer(data) && stream->finish_writing_raw();
}

TEST(FiffReaderDecode, BuffersLargerThanOneReadComeBackWholeAndInAnyRange)
{
    struct Calibration {
        float cal, range;
    };
    // Unity calibration is decoded apart from the rest.
    for (const int nchan : {40, 3})
    for (const Calibration k : {Calibration{1.0f, 1.0f}, Calibration{4.0f, 0.5f}, Calibration{0.25f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << nchan << " channels, cal " << k.cal << ", range " << k.range);
        QTemporaryDir dir;
        const QString path = dir.path() + "/decode_raw.fif";
        ASSERT_TRUE(WriteFile(path, nchan, k.cal, k.range));
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
        // The whole file; from inside the first read to inside the last
        // buffer; across a read's end; across a buffer's end; one sample.
        const std::vector<std::pair<int64_t, int64_t>> ranges = {
            {-1, -1}, {1, 3498}, {800, 1700}, {999, 1000}, {2047, 2047}};
        for (const auto& [from, to] : ranges) {
            SCOPED_TRACE(testing::Message() << "samples " << from << ".." << to);
            Eigen::MatrixXd data, times;
            ASSERT_TRUE(reader.getData(data, times, from, to)) << reader.errorString().toStdString();
            const int64_t first = from < 0 ? 0 : from;
            const int64_t count = from < 0 ? kDecodeSamples : to - from + 1;
            ASSERT_EQ(data.rows(), nchan);
            ASSERT_EQ(data.cols(), count);
            int64_t wrong = 0;
            for (int64_t s = 0; s < count; ++s)
                for (int c = 0; c < nchan; ++c)
                    wrong += data(c, s) != valueAt(first + s, c);
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace
