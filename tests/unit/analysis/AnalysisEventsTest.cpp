// Detection, manual events and epochs with their average.

#include "RecordingTest.h"
#include "SignalRecorder.h"
#include "data/LogCapture.h"

#include "graphs/EpochGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

using namespace analysisfixture;

namespace {

// Event tests on a loaded recording. Detectors are addressed by the index that addDetector
// returns, and the merged result of all detectors and manual edits is read back through samples()
// or eventTimes().
class AnalysisEventsTest : public RecordingTest {
protected:
    // The new detector is the last one in the model, so its index is count() - 1 right after
    // addEvent(). The channel is set before the detector is enabled, so it is switched on with its
    // channel already in place.
    int addDetector(EventType type, const QString& channel)
    {
        EventModelBase* events = backend.getEventModelBase();
        events->addEvent(type);
        const int idx = events->count() - 1;
        events->updateChannelName(idx, channel);
        events->updateEventEnabled(idx, true);
        return idx;
    }
    std::vector<uint32_t> samples() const
    {
        // Copies the event samples into a vector, so that a test can compare them with a literal
        // list in ascending order and a failure prints both.
        return {backend.eventSampleSet().begin(), backend.eventSampleSet().end()};
    }
};

TEST_F(AnalysisEventsTest, TriggerDetectorsCountFullyAndMergeOnce)
{
    load();
    LogCapture log;
    // Detectors a and b watch the same channel, and every trig2 pulse starts on a sample where a
    // trig1 pulse starts too. Each detector reports its full count, 10, 10 and 5, while the merged
    // events hold each sample once, so 10 and not 25.
    const int a = addDetector(EventTypeWrapper::EventTypeTrigger, "trig1");
    const int b = addDetector(EventTypeWrapper::EventTypeTrigger, "trig1");
    const int c = addDetector(EventTypeWrapper::EventTypeTrigger, "trig2");
    EXPECT_GE(log.count("Found 10 trigger events"), 1);
    const auto& configs = backend.getEventModelBase()->eventConfigs();
    EXPECT_EQ(configs.at(a).eventCount, 10u);
    EXPECT_EQ(configs.at(b).eventCount, 10u);
    EXPECT_EQ(configs.at(c).eventCount, 5u);
    EXPECT_EQ(backend.numEventsDetected(), 10u);
    EXPECT_EQ(backend.eventTimes().size(), 10);
    // The first pulse starts at sample 60000 / 11 cut to 5454, which is 5.454 s at 1000 Hz.
    EXPECT_NEAR(backend.eventTimes().front(), 5.454, 1e-9);
    // The markers' window takes its ends and nothing outside them.
    const QList<double> all = backend.eventTimes();
    EXPECT_EQ(backend.eventTimesBetween(all.front(), all.back()), all);
    // Both ends count: events 1, 2 and 3 come back, hence mid(1, 3). The next window lies strictly
    // between two neighbouring events, and the last one has its ends reversed; both give an empty
    // list.
    EXPECT_EQ(backend.eventTimesBetween(all.at(1), all.at(3)), all.mid(1, 3));
    EXPECT_EQ(backend.eventTimesBetween(all.front() + 1e-6, all.at(1) - 1e-6), QList<double>{});
    EXPECT_EQ(backend.eventTimesBetween(all.back(), all.front()), QList<double>{});

    // An unknown channel or a disabled detector counts 0.
    backend.getEventModelBase()->updateChannelName(c, "nope");
    EXPECT_EQ(backend.getEventModelBase()->eventConfigs().at(c).eventCount, 0u);
    backend.getEventModelBase()->updateEventEnabled(a, false);
    EXPECT_EQ(backend.getEventModelBase()->eventConfigs().at(a).eventCount, 0u);
    // Detector b still finds the same 10 samples on trig1, so the merged count stays although a
    // and c now report 0.
    EXPECT_EQ(backend.numEventsDetected(), 10u);
}

// A trigger on every other sample: the markers of a window are the first event
// of each of its columns, however many events lie in it, and sparse events are
// all there with the window's ends included.
TEST_F(AnalysisEventsTest, MarkerTimesTakeOneEventPerColumn)
{
    // At 1000 Hz this is 200 s. trig1 is high on odd samples only, so each odd sample is an onset:
    // 100000 events, 2 ms apart.
    options.samples = 200000;
    data = makeData(options);
    for (int k = 0; k < options.samples; ++k)
        data(kTrig1, k) = k % 2 == 1 ? 1.0 : 0.0;
    load();
    addDetector(EventTypeWrapper::EventTypeTrigger, "trig1");
    ASSERT_EQ(backend.numEventsDetected(), 100000u);
    const QList<double> all = backend.eventTimes();

    // The column widths are 200 ms, 1 ms, 4 ms and about 94.2 ms, so the cases cover many events
    // per column, fewer events than columns, two per column and a width that is no whole number of
    // samples. No event lies exactly on an end of these windows, since the ends fall on even
    // samples or after the last one.
    for (const auto& [start, end, columns] : {std::tuple{0.0, 200.0, 1000}, std::tuple{10.0, 11.0, 1000},
                                              std::tuple{10.0, 11.0, 250}, std::tuple{3.3, 170.7, 1777}}) {
        const QList<double> shown = backend.eventMarkerTimes(start, end, columns);
        // The reference: every event of the window, kept when it opens a new column.
        QList<double> expected;
        // Starting at -1 lets an event in column 0 open that column.
        double lastColumn = -1;
        for (double t : all) {
            if (t < start || t > end)
                continue;
            // With the window 10 to 11 s and 250 columns, a column is 0.004 s wide: 10.001 and
            // 10.003 both fall in column 0 and only 10.001 is kept, while 10.005 opens column 1.
            const double column = std::floor((t - start) / ((end - start) / columns));
            if (column > lastColumn)
                expected.append(t);
            lastColumn = std::max(lastColumn, column);
        }
        EXPECT_LE(shown.size(), columns) << start << " " << end;
        EXPECT_EQ(shown, expected) << start << " " << end << " " << columns;
    }
    // Fewer events than columns: each one, ends included; nothing for an empty window.
    const QList<double> sparse = backend.eventMarkerTimes(all.at(5), all.at(9), 1000000);
    EXPECT_EQ(sparse, all.mid(5, 5));
    // A reversed window, zero columns and a window far behind the recording each give an empty
    // list.
    EXPECT_EQ(backend.eventMarkerTimes(50.0, 40.0, 100), QList<double>{});
    EXPECT_EQ(backend.eventMarkerTimes(0.0, 10.0, 0), QList<double>{});
    EXPECT_EQ(backend.eventMarkerTimes(1e12, 2e12, 100), QList<double>{});
}

TEST_F(AnalysisEventsTest, DigitalConditionsAndAnalogWindows)
{
    // 1000 samples keep the ain1 ramp to one single rise, so the analog part below can have only
    // one entry into its window.
    options.samples = 1000;
    data = makeData(options);
    // din1: 0, 2, 4, 6 in runs of 100, then 5.9 (taken as 5), then runs of 1 and 0.
    for (int k = 0; k < options.samples; ++k) {
        double v = 1.0;
        if (k < 400)
            v = 2.0 * (k / 100);
        else if (k < 500)
            v = 5.9;
        else if ((k >= 600 && k < 650) || (k >= 800 && k < 820))
            v = 0.0;
        data(kDin, k) = v;
    }
    load();
    EventModelBase* events = backend.getEventModelBase();
    const int d = addDetector(EventTypeWrapper::EventTypeDigitalInput, "din1");
    struct Case {
        const char* name;
        int config;
        int mask;
        std::vector<uint32_t> onsets;
    };
    // An onset is a sample where the condition becomes true after being false on the sample
    // before. XOR 0x6 is true for 2 and stays true for 4, so sample 200 is no onset; 6 ends that
    // run and the 5 at sample 400 starts the next. NOT 0x1 is already true at sample 0, which is
    // why 0 is not in its list.
    const Case cases[] = {
        {"XOR 0x6: 2, 4 and 5 have one bit, 6 has two", 4, 0x6, {100, 400}},
        {"NOT 0x1 finds the starts of 0 runs after the first sample", 1, 0x1, {600, 800}},
        {"BIT 0x4: 4, 6 and 5.9 as 5", 0, 0x4, {200}},
        {"OR 0x3: 2 and 6 and then 1", 3, 0x3, {100, 300, 650, 820}},
        {"AND 0x5: only 5", 2, 0x5, {400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same detector is reused for each case, so the operation and the mask are both set
        // again; the samples are read only after both calls.
        events->updateDigitalTriggerConfig(d, c.config);
        events->updateDigitalTriggerMask(d, c.mask);
        EXPECT_EQ(samples(), c.onsets);
    }

    // The digital detector has to go first, because samples() returns the merged events and its
    // onsets would be mixed with the analog ones.
    events->removeEvent(d);
    const int a = addDetector(EventTypeWrapper::EventTypeAnalogInput, "ain1"); // 0.001 * k
    events->updateAnalogTriggerMin(a, 0.25f);
    events->updateAnalogTriggerMax(a, 0.5f);
    // The ramp reaches 0.25 at sample 250. Leaving the window at its upper end adds no event.
    EXPECT_EQ(samples(), std::vector<uint32_t>({250}));
    EXPECT_EQ(backend.getEventChannels(EventTypeWrapper::EventTypeAnalogInput), QStringList({"ain1"}));
    // The channel list depends on the event type and not on the detectors: there is no trigger
    // detector at this point, yet both trigger channels are listed.
    EXPECT_EQ(backend.getEventChannels(EventTypeWrapper::EventTypeTrigger), QStringList({"trig1", "trig2"}));
    EXPECT_TRUE(backend.getEventChannels(EventTypeWrapper::EventTypeUnknown).isEmpty());
}

TEST_F(AnalysisEventsTest, ManualEventsByTime)
{
    load();
    LogCapture log;
    backend.addEventAtTime(1.0);
    EXPECT_EQ(log.count("addEventAtTime 1 sec -> sample 1000"), 1);
    EXPECT_EQ(samples(), std::vector<uint32_t>({1000}));
    SignalRecorder rec;
    rec.watch(&backend);
    // Adding the same time again changes nothing, so no eventTimesChanged may be sent.
    backend.addEventAtTime(1.0);
    EXPECT_EQ(rec.count("eventTimesChanged"), 0);
    // Times that cannot be samples of this recording.
    for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e30, -1.0,
                     60.0, 4294967.296})
        backend.addEventAtTime(t);
    EXPECT_EQ(samples(), std::vector<uint32_t>({1000}));

    log.clear();
    // Removing where no event lies, or at a time that is not a number, does nothing and logs
    // nothing.
    backend.removeEventAtTime(2.0);
    backend.removeEventAtTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(log.texts().empty());

    // A removed detected event stays removed through re-detection.
    const int t = addDetector(EventTypeWrapper::EventTypeTrigger, "trig1");
    // Ten detected events and the manual one at 1.0 s. The manual event comes first in time, so
    // the first trigger is at index 1.
    ASSERT_EQ(backend.numEventsDetected(), 11u);
    const double firstTrigger = backend.eventTimes().at(1);
    backend.removeEventAtTime(firstTrigger);
    EXPECT_EQ(log.count("removeEventAtTime 5.454 sec -> removed sample 5454"), 1);
    // Changing the minimum distance forces a new detection. The pulses are more than 5 s apart, so
    // 2 ms filters out none of them and the only one absent is the removed sample 5454: nine
    // detected plus one manual.
    backend.getEventModelBase()->updateMinTimeBetweenEventsMs(t, 2);
    EXPECT_EQ(backend.numEventsDetected(), 10u);
    EXPECT_FALSE(backend.eventSampleSet().count(5454));

    backend.clearEvents();
    EXPECT_EQ(backend.numEventsDetected(), 0u);
    // clearEvents() drops the detectors as well, not only the events they found.
    EXPECT_EQ(backend.getEventModelBase()->count(), 0);
}

TEST_F(AnalysisEventsTest, EpochWindowsBaselineAndExclusion)
{
    load();
    LogCapture log;
    backend.addEventAtTime(0.05);  // too early for -100 ms
    backend.addEventAtTime(30.0);
    backend.addEventAtTime(59.6);  // T - 400: last that fits
    backend.addEventAtTime(59.601); // T - 399: one too many
    // At 1000 Hz the window has 500 samples, from event - 100 to event + 399. For sample 59600
    // that is 59500 to 59999, the last index; for 59601 it would end at 60000, and for sample 50
    // it would start at -50. An event whose window leaves the recording is skipped, not cut short.
    backend.performEpoching(-100, 400, false, 0, 0);
    EXPECT_EQ(log.count("Skipping event startIdx -50 endIdx 449 total 60000"), 1);
    EXPECT_EQ(log.count("Skipping event startIdx 59501 endIdx 60000 total 60000"), 1);
    EXPECT_EQ(log.count("performEpoching: produced 2 epochs (16 channels x 500 samples)"), 1);
    ASSERT_EQ(backend.epochCount(), 2);
    EXPECT_EQ(backend.epochList().front().cols(), 500);
    // The first epoch is the one at sample 30000, so it starts at column 29900. Without a baseline
    // the values equal the recording exactly.
    EXPECT_TRUE(backend.epochList().front().row(0) == data.row(0).segment(29900, 500));
    EXPECT_EQ(backend.topoSampleCount(), 500);
    EXPECT_EQ(backend.topoPositions().size(), kMagChannels);
    // The first channel belongs to sensor L1, which registerHelmet places at (10, 5).
    EXPECT_EQ(backend.topoPositions().front(), QPointF(10, 5));
    EXPECT_EQ(backend.getTopoValuesAtSample(100).size(), kMagChannels);

    // Baseline -100..-50: the mean of columns 0..50.
    backend.performEpoching(-100, 400, true, -100, -50);
    const Eigen::MatrixXd& e = backend.epochList().front();
    const Eigen::RowVectorXd raw = data.row(3).segment(29900, 500);
    // Both baseline ends count, so -100 to -50 ms covers 51 samples. The data are of the order of
    // 1e-12, which is why the tolerance is as small as 1e-24.
    EXPECT_NEAR(e(3, 77), raw(77) - raw.head(51).mean(), 1e-24);
    // -100..0 ends at the event: not applied, though the switch reads true.
    backend.performEpoching(-100, 400, true, -100, 0);
    EXPECT_TRUE(backend.epochBaselineCorrection());
    EXPECT_TRUE(backend.epochList().front().row(3) == raw);

    // Exclusion belongs to the event sample and survives another window.
    SignalRecorder rec;
    rec.watch(&backend);
    backend.setEpochExcluded(0, true);
    // The second call sets the state the epoch already has, so only one signal is expected.
    backend.setEpochExcluded(0, true);
    EXPECT_EQ(rec.count("epochExclusionChanged"), 1);
    backend.performEpoching(-50, 200, false, 0, 0); // the event at 50 now fits and comes first
    ASSERT_EQ(backend.epochCount(), 4);
    EXPECT_FALSE(backend.isEpochExcluded(0));
    // The epochs are now those at samples 50, 30000, 59600 and 59601. The excluded one, at 30000,
    // has moved from index 0 to 1, and an index outside the list reads as not excluded.
    EXPECT_TRUE(backend.isEpochExcluded(1));
    EXPECT_FALSE(backend.isEpochExcluded(-1));
    EXPECT_EQ(backend.enabledEpochCount(), 3);
    for (int i : {0, 2, 3})
        backend.setEpochExcluded(i, true);
    EXPECT_FALSE(backend.topoReady());
    EXPECT_EQ(backend.enabledEpochCount(), 0);

    // postStim 0 drops the epochs and keeps the stored window.
    backend.performEpoching(-100, 0, false, 0, 0);
    EXPECT_EQ(backend.epochCount(), 0);
    EXPECT_EQ(backend.epochPreStimMs(), -50);
    EXPECT_EQ(backend.epochPostStimMs(), 200);
}

TEST_F(AnalysisEventsTest, MillisecondsRoundAwayFromZeroAndTheBudgetLimitsCopies)
{
    // At 256 Hz, -100 ms are -25.6 samples and become -26, and 400 ms are 102.4 samples and become
    // 102, so an epoch has 128 samples. Cutting the fraction off would give -25.
    options.sfreq = 256.0f;
    options.samples = 256 * 10;
    data = makeData(options);
    load();
    LogCapture log;
    backend.addEventAtTime(5.0);
    backend.performEpoching(-100, 400, false, 0, 0);
    EXPECT_EQ(log.count("performEpoching sFreq: 256 preStim: -100 preStimSamples: -26 postStim: 400 "
                        "postStimSamples: 102 uniqueEvents 1"),
              1);
    EXPECT_EQ(backend.epochCount(), 1);

    // The override is static and outlives this test, so it is taken back right after the call and
    // before the checks. One epoch of 16 x 128 doubles takes 16384 bytes, above the limit; the log
    // rounds that need up to 1 MiB.
    AnalysisBackend::setAvailableMemoryOverride(1000);
    backend.performEpoching(-100, 400, false, 0, 0);
    AnalysisBackend::setAvailableMemoryOverride(std::nullopt);
    EXPECT_EQ(log.count("performEpoching: 1 epochs of 16 channels x 128 samples need 1 MiB, limit 0 MiB; no epochs "
                        "made"),
              1);
    EXPECT_EQ(backend.epochCount(), 0);
    // Refusing for lack of memory leaves the window parameters valid; only the epochs are gone.
    EXPECT_TRUE(backend.epochParamsValid());
}

TEST_F(AnalysisEventsTest, EpochGraphsGetTheEpochOrAreCleared)
{
    load();
    LogCapture log;
    backend.loadEpochIntoGraph(nullptr, 0);
    backend.loadEpochAverageIntoGraph(nullptr);
    EXPECT_EQ(log.count("loadEpochIntoGraph: null graph"), 1);
    EXPECT_EQ(log.count("loadEpochAverageIntoGraph: null graph"), 1);

    EpochGraph graph;
    backend.addEventAtTime(10.0);
    backend.performEpoching(-100, 400, false, 0, 0);
    backend.loadEpochIntoGraph(&graph, 0);
    EXPECT_EQ(graph.channelCount(), kMagChannels);
    EXPECT_FLOAT_EQ(graph.minTimeMs(), -100.0f);
    // The graph still holds epoch 0 here, so an empty graph afterwards proves that a bad index
    // clears it and does not leave the old curves.
    backend.loadEpochIntoGraph(&graph, 3);
    EXPECT_EQ(log.count("loadEpochIntoGraph: eventIdx 3 out of range (have 1 epochs)"), 1);
    EXPECT_FALSE(graph.hasData());
    // Fills the graph again, so that the last check sees it being cleared: once its only epoch is
    // excluded, there is nothing left to average.
    backend.loadEpochAverageIntoGraph(&graph);
    EXPECT_EQ(graph.channelCount(), kMagChannels);
    backend.setEpochExcluded(0, true);
    backend.loadEpochAverageIntoGraph(&graph);
    EXPECT_FALSE(graph.hasData());
}

} // namespace
