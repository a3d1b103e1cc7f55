// Writes FIFF files through FiffStream and reads them back through FiffReader.
#include "FiffTestUtil.h"
#include "CopyTargetSupport.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace fifftest;

namespace {

// One case of the round trip. With extension false the file carries no stream types, sensor
// numbers or helmet, and the test expects the values the reader falls back to instead.
struct Mix {
    const char* label;
    std::vector<ChannelSpec> channels;
    bool extension;
};

// The first two long names share their first 15 characters, chassis1_slot12, which is as much as a
// FIFF channel record holds of a name. A reader that took names from the record alone would give
// both channels the same one. The mix without an extension has stream type 0 in its specs, so the
// fallback values the test expects cannot have come from there.
std::vector<Mix> mixes()
{
    return {
        {"magnetometers", {{"s1_bz", 1, 112, 26, 1}, {"s1_by", 1, 112, 27, 1}, {"s2_bz", 1, 112, 26, 2}}, true},
        {"every kind",
         {{"s1_bz", 1, 112, 26, 1},
          {"s3_bx", 1, 112, 28, 3},
          {"trig1", 3, 107, 143, -1},
          {"ai1", 3, 107, 134, -1},
          {"ao1", 3, 107, 137, -1},
          {"di", 3, -1, 133, -1},
          {"hpi_current", 502, 4, 200, -1}},
         true},
        {"long names",
         {{"chassis1_slot12_sensor1_bz", 1, 112, 26, 7},
          {"chassis1_slot12_sensor1_by", 1, 112, 27, 7},
          {"trigger_channel_number_1", 3, 107, 143, -1}},
         true},
        {"no extension", {{"MEG 001", 1, 112, 0, -1}, {"STI 014", 3, 107, 0, -1}}, false},
        // Short names in UTF-8 (the bad one first), one with a direction control.
        {"names beyond ASCII",
         {{QString::fromUtf8("s1_bz\u00e9"), 1, 112, 26, 1},
          {QString::fromUtf8("\u202Es2_bz"), 1, 112, 26, 2},
          {QString::fromUtf8("trig\u00fc"), 3, 107, 143, -1}},
         true},
    };
}

// Writes all of data as one buffer and finishes the file. The && chain stops at the first failure,
// so a null stream is not used and a file whose write failed is not finished; true means that all
// three steps succeeded.
bool writeCopy(const QString& path, const FIFFLIB::FiffInfo& info, const Eigen::MatrixXd& data)
{
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(path);
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals, Eigen::MatrixXi(), true);
    return stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
}

} // namespace

TEST(FiffRoundTrip, ChannelMixesReadBackUnchanged)
{
    for (const Mix& mix : mixes()) {
        SCOPED_TRACE(mix.label);
        QTemporaryDir dir;
        FIFFLIB::FiffInfo info = makeInfo(mix.channels, 1000.0f, mix.extension);
        // The first channel is marked bad, so the bad list has to carry a long name in one mix and
        // a name beyond ASCII in another.
        info.bads = {info.ch_names.front()};
        if (mix.extension) {
            // Sensor 1 has every optional field and sensor 2 has neither serial nor fields, so
            // absent values must come back absent rather than empty or zero. The records are
            // independent of the channels: sensors 3 and 7 appear in mixes without having one.
            info.extension.sensors[1] = {QString("SER001"), "L1", std::array<float, 3>{1.5f, -2.f, 3.25f}};
            info.extension.sensors[2] = {std::nullopt, "L2", std::nullopt};
        }
        const Eigen::MatrixXd data = makeData(info.nchan, 2345, 7);
        const QString path = dir.path() + "/mix_raw.fif";
        ASSERT_TRUE(writeCopy(path, info, data));

        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
        ASSERT_TRUE(reader.info());
        const FIFFLIB::FiffInfo& got = *reader.info();
        EXPECT_EQ(got.nchan, info.nchan);
        EXPECT_EQ(got.ch_names, info.ch_names);
        EXPECT_EQ(reader.channelNames(), info.ch_names);
        EXPECT_FLOAT_EQ(got.sfreq, 1000.0f);
        EXPECT_FLOAT_EQ(got.highpass, 0.1f);
        // makeInfo sets the lowpass to half the sampling rate, here 1000 / 2.
        EXPECT_FLOAT_EQ(got.lowpass, 500.0f);
        ASSERT_TRUE(got.lineFreq);
        EXPECT_FLOAT_EQ(*got.lineFreq, 50.0f);
        EXPECT_EQ(reader.badChannels(), info.bads);
        EXPECT_EQ(got.description, info.description);
        EXPECT_EQ(got.experimenter, "Operator");
        EXPECT_EQ(got.proj_name, "Project");
        ASSERT_TRUE(got.measDateSecs);
        EXPECT_EQ(*got.measDateSecs, 1700000000);
        EXPECT_EQ(got.measDateUsecs, 250000);
        for (int c = 0; c < info.nchan; ++c) {
            EXPECT_EQ(got.chs[c].kind, info.chs[c].kind);
            EXPECT_EQ(got.chs[c].unit, info.chs[c].unit);
            EXPECT_EQ(got.chs[c].coilType, info.chs[c].coilType);
            EXPECT_EQ(got.chs[c].position(), info.chs[c].position());
            EXPECT_EQ(got.chs[c].normal(), info.chs[c].normal());
        }
        EXPECT_EQ(reader.rawData().first_samp, 0);
        // The last sample number is inclusive: 2345 samples counted from 0 end at 2344.
        EXPECT_EQ(reader.rawData().last_samp, 2344);

        Eigen::MatrixXd back, times;
        // The bounds -1, -1 ask for the whole recording, as the comparison with all of data shows.
        ASSERT_TRUE(reader.getData(back, times, -1, -1));
        EXPECT_EQ(back, data); // doubles with cal 1: bit-exact
        // Times are in seconds: sample 1000 at 1000 Hz lies at 1.0.
        EXPECT_DOUBLE_EQ(times(0, 1000), 1.0);

        QString helmet, version;
        EXPECT_EQ(reader.helmetType(helmet, version), mix.extension);
        int stimCount = 0;
        for (const ChannelSpec& s : mix.channels) {
            if (s.kind == 3) {
                ++stimCount;
                // Without the extension a stimulus channel reads back as stream type 143, whatever
                // its spec said, while a data channel below reads back as -1.
                EXPECT_EQ(reader.stimChannelTable().at(s.name).streamType, mix.extension ? s.streamType : 143);
                EXPECT_EQ(reader.getSensorNumForChannel(s.name), -1);
            } else {
                const int idx = reader.getIndexForChannelName(s.name);
                ASSERT_GE(idx, 0);
                const FiffDataChannel& d = reader.dataChannels().at(idx);
                EXPECT_EQ(d.streamType, mix.extension ? s.streamType : -1);
                // makeInfo names the location after the sensor number, so sensor 3 gives L3. A
                // channel with sensor -1, such as hpi_current, has an empty location and no sensor
                // even when the extension is there.
                EXPECT_EQ(d.location, mix.extension && s.sensor > 0 ? "L" + std::to_string(s.sensor) : "");
                EXPECT_EQ(reader.getSensorNumForChannel(s.name), mix.extension && s.sensor > 0 ? s.sensor : -1);
            }
        }
        EXPECT_EQ(reader.stimChannels().size(), stimCount);
        if (mix.extension) {
            ASSERT_EQ(reader.sensorRecords().size(), 2u);
            EXPECT_EQ(reader.getSensorInfo(1), QString("SER001"));
            // The record of sensor 2 exists, as the count above shows, but its missing serial must
            // read as no value.
            EXPECT_FALSE(reader.getSensorInfo(2));
            EXPECT_EQ(reader.sensorRecords().at(1).fields, (std::array<float, 3>{1.5f, -2.f, 3.25f}));
            EXPECT_EQ(helmet, "H32");
            EXPECT_EQ(version, "2");
        } else {
            EXPECT_TRUE(reader.sensorRecords().empty());
        }
    }
}

TEST(FiffRoundTrip, SplitSetAndPartialRange)
{
    QTemporaryDir dir;
    // The samples below take 2 channels x 20000 samples x 8 bytes = 320000 bytes, nearly five
    // times this threshold of 65536, so the set must split although it is written in one call.
    FIFFLIB::FiffStream::setSplitThreshold(64 * 1024);
    FIFFLIB::FiffInfo info = makeInfo({{"a_bz", 1, 112, 26, 1}, {"b_bz", 1, 112, 26, 2}}, 500.0f, true);
    const Eigen::MatrixXd data = makeData(2, 20000, 3);
    const QString path = dir.path() + "/run_filt.fif";
    const bool written = writeCopy(path, info, data);
    // The threshold is static and outlives this test. It is reset before the ASSERT, which returns
    // from the test on failure and would leave the small threshold in force for the tests after
    // it.
    FIFFLIB::FiffStream::setSplitThreshold(0);
    ASSERT_TRUE(written);
    EXPECT_TRUE(QFile::exists(dir.path() + "/run_filt-1.fif"));
    // Hidden files must be asked for, since QDir leaves names with a leading dot out of its
    // listing by default and the check would then pass without looking at them.
    for (const QString& f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(f.startsWith('.')) << "temporary part left: " << f.toStdString();

    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
    Eigen::MatrixXd back, times;
    ASSERT_TRUE(reader.getData(back, times));
    EXPECT_EQ(back, data);
    // Both bounds are inclusive, so 990 to 1010 gives 21 samples.
    ASSERT_TRUE(reader.getData(back, times, 990, 1010));
    EXPECT_EQ(back, data.middleCols(990, 21));
    // Times count from the first sample returned, not from the start of the recording: sample 990
    // at 500 Hz reads as 0.0, not 1.98.
    EXPECT_DOUBLE_EQ(times(0, 0), 0.0);
}

// A foreign writer's Latin-1 short name (not UTF-8) is read as Latin-1, and its
// bad-channel list, in the same bytes, still names it.
TEST(FiffRoundTrip, LatinOneShortNamesOfAForeignWriterReadAsLatinOne)
{
    QTemporaryDir dir;
    FIFFLIB::FiffInfo info = makeInfo({{"s1_bzXY", 1, 112, 26, 1}, {"s2_bz", 1, 112, 26, 2}}, 1000.0f, false);
    info.bads = {info.ch_names.front()};
    const QString path = dir.path() + "/latin_raw.fif";
    ASSERT_TRUE(writeCopy(path, info, makeData(info.nchan, 100, 3)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Exactly two matches show that the replacement below changes both places and nothing else.
    ASSERT_EQ(bytes.count("s1_bzXY"), 2) << "the short name and the bad list";
    // The byte E9 opens a three-byte sequence in UTF-8 and Y cannot continue one, so these bytes
    // are invalid as UTF-8.
    bytes.replace("s1_bzXY", "s1_bz\xE9Y"); // the same length: every tag stays where it was
    // readAll left the position at the end, where the write would append instead of replacing.
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();

    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
    const QString latin = QString::fromLatin1("s1_bz\xE9Y");
    EXPECT_EQ(reader.channelNames().front(), latin);
    EXPECT_EQ(reader.badChannels(), QStringList{latin});
}
