// Re-filtering, HFC and spectra: what the working data become, which rows a group
// touches, the HFC order rules, and the jobs' interleavings.

#include "RecordingTest.h"
#include "SignalRecorder.h"
#include "data/LogCapture.h"

#include "analysis/AnalysisTasks.h"
#include "data/FilterModelBase.h"
#include "data/HfcProjector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace analysisfixture;

namespace {

// Drives the analysis backend through its setters and compares the working matrix with the raw
// one, exactly where rows must stay untouched and within a tolerance where an offset or field must
// vanish. Tests that need another length set options.samples first, then build the data from it,
// then load. A single-filter toggle is finished when its call returns, whereas setHfc and the
// master switch start jobs that must be waited for before working() is read. Log lines and
// recorded signals are counted to show how often something ran. Padding and the filter computation
// are also called directly, without the backend.
class AnalysisJobsTest : public RecordingTest {
protected:
    // A filter at the end of the list, disabled.
    void addFilter(FilterClass cls, double freq, int order, const QString& group)
    {
        backend.addFilter(cls);
        // The setters below address a filter by its position, so the index is taken after the
        // append: the first filter added to an empty list gets 0, which is why the tests toggle
        // index 0.
        const int idx = static_cast<int>(backend.getFilterModelBase().filterConfigs().size()) - 1;
        backend.updateFilterFreq(idx, freq);
        backend.updateFilterOrder(idx, order);
        backend.updateFilterChannel(idx, group);
        // The width of 2.0 is set for the two band-rejecting classes only; high-pass and low-pass
        // filters are described by frequency and order alone.
        if (cls == FilterClassWrapper::FilterClassNotch || cls == FilterClassWrapper::FilterClassLine)
            backend.updateNotchDelta(idx, 2.0);
    }
    // Returns a copy, so a matrix kept from before a job can be compared with the result after it.
    Eigen::MatrixXd working() const { return *backend.workingMatrix(); }
};

TEST_F(AnalysisJobsTest, HighPassOnAConstantChannelIsNearZeroAtBothEnds)
{
    options.samples = 20000;
    data = makeData(options);
    // Row 0 belongs to the Mag group. A high-pass should remove a constant entirely, so the limit
    // of 5e-14 leaves 1% of the 5e-12 offset, and the first and last samples are checked because
    // edge transients would show there.
    data.row(0).setConstant(5e-12);
    load();
    LogCapture log;
    addFilter(FilterClassWrapper::FilterClassHighPass, 1.0, 4, "Mag");
    backend.updateFilterEnabled(0, true); // the single-filter toggle re-filters at once
    EXPECT_EQ(log.count("performing filtering"), 1);
    const Eigen::MatrixXd w = working();
    EXPECT_LT(std::abs(w(0, 0)), 5e-14);
    EXPECT_LT(std::abs(w(0, w.cols() - 1)), 5e-14);
    EXPECT_LT(w.row(0).cwiseAbs().maxCoeff(), 5e-14);
}

TEST_F(AnalysisJobsTest, GroupsTouchExactlyTheirChannels)
{
    options.samples = 5000;
    data = makeData(options);
    load();
    // Taken before any filter is enabled, so it serves as the unfiltered reference for every case
    // below.
    const Eigen::MatrixXd raw = working();
    struct Case {
        const char* group;
        std::vector<int> touched;
    };
    std::vector<int> mag;
    for (int r = 0; r < kMagChannels; ++r)
        mag.push_back(r);
    std::vector<int> all;
    for (int r = 0; r < kChannels; ++r)
        all.push_back(r);
    const Case cases[] = {{"Mag", mag}, {"Trig", {kTrig1, kTrig2, kDin, kAin}}, {"All", all}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        // Empties the list so that the new filter is again index 0 and the previous group's filter
        // no longer contributes.
        backend.resetFilters();
        addFilter(FilterClassWrapper::FilterClassLowPass, 10.0, 2, c.group);
        backend.updateFilterEnabled(0, true);
        const Eigen::MatrixXd w = working();
        for (int r = 0; r < kChannels; ++r) {
            const bool touched = std::find(c.touched.begin(), c.touched.end(), r) != c.touched.end();
            // Compares whole rows exactly: one differing sample counts as touched, and an
            // untouched row must be bit-for-bit equal in value, not merely close.
            EXPECT_EQ(w.row(r) != raw.row(r), touched) << "row " << r;
        }
    }
    // A record the factory refuses leaves every row as it is, with its warning.
    LogCapture log;
    backend.resetFilters();
    addFilter(FilterClassWrapper::FilterClassLowPass, -1.0, 2, "All");
    backend.updateFilterEnabled(0, true);
    EXPECT_TRUE(working() == raw);
    EXPECT_EQ(log.countContaining("Filter not built"), 1);
}

TEST_F(AnalysisJobsTest, FilterProblemGivesTheFactorysReason)
{
    load();
    addFilter(FilterClassWrapper::FilterClassLowPass, 40.0, 4, "Mag");
    EXPECT_EQ(backend.filterProblem(0).toStdString(), "");
    // Besides a negative and a non-numeric frequency, 500 Hz is refused: it is exactly half the
    // 1000 Hz sampling rate, so the upper limit is exclusive.
    for (double bad : {-1.0, std::numeric_limits<double>::quiet_NaN(), 500.0}) {
        backend.updateFilterFreq(0, bad);
        EXPECT_FALSE(backend.filterProblem(0).isEmpty()) << bad;
    }
    // Only index 0 exists here; an index past the end yields an empty reason, the same answer as
    // for a valid filter.
    EXPECT_EQ(backend.filterProblem(9), "");
}

TEST_F(AnalysisJobsTest, HfcRemovesAHomogeneousFieldAndFollowsTheUsableChannels)
{
    options.samples = 3000;
    data = makeData(options);
    // A uniform field seen by every bz/by channel through its sensing direction.
    const double field[3] = {1e-12, -2e-12, 3e-12};
    // Sensors count from 1 and own two adjacent rows, bz then by: sensor 3 fills rows 4 and 5. The
    // scale swings between 0.5 and 1.5, so the field changes over time but stays uniform in space
    // at each sample.
    for (int s = 1; s <= kSensors; ++s) {
        std::array<float, 3> pos, bz, by;
        sensorGeometry(s, pos, bz, by);
        for (int k = 0; k < options.samples; ++k) {
            const double scale = 1.0 + 0.5 * std::sin(0.01 * k);
            data(2 * (s - 1), k) = scale * (field[0] * bz[0] + field[1] * bz[1] + field[2] * bz[2]);
            data(2 * (s - 1) + 1, k) = scale * (field[0] * by[0] + field[1] * by[1] + field[2] * by[2]);
        }
    }
    load();
    // Both modes are exercised below, so the test stops here if order 2 is not available.
    ASSERT_EQ(backend.hfcMaxOrder(), 2);
    SignalRecorder rec;
    rec.watch(&backend);
    LogCapture log;
    for (int mode : {1, 2}) {
        backend.setHfc(mode);
        EXPECT_TRUE(backend.hfcActive());
        // setHfc only starts the job; the matrix read before it ends could still be that of the
        // previous mode.
        ASSERT_TRUE(waitIdle(backend));
        const Eigen::MatrixXd w = working();
        EXPECT_LT(w.topRows(kMagChannels).cwiseAbs().maxCoeff(), 1e-6 * 4e-12) << mode;
        EXPECT_TRUE(w.bottomRows(4) == data.bottomRows(4));
    }
    EXPECT_EQ(log.count("HFC numChannels: 20 numMagChannels: 16 numValidChannels: 16"), 2);
    EXPECT_EQ(rec.count("denoiseChanged"), 2);
    EXPECT_TRUE(rec.allOnGuiThread());

    // Unsupported and unavailable orders change nothing.
    rec.clear();
    backend.setHfc(3);
    backend.setHfc(-1);
    EXPECT_EQ(log.count("setHfc: mode 3 not supported"), 1);
    EXPECT_EQ(log.count("setHfc: mode -1 not supported"), 1);
    EXPECT_EQ(rec.count("hfcModeChanged"), 0);

    // A single-filter toggle drops HFC to 0 and re-filters without it.
    addFilter(FilterClassWrapper::FilterClassLowPass, 100.0, 2, "Trig");
    // No wait follows, because this toggle re-filters before returning. The new filter covers only
    // Trig, so the Mag rows must equal the raw data exactly once HFC is gone.
    backend.updateFilterEnabled(0, true);
    EXPECT_EQ(backend.hfcMode(), 0);
    EXPECT_EQ(rec.count("hfcModeChanged"), 1);
    EXPECT_TRUE(working().topRows(kMagChannels) == data.topRows(kMagChannels));

    // Mode 2 with bad sensors leaving 8 usable channels drops to 0, not 1.
    backend.setHfc(2);
    ASSERT_TRUE(waitIdle(backend));
    // Four sensors with two channels each leave 16 - 8 = 8 usable channels, enough for order 1 but
    // not for order 2.
    for (int s : {1, 2, 3, 4})
        backend.getBadSensors()->setSensorBad(s, true);
    ASSERT_TRUE(waitFor([&] { return backend.hfcMode() == 0 && !backend.hfcActive(); }));
    EXPECT_EQ(backend.hfcMaxOrder(), 1);
    log.clear();
    backend.setHfc(2);
    EXPECT_EQ(log.count("setHfc: mode 2 not available, highest usable order 1"), 1);
    EXPECT_EQ(backend.hfcMode(), 0);
}

TEST_F(AnalysisJobsTest, MasterSwitchRunsOffTheGuiThreadAndRelaysFilterSetSignals)
{
    options.samples = 5000;
    data = makeData(options);
    load();
    addFilter(FilterClassWrapper::FilterClassLowPass, 20.0, 4, "Mag");
    addFilter(FilterClassWrapper::FilterClassHighPass, 1.0, 2, "Mag");
    SignalRecorder rec;
    rec.watch(&backend);
    backend.setAllFiltersEnabled(true);
    EXPECT_TRUE(backend.filteringActive());
    ASSERT_TRUE(waitIdle(backend));
    // filteringActiveChanged appears twice, once when the job starts and once when it ends, and
    // filteringChanged comes only after the flag has fallen.
    EXPECT_EQ(rec.only({"allFiltersEnabledChanged", "filteringActiveChanged", "filteringChanged"}),
              (std::vector<std::string>{"allFiltersEnabledChanged", "filteringActiveChanged",
                                        "filteringActiveChanged", "filteringChanged"}));
    EXPECT_TRUE(rec.allOnGuiThread());

    // The same filters one by one give the same data.
    analysis::JobInput input;
    input.raw = std::make_shared<const Eigen::MatrixXd>(data);
    input.filters = backend.getFilterModelBase().filterConfigs();
    input.sampFreq = 1000.0;
    for (int r = 0; r < kChannels; ++r)
        input.channels.push_back({r < kMagChannels ? 1 : 3, r < kMagChannels ? 112 : 107});
    // A precision of 0.0 makes isApprox demand equality, so the direct computation and the
    // background job must agree to the last bit.
    EXPECT_TRUE(analysis::computeWorkingData(input).working->isApprox(working(), 0.0));

    rec.clear();
    backend.saveFilters("set one");
    backend.loadFilters("set one");
    EXPECT_EQ(rec.count("availableFiltersChanged"), 1);
    EXPECT_EQ(rec.count("filterLoadedChanged"), 1);
    EXPECT_EQ(backend.getFilterLoaded(), "set one");
}

TEST_F(AnalysisJobsTest, PaddingFollowsTheReferenceFrequency)
{
    FilterConfig hp;
    hp.filterClass = FilterClassWrapper::FilterClassHighPass;
    hp.freq = 1.0;
    hp.order = 4;
    // At 1 Hz and 1000 Hz sampling the padding is 6000 samples. A recording of 3000 caps it at
    // 2999, one less than its length; a zero notch width or a huge order runs into the same cap,
    // 59999 of 60000.
    EXPECT_EQ(analysis::filterPadding(hp, 1000.0, 60000), 6000);
    EXPECT_EQ(analysis::filterPadding(hp, 1000.0, 3000), 2999);
    FilterConfig notch;
    notch.filterClass = FilterClassWrapper::FilterClassNotch;
    notch.notchDelta = 0.0;
    EXPECT_EQ(analysis::filterPadding(notch, 1000.0, 60000), 59999);
    hp.order = std::numeric_limits<int>::max();
    EXPECT_EQ(analysis::filterPadding(hp, 1000.0, 60000), 59999);
    // A single sample would give a cap of 0, but the result does not go below 1.
    EXPECT_EQ(analysis::filterPadding(hp, 1000.0, 1), 1);
}

TEST_F(AnalysisJobsTest, SpectraComeFromTheEnginesRealSize)
{
    load();
    std::vector<OrFFTPointer> engines;
    QObject::connect(&backend, &AnalysisBackend::newFFTConfig,
                     [&](uint index, OrFFTPointer fft) {
                         // Engines are announced in channel order starting at 0, so each index
                         // equals the number collected so far.
                         EXPECT_EQ(index, engines.size());
                         engines.push_back(fft);
                     });
    backend.prepareFFT();
    ASSERT_EQ(engines.size(), static_cast<std::size_t>(backend.numSelectedChannels()));
    EXPECT_EQ(backend.fftChannelNames(), backend.channelNames());

    // The odd size 1025 is accepted and becomes 1024, which is why the spectrum buffer holds 512
    // values, half the window.
    EXPECT_TRUE(backend.setFFTWindowSize(1025));
    std::vector<double> spectrum(512);
    // Spectra arrive asynchronously, so the condition is polled until every engine has the new
    // size and an average ready. The buffer is shared because only the success of the call
    // matters.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(engines.begin(), engines.end(), [&](const OrFFTPointer& e) {
            return e->getWindowSize() == 1024 && e->getAveragedSpectrum(spectrum);
        });
    }));

    // An unknown window index changes nothing; the budget refuses an absurd size.
    LogCapture log;
    backend.setFFTWindowing(6);
    EXPECT_EQ(log.countContaining("setFFTWindowing"), 0);
    // The refusal leaves the earlier settings in force, and later valid requests still succeed.
    EXPECT_FALSE(backend.setFFTWindowSize(1 << 30));
    EXPECT_EQ(log.countContaining("Spectrum settings refused: "), 1);
    EXPECT_TRUE(backend.setFFTWindowSize(1025)); // unchanged
    EXPECT_TRUE(backend.setFFTNumAverages(7));
    backend.shutdownFFT();
}

TEST_F(AnalysisJobsTest, RecordingShorterThanAWindowComputesNothing)
{
    options.samples = 500;
    data = makeData(options);
    load();
    std::vector<OrFFTPointer> engines;
    QObject::connect(&backend, &AnalysisBackend::newFFTConfig, [&](uint, OrFFTPointer f) { engines.push_back(f); });
    backend.prepareFFT();
    ASSERT_FALSE(engines.empty());
    // Gives queued work a chance to run, so the missing spectrum below is not just a result that
    // has yet to be delivered.
    QCoreApplication::processEvents();
    std::vector<double> spectrum(512);
    EXPECT_FALSE(engines.front()->getAveragedSpectrum(spectrum));
}

} // namespace
