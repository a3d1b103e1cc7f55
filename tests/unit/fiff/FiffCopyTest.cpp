// Saving a copy of a loaded file as the analysis does it: load, edit the band and
// the bads, clear the file name, write everything in one buffer with the loaded
// calibration row, finish, load again.
#include "FiffTestUtil.h"
#include "CopyTargetSupport.h"
#include "filesafe/FileSafetySupport.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/Root.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace fifftest;

namespace {

// Tests that write FIFF sets through `FiffStream` and check both what a reader gets back and what
// is left in the folder. The usual path is `makeInfo` and `makeData` into a stream from
// `start_writing_raw`, then `write_raw_buffer`, then `finish_writing_raw`, and only after the
// finish are the final names expected to exist. The failure cases stop that path at a chosen step
// and compare the folder's listing with what it held before. The split threshold is a static
// setting shared by all streams in the process, so the tests that lower it to get several parts
// from little data set it back to 0.
const std::vector<ChannelSpec> kCopiedChannels = {
    {"s1_bz", 1, 112, 26, 1}, {"s2_bz", 1, 112, 26, 2}, {"trig1", 3, 107, 143, -1}, {"AI1", 502, 107, 134, -1}};

// A source whose samples are stored scaled by cal x range.
bool WriteSource(const QString& path, float cal, float range, const Eigen::MatrixXd& data)
{
    FIFFLIB::FiffInfo info = makeInfo(kCopiedChannels, 1000.0f, true);
    // Every channel gets the same pair, so a loader that dropped either factor would be wrong on
    // the whole matrix and not just on one row.
    for (auto& ch : info.chs) {
        ch.cal = cal;
        ch.range = range;
    }
    Eigen::RowVectorXd cals;
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(path);
    auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals, Eigen::MatrixXi(), false);
    return stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
}

// A device that takes `limit` bytes and then fails every write.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 limit) : limit_(limit) {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Takes a write whole or refuses it whole, never in part. With a limit of 40000 and 39000
    // bytes taken, a write of 2000 returns -1 and the count stays at 39000.
    qint64 writeData(const char*, qint64 len) override
    {
        if (written_ + len > limit_)
            return -1;
        written_ += len;
        return len;
    }

private:
    qint64 limit_;
    qint64 written_ = 0;
};

// Hidden files are listed too, because the parts being written have names that start with a dot
// and would otherwise go unseen. Only files are listed, not folders, and they are sorted by name
// so that the result can be compared with a fixed list.
QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Each case makes two round trips: a source with the case's calibration is saved and loaded, then
// what was loaded is saved as the copy and loaded again.
TEST(FiffCopy, SavedCopyKeepsThePhysicalValues)
{
    // `passRow` chooses whether the loaded calibration row goes along with the buffer or an empty
    // row does; the physical values must come back the same either way. `split` is the threshold
    // for the copy alone, as the source is written before it is set.
    struct Case {
        const char* label;
        float cal, range;
        bool passRow;
        int64_t split;
    };
    const Case cases[] = {
        {"cal and range 1", 1.0f, 1.0f, true, 0},
        {"cal not 1", 2e-3f, 1.0f, true, 0},
        {"range not 1", 1.0f, 0.25f, true, 0},
        {"both, no row", 3e-4f, 4.0f, false, 0},
        {"both, split", 3e-4f, 4.0f, true, 20000},
    };
    const Eigen::MatrixXd source = makeData(int(kCopiedChannels.size()), 3000, 7);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        QTemporaryDir dir;
        const QString srcPath = dir.filePath("src_raw.fif");
        ASSERT_TRUE(WriteSource(srcPath, k.cal, k.range, source));

        FiffReader loaded;
        ASSERT_TRUE(loaded.loadFile(srcPath)) << loaded.errorString().toStdString();
        Eigen::MatrixXd data, times;
        ASSERT_TRUE(loaded.getData(data, times));
        // The source must have loaded correctly before the copy can be judged. `isApprox` is
        // relative to the size of the whole matrix, which leaves room for `cal` and `range` being
        // floats.
        ASSERT_TRUE(data.isApprox(source, 1e-6));
        // The reader's row holds the product of both factors: for "both, split", 3e-4 x 4 =
        // 1.2e-3. That product is what is handed to the copy's writer below.
        EXPECT_NEAR(loaded.rawData().cals[0], double(k.cal) * double(k.range), 1e-9);

        // This is a copy of the reader's info, so the edits below leave `loaded` as it was read.
        FIFFLIB::FiffInfo info = *loaded.info();
        info.highpass = 1.0f;
        info.lowpass = 40.0f;
        info.bads = {"s2_bz"};
        info.filename.clear();
        const QString outPath = dir.filePath("src_filt.fif");
        FIFFLIB::FiffStream::setSplitThreshold(k.split);
        Eigen::RowVectorXd written;
        const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(outPath);
        auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, written, Eigen::MatrixXi(), true);
        ASSERT_TRUE(stream);
        // An empty row stands for "none given", which the case "both, no row" uses.
        const Eigen::RowVectorXd row = k.passRow ? loaded.rawData().cals : Eigen::RowVectorXd();
        ASSERT_TRUE(stream->write_raw_buffer(data, row));
        ASSERT_TRUE(stream->finish_writing_raw());
        // Reset as soon as the copy is finished, so that the next case's source is not written
        // with this case's threshold.
        FIFFLIB::FiffStream::setSplitThreshold(0);

        FiffReader copy;
        ASSERT_TRUE(copy.loadFile(outPath)) << copy.errorString().toStdString();
        Eigen::MatrixXd back;
        ASSERT_TRUE(copy.getData(back, times));
        // Compared with what was loaded, not with `source`, since the copy answers for the values
        // it was given.
        EXPECT_TRUE(back.isApprox(data, 1e-6));
        EXPECT_EQ(copy.badChannels(), QStringList{"s2_bz"});
        EXPECT_FLOAT_EQ(copy.info()->highpass, 1.0f);
        EXPECT_FLOAT_EQ(copy.info()->lowpass, 40.0f);
        // Nothing in this test sets the helmet type, so it has to survive two saves and two loads
        // after `makeInfo`.
        EXPECT_EQ(copy.info()->extension.helmetType, "H32") << "the extension travels with the info";
        // Four channels of 3000 samples are far more than 20000 bytes, so a second part must
        // exist. Its number goes before the extension.
        if (k.split > 0)
            EXPECT_TRUE(FilesIn(dir.path()).contains("src_filt-1.fif")) << FilesIn(dir.path()).join(" ").toStdString();
        for (const QString& f : FilesIn(dir.path()))
            EXPECT_FALSE(f.startsWith('.')) << "temporary part left: " << f.toStdString();
    }
}

TEST(FiffCopy, FailingDeviceLeavesNothingUnderTheFinalName)
{
    const FIFFLIB::FiffInfo info = makeInfo(kCopiedChannels, 1000.0f, true);
    const Eigen::MatrixXd data = makeData(int(kCopiedChannels.size()), 5000, 3);
    Eigen::RowVectorXd cals;

    // A device that fails part-way through the samples.
    FailingDevice device(40000);
    ASSERT_TRUE(device.open(QIODevice::WriteOnly));
    auto stream = FIFFLIB::FiffStream::start_writing_raw(device, info, cals);
    ASSERT_TRUE(stream);
    // The start succeeded, so the header fits within the limit. The samples, 4 channels x 5000, do
    // not, so the refusal falls inside this call and the finish after it must report failure as
    // well.
    EXPECT_FALSE(stream->write_raw_buffer(data));
    EXPECT_FALSE(stream->finish_writing_raw());

    // A file whose folder cannot exist: no writer, and no file.
    QTemporaryDir dir;
    // A regular file stands where the target path needs a folder, so the path cannot be made to
    // work whoever runs the test.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(dir.filePath("plain/copy_filt.fif"));
    EXPECT_FALSE(FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"plain"});
    // A file is written through its held folder only, never opened by its path.
    QFile byPath(dir.filePath("by_path.fif"));
    // `byPath` is handed over unopened. The unchanged listing after it shows that the refusal came
    // without the file being created.
    EXPECT_FALSE(FIFFLIB::FiffStream::start_writing_raw(byPath, info, cals));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"plain"});

    // A split copy dropped before its finish: its temporary parts go, nothing
    // ever appears under the final names.
    FIFFLIB::FiffStream::setSplitThreshold(20000);
    const QString path = dir.filePath("split_filt.fif");
    auto split = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(path), info, cals);
    ASSERT_TRUE(split);
    ASSERT_TRUE(split->write_raw_buffer(data));
    FIFFLIB::FiffStream::setSplitThreshold(0);
    EXPECT_FALSE(QFile::exists(path));
    // More than 2 means `plain` and at least two hidden parts, so the drop below has several files
    // to clear and not just one.
    EXPECT_GT(FilesIn(dir.path()).size(), 2) << "temporary parts while writing";
    // Drops the stream with no finish, which is what a caller that gives up part-way does; the
    // clean-up has to come from that alone.
    split.reset();
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"plain"});
}

// What a colleague who can write the recording's folder plants at the name of
// any part of the copy is replaced by the part's rename, never written
// through; the folder, chosen through a link, is followed once.
TEST(FiffCopy, APlantedNameAtAnyPartIsReplacedAndNothingOutsideChanges)
{
    namespace fs = std::filesystem;
    using namespace filesafetest;
    const FIFFLIB::FiffInfo info = makeInfo(kCopiedChannels, 1000.0f, true);
    const Eigen::MatrixXd data = makeData(int(kCopiedChannels.size()), 5000, 3);
    FIFFLIB::FiffStream::setSplitThreshold(20000);
    // Each kind of plant is tried at the first part and at a later one, because every part gets
    // its final name by a rename of its own.
    for (const Plant& plant : kPlants)
        for (const std::string part : {"copy_filt.fif", "copy_filt-1.fif"}) {
            SCOPED_TRACE(std::string(plant.name) + " at " + part);
            TempDir outside, chosen, links;
            filesafetest::writeFile(outside.path() / "secret", "private rows", 0600);
            plant.make(chosen.path() / part, outside.path(), false);
            // Taken after the plant is made, so that anything planting does to the outside folder,
            // such as a second name for `secret`, is not counted as a change by the save.
            const auto before = snapshot(outside.path());
            // The link is kept in a third folder, so that `chosen` holds nothing but the plant
            // before the save.
            fs::create_directory_symlink(chosen.path(), links.path() / "recordings");

            const QString target = QString::fromStdString((links.path() / "recordings" / "copy_filt.fif").string());
            Eigen::RowVectorXd cals;
            const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(target);
            auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals);
            ASSERT_TRUE(stream);
            ASSERT_TRUE(stream->write_raw_buffer(data));
            ASSERT_TRUE(stream->finish_writing_raw()) << stream->errorString().toStdString();

            EXPECT_EQ(snapshot(outside.path()), before);
            EXPECT_FALSE(fs::exists(outside.path() / "made"));
            // Where the plant is a hard link, `secret` has two names until the rename replaces one
            // of them; a count of 1 shows the planted name is gone and the file itself was not
            // touched.
            EXPECT_EQ(fs::hard_link_count(outside.path() / "secret"), 1u);
            for (const char* name : {"copy_filt.fif", "copy_filt-1.fif"}) {
                // `symlink_status` does not follow links, so a planted link still in place would
                // show as a link here, even one that leads to a regular file.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chosen.path() / name))) << name;
                // 0600 while written, the mode of a new file once in place.
                EXPECT_EQ(modeOf(chosen.path() / name), static_cast<int>(filesafe::modeFromUmask())) << name;
            }
            for (const QString& name : FilesIn(QString::fromStdString(chosen.str())))
                EXPECT_FALSE(name.startsWith('.')) << "a temporary part left: " << name.toStdString();
            FiffReader reader;
            EXPECT_TRUE(reader.loadFile(target)) << reader.errorString().toStdString();
        }
    FIFFLIB::FiffStream::setSplitThreshold(0);
}

// A folder at any part's name is no part of an earlier copy: the save fails
// saying so, and the folder stays where it stood with what it holds, never
// moved to a hidden name.
TEST(FiffCopy, AFolderAtAPartsNameIsNeitherMovedNorReplaced)
{
    namespace fs = std::filesystem;
    const FIFFLIB::FiffInfo info = makeInfo(kCopiedChannels, 1000.0f, true);
    const Eigen::MatrixXd data = makeData(int(kCopiedChannels.size()), 5000, 3);
    FIFFLIB::FiffStream::setSplitThreshold(20000);
    // With the folder at `copy_filt-1.fif` the first part's name is free, so this case also covers
    // a save that could have put one part in place before meeting the obstacle.
    for (const std::string part : {"copy_filt.fif", "copy_filt-1.fif"}) {
        SCOPED_TRACE(part);
        filesafetest::TempDir chosen;
        fs::create_directory(chosen.path() / part);
        filesafetest::writeFile(chosen.path() / part / "notes", "the operator's", 0600);

        Eigen::RowVectorXd cals;
        const FIFFLIB::FiffCopyTarget copyTarget =
            heldtest::copyTargetAt(QString::fromStdString((chosen.path() / "copy_filt.fif").string()));
        auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals);
        ASSERT_TRUE(stream);
        // Writing succeeds although the name is taken, since the parts are still under hidden
        // names; the folder is met only at the finish.
        ASSERT_TRUE(stream->write_raw_buffer(data));
        EXPECT_FALSE(stream->finish_writing_raw());
        EXPECT_NE(stream->errorString().indexOf(QString::fromLatin1(std::strerror(EISDIR))), -1)
            << stream->errorString().toStdString();
        // The stream is let go before the folder is listed, so that whatever it clears on its way
        // out is already gone.
        stream.reset();

        EXPECT_TRUE(fs::is_directory(fs::symlink_status(chosen.path() / part)));
        EXPECT_EQ(filesafetest::readFile(chosen.path() / part / "notes"), "the operator's");
        std::vector<std::string> names;
        // Iterates the folder directly because `FilesIn` leaves out folders, and the entry
        // expected here is one. Hidden names show up as well, so a list of just `part` rules out
        // both leftover temporary parts and a first part left in place.
        for (const auto& e : fs::directory_iterator(chosen.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{part});
    }
    FIFFLIB::FiffStream::setSplitThreshold(0);
}

// The copy is made from what the load read: a part of the set that is another
// file (a second name of someone's private part, or a part of another set) is
// refused by name, so that none of its samples reach a copy.
TEST(FiffCopy, OnlyThePartsTheSetNamesAreReadForACopy)
{
    namespace fs = std::filesystem;
    using filesafetest::TempDir;
    const FIFFLIB::FiffInfo info = makeInfo(kCopiedChannels, 1000.0f, true);
    // Writes a whole set and returns whether every step succeeded. Different seeds give sets with
    // the same names and layout but different samples.
    const auto writeSet = [&](const fs::path& first, int seed) {
        Eigen::RowVectorXd cals;
        const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(QString::fromStdString(first.string()));
        auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals);
        return stream && stream->write_raw_buffer(makeData(int(kCopiedChannels.size()), 5000, seed))
            && stream->finish_writing_raw();
    };
    enum class Put { Nothing, HardLinkToPrivatePart, CopyOfOtherSetsPart };
    struct Case {
        const char* label;
        Put put;
        const char* error; // empty: loads
    };
    const Case cases[] = {
        {"the set as written", Put::Nothing, ""},
        {"a hard link to a private part", Put::HardLinkToPrivatePart, "run_raw-1.fif has 2 names (a hard link)"},
        {"another set's part", Put::CopyOfOtherSetsPart,
         "run_raw-1.fif is not the part run_raw.fif refers to: its file id does not match"},
    };
    FIFFLIB::FiffStream::setSplitThreshold(20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir shared, own;
        ASSERT_TRUE(writeSet(shared.path() / "run_raw.fif", 3));
        // Both sets are called `run_raw.fif`, so the part put in below has the very name the first
        // file expects, and the name alone cannot give it away.
        ASSERT_TRUE(writeSet(own.path() / "run_raw.fif", 4));
        ASSERT_EQ(::chmod((own.path() / "run_raw-1.fif").c_str(), 0600), 0);
        const fs::path part = shared.path() / "run_raw-1.fif";
        // The old part has to go first: `create_hard_link` and `copy_file` both fail when the
        // target exists.
        if (c.put != Put::Nothing)
            fs::remove(part);
        // The part now has two names, one in each folder, which is the count the expected error
        // gives. The test's user owns the file, so its mode of 0600 is not what stops the load.
        if (c.put == Put::HardLinkToPrivatePart)
            fs::create_hard_link(own.path() / "run_raw-1.fif", part);
        // A copy is a new file with a single name, so the count of names cannot tell it apart;
        // only the file id inside it can.
        if (c.put == Put::CopyOfOtherSetsPart)
            fs::copy_file(own.path() / "run_raw-1.fif", part);

        FiffReader reader;
        const bool loaded = reader.loadFile(QString::fromStdString((shared.path() / "run_raw.fif").string()));
        if (*c.error == '\0') {
            EXPECT_TRUE(loaded) << reader.errorString().toStdString();
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(reader.errorString().contains(QString::fromUtf8(c.error))) << reader.errorString().toStdString();
    }
    FIFFLIB::FiffStream::setSplitThreshold(0);
}

// A copy that cannot start says why, in the held folder's words.
TEST(FiffCopy, ACopyThatCannotStartSaysWhy)
{
    const FIFFLIB::FiffInfo info = makeInfo(kCopiedChannels, 1000.0f, true);
    QTemporaryDir dir;
    // Opened once and shared by the cases that hold a folder, so they differ only in the name they
    // ask for.
    const filesafe::SharedRoot held =
        std::make_shared<const filesafe::Root>(filesafe::Root::open(dir.path().toStdString()).value());
    struct Case {
        const char* label;
        filesafe::SharedRoot folder;
        const char* name;
        QString error;
    };
    // A name must be a single entry of the held folder. `sub` does not exist, yet the expected
    // error is "Invalid argument" and not a missing folder, so it is the form of the name that is
    // refused.
    const Case cases[] = {
        {"no folder held", nullptr, "copy_filt.fif", dir.path() + " is not held open; nothing is read or written there"},
        {"a name that is a path", held, "sub/copy_filt.fif",
         "Cannot create " + dir.path() + "/sub/copy_filt.fif: Invalid argument"},
        {"the folder's parent", held, "..", "Cannot create " + dir.path() + "/..: Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FIFFLIB::FiffCopyTarget target{c.folder, dir.path(), QString::fromLatin1(c.name), 07777, nullptr};
        Eigen::RowVectorXd cals;
        // This form of the start returns the reason along with the failure, where
        // `start_writing_raw` gives just an empty stream.
        const auto started = FIFFLIB::FiffStream::try_start_writing_raw(target, info, cals, Eigen::MatrixXi(), true);
        ASSERT_FALSE(started);
        // The whole line is compared, not a part of it, so any change to the wording or to the
        // path shown in it fails here.
        EXPECT_EQ(QString::fromStdString(started.error().line), c.error);
        EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
    }
}
