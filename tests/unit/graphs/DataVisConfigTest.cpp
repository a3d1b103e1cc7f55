/*
 * Drives a DataVisConfig through real files in temporary folders: a list of FFT view settings is
 * built, written as JSON, loaded back and read through getters that take an entry's index. The
 * damaged-input tests go the other way, putting text, a FIFO or a folder at the path and checking
 * what load returns, which entries remain and what was logged. Each LogCapture is created ahead of
 * the calls whose messages it counts. The last test makes a write fail and checks the bytes
 * already on disk.
 */
#include "graphs/DataVisConfig.h"

#include "config/DamagedInput.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// WriteOnly truncates, so one name can be reused from case to case. The file is flushed and closed
// when f goes out of scope, before the caller loads the path.
QString writeText(const QTemporaryDir& dir, const char* name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// A file that cannot be opened reads as empty, which fails a comparison with expected text.
QByteArray readText(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// One complete "config" object. The malformed cases edit it by text search, so its spacing and key
// order must match their patterns.
const char* kGoodConfig =
    R"({"averages": 4, "continuous": false, "deltaFreq": "1 Hz", "horz": "Lin", "rms": false, "spectrum": "AmpSD", "vert": "Log", "windowing": "Hann"})";

} // namespace

TEST(DataVisConfig, RoundTripWritesTheExactLayout)
{
    QTemporaryDir dir;
    LogCapture log;
    DataVisConfig c;
    // The first flag is rms and the last is continuous; they differ here so that swapping them
    // would show in the file.
    c.addFft(true, "AmpSD", "0.5 Hz", 10, "Hann", "Lin", "Log", false);
    const QString path = dir.filePath("view.conf");
    c.write(path);

    // The comparison is byte for byte: keys in alphabetical order, four spaces a level and no
    // newline after the last brace.
    const QByteArray expected = "{\n"
                                "    \"views\": [\n"
                                "        {\n"
                                "            \"config\": {\n"
                                "                \"averages\": 10,\n"
                                "                \"continuous\": false,\n"
                                "                \"deltaFreq\": \"0.5 Hz\",\n"
                                "                \"horz\": \"Lin\",\n"
                                "                \"rms\": true,\n"
                                "                \"spectrum\": \"AmpSD\",\n"
                                "                \"vert\": \"Log\",\n"
                                "                \"windowing\": \"Hann\"\n"
                                "            },\n"
                                "            \"type\": \"fft\"\n"
                                "        }\n"
                                "    ]\n"
                                "}";
    EXPECT_EQ(readText(path), expected);
    EXPECT_EQ(log.count("Write DataVisConfig: " + path.toStdString()), 1);

    DataVisConfig back;
    ASSERT_TRUE(back.load(path));
    ASSERT_TRUE(back.haveFft());
    EXPECT_TRUE(back.getRms(0));
    EXPECT_EQ(back.getSpectrum(0), "AmpSD");
    EXPECT_EQ(back.getDeltaFreq(0), "0.5 Hz");
    EXPECT_EQ(back.getAverages(0), 10u);
    EXPECT_EQ(back.getWindowing(0), "Hann");
    EXPECT_EQ(back.getHorz(0), "Lin");
    EXPECT_EQ(back.getVert(0), "Log");
    EXPECT_FALSE(back.getContinuous(0));

    // Past the end: the fixed answers.
    EXPECT_TRUE(back.getRms(1));
    // Entry 0 holds 10 averages and continuous false, so 1 here and true below cannot have come
    // from it.
    EXPECT_EQ(back.getAverages(1), 1u);
    EXPECT_TRUE(back.getContinuous(7));
    EXPECT_EQ(back.getSpectrum(1), "");
    EXPECT_EQ(back.getVert(1), "");

    // An empty list is a file with an empty "views".
    DataVisConfig empty;
    empty.write(path);
    EXPECT_EQ(readText(path), "{\n    \"views\": []\n}");
    // back still holds the entry loaded earlier, so this also shows that load replaces the list
    // instead of adding to it.
    EXPECT_TRUE(back.load(path));
    EXPECT_FALSE(back.haveFft());
}

TEST(DataVisConfig, LoadKeepsOnlyFftViews)
{
    QTemporaryDir dir;
    // The leading QByteArray makes each + a concatenation; two plain character pointers cannot be
    // added.
    const QString path = writeText(
        dir, "two.conf", QByteArray(R"({"views": [{"type": "fft", "config": )") + kGoodConfig
                             + R"(}, {"type": "timeseries", "config": {}}]})");
    DataVisConfig c;
    ASSERT_TRUE(c.load(path));
    EXPECT_EQ(c.getAverages(0), 4u);
    EXPECT_EQ(c.getSpectrum(1), "");
}

TEST(DataVisConfig, MissingFileEmptiesTheList)
{
    QTemporaryDir dir;
    LogCapture log;
    DataVisConfig c;
    // The list starts with an entry, so an empty one afterwards is load's doing.
    c.addFft(false, "a", "b", 2, "c", "d", "e", true);
    const std::string path = dir.filePath("absent.conf").toStdString();
    EXPECT_FALSE(c.load(QString::fromStdString(path)));
    EXPECT_FALSE(c.haveFft());
    EXPECT_EQ(log.count("DataVisConfig: failed to open file: " + path), 1);
}

TEST(DataVisConfig, FifoOrFolderInPlaceOfTheFileFailsAtOnce)
{
    QTemporaryDir dir;
    // Opening a FIFO for reading normally waits for a writer, so a plain open would hang the test
    // here.
    for (const auto kind : {damaged::Blocker::Fifo, damaged::Blocker::Folder}) {
        LogCapture log;
        const QString path = dir.filePath(kind == damaged::Blocker::Fifo ? "fifo.conf" : "folder.conf");
        ASSERT_TRUE(damaged::placeBlocker(path, kind));
        DataVisConfig c;
        EXPECT_FALSE(c.load(path));
        EXPECT_EQ(log.count("DataVisConfig: failed to open file: " + path.toStdString()), 1);
    }
}

TEST(DataVisConfig, MalformedFilesNeverThrow)
{
    const QByteArray good = QByteArray(R"({"type": "fft", "config": )") + kGoodConfig + "}";
    // A pattern that is not found leaves the config good, and a case expecting no entries then
    // fails.
    const auto withConfig = [](const char* replace, const char* by) {
        QByteArray cfg(kGoodConfig);
        cfg.replace(replace, by);
        return QByteArray(R"({"views": [{"type": "fft", "config": )") + cfg + "}]}";
    };
    struct Case {
        const char* what;
        QByteArray text;
        bool loads;
        int entries;
        uint averages; // of entry 0 when there is one
    };
    // A fault in the root or in "views" fails the whole load, while a fault inside an element
    // drops that element alone: [3, good] loads with one entry. Numeric averages are truncated,
    // 7.9 to 7, and true counts as 1, but 1e12 exceeds an int and costs the entry. Nesting is
    // accepted at 64 levels and refused at 65.
    const std::vector<Case> cases = {
        {"not JSON", "{\"views\": [", false, 0, 0},
        {"root not an object", "[1, 2]", false, 0, 0},
        {"views not an array", R"({"views": {"type": "fft"}})", false, 0, 0},
        {"no views at all", "{}", true, 0, 0},
        {"element not an object", "{\"views\": [3, " + good + "]}", true, 1, 4},
        {"element without config", "{\"views\": [{\"type\": \"fft\"}, " + good + "]}", true, 1, 4},
        {"element without type", R"({"views": [{"config": {}}]})", true, 0, 0},
        {"config lacks a key", withConfig(R"("horz": "Lin", )", ""), true, 0, 0},
        {"text of another type", withConfig(R"("vert": "Log")", R"("vert": 5)"), true, 0, 0},
        {"flag of another type", withConfig(R"("rms": false)", R"("rms": "no")"), true, 0, 0},
        {"averages beyond int", withConfig(R"("averages": 4)", R"("averages": 1e12)"), true, 0, 0},
        {"averages as a string", withConfig(R"("averages": 4)", R"("averages": "4")"), true, 0, 0},
        {"averages floating", withConfig(R"("averages": 4)", R"("averages": 7.9)"), true, 1, 7},
        {"averages boolean", withConfig(R"("averages": 4)", R"("averages": true)"), true, 1, 1},
        {"nested 64 levels", QByteArray::fromStdString(damaged::nestedDocument(64, false)), true, 0, 0},
        {"nested 65 levels", QByteArray::fromStdString(damaged::nestedDocument(65, false)), false, 0, 0},
        {"nested 10000 levels", QByteArray::fromStdString(damaged::nestedDocument(10000, true)), false, 0, 0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const QString path = writeText(dir, "case.conf", c.text);
        DataVisConfig config;
        config.addFft(false, "a", "b", 2, "c", "d", "e", true);
        bool loaded = false;
        EXPECT_NO_THROW(loaded = config.load(path));
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(config.haveFft(), c.entries > 0);
        // The index just past the expected entries must read as empty, which catches an extra
        // entry that haveFft would not.
        EXPECT_EQ(config.getSpectrum(static_cast<uint>(c.entries)), "");
        if (c.entries > 0)
            EXPECT_EQ(config.getAverages(0), c.averages);
        if (!c.loads)
            EXPECT_EQ(log.countContaining("DataVisConfig: invalid file: " + path.toStdString() + " ("), 1);
    }
}

TEST(DataVisConfig, FailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    LogCapture log;
    DataVisConfig c;
    c.addFft(true, "AmpSD", "1 Hz", 3, "Hann", "Lin", "Log", true);

    // This half needs no permissions, so it comes before the skip and runs for root too.
    const QString nowhere = dir.filePath("missing-folder/x.conf");
    c.write(nowhere);
    EXPECT_EQ(log.count("DataVisConfig: Cannot open " + nowhere.toStdString() + ": No such file or directory"), 1);
    EXPECT_EQ(log.countContaining("Write DataVisConfig"), 0);

    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString path = writeText(dir, "keep.conf", "old content");
    // Mode 0500 forbids creating or renaming entries in the folder, yet keep.conf itself stays
    // writable. The expected "Permission denied" therefore rests on write needing a new entry
    // beside the target; overwriting in place would succeed and lose the old content.
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
    c.write(path);
    // Restored before the checks, so that the temporary folder can be removed whatever they find.
    chmod(dir.path().toLocal8Bit().constData(), 0700);
    EXPECT_EQ(readText(path), "old content");
    EXPECT_EQ(log.count("DataVisConfig: Cannot write " + path.toStdString() + ": Permission denied"), 1);
}
