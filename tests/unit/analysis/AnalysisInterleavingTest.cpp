// Requests that arrive while a working-data job runs: the final data equal a fresh
// computation from the final state, flags end false with their signals, and a
// reset or the backend's end during a job leaves no late result.

#include "RecordingTest.h"
#include "SignalRecorder.h"

#include "data/FilterModel.h"
#include "models/SensorInfoModel.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using namespace analysisfixture;

namespace {

class AnalysisInterleavingTest : public RecordingTest {
protected:
    // The tests here create their own backends and load the file at path themselves, so the set-up
    // only writes it. The length is changed before the base set-up and write() run; it makes 30 s
    // at the default rate.
    void SetUp() override
    {
        options.samples = 30000;
        RecordingTest::SetUp();
        write();
    }
    // Adds a low-pass at index 0 and a high-pass at index 1. Later calls address the filters by
    // these indexes, so both backends of a comparison have to get them in the same order.
    static void addFilters(AnalysisBackend& b)
    {
        b.addFilter(FilterClassWrapper::FilterClassLowPass);
        b.updateFilterFreq(0, 30.0);
        b.updateFilterOrder(0, 4);
        b.addFilter(FilterClassWrapper::FilterClassHighPass);
        b.updateFilterFreq(1, 1.0);
    }

};

// One case: what is done to the tested backend without waiting in between, the steps that lead a
// second backend to the same final state, and how many change signals the first one has to send.
struct Interleaving {
    const char* name;
    std::function<void(AnalysisBackend&)> during;    // runs while the first job is running
    std::function<void(AnalysisBackend&)> reference; // the final state, applied one step at a time
    int filteringChanged;
    int denoiseChanged;
};

TEST_F(AnalysisInterleavingTest, LaterRequestsWaitAndTheLatestStateWins)
{
    // The assertion needs a function without a return value, and on failure it leaves only this
    // lambda, not the test.
    const auto waitAll = [](AnalysisBackend& b) { ASSERT_TRUE(waitIdle(b)); };
    const Interleaving cases[] = {
        {"toggle during an HFC job",
         [](AnalysisBackend& b) {
             // The reference only enables the filter and never sets HFC, while the modes of both
             // backends are compared at the end. The case therefore expects the later filter
             // change to leave the mode as it is in a backend that never used HFC.
             b.setHfc(1);
             b.updateFilterEnabled(0, true);
         },
         [&](AnalysisBackend& b) { b.updateFilterEnabled(0, true); }, 1, 1},
        {"master switch during a re-filtering",
         [](AnalysisBackend& b) {
             // This first call starts the job; the next three arrive while it runs and are merged
             // into one more. They end with the master switch on and filter 1 off, which is the
             // same state as enabling filter 0 alone.
             b.setAllFiltersEnabled(true);
             b.setAllFiltersEnabled(false);
             b.setAllFiltersEnabled(true);
             b.updateFilterEnabled(1, false);
         },
         [&](AnalysisBackend& b) { b.updateFilterEnabled(0, true); },
         2, 0}, // the running job's request, then the three merged ones
        {"bad-sensor burst during an HFC job",
         [](AnalysisBackend& b) {
             // One denoiseChanged belongs to this job and one to a single new computation for all
             // three sensors, so 2 and not 4. The reference marks the sensors first and computes
             // HFC once.
             b.setHfc(2);
             for (int s : {1, 2, 3})
                 b.getBadSensors()->setSensorBad(s, true);
         },
         [&](AnalysisBackend& b) {
             for (int s : {1, 2, 3})
                 b.getBadSensors()->setSensorBad(s, true);
             b.setHfc(2);
             waitAll(b);
         },
         0, 2},
    };
    for (const Interleaving& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisBackend backend;
        ASSERT_TRUE(loadAndWait(backend, path));
        addFilters(backend);
        // Connected only after the load and the filters, so that the expected counts cover nothing
        // but the requests of the case.
        SignalRecorder rec;
        rec.watch(&backend);
        rec.watch(backend.getBadSensors(), "bad.");
        c.during(backend);
        ASSERT_TRUE(waitIdle(backend));
        // Requests can be waiting in the event queue while all flags are down. Processing events
        // lets them start their job, and the second wait sees it through.
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitIdle(backend));

        AnalysisBackend reference;
        ASSERT_TRUE(loadAndWait(reference, path));
        addFilters(reference);
        c.reference(reference);
        ASSERT_TRUE(waitIdle(reference));

        EXPECT_EQ(backend.hfcMode(), reference.hfcMode());
        // Compared for exact equality and not within a tolerance: both backends have to run the
        // same computation on the same input, and a step applied twice or to filtered data would
        // show.
        EXPECT_TRUE(*backend.workingMatrix() == *reference.workingMatrix());
        EXPECT_FALSE(backend.filteringActive());
        EXPECT_FALSE(backend.hfcActive());
        EXPECT_EQ(rec.count("filteringChanged"), c.filteringChanged);
        EXPECT_EQ(rec.count("denoiseChanged"), c.denoiseChanged);
        // Each rise of a flag needs its fall, so the number of changes is even.
        EXPECT_EQ(rec.count("filteringActiveChanged") % 2, 0);
        EXPECT_EQ(rec.count("hfcActiveChanged") % 2, 0);
        EXPECT_TRUE(rec.allOnGuiThread());
    }
}

TEST_F(AnalysisInterleavingTest, ResetOrALoadDuringAJobDropsItsResult)
{
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    // A copy, since the working data are replaced by the later steps.
    const Eigen::MatrixXd raw = *backend.workingMatrix();
    addFilters(backend);

    // A load during a job: the job's data never reach the new recording.
    backend.setAllFiltersEnabled(true);
    SignalRecorder rec;
    rec.watch(&backend);
    // Loaded without the session, so no filter is restored and the working data have to equal the
    // raw copy. The recorder was connected after the job had started, so a filteringChanged seen
    // here would come from the dropped job.
    ASSERT_TRUE(loadAndWait(backend, path, false));
    ASSERT_TRUE(waitIdle(backend));
    EXPECT_TRUE(*backend.workingMatrix() == raw);
    EXPECT_EQ(rec.count("filteringChanged"), 0);
    EXPECT_FALSE(backend.filteringActive());

    // A reset during an HFC job: only the flags clear afterwards.
    backend.setHfc(1);
    rec.clear();
    backend.reset();
    // Signals that reset() sends itself are left out of the check; only what arrives after its
    // return is limited to the two activity flags.
    const std::size_t afterReset = rec.entries.size();
    ASSERT_TRUE(waitIdle(backend));
    // The condition never holds, so this simply processes events for 200 ms and gives a late
    // result time to arrive. Its false return is expected.
    waitFor([] { return false; }, 200);
    for (std::size_t i = afterReset; i < rec.entries.size(); ++i)
        EXPECT_TRUE(rec.entries[i].name == "filteringActiveChanged" || rec.entries[i].name == "hfcActiveChanged")
            << rec.entries[i].name;
    EXPECT_FALSE(backend.fileLoaded());
    EXPECT_EQ(backend.workingMatrix(), nullptr);

    // Destroyed while a job and a spectrum computation run.
    {
        // The block ends with both computations under way, so the destructor has to deal with
        // them. There is nothing to compare: the check is that the test gets past this point.
        AnalysisBackend doomed;
        ASSERT_TRUE(loadAndWait(doomed, path));
        addFilters(doomed);
        doomed.prepareFFT();
        doomed.setAllFiltersEnabled(true);
    }
}

TEST_F(AnalysisInterleavingTest, EverySignalOfTheBackendAndItsModelsArrivesOnTheGuiThread)
{
    {
        // The session file lies next to the recording and is closed at the end of the block, so
        // its content is on disk before the load reads it. Excluded epochs are named by event
        // sample, here the manual event at 1500.
        QFile sidecar(path + ".vgview.json");
        ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
        sidecar.write(R"({"bad_sensors":[2],"hfc_mode":1,
            "filters":[{"class":"Low Pass","channel":"Mag","type":"Butterworth","freq":40,"order":4,"enabled":true},
                       {"class":"High Pass","channel":"All","type":"Butterworth","freq":1,"order":2,"enabled":false}],
            "events":{"detectors":[{"type":"Trigger","channel":"trig1","enabled":true}],
                      "manual_added":[1500],"manual_removed":[]},
            "epoch":{"pre_stim_ms":-100,"post_stim_ms":300,"baseline_correction":false,"baseline_min":0,
                     "baseline_max":0,"excluded_epochs":[1500]}})");
    }
    AnalysisBackend backend;
    SignalRecorder rec;
    // Connected before the load, so that the signals of restoring the session are recorded as
    // well.
    rec.watch(&backend);
    rec.watch(backend.getAvailableChannels(), "channels.", true);
    rec.watch(backend.getBadSensors(), "bad.", true);
    rec.watch(backend.getScalingModel(), "scaling.", true);
    rec.watch(backend.getEventModelBase(), "eventBase.", true);
    rec.watch(backend.getEventModelBase()->eventModel(), "events.", true);
    rec.watch(backend.getTwoDViewModel(), "helmet.", true);
    rec.watch(backend.sensorInfoSelectedModel(), "selectedSensors.", true);
    rec.watch(backend.sensorInfoSelectedModel()->sourceModel(), "sensors.", true);
    // Connecting changes nothing of the filter model.
    rec.watch(const_cast<FilterModelBase*>(&backend.getFilterModelBase()), "filterBase.", true);
    rec.watch(backend.filterModel(), "filters.", true);

    // A load that restores a session: filters, bad sensors, HFC, detection, epochs.
    ASSERT_TRUE(loadAndWait(backend, path));
    ASSERT_TRUE(waitIdle(backend));
    ASSERT_EQ(backend.hfcMode(), 1);
    ASSERT_GT(backend.epochCount(), 0);
    // A model that sent nothing would pass the thread check without being tested. The prefix
    // selectedSensors. is watched but not in this list, so that model may stay silent.
    for (const char* model : {"channels.", "bad.", "scaling.", "eventBase.", "events.", "helmet.", "sensors.",
                              "filterBase.", "filters."})
        EXPECT_GT(rec.countWithPrefix(model), 0) << model << " sent nothing: the check would see nothing";

    // Every kind of job, and the work that follows them.
    backend.setAllFiltersEnabled(true);
    backend.getBadSensors()->setSensorBad(3, true);
    ASSERT_TRUE(waitIdle(backend));
    // The filter change arrives while the HFC job is under way, and the pair after it does the
    // same with a bad sensor.
    backend.setHfc(2);
    backend.updateFilterEnabled(1, false);
    ASSERT_TRUE(waitIdle(backend));
    backend.setHfc(1);
    backend.getBadSensors()->setSensorBad(4, true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitIdle(backend));
    backend.addEventAtTime(2.5);
    // Epoch 0 is the one at sample 1500, before the first trigger at 2727, and the session
    // excluded it, so this is a real change.
    backend.setEpochExcluded(0, false);
    // Comparing with an empty list makes a failure print the names of the signals that came from
    // another thread.
    EXPECT_EQ(rec.offThread(), std::vector<std::string>());
    // Lower bounds only, since the load adds its own signals and requests may be merged.
    EXPECT_GE(rec.count("filteringChanged"), 2);
    EXPECT_GE(rec.count("denoiseChanged"), 3);
}

} // namespace
