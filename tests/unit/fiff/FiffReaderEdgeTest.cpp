// FiffReader on malformed input and its event search.
#include "FiffTestUtil.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

using namespace fifftest;

namespace {

QByteArray validFile(const QTemporaryDir& dir)
{
    FIFFLIB::FiffInfo info = makeInfo({{"a_bz", 1, 112, 26, 1}, {"t", 3, 107, 143, -1}}, 100.0f, true);
    const QString path = dir.path() + "/valid_raw.fif";
    QFile file(path);
    Eigen::RowVectorXd cals;
    auto s = FIFFLIB::FiffStream::start_writing_raw(file, info, cals);
    s->write_raw_buffer(makeData(2, 250, 1));
    s->finish_writing_raw();
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

void put32(QByteArray& b, int pos, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[pos + i] = static_cast<char>((static_cast<uint32_t>(v) >> (24 - 8 * i)) & 0xff);
}

// Position of the first tag of `kind` (walking tag headers from the start).
int findTag(const QByteArray& b, int32_t kind)
{
    auto be = [&](int p) {
        return static_cast<int32_t>((uint8_t(b[p]) << 24) | (uint8_t(b[p + 1]) << 16) | (uint8_t(b[p + 2]) << 8)
                                    | uint8_t(b[p + 3]));
    };
    for (int pos = 0; pos + 16 <= b.size(); pos += 16 + be(pos + 8))
        if (be(pos) == kind)
            return pos;
    return -1;
}

} // namespace

TEST(FiffReaderEdge, MalformedFilesFailWithAnError)
{
    QTemporaryDir dir;
    const QByteArray good = validFile(dir);
    const int nchanTag = findTag(good, 200);
    const int firstBuffer = findTag(good, 300);
    ASSERT_GT(nchanTag, 0);
    ASSERT_GT(firstBuffer, 0);
    struct Case {
        const char* label;
        std::function<QByteArray()> make;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"empty", [] { return QByteArray(); }, "empty"},
        {"not fiff", [] { return QByteArray(100, 'x'); }, "Not a FIFF"},
        {"cut in header", [&] { return good.left(30); }, "Not a FIFF"},
        {"cut in info", [&] { return good.left(nchanTag + 40); }, "measurement info"},
        {"wrong tag type", [&] { QByteArray b = good; put32(b, nchanTag + 4, 4); return b; }, "Wrong tag type"},
        {"negative size", [&] { QByteArray b = good; put32(b, nchanTag + 8, -5); return b; }, "Negative tag size"},
        {"huge size", [&] { QByteArray b = good; put32(b, nchanTag + 8, 0x7fffff00); return b; }, "measurement info"},
        {"dir pointer outside", [&] { QByteArray b = good; put32(b, 36 + 16, 1 << 30); return b; }, "directory pointer"},
        {"buffer not matching nchan", [&] { QByteArray b = good; put32(b, firstBuffer + 8, 24); return b; }, "channel count"},
        {"deep nesting",
         [&] {
             QByteArray b = good.left(good.indexOf(QByteArray::fromHex("00000068"), 40));
             for (int i = 0; i < 40; ++i)
                 b += QByteArray::fromHex("000000680000000300000004000000000000007B");
             return b;
         },
         "nested too deeply"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = dir.path() + "/bad.fif";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.make());
        f.close();
        FiffReader r;
        EXPECT_FALSE(r.loadFile(path));
        EXPECT_FALSE(r.isLoaded());
        EXPECT_TRUE(r.errorString().contains(c.error, Qt::CaseInsensitive)) << r.errorString().toStdString();
    }
}

TEST(FiffReaderEdge, FileCutInsideItsLastBufferLoadsWithoutIt)
{
    QTemporaryDir dir;
    const QByteArray good = validFile(dir);
    const QString path = dir.path() + "/cut.fif";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(good.left(good.size() - 60)); // end tags and part of the last buffer
    f.close();
    FiffReader r;
    ASSERT_TRUE(r.loadFile(path)) << r.errorString().toStdString();
    EXPECT_EQ(r.rawData().sampleCount(), 200); // 100-sample buffers; the third is cut
    EXPECT_FALSE(r.warnings().isEmpty());
    Eigen::MatrixXd d, t;
    ASSERT_TRUE(r.getData(d, t));
    EXPECT_EQ(d, makeData(2, 250, 1).leftCols(200));
}

TEST(FiffReaderEdge, FindEvents)
{
    FiffReader r; // no file: spacing in samples needs a rate, so spacing cases load one
    QTemporaryDir dir;
    validFile(dir);
    ASSERT_TRUE(r.loadFile(dir.path() + "/valid_raw.fif")); // 100 Hz
    const double nan = std::nan("");
    struct Case {
        const char* label;
        std::vector<double> row;
        double min, max;
        int sepMs;
        std::vector<int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"pulses", {0, 1, 1, 0, 1, 0}, 0.5, 1.5, 0, {1, 4}},
        {"pulse at k=0 never counts", {1, 1, 0, 1}, 0.5, 1.5, 0, {3}},
        {"spacing 30 ms = 3 samples", {0, 1, 0, 1, 0, 0, 1}, 0.5, 1.5, 30, {1, 6}},
        {"NaN is never inside", {0, nan, 1, nan, 1}, 0.5, 1.5, 0, {2, 4}},
        {"min above max", {0, 1, 0}, 2, 1, 0, {}},
        {"NOT mask: starts of the 0 runs", {1, 1, 0, 0, 1, 0, 1}, -0.5, 0.5, 0, {2, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Eigen::MatrixXd m(2, static_cast<Eigen::Index>(c.row.size()));
        m.setZero();
        for (size_t k = 0; k < c.row.size(); ++k)
            m(1, static_cast<Eigen::Index>(k)) = c.row[k];
        EXPECT_EQ(r.findEventsForChannelIdx(m, 1, c.min, c.max, c.sepMs), c.expected);
    }
    Eigen::MatrixXd m = Eigen::MatrixXd::Ones(1, 4);
    EXPECT_TRUE(r.findEventsForChannelIdx(m, 3, 0, 2, 0).empty());
    EXPECT_TRUE(r.findEventsForChannelIdx(m, -1, 0, 2, 0).empty());
}

TEST(FiffReaderEdge, DataSkipBetweenBuffersReadsAsZeros)
{
    QTemporaryDir dir;
    QByteArray bytes = validFile(dir);
    const int first = findTag(bytes, 300); // the first data buffer
    ASSERT_GT(first, 0);
    auto be = [&](int p) {
        return static_cast<int32_t>((uint8_t(bytes[p]) << 24) | (uint8_t(bytes[p + 1]) << 16)
                                    | (uint8_t(bytes[p + 2]) << 8) | uint8_t(bytes[p + 3]));
    };
    // One skipped buffer (FIFF_DATA_SKIP, int 1) before the second buffer.
    QByteArray skip(20, '\0');
    put32(skip, 0, 301);
    put32(skip, 4, 3);
    put32(skip, 8, 4);
    put32(skip, 16, 1);
    bytes.insert(first + 16 + be(first + 8), skip);
    const QString path = dir.path() + "/skip_raw.fif";
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
    Eigen::MatrixXd data, times;
    ASSERT_TRUE(reader.getData(data, times));
    const Eigen::MatrixXd source = makeData(2, 250, 1);
    ASSERT_EQ(data.cols(), 350);
    EXPECT_TRUE(data.leftCols(100).isApprox(source.leftCols(100)));
    EXPECT_TRUE(data.middleCols(100, 100).isZero(0.0));
    EXPECT_TRUE(data.rightCols(150).isApprox(source.rightCols(150)));
    // A range that starts inside the skip.
    ASSERT_TRUE(reader.getData(data, times, 150, 249));
    EXPECT_TRUE(data.leftCols(50).isZero(0.0));
    EXPECT_TRUE(data.rightCols(50).isApprox(source.middleCols(100, 50)));
}
