// FiffReader where a FIFO, a device, a folder or a link sits at the file the
// operator chose or at a part of its split set: the load ends at once with an
// error naming it, and the samples are read only from the files the load read.
#include "FiffTestUtil.h"
#include "CopyTargetSupport.h"
#include "config/DamagedInput.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace fifftest;
using namespace std::chrono_literals;

namespace {

// A hung open fails the test after this long instead of hanging the suite; a
// sound load returns at once.
constexpr auto kHangLimit = 20s;

const QString kFirst = QStringLiteral("run_raw.fif");
const QString kPart = QStringLiteral("run_raw-1.fif");

// A three-part split set in a folder of its own.
class SplitSet {
public:
    SplitSet()
    {
        FIFFLIB::FiffStream::setSplitThreshold(64 * 1024);
        const FIFFLIB::FiffInfo info = makeInfo({{"a_bz", 1, 112, 26, 1}, {"b_bz", 1, 112, 26, 2}}, 500.0f, true);
        data = makeData(2, 20000, 3);
        Eigen::RowVectorXd cals;
        const FIFFLIB::FiffCopyTarget copyTarget = heldtest::copyTargetAt(path(kFirst));
        auto stream = FIFFLIB::FiffStream::start_writing_raw(copyTarget, info, cals, Eigen::MatrixXi(), true);
        written = stream && stream->write_raw_buffer(data) && stream->finish_writing_raw();
        FIFFLIB::FiffStream::setSplitThreshold(0);
    }

    QString path(const QString& name) const { return dir.path() + '/' + name; }
    std::string native(const QString& name) const { return QFile::encodeName(path(name)).toStdString(); }

    QTemporaryDir dir;
    Eigen::MatrixXd data;
    bool written = false;
};

// Loads `path` under the hang guard; false (and a failure) when it hung.
bool loadGuarded(FiffReader& reader, const QString& path, const std::vector<std::string>& fifos)
{
    bool loaded = false;
    const bool finished = damaged::finishesWithin(kHangLimit, [&] { loaded = reader.loadFile(path); }, fifos);
    EXPECT_TRUE(finished) << "the load of " << path.toStdString() << " waited on a FIFO";
    return finished && loaded;
}

} // namespace

TEST(FiffReaderNonRegularFiles, WhatIsNotARegularFileIsRefusedWithoutWaiting)
{
    enum class Put { Fifo, LinkToFifo, Folder, LinkToDevice, LinkToCopy, HardLinkToFirst };
    struct Case {
        const char* label;
        QString at;
        Put put;
        const char* error; // empty: the load succeeds
    };
    const std::vector<Case> cases = {
        {"FIFO at the file", kFirst, Put::Fifo, "run_raw.fif is a FIFO, not a regular file"},
        {"FIFO at a part", kPart, Put::Fifo, "Split part run_raw-1.fif: "},
        {"FIFO at the last part", "run_raw-2.fif", Put::Fifo, "run_raw-2.fif is a FIFO"},
        {"link to a FIFO at the file", kFirst, Put::LinkToFifo, "is a FIFO, not a regular file"},
        {"link to a FIFO at a part", kPart, Put::LinkToFifo, "run_raw-1.fif is a link"},
        {"folder at a part", kPart, Put::Folder, "run_raw-1.fif is a folder"},
        {"link to a device at the file", kFirst, Put::LinkToDevice, "is a device"},
        {"link to a device at a part", kPart, Put::LinkToDevice, "run_raw-1.fif is a link"},
        // The operator's choice is followed; names the files give are not.
        {"link to a copy at the file", kFirst, Put::LinkToCopy, ""},
        {"link to a copy at a part", kPart, Put::LinkToCopy, "run_raw-1.fif is a link"},
        {"hard link to the first file at a part", kPart, Put::HardLinkToFirst, "run_raw-1.fif has 2 names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SplitSet set;
        ASSERT_TRUE(set.written);
        ASSERT_TRUE(QFile::exists(set.path("run_raw-2.fif")));
        const std::string at = set.native(c.at);
        const std::string aside = set.native("aside");
        std::vector<std::string> fifos;
        ASSERT_EQ(::rename(at.c_str(), aside.c_str()), 0);
        switch (c.put) {
        case Put::Fifo:
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            fifos.push_back(at);
            break;
        case Put::LinkToFifo:
            ASSERT_EQ(::mkfifo(set.native("fifo").c_str(), 0600), 0);
            ASSERT_EQ(::symlink(set.native("fifo").c_str(), at.c_str()), 0);
            fifos.push_back(set.native("fifo"));
            break;
        case Put::Folder: ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); break;
        case Put::LinkToDevice: ASSERT_EQ(::symlink("/dev/null", at.c_str()), 0); break;
        case Put::LinkToCopy: ASSERT_EQ(::symlink(aside.c_str(), at.c_str()), 0); break;
        case Put::HardLinkToFirst: ASSERT_EQ(::link(set.native(kFirst).c_str(), at.c_str()), 0); break;
        }

        FiffReader reader;
        const bool loaded = loadGuarded(reader, set.path(kFirst), fifos);
        if (*c.error == '\0') {
            ASSERT_TRUE(loaded) << reader.errorString().toStdString();
            Eigen::MatrixXd back, times;
            ASSERT_TRUE(reader.getData(back, times)) << reader.errorString().toStdString();
            EXPECT_EQ(back, set.data);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(reader.isLoaded());
        EXPECT_TRUE(reader.errorString().contains(QString::fromUtf8(c.error))) << reader.errorString().toStdString();
    }
}

TEST(FiffReaderNonRegularFiles, SamplesAreReadOnlyFromTheFilesTheLoadRead)
{
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO put at a part after the load" : "part replaced after the load");
        SplitSet set;
        ASSERT_TRUE(set.written);
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(set.path(kFirst))) << reader.errorString().toStdString();

        const std::string part = set.native(kPart);
        const std::string copy = set.native("copy");
        ASSERT_TRUE(QFile::copy(set.path(kPart), set.path("copy")));
        ASSERT_EQ(::unlink(part.c_str()), 0);
        if (fifo)
            ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
        else
            ASSERT_EQ(::rename(copy.c_str(), part.c_str()), 0); // the same bytes, another file

        bool read = true;
        Eigen::MatrixXd back, times;
        EXPECT_TRUE(damaged::finishesWithin(kHangLimit, [&] { read = reader.getData(back, times); },
                                            fifo ? std::vector<std::string>{part} : std::vector<std::string>{}));
        EXPECT_FALSE(read);
        EXPECT_EQ(back.size(), 0);
        EXPECT_TRUE(reader.errorString().contains(fifo ? "run_raw-1.fif is a FIFO" : "run_raw-1.fif was replaced"))
            << reader.errorString().toStdString();
    }
}

// A FIFO or a device at the chosen name or at a part is refused without being
// opened: opening one can wake a writer waiting on it, or act on a device.
TEST(FiffReaderNonRegularFiles, AFifoOrADeviceIsRefusedWithoutBeingOpened)
{
    enum class Node { Fifo, Device };
    struct Case {
        const char* label;
        QString at;
        Node node;
        bool throughLink;
    };
    const Case cases[] = {
        {"FIFO at the file", kFirst, Node::Fifo, false},
        {"link to a FIFO at the file", kFirst, Node::Fifo, true},
        {"device at the file", kFirst, Node::Device, false},
        {"link to a device at the file", kFirst, Node::Device, true},
        {"FIFO at a part", kPart, Node::Fifo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SplitSet set;
        ASSERT_TRUE(set.written);
        const std::string at = set.native(c.at);
        const std::string node = c.throughLink ? set.native("node") : at;
        ASSERT_EQ(::unlink(at.c_str()), 0);
        if (c.node == Node::Fifo) {
            ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
        } else if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) { // what /dev/null is
            std::printf("skipped %s: no device can be made here\n", c.label);
            continue;
        }
        if (c.throughLink)
            ASSERT_EQ(::symlink(node.c_str(), at.c_str()), 0);
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(events, 0);
        ASSERT_GE(::inotify_add_watch(events, node.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB), 0);

        FiffReader reader;
        EXPECT_FALSE(loadGuarded(reader, set.path(kFirst), c.node == Node::Fifo ? std::vector{node}
                                                                                : std::vector<std::string>{}));
        EXPECT_TRUE(reader.errorString().contains(c.node == Node::Fifo ? "FIFO" : "device"))
            << reader.errorString().toStdString();
        char buffer[4096];
        EXPECT_LT(::read(events, buffer, sizeof buffer), 0) << "the node was opened, read or changed";
        ::close(events);
    }
}

// The load holds the folder of the chosen file: when that folder moves after the
// load and another holding a file of the same name takes its path, the samples
// still come from the held folder's files, the chosen one too.
TEST(FiffReaderNonRegularFiles, SamplesComeFromTheHeldFolderAfterItMoves)
{
    SplitSet set;
    ASSERT_TRUE(set.written);
    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(set.path(kFirst))) << reader.errorString().toStdString();

    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const std::string held = QFile::encodeName(set.dir.path()).toStdString();
    const std::string moved = QFile::encodeName(other.filePath("moved")).toStdString();
    const std::string planted = QFile::encodeName(other.filePath("planted")).toStdString();
    ASSERT_TRUE(QDir().mkdir(other.filePath("planted")));
    ASSERT_TRUE(QFile::copy(set.path(kFirst), other.filePath("planted/" + kFirst)));
    ASSERT_EQ(::rename(held.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::rename(planted.c_str(), held.c_str()), 0);

    Eigen::MatrixXd back, times;
    const bool read = reader.getData(back, times);
    // Put back, so that each temporary folder removes its own.
    ASSERT_EQ(::rename(held.c_str(), planted.c_str()), 0);
    ASSERT_EQ(::rename(moved.c_str(), held.c_str()), 0);
    ASSERT_TRUE(read) << reader.errorString().toStdString();
    EXPECT_EQ(back, set.data);
}
