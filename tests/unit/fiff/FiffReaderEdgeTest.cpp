// FiffReader on malformed input and its event search.
#include "FiffTestUtil.h"
#include "CopyTargetSupport.h"
#include "DataSkipSupport.h"
#include "HugePagesSetting.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>

using namespace fifftest;

namespace {

QByteArray validFile(const QTemporaryDir& dir)
{
    FIFFLIB::FiffInfo info = makeInfo({{"a_bz", 1, 112, 26, 1}, {"t", 3, 107, 143, -1}}, 100.0f, true);
    const QString path = dir.path() + "/valid_raw.fif";
    Eigen::RowVectorXd cals;
    auto s = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(path), info, cals);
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

// A skip may claim far more samples than the file holds: they read as zeros,
// and take no memory until written, whether the matrix gets huge pages or not.
TEST(FiffReaderEdge, ADataSkipClaimingFarMoreThanTheFileHoldsTakesNoMemoryForIt)
{
    QTemporaryDir dir;
    const QString valid = dir.path() + "/valid_raw.fif";
    validFile(dir); // 2 channels, buffers of 100, 100 and 50 samples
    const Eigen::MatrixXd source = makeData(2, 250, 1);
    // About 512 MiB of doubles each, claimed before the last buffer.
    struct Case {
        const char* label;
        int32_t kind; // FIFF_DATA_SKIP_SAMP or FIFF_DATA_SKIP
        int32_t count;
        const char* hugePages;
    };
    const Case cases[] = {
        {"samples", 303, 1 << 25, nullptr},
        {"buffers of the last one's 50 samples", 301, (1 << 25) / 50, nullptr},
        {"samples, huge pages off", 303, 1 << 25, "0"},
        {"samples, huge pages asked for", 303, 1 << 25, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const HugePagesSetting setting(c.hugePages);
        const QString path = dir.path() + "/skip_raw.fif";
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(valid, path));
        ASSERT_TRUE(insertDataSkip(path, c.kind, c.count));
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
        const int64_t claimed = reader.rawData().sampleCount() - 250;
        EXPECT_EQ(claimed, c.kind == 303 ? int64_t{c.count} : int64_t{c.count} * 50);
        EXPECT_EQ(reader.skippedSamples(), claimed);
        EXPECT_EQ(reader.skipCount(), 1);

        Eigen::MatrixXd data, times;
        ASSERT_TRUE(reader.getData(data, times)) << reader.errorString().toStdString();
        ASSERT_EQ(data.cols(), 250 + claimed);
        times.resize(0, 0);
        // Looked at before any of it is read: reading maps the zero page.
        const std::size_t gapBytes = static_cast<std::size_t>(claimed) * 2 * sizeof(double);
        const std::size_t pages = gapBytes / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t resident = residentPages(data.data() + 200 * 2, gapBytes);
        EXPECT_LE(resident, 1024u) << resident << " of the gap's " << pages << " pages are in memory";

        EXPECT_EQ(data.leftCols(200), source.leftCols(200));
        EXPECT_EQ(data.rightCols(50), source.rightCols(50));
        int64_t nonZero = 0;
        for (int64_t k = 200; k < 200 + claimed; k += 4099)
            nonZero += data(0, k) != 0.0 || data(1, k) != 0.0;
        nonZero += data(0, 200) != 0.0 || data(1, 199 + claimed) != 0.0;
        EXPECT_EQ(nonZero, 0);
    }
}

namespace {

float beFloatAt(const QByteArray& b, int pos)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(b[pos + i]);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

void putFloat(QByteArray& b, int pos, float value)
{
    uint32_t v;
    std::memcpy(&v, &value, 4);
    put32(b, pos, static_cast<int32_t>(v));
}

// Positions of every tag of `kind`, walking the tag headers.
std::vector<int> findTags(const QByteArray& b, int32_t kind)
{
    std::vector<int> found;
    for (int pos = 0; pos + 16 <= b.size();) {
        const int32_t k = static_cast<int32_t>(qFromBigEndian<quint32>(b.constData() + pos));
        const int32_t size = static_cast<int32_t>(qFromBigEndian<quint32>(b.constData() + pos + 8));
        if (k == kind)
            found.push_back(pos);
        pos += 16 + size;
    }
    return found;
}

QByteArray mneFixture()
{
    QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/tests/unit/fiff/fixtures/mne_small_raw.fif"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Damage that MNE-Python refuses ("No raw data", "Bad cals", a broken directory
// pointer) must be an error here too, never a file that loads.
TEST(FiffReaderEdge, DamagedMneFilesAreRefused)
{
    QTemporaryDir dir;
    const QByteArray good = mneFixture();
    ASSERT_FALSE(good.isEmpty());
    const std::vector<int> buffers = findTags(good, 300);
    const std::vector<int> channels = findTags(good, 203);
    ASSERT_FALSE(buffers.empty());
    ASSERT_EQ(channels.size(), 2u);
    const int dirPointer = 36; // right after the file id tag
    ASSERT_EQ(findTags(good, 101).front(), dirPointer);
    // Channel record payload: scanNo, logNo, kind, range at 12, cal at 16.
    const int rangeAt = channels[1] + 16 + 12, calAt = channels[1] + 16 + 16;
    ASSERT_NE(beFloatAt(good, calAt), 0.0f);

    struct Case {
        const char* label;
        std::function<void(QByteArray&)> damage;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"no buffers", [&](QByteArray& b) { for (int at : buffers) put32(b, at, 999); }, "no raw data samples"},
        {"cal 0", [&](QByteArray& b) { putFloat(b, calAt, 0.0f); }, "Channel STI 014 has an unusable calibration"},
        {"range 0", [&](QByteArray& b) { putFloat(b, rangeAt, 0.0f); }, "Channel STI 014 has an unusable calibration"},
        {"cal NaN", [&](QByteArray& b) { putFloat(b, calAt, std::nanf("")); }, "unusable calibration"},
        {"range infinite", [&](QByteArray& b) { putFloat(b, rangeAt, INFINITY); }, "unusable calibration"},
        {"dir pointer 0x7fffffff", [&](QByteArray& b) { put32(b, dirPointer + 16, 0x7fffffff); }, "lies outside the file"},
        {"dir pointer 0x7ffffff0", [&](QByteArray& b) { put32(b, dirPointer + 16, 0x7ffffff0); }, "lies outside the file"},
        {"dir pointer -2", [&](QByteArray& b) { put32(b, dirPointer + 16, -2); }, "Invalid directory pointer -2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray bytes = good;
        c.damage(bytes);
        const QString path = dir.path() + "/damaged_raw.fif";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        FiffReader r;
        EXPECT_FALSE(r.loadFile(path));
        EXPECT_FALSE(r.isLoaded());
        EXPECT_TRUE(r.errorString().contains(c.error)) << r.errorString().toStdString();
    }

    // The undamaged file and a "no directory" pointer still read.
    for (const int32_t pointer : {-1, 0}) {
        QByteArray bytes = good;
        put32(bytes, dirPointer + 16, pointer);
        const QString path = dir.path() + "/good_raw.fif";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        FiffReader r;
        ASSERT_TRUE(r.loadFile(path)) << r.errorString().toStdString();
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(r.getData(data, times));
        EXPECT_EQ(data.cols(), 250);
    }
}
