// The filtered copy beside the recording, and the display settings.

#include "RecordingTest.h"
#include "SignalRecorder.h"
#include "data/LogCapture.h"

#include "analysis/AnalysisTasks.h"
#include "app/VantrelConfig.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>
#include <limits>

using namespace analysisfixture;

namespace {

TEST(AnalysisCopyNameTest, OnlyTheFileNameChanges)
{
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
        options.samples = 5000;
        options.bads = {"trig2"};
        RecordingTest::SetUp();
        load();
    }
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
    addHighPass(1.0, "Mag");
    addHighPass(3.0, "All");
    addHighPass(5.0, "Trig");
    backend.setAllFiltersEnabled(true);
    ASSERT_TRUE(waitIdle(backend));
    // Edited after the last re-filtering: not in the samples, so not in the info.
    backend.updateFilterFreq(1, 4.0);
    backend.getBadSensors()->setSensorBad(4, true);

    LogCapture log;
    backend.saveFilteredFile();
    const QString copy = dir.filePath("run1_filt.fif");
    EXPECT_EQ(log.count("Saving to filename: " + copy.toStdString()), 1);

    FiffReader reader;
    ASSERT_TRUE(reader.loadFile(copy)) << reader.errorString().toStdString();
    EXPECT_FLOAT_EQ(reader.info()->highpass, 3.0f);
    EXPECT_FLOAT_EQ(reader.info()->lowpass, 500.0f);
    EXPECT_EQ(reader.info()->bads, QStringList({"s4_bz", "s4_by", "trig2"}));
    Eigen::MatrixXd samples, times;
    ASSERT_TRUE(reader.getData(samples, times, -1, -1));
    EXPECT_TRUE(samples.isApprox(*backend.workingMatrix(), 1e-12));

    // The copy loads again with the same layout and channels.
    AnalysisBackend again;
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
    const Case cases[] = {
        {"high-pass above Nyquist", {{C::FilterClassHighPass, 600.0, "All"}}, 0.1f, 500.0f},
        {"low-pass at 0 Hz", {{C::FilterClassLowPass, 0.0, "Mag"}}, 0.1f, 500.0f},
        {"refused beside applied",
         {{C::FilterClassHighPass, 600.0, "Mag"}, {C::FilterClassHighPass, 2.0, "All"},
          {C::FilterClassLowPass, 0.0, "All"}, {C::FilterClassLowPass, 40.0, "Mag"}},
         2.0f, 40.0f},
    };
    const QString copy = dir.filePath("run1_filt.fif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    input.raw = std::make_shared<const Eigen::MatrixXd>(Eigen::MatrixXd::Ones(2, 2000));
    input.filters = {highPass};
    input.sampFreq = 1000.0;
    input.channels = {{3, 107}, {3, 107}}; // trigger channels only
    input.fileHighpass = 0.1f;
    input.fileLowpass = 500.0f;
    const analysis::JobResult result = analysis::computeWorkingData(input);
    EXPECT_TRUE(result.working->isApprox(*input.raw, 0.0));
    EXPECT_FLOAT_EQ(result.highpass, 0.1f);

    input.channels = {{1, 112}, {3, 107}};
    EXPECT_FLOAT_EQ(analysis::computeWorkingData(input).highpass, 2.0f);
}

TEST_F(AnalysisCopyTest, AFailedWriteSaysSoAndLeavesNothing)
{
    const QString copy = dir.filePath("run1_filt.fif");
    ASSERT_TRUE(QDir().mkdir(copy));
    LogCapture log;
    backend.saveFilteredFile();
    EXPECT_EQ(log.count("saveFilteredFile: failed to write " + copy.toStdString() + ": Cannot rename the copy to "
                        + copy.toStdString() + ": Is a directory"),
              1);
    EXPECT_TRUE(QFileInfo(copy).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // the recording alone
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
    const Case cases[] = {{0.0f, 100.0f, true},
                          {-5.0f, 100.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), 100.0f, true},
                          {std::numeric_limits<float>::infinity(), 100.0f, true},
                          {12.5f, 12.5f, false},
                          {100.0f, 100.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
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
    config->setVertChannelSpacing(9);
    backend.setGraphSpacing(1);
    backend.setMajorGridHeight(100.0f);
    backend.setMajorGridHeight(-1.0f);
    EXPECT_TRUE(rec.names().empty());
    EXPECT_EQ(config->getVertChannelSpacing().value_or(0), 9);
    backend.setGraphSpacing(4);
    EXPECT_EQ(config->getVertChannelSpacing().value_or(0), 4);
    EXPECT_EQ(rec.count("graphSpacingChanged"), 1);
}

} // namespace
