// The filtered copy beside the recording, and the display settings.

#include "RecordingTest.h"
#include "SignalRecorder.h"
#include "data/LogCapture.h"
#include "filesafe/FileSafetySupport.h"

#include "analysis/AnalysisTasks.h"
#include "filesafe/AtomicWrite.h"
#include "app/VantrelConfig.h"

#include <gtest/gtest.h>

#include <QDir>

#include <spdlog/sinks/base_sink.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

using namespace analysisfixture;

namespace {

// Exercises saving a filtered copy of a recording next to it, first as a pure rule on file names
// and then through a backend that loads, filters and saves real files. The fixture writes and
// loads a recording; tests then configure filters, wait until the backend is idle, save, and read
// the copy back with a separate reader to check samples, limits and bad channels. Saving before
// the wait would race the filtering run whose result is saved. Later tests cover failed writes, a
// folder swapped during the save, and permissions; the last one checks stored display settings.
TEST(AnalysisCopyNameTest, OnlyTheFileNameChanges)
{
    // A trailing "_raw.fif" in any case is replaced, otherwise a trailing ".fif", and a name with
    // neither just gains the suffix. Only the last match counts: "a_raw.fif_raw.fif" loses its
    // final "_raw.fif" and keeps the inner one. Folders that contain the same text stay as they
    // are.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/run1_raw.fif", "/d/run1_filt.fif"},
        {"/d/RUN1_RAW.FIF", "/d/RUN1_filt.fif"},
        {"/d/a.fif.d/run.fif", "/d/a.fif.d/run_filt.fif"},
        {"/d/x_raw.fif.d/run.fif", "/d/x_raw.fif.d/run_filt.fif"},
        {"/d/run", "/d/run_filt.fif"},
        {"run1.fif", "run1_filt.fif"},
        {"/d/a_raw.fif_raw.fif", "/d/a_raw.fif_filt.fif"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AnalysisBackend::filteredFileName(in).toStdString(), out) << in;
}

class AnalysisCopyTest : public RecordingTest {
protected:
    void SetUp() override
    {
        // The options are filled in before the base set-up runs so that it sees them. The bad
        // channel "trig2" comes back in the list of bads expected of the copy.
        options.samples = 5000;
        options.bads = {"trig2"};
        RecordingTest::SetUp();
        load();
    }
    // Relies on addFilter appending, so the new filter is the last one and its index is the size
    // minus one. This only configures the filter; samples change once filters are enabled and a
    // run has finished.
    void addHighPass(double freq, const QString& group)
    {
        backend.addFilter(FilterClassWrapper::FilterClassHighPass);
        const int idx = static_cast<int>(backend.getFilterModelBase().filterConfigs().size()) - 1;
        backend.updateFilterFreq(idx, freq);
        backend.updateFilterChannel(idx, group);
    }

};

TEST_F(AnalysisCopyTest, TheCopyRecordsTheFiltersThatMadeItsSamples)
{
    // The expected limit is 3 Hz: the higher of the two cut-offs that reach the magnetic channels.
    // The 5 Hz filter is confined to the trigger group and does not raise it, and the later edit
    // to 4 Hz must not show either.
    addHighPass(1.0, "Mag");
    addHighPass(3.0, "All");
    addHighPass(5.0, "Trig");
    backend.setAllFiltersEnabled(true);
    ASSERT_TRUE(waitIdle(backend));
    // Edited after the last re-filtering: not in the samples, so not in the info.
    backend.updateFilterFreq(1, 4.0);
    // Unlike the filter edit, this mark made after the run does belong in the copy: bads are taken
    // as they stand at the save. One sensor contributes two channel names, s4_bz and s4_by.
    backend.getBadSensors()->setSensorBad(4, true);

    LogCapture log;
    backend.saveFilteredFile();
    const QString copy = dir.filePath("run1_filt.fif");
    EXPECT_EQ(log.count("Saving to filename: " + copy.toStdString()), 1);

    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(copy)) << reader.errorString().toStdString();
    EXPECT_FLOAT_EQ(reader.info()->highpass, 3.0f);
    // No low-pass was added, so the recording's own limit is carried over.
    EXPECT_FLOAT_EQ(reader.info()->lowpass, 500.0f);
    EXPECT_EQ(reader.info()->bads, QStringList({"s4_bz", "s4_by", "trig2"}));
    Eigen::MatrixXd samples, times;
    ASSERT_TRUE(reader.getData(samples, times, -1, -1));
    // The tolerance is relative to the norm of the data. Samples stored in single precision, with
    // rounding errors near 6e-8, would not meet it.
    EXPECT_TRUE(samples.isApprox(*backend.workingMatrix(), 1e-12));

    // The copy loads again with the same layout and channels.
    AnalysisBackend again;
    // A second backend does the loading, because the first must keep its state for the comparisons
    // below.
    ASSERT_TRUE(loadAndWait(again, copy));
    EXPECT_EQ(again.getTwoDViewModel()->rowCount(), kSensors);
    EXPECT_EQ(again.hfcChannelIndices().size(), backend.hfcChannelIndices().size());
    EXPECT_EQ(again.epochChannels(), backend.epochChannels());
}

TEST_F(AnalysisCopyTest, BeforeAnyReFilteringTheFilesOwnLimitsAreWritten)
{
    addHighPass(2.0, "Mag"); // never applied
    backend.saveFilteredFile();
    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(dir.filePath("run1_filt.fif")));
    EXPECT_FLOAT_EQ(reader.info()->highpass, 0.1f);
}

// The file is sampled at 1000 Hz with limits 0.1 and 500 Hz. A filter the factory
// refuses leaves the samples as they were, so it leaves no limit either.
TEST_F(AnalysisCopyTest, OnlyFiltersThatWereAppliedSetTheCopysLimits)
{
    using C = FilterClassWrapper;
    struct Filter {
        FilterClass cls;
        double freq;
        const char* group;
    };
    struct Case {
        const char* name;
        std::vector<Filter> filters;
        float highpass;
        float lowpass;
    };
    // The Nyquist frequency is 500 Hz, so a 600 Hz high-pass is refused, as is a low-pass at 0 Hz.
    // In the last case, taking the strictest value of every configured filter would give 600 and 0
    // instead of 2 and 40.
    const Case cases[] = {
        {"high-pass above Nyquist", {{C::FilterClassHighPass, 600.0, "All"}}, 0.1f, 500.0f},
        {"low-pass at 0 Hz", {{C::FilterClassLowPass, 0.0, "Mag"}}, 0.1f, 500.0f},
        {"refused beside applied",
         {{C::FilterClassHighPass, 600.0, "Mag"}, {C::FilterClassHighPass, 2.0, "All"},
          {C::FilterClassLowPass, 0.0, "All"}, {C::FilterClassLowPass, 40.0, "Mag"}},
         2.0f, 40.0f},
    };
    // The cases share one path, so each save has to replace the copy before it. A stale file would
    // show in the last case, where the limits change from 0.1 and 500 to 2 and 40.
    const QString copy = dir.filePath("run1_filt.fif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filtering is switched off and left to finish before the list is cleared, so neither
        // filters nor limits of the previous case reach this one.
        backend.setAllFiltersEnabled(false);
        ASSERT_TRUE(waitIdle(backend));
        backend.resetFilters();
        for (const Filter& f : c.filters) {
            backend.addFilter(f.cls);
            const int idx = static_cast<int>(backend.getFilterModelBase().filterConfigs().size()) - 1;
            backend.updateFilterFreq(idx, f.freq);
            backend.updateFilterChannel(idx, f.group);
        }
        backend.setAllFiltersEnabled(true);
        ASSERT_TRUE(waitIdle(backend));
        backend.saveFilteredFile();
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(copy)) << reader.errorString().toStdString();
        EXPECT_FLOAT_EQ(reader.info()->highpass, c.highpass);
        EXPECT_FLOAT_EQ(reader.info()->lowpass, c.lowpass);
    }
}

// A filter whose group selects no channel of the file filters nothing.
TEST(AnalysisCopyLimitsTest, AFilterThatReachesNoChannelLeavesNoLimit)
{
    FilterConfig highPass;
    highPass.filterClass = FilterClassWrapper::FilterClassHighPass;
    highPass.freq = 2.0;
    highPass.order = 4;
    highPass.enabled = true;
    highPass.channel = FilterChannelMag;
    analysis::JobInput input;
    // Two channels of 2000 samples, all ones. A high-pass would drive a constant towards zero, so
    // any filtering would break the exact comparison below, whose tolerance is 0.
    input.raw = std::make_shared<const Eigen::MatrixXd>(Eigen::MatrixXd::Ones(2, 2000));
    input.filters = {highPass};
    input.sampFreq = 1000.0;
    input.channels = {{3, 107}, {3, 107}}; // trigger channels only
    input.fileHighpass = 0.1f;
    input.fileLowpass = 500.0f;
    const analysis::JobResult result = analysis::computeWorkingData(input);
    EXPECT_TRUE(result.working->isApprox(*input.raw, 0.0));
    EXPECT_FLOAT_EQ(result.highpass, 0.1f);

    // Only the first channel changes, to one the magnetic group selects. One reached channel is
    // enough for the 2 Hz cut-off to become the limit.
    input.channels = {{1, 112}, {3, 107}};
    EXPECT_FLOAT_EQ(analysis::computeWorkingData(input).highpass, 2.0f);
}

// A folder already bearing the copy's name makes the final rename fail, since a file cannot be
// renamed onto a directory. The error must name that path and cause, and the folder must survive.
TEST_F(AnalysisCopyTest, AFailedWriteSaysSoAndLeavesNothing)
{
    const QString copy = dir.filePath("run1_filt.fif");
    ASSERT_TRUE(QDir().mkdir(copy));
    LogCapture log;
    backend.saveFilteredFile();
    EXPECT_EQ(log.count("saveFilteredFile: failed to write " + copy.toStdString() + ": Cannot rename "
                        + copy.toStdString() + ": Is a directory"),
              1);
    EXPECT_TRUE(QFileInfo(copy).isDir());
    // The filter lists files and not directories, so the folder in the copy's place does not
    // count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // the recording alone
}

// Runs `step` once, on the analysis log line that starts with `start`: the
// instant it names, inside the call that logs it.
class OnLogLine {
public:
    // Takes over the logger name the backend logs under. The old logger is dropped first because
    // spdlog throws when a name is registered twice.
    OnLogLine(std::string start, std::function<void()> step)
    {
        spdlog::drop(kName);
        spdlog::register_logger(std::make_shared<spdlog::logger>(
            kName, std::make_shared<Sink>(std::move(start), std::move(step))));
    }
    // Unregisters the sink so that later log lines cannot reach a step whose captured locals are
    // gone.
    ~OnLogLine() { spdlog::drop(kName); }

private:
    static constexpr const char* kName = "GUIBackend";
    // The base class calls sink_it_ with its mutex held, and that mutex is not recursive: a step
    // that logged through this same logger would deadlock.
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        Sink(std::string start, std::function<void()> step) : start_(std::move(start)), step_(std::move(step)) {}

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            // The payload is not null-terminated, so its length has to be passed along.
            const std::string_view text(msg.payload.data(), msg.payload.size());
            // The exchange empties step_ before the call, so a second matching line finds nothing
            // to run. A line shorter than the prefix simply does not match.
            if (step_ && text.substr(0, start_.size()) == start_)
                std::exchange(step_, nullptr)();
        }
        void flush_() override {}

    private:
        std::string start_;
        std::function<void()> step_;
    };
};

// A colleague who can write the folder above the recording's swaps its folder
// for a link to the operator's own folder as the save starts: the copy still
// goes beside the recording it was made from, and the operator's file of the
// same name is untouched.
TEST_F(AnalysisCopyTest, AFolderSwappedForALinkAsTheSaveStartsKeepsTheCopyBesideTheRecording)
{
    namespace fs = std::filesystem;
    const fs::path root = QFile::encodeName(dir.path()).toStdString();
    const fs::path recordings = root / "recordings", moved = root / "moved", own = root / "own";
    ASSERT_TRUE(fs::create_directory(recordings));
    ASSERT_TRUE(fs::create_directory(own));
    filesafetest::writeFile(own / "run1_filt.fif", "the operator's own notes", 0600);
    const QString recording = QString::fromStdString((recordings / "run1_raw.fif").string());
    ASSERT_TRUE(writeRecording(recording, options, data));
    ASSERT_TRUE(loadAndWait(backend, recording));
    ASSERT_TRUE(backend.fileLoaded());

    bool swapped = false;
    {
        // The inner scope removes the hook right after the save, while the locals it captures
        // still exist.
        OnLogLine hook("Saving to filename: ", [&] {
            std::error_code ec;
            // The error_code overloads keep exceptions out of the logging call. The second call
            // overwrites ec, yet a failed rename still shows: the folder would then still be there
            // and the link could not be created.
            fs::rename(recordings, moved, ec);
            fs::create_directory_symlink(own, recordings, ec);
            swapped = !ec;
        });
        backend.saveFilteredFile();
    }
    // Without this check, a log line that no longer matched would leave the folder unswapped and
    // the test would no longer exercise the swap.
    ASSERT_TRUE(swapped);
    EXPECT_EQ(filesafetest::readFile(own / "run1_filt.fif"), "the operator's own notes");
    EXPECT_EQ(filesafetest::modeOf(own / "run1_filt.fif"), 0600);
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1) << "nothing new in it";
    // symlink_status does not follow links, so the copy itself must be a regular file in the moved
    // folder.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(moved / "run1_filt.fif")));
    FiffReader copy;
    EXPECT_TRUE(copy.loadFile(QString::fromStdString((moved / "run1_filt.fif").string())))
        << copy.errorString().toStdString();
}

// A copy is no more open than the recording it was made from, also when the
// recording was chosen through a link to a file of the operator's own.
TEST_F(AnalysisCopyTest, TheCopyTakesNoPermissionTheRecordingLacks)
{
    namespace fs = std::filesystem;
    const fs::path root = QFile::encodeName(dir.path()).toStdString();
    // The expected mode is this one masked with the recording's. Under a umask of 022 it is 0644,
    // so a 0640 recording gives 0640; under 077 it is 0600, and even a 0644 recording gives 0600.
    const mode_t fresh = filesafe::modeFromUmask();
    struct Case {
        const char* label;
        mode_t source;
        bool throughLink;
    };
    const Case cases[] = {
        {"private file", 0600, false},
        {"link to a private file", 0600, true},
        {"group-readable file", 0640, false},
        {"readable by all", 0644, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path folder = root / c.label;
        ASSERT_TRUE(fs::create_directory(folder));
        // For the link case the real file lives in a folder of its own, so that the place of the
        // link and the place of its target can be told apart.
        const fs::path source = (c.throughLink ? root / "private-source" : folder) / "run1_raw.fif";
        fs::create_directories(source.parent_path());
        ASSERT_TRUE(writeRecording(QString::fromStdString(source.string()), options, data));
        // Set explicitly after writing, because the mode a file is created with depends on the
        // umask while chmod does not.
        ASSERT_EQ(::chmod(source.c_str(), c.source), 0);
        if (c.throughLink)
            fs::create_symlink(source, folder / "run1_raw.fif");
        ASSERT_TRUE(loadAndWait(backend, QString::fromStdString((folder / "run1_raw.fif").string())));
        ASSERT_TRUE(backend.fileLoaded());
        backend.saveFilteredFile();
        // Beside the name chosen, not beside the file a link leads to.
        EXPECT_EQ(filesafetest::modeOf(folder / "run1_filt.fif"), static_cast<int>(fresh & c.source));
        // Matters for the link case only: otherwise the source's folder is the chosen folder,
        // where the copy is expected.
        EXPECT_FALSE(fs::exists(source.parent_path() / "run1_filt.fif") && c.throughLink);
    }
}

TEST(AnalysisDisplaySettingsTest, StoredHeightsAreCheckedAndUnchangedValuesWriteNothing)
{
    VantrelConfig* config = VantrelConfig::instance();
    ASSERT_NE(config, nullptr);
    struct Case {
        float stored;
        float expected;
        bool warned;
    };
    // Zero, negative and non-finite heights fall back to 100 with a warning. A stored 100 gives
    // the same height without one, so only the warning count tells acceptance from fallback.
    const Case cases[] = {{0.0f, 100.0f, true},
                          {-5.0f, 100.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), 100.0f, true},
                          {std::numeric_limits<float>::infinity(), 100.0f, true},
                          {12.5f, 12.5f, false},
                          {100.0f, 100.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A new backend for each case, so that a height loaded earlier cannot pass for the
        // fallback.
        AnalysisBackend backend;
        config->setVertMajorGridSpacing(c.stored);
        config->setVertChannelSpacing(3);
        LogCapture log;
        backend.loadDisplaySettings();
        EXPECT_EQ(backend.majorGridHeight(), c.expected);
        EXPECT_EQ(backend.graphSpacing(), 3);
        EXPECT_EQ(log.countContaining("Ignoring stored major grid spacing"), c.warned ? 1 : 0);
    }
    AnalysisBackend backend;
    SignalRecorder rec;
    rec.watch(&backend);
    // The 9 is a marker: this backend has not loaded the settings and still has spacing 1, so
    // setting 1 again must leave the 9 in place. The same height again and a negative height must
    // not emit a signal either.
    config->setVertChannelSpacing(9);
    backend.setGraphSpacing(1);
    backend.setMajorGridHeight(100.0f);
    backend.setMajorGridHeight(-1.0f);
    EXPECT_TRUE(rec.names().empty());
    EXPECT_EQ(config->getVertChannelSpacing().value_or(0), 9);
    // A real change is both stored and signalled, exactly once.
    backend.setGraphSpacing(4);
    EXPECT_EQ(config->getVertChannelSpacing().value_or(0), 4);
    EXPECT_EQ(rec.count("graphSpacingChanged"), 1);
}

} // namespace
