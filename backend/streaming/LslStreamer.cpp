/*
 * Sends blocks of multichannel samples to an LSL outlet, one row of floats per sample. LslStreamer
 * fixes the channel order and opens its outlet through a factory when constructed; each block is
 * then spread over those channels and pushed row by row. LslRelay guards the current streamer with
 * a mutex, so one thread can push while another installs or removes it. The row and the channel
 * cache are reused between blocks, so pushes on one streamer must not overlap.
 */
#include "backend/streaming/LslStreamer.h"

#include "app/CheckedConversion.h"
#include "app/Logging.h"
#include "backend/streaming/LslLibrary.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr int32_t kChunkSize = 0;
constexpr int32_t kMaxBuffered = 360;

// Owns the outlet handle and destroys it exactly once. The function table is held by reference, so
// the library object that contains it must outlive every outlet.
class LibraryOutlet : public LslOutlet {
public:
    LibraryOutlet(const LslApi& api, LslApi::Outlet outlet) : api_(api), outlet_(outlet) {}
    ~LibraryOutlet() override { api_.destroyOutlet(outlet_); }
    void pushSample(const float* data, double timestamp, bool pushThrough) override
    {
        // liblsl logs its own push errors; the next block is pushed normally.
        api_.pushSampleFtp(outlet_, data, timestamp, pushThrough ? 1 : 0);
    }

private:
    const LslApi& api_;
    LslApi::Outlet outlet_;
};

// Falls back to fixed text when liblsl gives a null or empty message, so the reported cause is
// never blank.
std::string lastError(const LslApi& api)
{
    const char* text = api.lastError();
    return text && *text ? std::string(text) : std::string("unknown error");
}

} // namespace

LslLibraryOutletFactory::LslLibraryOutletFactory(LslLibrary& library) : library_(library) {}

LslOpenResult LslLibraryOutletFactory::open(const LslStreamDescription& d)
{
    LslOpenResult result;
    // The library tries to load only once, so after a failure each later open() returns the same
    // error without another attempt.
    if (!library_.load()) {
        result.libraryMissing = true;
        result.error = library_.errorString().toStdString();
        return result;
    }
    const LslApi& api = *library_.api();
    LslApi::StreamInfo info = api.createStreaminfo(d.name.c_str(), d.type.c_str(), d.channelCount, d.nominalRate,
                                                   LslApi::kFormatFloat32, "");
    if (!info) {
        result.error = lastError(api);
        return result;
    }
    LslApi::XmlPtr channels = api.appendChild(api.getDesc(info), "channels");
    // Labels are appended in channel order, because a receiver matches them to the values of a row
    // by position.
    for (const std::string& label : d.labels) {
        LslApi::XmlPtr channel = api.appendChild(channels, "channel");
        api.appendChildValue(channel, "label", label.c_str());
    }
    LslApi::Outlet outlet = api.createOutlet(info, kChunkSize, kMaxBuffered);
    // The outlet keeps its own copy of the description.
    api.destroyStreaminfo(info);
    // Tested only after the stream info is destroyed, so the failure path does not leak it.
    if (!outlet) {
        result.error = lastError(api);
        return result;
    }
    result.outlet = std::make_unique<LibraryOutlet>(api, outlet);
    return result;
}

LslStreamer::LslStreamer(const std::set<Vantrel::StreamID>& streams, const std::string& name,
                         LslOutletFactory& factory)
    : log_(vantrel::log::create("LslStreamer", false))
{
    bool first = true;
    // The first non-zero rate becomes the base: rates 0, 500 and 1000 give 500 and one logged
    // mismatch for 1000. A mismatched stream still keeps its channel.
    for (const Vantrel::StreamID& s : streams) {
        // A rate beyond the int range (or not a number) has no whole rate: it counts as 0.
        const std::optional<int> whole = vantrel::numbers::truncated<int>(s.sampleRate);
        if (!whole)
            log_->error("SampFreq of {} of {} is out of range, taken as 0", s.GetName(), s.sampleRate);
        const int rate = whole.value_or(0);
        if (first) {
            baseRate_ = rate;
            first = false;
        } else if (baseRate_ == 0) {
            baseRate_ = rate;
        } else if (rate != baseRate_) {
            log_->error("SampFreq of {} of {} does not match base freq of {}", s.GetName(), rate, baseRate_);
        }
    }

    channelCount_ = static_cast<int>(streams.size());
    sample_.assign(streams.size(), 0.0f);
    // Reserved here so that pushing a block never has to grow the list: 4 streams reserve room for
    // at least 16 entries.
    entryChannel_.reserve(2 * streams.size() + 8);
    log_->info("Starting LSL stream named {}", name);

    LslStreamDescription description;
    description.name = name;
    description.type = "EEG";
    description.channelCount = channelCount_;
    description.nominalRate = static_cast<double>(baseRate_);
    description.labels.reserve(streams.size());
    int index = 0;
    // Label and index are assigned in the same pass over the ordered set, so channel k of a row
    // always carries label k.
    for (const Vantrel::StreamID& s : streams) {
        const std::string label = s.GetName();
        log_->info("Adding LSL channel {}", label);
        description.labels.push_back(label);
        channelIndex_[s.Value()] = index++;
    }

    // A failed open does not throw; the null outlet is what ok() reports, together with the error
    // text kept here.
    LslOpenResult opened = factory.open(description);
    outlet_ = std::move(opened.outlet);
    libraryMissing_ = opened.libraryMissing;
    error_ = std::move(opened.error);
    if (!outlet_)
        log_->error("Unable to open LSL outlet: {}", error_);
}

LslStreamer::~LslStreamer() = default;

void LslStreamer::pushSampleBlock(const Vantrel::SampleBlock& block)
{
    if (block.entries.empty()) {
        log_->error("SampleBlock empty");
        return;
    }
    if (!outlet_)
        return;
    // The first entry sets the number of rows. With entries of 10 and 8 samples, 10 rows are
    // pushed and the second channel is 0 in the last two; samples beyond the first entry's length
    // are not sent.
    const std::size_t n = block.entries.front().samples.size();
    if (n == 0)
        return;
    // Each entry's channel is looked up once per block, not once per sample; the
    // list has room for twice the channels, and a block with more entries than
    // that falls back to a look-up per sample. Nothing is allocated either way.
    const std::size_t entries = block.entries.size();
    const bool cached = entries <= entryChannel_.capacity();
    if (cached) {
        entryChannel_.resize(entries);
        for (std::size_t e = 0; e < entries; ++e) {
            const auto it = channelIndex_.find(block.entries[e].stream);
            // Streams that were not selected for this outlet get -1 and are skipped when the row
            // is filled.
            entryChannel_[e] = it == channelIndex_.end() ? -1 : it->second;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Cleared for each row, so a channel without a sample sends 0 instead of repeating its
        // previous value. If two entries name the same stream, the later one wins.
        std::fill(sample_.begin(), sample_.end(), 0.0f);
        for (std::size_t e = 0; e < entries; ++e) {
            const Vantrel::SampleEntry& entry = block.entries[e];
            int channel = -1;
            if (cached) {
                channel = entryChannel_[e];
            } else if (const auto it = channelIndex_.find(entry.stream); it != channelIndex_.end()) {
                channel = it->second;
            }
            if (channel >= 0 && entry.samples.size() > i)
                sample_[static_cast<std::size_t>(channel)] = static_cast<float>(entry.samples[i]);
        }
        // Push-through is set only on the last row (i = 9 when n is 10), which lets liblsl send
        // the block's rows together rather than flushing each one.
        outlet_->pushSample(sample_.data(), 0.0, i + 1 == n);
    }
}

void LslRelay::push(const Vantrel::SampleBlock& block)
{
    std::lock_guard lock(mutex_);
    // Without a streamer the block is dropped, which covers a push that arrives just after take().
    if (streamer_)
        streamer_->pushSampleBlock(block);
}

void LslRelay::set(std::unique_ptr<LslStreamer> streamer)
{
    // Declared outside the locked scope so that a replaced streamer is destroyed after the mutex
    // is released.
    std::unique_ptr<LslStreamer> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(streamer_, std::move(streamer));
    }
}

std::unique_ptr<LslStreamer> LslRelay::take()
{
    std::lock_guard lock(mutex_);
    // Moving out leaves streamer_ null, so later pushes do nothing and a second take() returns
    // null.
    return std::move(streamer_);
}

// The answer holds only for the moment of the call, since another thread may set or take the
// streamer right after the lock is released.
bool LslRelay::active() const
{
    std::lock_guard lock(mutex_);
    return streamer_ != nullptr;
}
