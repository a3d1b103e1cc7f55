// A FIFF load, or a copy of a loaded recording, whose read of a file fails or
// comes back short at any point: the load or the copy ends with a read error
// that names the file, no sample of what was not read is taken, and an earlier
// copy at the target stays as it was.
#include "filesafe/CrashingFileOps.h"
#include "filesafe/FileSafetySupport.h"
#include "fiff/CopyTargetSupport.h"
#include "fiff/FiffTestUtil.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace fifftest;

namespace {

struct ReadFault {
    const char* name;
    std::function<void(recordertest::CrashingFileOps&, int64_t)> arm;
    const char* reason; // what the error says of it
};

const ReadFault kReadFaults[] = {
    {"read error", [](recordertest::CrashingFileOps& ops, int64_t k) { ops.failRead(k, EIO); }, "Input/output error"},
    {"short read", [](recordertest::CrashingFileOps& ops, int64_t k) { ops.shortenRead(k); }, "ends before"},
};

const std::vector<ChannelSpec> kFaultChannels = {{"a_bz", 1, 112, 26, 1}, {"b_bz", 1, 112, 26, 2}, {"trig1", 3, 107, 143, -1}};

// A split set of three or more parts, written by the copy's own writer.
bool FaultWriteSet(const QString& first, const Eigen::MatrixXd& data)
{
    FIFFLIB::FiffStream::setSplitThreshold(48 * 1024);
    const FIFFLIB::FiffInfo info = makeInfo(kFaultChannels, 500.0f, true);
    Eigen::RowVectorXd cals;
    auto stream = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(first), info, cals);
    const bool written = stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
    FIFFLIB::FiffStream::setSplitThreshold(0);
    return written;
}

// The names whose file differs between two snapshots, or stands in one only.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after)
{
    std::vector<std::string> names;
    for (const auto& [name, file] : before)
        if (const auto now = after.find(name); now == after.end() || now->second != file)
            names.push_back(name);
    for (const auto& [name, file] : after)
        if (!before.count(name))
            names.push_back(name);
    return names;
}

Eigen::MatrixXd LoadAll(const QString& path)
{
    FiffReader reader;
    Eigen::MatrixXd data, times;
    if (!reader.loadFile(path) || !reader.getData(data, times))
        return {};
    return data;
}

} // namespace

TEST(FiffReaderReadFault, AReadThatFailsAtAnyPointOfALoadEndsItWithAReadError)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("run_raw.fif");
    ASSERT_TRUE(FaultWriteSet(first, makeData(int(kFaultChannels.size()), 12000, 5)));
    const Eigen::MatrixXd whole = LoadAll(first);
    ASSERT_GT(whole.cols(), 0);
    for (const ReadFault& f : kReadFaults) {
        SCOPED_TRACE(f.name);
        int64_t faulted = 0;
        for (int64_t k = 0;; ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            auto ops = std::make_shared<recordertest::CrashingFileOps>();
            f.arm(*ops, k);
            FiffReader reader;
            Eigen::MatrixXd data, times;
            const bool loaded = reader.loadFile(first, ops);
            const bool read = loaded && reader.getData(data, times);
            if (!ops->readFaulted()) {
                // Past the last read of the load and its samples.
                ASSERT_TRUE(read) << reader.errorString().toStdString();
                EXPECT_EQ(data, whole);
                break;
            }
            ++faulted;
            ASSERT_FALSE(read) << "a load that could not read its files took what it read";
            EXPECT_EQ(data.size(), 0);
            const std::string error = reader.errorString().toStdString();
            EXPECT_NE(error.find("Cannot read"), std::string::npos) << error;
            EXPECT_NE(error.find(f.reason), std::string::npos) << error;
            if (!loaded)
                EXPECT_FALSE(reader.isLoaded());
            else // the samples of a part name it
                EXPECT_NE(error.find("run_raw"), std::string::npos) << error;
        }
        EXPECT_GT(faulted, 20) << "the load read little or nothing through its folder's operations";
    }
}

// The copy reads its source a stretch at a time as it writes: a read that fails
// midway drops the copy, and the earlier copy at its name keeps every part.
TEST(FiffReaderReadFault, ACopyWhoseSourceCannotBeReadLeavesTheEarlierCopyWhole)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("run_raw.fif");
    const QString target = dir.filePath("run_filt.fif");
    const int nchan = int(kFaultChannels.size());
    ASSERT_TRUE(FaultWriteSet(source, makeData(nchan, 12000, 5)));
    constexpr int64_t kStretch = 1500;
    for (const ReadFault& f : kReadFaults) {
        SCOPED_TRACE(f.name);
        // The earlier copy, as the last case's finished copy did not leave it.
        ASSERT_TRUE(FaultWriteSet(target, makeData(nchan, 9000, 7)));
        const auto before = filesafetest::snapshot(dir.path().toStdString());
        ASSERT_GT(before.size(), 4u);
        int64_t faulted = 0;
        for (int64_t k = 0;; ++k) {
            SCOPED_TRACE("read " + std::to_string(k));
            auto ops = std::make_shared<recordertest::CrashingFileOps>();
            FiffReader reader;
            ASSERT_TRUE(reader.loadFile(source, ops)) << reader.errorString().toStdString();
            f.arm(*ops, k); // counted from the copy's first read
            FIFFLIB::FiffStream::setSplitThreshold(48 * 1024);
            Eigen::RowVectorXd cals;
            auto stream = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(target), *reader.info(), cals);
            ASSERT_TRUE(stream);
            bool copied = true;
            const int64_t total = reader.rawData().sampleCount();
            for (int64_t from = 0; copied && from < total; from += kStretch) {
                Eigen::MatrixXd data, times;
                copied = reader.getData(data, times, from, std::min(total, from + kStretch) - 1)
                    && stream->write_raw_buffer(data, reader.rawData().cals);
            }
            copied = copied && stream->finish_writing_raw();
            FIFFLIB::FiffStream::setSplitThreshold(0);
            if (!ops->readFaulted()) {
                ASSERT_TRUE(copied) << stream->errorString().toStdString();
                EXPECT_EQ(LoadAll(target), LoadAll(source));
                break;
            }
            ++faulted;
            ASSERT_FALSE(copied) << "a copy whose source could not be read was finished";
            const std::string error = reader.errorString().toStdString();
            EXPECT_NE(error.find("Cannot read " + dir.path().toStdString() + "/run_raw"), std::string::npos) << error;
            EXPECT_NE(error.find(f.reason), std::string::npos) << error;
            stream.reset();
            EXPECT_EQ(Changed(before, filesafetest::snapshot(dir.path().toStdString())), std::vector<std::string>{})
                << "the earlier copy or the source changed, or the dropped copy left files";
        }
        EXPECT_GT(faulted, 3) << "the copy read little or nothing of its source through its operations";
    }
}
