#pragma once

// The LSL outlet of the live channels; exists while streaming is on.
//
// The outlet itself sits behind LslOutlet so that the push rule can be checked
// without the network: LslLibraryOutletFactory makes real liblsl outlets, tests
// pass a recording fake.

#include <vantrel/SampleBlock.h>
#include <vantrel/StreamID.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

class LslLibrary;

// What the outlet announces on the network.
struct LslStreamDescription {
    std::string name;
    std::string type;
    int channelCount = 0;
    double nominalRate = 0.0;
    std::vector<std::string> labels; // one per channel, in channel order
};

class LslOutlet {
public:
    virtual ~LslOutlet() = default;
    // One sample of channelCount floats; timestamp 0.0 lets liblsl stamp it.
    virtual void pushSample(const float* data, double timestamp, bool pushThrough) = 0;
};

struct LslOpenResult {
    std::unique_ptr<LslOutlet> outlet;
    bool libraryMissing = false; // liblsl itself could not be loaded
    std::string error;           // why there is no outlet
};

class LslOutletFactory {
public:
    virtual ~LslOutletFactory() = default;
    virtual LslOpenResult open(const LslStreamDescription& description) = 0;
};

// Outlets through the run-time loaded liblsl: float32, source id "", chunk size 0,
// at most 360 buffered, default transport options.
class LslLibraryOutletFactory : public LslOutletFactory {
public:
    explicit LslLibraryOutletFactory(LslLibrary& library);
    LslOpenResult open(const LslStreamDescription& description) override;

private:
    LslLibrary& library_;
};

class LslStreamer {
public:
    // Describes and opens the stream; check ok() afterwards.
    LslStreamer(const std::set<Vantrel::StreamID>& streams, const std::string& name, LslOutletFactory& factory);
    ~LslStreamer();
    LslStreamer(const LslStreamer&) = delete;
    LslStreamer& operator=(const LslStreamer&) = delete;

    bool ok() const { return outlet_ != nullptr; }
    bool libraryMissing() const { return libraryMissing_; }
    const std::string& error() const { return error_; }

    int channelCount() const { return channelCount_; }
    int baseRate() const { return baseRate_; }

    // One block, from the device library's callback thread; blocks come one at a
    // time. Allocates nothing.
    void pushSampleBlock(const Vantrel::SampleBlock& block);

private:
    std::unique_ptr<LslOutlet> outlet_;
    int channelCount_ = 0;
    int baseRate_ = 0;
    std::map<uint32_t, int> channelIndex_;
    std::vector<float> sample_;
    std::vector<int> entryChannel_; // per entry of the current block: its channel, or -1
    std::shared_ptr<spdlog::logger> log_;
    bool libraryMissing_ = false;
    std::string error_;
};

// The direct receiver of the sample blocks: holds the current streamer under a
// mutex for the whole of a push, so switching off never deletes a streamer that a
// push still uses. The streamer taken out is deleted by the caller, outside the
// lock, so closing the outlet never holds up the data thread.
class LslRelay {
public:
    void push(const Vantrel::SampleBlock& block);
    void set(std::unique_ptr<LslStreamer> streamer);
    std::unique_ptr<LslStreamer> take();
    bool active() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<LslStreamer> streamer_;
};
