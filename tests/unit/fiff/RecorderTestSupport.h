#pragma once
// The recorder core fed directly by the tests: a setup of sensor channels with
// positions, its completion, and sample blocks of a known pattern.

#include "vantrel/fiff/Recorder.h"
#include "HeldFolderSupport.h"
#include "RecorderChannels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace recordertest {

using namespace Vantrel;

struct Completion {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string path;
    RecordingCompleteStatus status{};

    bool wait()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }

    // The recorder's completion callback, noting into this.
    std::function<void(const std::string&, RecordingCompleteStatus)> callback()
    {
        return [this](const std::string& p, RecordingCompleteStatus st) {
            std::lock_guard lock(m);
            done = true;
            path = p;
            status = st;
            cv.notify_all();
        };
    }
};

// A BIDS recording of sub-01, ses-01, task rest into the dataset at `root`.
inline void MakeBids(RecorderSetup& s, const std::string& root)
{
    s.params.bids = true;
    s.params.datasetRoot = root;
    s.params.entities.subject = "01";
    s.params.entities.session = "01";
    s.params.entities.task = "rest";
    s.params.runPadWidth = 2;
}

// `adjust` changes the setup before the start.
inline std::unique_ptr<Recorder> Start(const std::string& dir, int nchan, double rate, uint32_t seconds,
    Completion& done, int64_t split = 0, double queueSeconds = 1000,
    const std::function<void(RecorderSetup&)>& adjust = {})
{
    RecorderSetup s;
    s.params.directory = dir;
    s.params.fileName = "sized";
    s.params.lengthSec = seconds;
    s.params.operatorName = "operator";
    s.params.guiMetadata = R"({"axis_mode":"dual","version":"0.12.18"})";
    s.channels = Channels(nchan);
    s.sampleRate = rate;
    s.lowpass = rate / 2;
    for (int i = 1; i <= nchan; ++i)
        s.sensors[i] = {"AB12CD", "L" + std::to_string(i), std::array<double, 3>{1.0, 2.0, 3.0}};
    s.helmetType = "H64";
    s.splitThreshold = split;
    s.queueSeconds = queueSeconds;
    s.onComplete = done.callback();
    if (adjust)
        adjust(s);
    heldtest::holdChosenFolder(s.params);
    filesafe::Result<std::unique_ptr<Recorder>> rec = Recorder::start(std::move(s));
    EXPECT_TRUE(rec) << rec.error().message({});
    return rec ? std::move(*rec) : nullptr;
}

} // namespace recordertest
