// The parts of the analysis backend on their own interfaces: the working-data job
// queue, whose jobs the backend's signals do not count, and the event record's
// answer to a manual change, which decides whether epochs are cut again.

#include "AnalysisFixture.h"
#include "SignalRecorder.h"

#include "analysis/AnalysisTasks.h"
#include "analysis/EventDetection.h"
#include "analysis/Recording.h"
#include "analysis/SensorModels.h"
#include "analysis/WorkingDataJobs.h"

#include <gtest/gtest.h>

namespace {

using namespace analysisfixture;

class AnalysisPartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerHelmet();
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("parts_raw.fif");
        ASSERT_TRUE(writeRecording(path, options, makeData(options)));
        const std::atomic<bool> cancel{false};
        const std::shared_ptr<analysis::LoadResult> result = analysis::loadRecording(path, false, 0, cancel);
        ASSERT_TRUE(result && result->ok);
        recording.adopt(*result);
        sensors.fill(recording.reader(), result->geometry);
        QObject::connect(&jobs, &analysis::WorkingDataJobs::resultReady, [this](const analysis::JobResult& r) {
            ++results;
            recording.replaceWorking(r);
        });
        signalsOfJobs.watch(&jobs);
    }

    QTemporaryDir dir;
    Options options;
    analysis::Recording recording;
    analysis::SensorModels sensors;
    analysis::WorkingDataJobs jobs{recording, sensors};
    SignalRecorder signalsOfJobs;
    int results = 0;
};

TEST_F(AnalysisPartsTest, RequestsWhileAJobRunsMergeIntoOneWaitingJob)
{
    ASSERT_GE(jobs.hfcMaxOrder(), 1);
    jobs.refilter();
    jobs.setHfc(1);
    jobs.refilter();
    EXPECT_TRUE(jobs.running());
    EXPECT_TRUE(jobs.owesSessionWrite());
    ASSERT_TRUE(waitFor([&] { return !jobs.busy(); }));

    EXPECT_EQ(results, 2);
    EXPECT_FALSE(jobs.filteringActive());
    EXPECT_FALSE(jobs.hfcActive());
    EXPECT_EQ(jobs.hfcMode(), 1);
    EXPECT_FALSE(jobs.owesSessionWrite());
    // The first job's filtering is followed by the waiting one's, so filteringActive
    // stays until the second ends; each result comes before what it completes.
    const std::vector<std::string> expected{
        "filteringActiveChanged", "hfcModeChanged", "hfcActiveChanged",
        "resultReady", "sessionChanged", "filteringApplied",
        "resultReady", "sessionChanged", "filteringActiveChanged", "filteringApplied",
        "sessionChanged", "hfcActiveChanged", "hfcApplied", "settled"};
    EXPECT_EQ(signalsOfJobs.names(), expected);
}

TEST_F(AnalysisPartsTest, ADropTakesNoResultAndOnlyClearsTheFlags)
{
    jobs.refilter();
    jobs.setHfc(1);
    ASSERT_TRUE(jobs.busy());
    jobs.dropRecording();
    // Neither the cancelled job nor the dropped waiting one writes the session.
    EXPECT_FALSE(jobs.owesSessionWrite());
    EXPECT_EQ(jobs.hfcMode(), 0);
    ASSERT_TRUE(waitFor([&] { return !jobs.busy(); }));

    EXPECT_EQ(results, 0);
    EXPECT_FALSE(jobs.filteringActive());
    EXPECT_FALSE(jobs.hfcActive());
    EXPECT_EQ(signalsOfJobs.count("droppedSettled"), 1);
    EXPECT_EQ(signalsOfJobs.count("settled"), 0);
    EXPECT_EQ(signalsOfJobs.count("sessionChanged"), 0);
}

TEST_F(AnalysisPartsTest, AManualChangeSaysWhetherTheEventSetChanged)
{
    using Change = analysis::EventDetection::Change;
    analysis::EventDetection events(recording);
    events.detect();
    const double length = recording.length();
    struct Case {
        double seconds;
        Change change;
        std::size_t eventsAfter;
    };
    const Case cases[] = {
        {1.0, Change::Events, 1},          // a new event
        {1.0, Change::Manual, 1},          // already one: only the record
        {length, Change::None, 1},         // past the last sample
        {-0.5, Change::None, 1},
        {std::nan(""), Change::None, 1},
        {2.5, Change::Events, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(events.addAt(c.seconds), c.change) << c.seconds;
        EXPECT_EQ(events.samples().size(), c.eventsAfter) << c.seconds;
    }
    EXPECT_FALSE(events.removeAt(3.0));
    EXPECT_TRUE(events.removeAt(1.0));
    EXPECT_EQ(events.samples(), std::set<uint32_t>{2500});
    EXPECT_EQ(events.removed(), std::set<uint32_t>{1000});
    EXPECT_EQ(events.added(), std::set<uint32_t>{2500});
}

} // namespace
