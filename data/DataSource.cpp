#include "data/DataSource.h"
#include "data/GetDataTiming.h"

#include "app/Logging.h"
#include "data/FilterFactory.h"
#include "data/NanScan.h"
#include "data/VectorLanes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using vantrel::log::logger;

// The extremes of lo, hi and x[0 .. n). min <= max holds (or both are NaN),
// so the two tests may run side by side; a comparison with NaN is false and
// keeps the old value, so a NaN lo/hi stays and NaN samples are passed over.
// Four lanes each take every fourth sample (in one vector, or in two of two),
// then fold into one in order: the extremes are exact, so the result is that
// of one pass in order (up to which of equal extremes, such as -0 and +0, is
// kept), the same in every form. Taken and given back by value, in
// registers: through memory, the caller's one 16-byte load of the two 8-byte
// stores could not be forwarded and stalled every bin.
struct Extremes {
    double lo, hi;
};

template <typename V>
__attribute__((always_inline)) inline Extremes foldExtremesBody(const double* x, std::size_t n, double lo, double hi)
{
    constexpr int w = vlanes::kWidthOf<V>, parts = 4 / w;
    double a = lo, b = hi;
    std::size_t j = 0;
    if (n >= 8) {
        V l[parts], h[parts];
        for (int p = 0; p < parts; ++p) {
            l[p] = vlanes::broadcastAs<V>(a);
            h[p] = vlanes::broadcastAs<V>(b);
        }
        for (; j + 4 <= n; j += 4)
            for (int p = 0; p < parts; ++p) {
                const V v = vlanes::loadAs<V>(x + j + w * p);
                l[p] = v < l[p] ? v : l[p];
                h[p] = v > h[p] ? v : h[p];
            }
        for (int k = 0; k < 4; ++k) {
            a = l[k / w][k % w] < a ? l[k / w][k % w] : a;
            b = h[k / w][k % w] > b ? h[k / w][k % w] : b;
        }
    }
    for (; j < n; ++j) {
        a = x[j] < a ? x[j] : a;
        b = x[j] > b ? x[j] : b;
    }
    return {a, b};
}
VANTREL_LANE_KERNEL(foldExtremes, (const double* x, std::size_t n, double lo, double hi), (x, n, lo, hi))

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0 && rate <= DataSource::kMaxSampleRate;
}

} // namespace

DataSource::DataSource(int id) : id(id) {}

bool DataSource::groupSelectsStream(int channelGroup, uint32_t baseType)
{
    switch (channelGroup) {
    case FilterChannelAll:
        return baseType != Vantrel::StreamIDBase::kDin;
    case FilterChannelBz:
        return baseType == Vantrel::StreamIDBase::kBz;
    case FilterChannelBy:
        return baseType == Vantrel::StreamIDBase::kBy;
    case FilterChannelAin:
        return baseType == Vantrel::StreamIDBase::kAin;
    case FilterChannelAout:
        return baseType == Vantrel::StreamIDBase::kAout;
    default:
        return false; // "Mag", "Trig" and unrecognised groups select no live stream
    }
}

std::vector<std::string> DataSource::attachFilters(FilterChain& chain, const FilterConfig& cfg)
{
    if (!groupSelectsStream(cfg.channel, chain.stream.GetBaseStreamType()))
        return {};
    // A stream whose rate cannot be used gets no filters.
    if (!usableRate(chain.stream.sampleRate))
        return {fmt::format("sampling frequency {} Hz", chain.stream.sampleRate)};
    FilterBuild build = buildFilters(cfg, chain.stream.sampleRate);
    for (auto& filter : build.filters)
        chain.filters.emplace(cfg.id, std::move(filter)); // after those already under this id
    return std::move(build.refusals);
}

void DataSource::addChannel(Vantrel::StreamID s)
{
    const uint32_t v = s.Value();
    QString alternateName;
    bool hasAlternateName = false;
    {
        std::lock_guard lock(mutex);
        if (streams.count(v))
            logger()->error("DataSource: Failed to insert 0x{:06x} because it already exists", v);
        else
            streams.emplace(v, s);

        markPlanStale();
        if (!filterChains.count(v)) {
            FilterChain& chain = filterChains.emplace(v, FilterChain{s, {}, {}, -1}).first->second;
            for (const auto& [filterId, cfg] : filterConfigs)
                logFilterRefusals(cfg, attachFilters(chain, cfg));
        }

        if (removedStreams.erase(v) && s.nameText != s.GetName()) {
            alternateName = QString::fromStdString(s.nameText);
            hasAlternateName = true;
        }
    }
    Q_EMIT newChannelAddedSig(s);
    if (hasAlternateName)
        setAlternateChannelName(v, alternateName);
}

void DataSource::removeChannel(Vantrel::StreamID s)
{
    const uint32_t v = s.Value();
    {
        std::lock_guard lock(mutex);
        markPlanStale();
        streams.erase(v);
        filterChains.erase(v);
        latestBlocks.erase(v);
        removedStreams.insert(v);
    }
    Q_EMIT channelRemovedSig(s);
}

void DataSource::setAlternateChannelName(uint32_t stream, QString name)
{
    int attribute = -1;
    {
        std::lock_guard lock(mutex);
        if (auto it = streams.find(stream); it != streams.end()) {
            it->second.nameText = name.toStdString();
            it->second.nameTextDefault = false;
            attribute = it->second.attribute;
        }
    }
    const std::string libraryName = Vantrel::StreamIDBase::GetName(stream, attribute);
    Q_EMIT alternateChannelNameChanged(QString::fromStdString(libraryName), name);
}

void DataSource::addFilter(FilterConfig cfg)
{
    std::lock_guard lock(mutex);
    markPlanStale();
    filterConfigs.emplace(cfg.id, cfg); // an existing entry with this id is kept
    std::vector<std::string> refusals;
    for (auto& [value, chain] : filterChains) {
        auto chainRefusals = attachFilters(chain, cfg);
        refusals.insert(refusals.end(), chainRefusals.begin(), chainRefusals.end());
    }
    logFilterRefusals(cfg, refusals);
}

void DataSource::removeFilter(uint32_t filterId)
{
    std::lock_guard lock(mutex);
    markPlanStale();
    for (auto& [value, chain] : filterChains)
        chain.filters.erase(filterId);
    filterConfigs.erase(filterId);
}

void DataSource::setActiveChannels(std::vector<uint32_t> list)
{
    std::lock_guard lock(mutex);
    markPlanStale();
    const std::set<uint32_t> wanted(list.begin(), list.end());
    for (uint32_t v : list) {
        const auto registered = streams.find(v);
        if (registered == streams.end() || activeChannels.count(v))
            continue;
        const Vantrel::StreamID& s = registered->second;
        if (!usableRate(s.sampleRate)) {
            logger()->error("DataSource: invalid sample rate {} for 0x{:06x}, channel not activated", s.sampleRate, v);
            continue;
        }
        ActiveChannel channel;
        channel.stream = s;
        channel.ring.set_capacity(static_cast<std::size_t>(2.0 * s.sampleRate));
        channel.fft = std::make_shared<OrFFT>(s.sampleRate, spectrumLock);
        if (binDuration > 0.0)
            channel.binSize = static_cast<int>(std::round(binDuration * s.sampleRate));
        const auto [it, inserted] = activeChannels.emplace(v, std::move(channel));
        if (!inserted) {
            logger()->error("Failed to add channel to active");
            continue;
        }
        logger()->info("Added channel to active {}", s.GetName());
    }
    for (auto it = activeChannels.begin(); it != activeChannels.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        logger()->info("Removed channel from active {}", it->second.stream.GetName());
        it = activeChannels.erase(it);
    }
    activeOrder = std::move(list);
}

void DataSource::setTimeSpan(double seconds)
{
    std::lock_guard lock(mutex);
    if (seconds == binDuration)
        return;
    binDuration = seconds;
    for (auto& [value, channel] : activeChannels) {
        const double bins = std::round(seconds * channel.stream.sampleRate);
        // A NaN or out-of-range span gives no usable bin size: buffer nothing.
        const int b = std::isfinite(bins) && bins >= 0.0 && bins <= std::numeric_limits<int>::max()
            ? static_cast<int>(bins) : 0;
        if (b != channel.binSize) {
            channel.binSize = b;
            channel.binCount = 0;
        }
    }
}

void DataSource::setHfcProjector(std::shared_ptr<const hfc::HfcProjector> projector)
{
    std::lock_guard lock(mutex);
    hfcProjector = std::move(projector);
}

void DataSource::setLiveHfcMode(int mode)
{
    liveHfcMode.exchange(mode);
    std::shared_ptr<const hfc::HfcProjector> projector;
    {
        std::lock_guard lock(mutex);
        projector = hfcProjector;
    }
    if (mode < 1)
        logger()->info("Live HFC turned off");
    else if (!projector || !projector->isComputed())
        logger()->info("Live HFC mode {} requested, but no projector yet (localize sensors first)", mode);
    else if (!projector->isOrderReady(mode))
        logger()->info("Live HFC mode {} requested, but too few localized sensors for this order", mode);
    else
        logger()->info("Live HFC mode {} enabled ({} channels)", mode, projector->channels().size());
}

// Rows of the projection for the active slots, and the projector channels'
// latest blocks, for this projector and plan.
void DataSource::resolveHfcRows(const std::shared_ptr<const hfc::HfcProjector>& projector)
{
    if (projector == hfcRowsProjector && hfcRowsVersion == planVersion)
        return;
    hfcRowsProjector = projector;
    hfcRowsVersion = planVersion;
    const auto& channels = projector->channels();
    std::unordered_map<uint32_t, Eigen::Index> rows;
    for (std::size_t i = 0; i < channels.size(); ++i)
        rows.emplace(channels[i], static_cast<Eigen::Index>(i));
    for (ActiveSlot& slot : activeSlots) {
        const auto it = rows.find(slot.value);
        slot.hfcRow = it == rows.end() ? -1 : it->second;
    }
    hfcBlocks.assign(channels.size(), nullptr);
    hfcRemoverMode = 0;
}

bool DataSource::projectLiveHfc(uint64_t b)
{
    const std::shared_ptr<const hfc::HfcProjector> projector = hfcProjector;
    const int mode = liveHfcMode.load();
    const char* reason = nullptr;
    Eigen::Index n = 0;
    if (mode < 1) {
        reason = "mode off";
    } else if (!projector || !projector->isComputed()) {
        reason = "no projector yet (localize sensors first)";
    } else if (!projector->isOrderReady(mode)) {
        reason = "too few localized sensors for this HFC order";
    } else {
        resolveHfcRows(projector);
        const auto& channels = projector->channels();
        for (std::size_t i = 0; i < channels.size(); ++i) {
            StreamBlock*& block = hfcBlocks[i];
            if (!block) {
                const auto it = latestBlocks.find(channels[i]);
                block = it == latestBlocks.end() ? nullptr : &it->second;
            }
            if (!block || block->blockNumber != b) {
                reason = "a projector channel is missing from this block";
                break;
            }
            const auto count = static_cast<Eigen::Index>(block->samples.size());
            if (i == 0) {
                n = count;
            } else if (count != n) {
                reason = "inconsistent sample counts across channels";
                break;
            }
        }
    }
    if (reason) {
        if (liveHfcActive) {
            liveHfcActive = false;
            logger()->info("Live HFC projection INACTIVE: {}", reason);
        }
        return false;
    }
    const auto& channels = projector->channels();
    if (!liveHfcActive) {
        liveHfcActive = true;
        logger()->info("Live HFC projection ACTIVE (mode {}, {} channels)", mode, channels.size());
    }

    const auto nCh = static_cast<Eigen::Index>(channels.size());
    hfcOutput.resize(nCh, n);
    hfcRowsIn.resize(channels.size());
    hfcRowsOut.resize(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        hfcRowsIn[i] = hfcBlocks[i]->samples.data();
        hfcRowsOut[i] = hfcOutput.row(static_cast<Eigen::Index>(i)).data();
    }

    // X - Q (Q^T X) equals matrixForOrder(mode) * X to rounding, at a fraction
    // of the cost. The basis has a row per projector channel and at most the
    // eight patterns of order 2 (none where the geometry fits nothing: X stays).
    if (hfcRemoverMode != mode) {
        hfcRemover.setBasis(projector->fieldBasisForOrder(mode));
        hfcRemoverMode = mode;
    }
    assert(hfcRemover.channels() == channels.size());
    const bool anyNaN = hfcRemover.apply(hfcRowsIn.data(), hfcRowsOut.data(), static_cast<std::size_t>(n));
    // Sample times holding a NaN pass unprojected.
    if (anyNaN)
        for (Eigen::Index k = 0; k < n; ++k) {
            bool nan = false;
            for (std::size_t i = 0; i < channels.size() && !nan; ++i)
                nan = std::isnan(hfcRowsIn[i][k]);
            if (nan)
                for (std::size_t i = 0; i < channels.size(); ++i)
                    hfcRowsOut[i][k] = hfcRowsIn[i][k];
        }
    return true;
}

int DataSource::foldSamples(ActiveChannel& ch, const double* y, std::size_t count,
                            const std::unique_lock<std::mutex>& spectra)
{
    if (ch.fft && ch.fft->feedBlock(y, count, spectra))
        framesToFinish.push_back(ch.fft);
    if (ch.binSize == 0)
        return 0;
    int pushed = 0;
    double lo = ch.binMin, hi = ch.binMax;
    int binCount = ch.binCount;
    std::size_t j = 0;
    while (j < count) {
        // The samples up to the end of the current bin or of the block.
        const auto left = static_cast<std::size_t>(std::max(1, ch.binSize - binCount));
        const std::size_t end = j + std::min(count - j, left);
        if (binCount == 0)
            lo = hi = y[j]; // the bin's first sample, compared with itself below
        binCount += static_cast<int>(end - j);
        const Extremes e = foldExtremes(y + j, end - j, lo, hi);
        lo = e.lo;
        hi = e.hi;
        j = end;
        if (binCount >= ch.binSize) {
            if (std::isnan(y[end - 1]))
                lo = hi = kNaN;
            ch.ring.push_back(hi);
            ch.ring.push_back(lo);
            binCount = 0;
            pushed += 2;
        }
    }
    ch.binMin = lo;
    ch.binMax = hi;
    ch.binCount = binCount;
    return pushed;
}

int DataSource::foldPadding(ActiveChannel& ch, int count)
{
    if (ch.binSize == 0)
        return 0;
    int pushed = 0;
    for (int j = 0; j < count; ++j) {
        if (ch.binCount == 0)
            ch.binMin = ch.binMax = kNaN;
        if (++ch.binCount >= ch.binSize) {
            ch.binMin = ch.binMax = kNaN;
            ch.ring.push_back(kNaN);
            ch.ring.push_back(kNaN);
            ch.binCount = 0;
            pushed += 2;
        }
    }
    return pushed;
}

void DataSource::markPlanStale()
{
    for (FilterGroup& group : filterGroups)
        FilterLanes::release(group.held);
    planStale = true;
}

// Runs only after markPlanStale, which has already handed every group's held
// filter states back to their objects.
void DataSource::rebuildPlan()
{
    planStale = false;
    ++planVersion;
    filterGroups.clear();
    std::vector<FilterChain*> groupDesigns;
    for (auto& [value, chain] : filterChains) {
        chain.objects.clear();
        for (const auto& [filterId, filter] : chain.filters)
            chain.objects.push_back(filter.get());
        chain.group = -1;
        if (chain.objects.empty())
            continue;
        for (std::size_t g = 0; g < groupDesigns.size(); ++g)
            if (FilterLanes::sameDesign(groupDesigns[g]->objects, chain.objects)) {
                chain.group = static_cast<int>(g);
                break;
            }
        if (chain.group < 0) {
            chain.group = static_cast<int>(groupDesigns.size());
            groupDesigns.push_back(&chain);
            filterGroups.emplace_back();
        }
    }
    activeSlots.clear();
    for (auto& [value, channel] : activeChannels) {
        const auto latest = latestBlocks.find(value);
        activeSlots.push_back(
            {value, &channel, channel.fft.get(), latest == latestBlocks.end() ? nullptr : &latest->second, -1});
    }
    entrySlots.clear();
    hfcRowsProjector.reset();
}

DataSource::StreamBlock& DataSource::latestFor(std::size_t position, uint32_t stream)
{
    if (position < entrySlots.size() && entrySlots[position].latest && entrySlots[position].stream == stream)
        return *entrySlots[position].latest;
    StreamBlock& latest = latestBlocks[stream]; // its address holds until the stream is removed (a new plan)
    if (position >= entrySlots.size())
        entrySlots.resize(position + 1);
    entrySlots[position] = {stream, &latest};
    return latest;
}

// Takes one entry's samples into the stream's latest block, filtered: NaN-free
// blocks of a chain shared by several streams wait for their group to run side
// by side (which reads them from the entry); the others are filtered now, NaN
// samples bypassing the filters.
void DataSource::takeEntry(StreamBlock& latest, const std::vector<double>& samples)
{
    const std::size_t n = samples.size();
    std::vector<double>& x = latest.samples;
    x.resize(n);
    FilterChain* chain = latest.chain;
    if (chain && !chain->objects.empty() && n > 0) {
        FilterGroup& group = filterGroups[static_cast<std::size_t>(chain->group)];
        if ((group.pendingChains.empty() || group.pendingCount == n) && !containsNaN(samples.data(), n)) {
            group.pendingCount = n;
            group.pendingChains.push_back(&chain->objects);
            group.pendingInput.push_back(samples.data());
            group.pendingSamples.push_back(x.data());
            return;
        }
    }
    std::copy(samples.begin(), samples.end(), x.begin());
    if (chain && chain->group >= 0)
        FilterLanes::release(filterGroups[static_cast<std::size_t>(chain->group)].held);
    if (chain)
        for (FilterBase* filter : chain->objects)
            filter->processBlock(x.data(), n);
}

void DataSource::runPendingGroups()
{
    for (FilterGroup& group : filterGroups) {
        if (group.pendingChains.size() == 1) {
            FilterLanes::release(group.held);
            std::copy_n(group.pendingInput[0], group.pendingCount, group.pendingSamples[0]);
            for (FilterBase* filter : *group.pendingChains[0])
                filter->processBlock(group.pendingSamples[0], group.pendingCount);
        } else if (!group.pendingChains.empty()) {
            lanes.run(group.pendingChains.data(), group.pendingInput.data(), group.pendingSamples.data(),
                      group.pendingChains.size(), group.pendingCount, group.held);
        }
        group.pendingChains.clear();
        group.pendingInput.clear();
        group.pendingSamples.clear();
        group.pendingCount = 0;
    }
}

// The channels, their engines and rings are scattered over the heap and
// mostly out of the cache when a block comes: the fold below fetches them a
// few channels ahead, first the records, then (once those are in) the places
// the block's samples will be written to.
void DataSource::prefetchSlot(std::size_t i, bool targets) const
{
    if (i >= activeSlots.size())
        return;
    const ActiveSlot& slot = activeSlots[i];
    if (!targets) {
        __builtin_prefetch(&slot.channel->ring, 1);
        __builtin_prefetch(&slot.channel->binMax, 1);
        if (slot.latest)
            __builtin_prefetch(&slot.latest->blockNumber);
        if (slot.fft)
            slot.fft->prefetchState();
        return;
    }
    const ActiveChannel& channel = *slot.channel;
    if (slot.fft)
        slot.fft->prefetchFeed(latestCount);
    if (!channel.ring.empty())
        __builtin_prefetch(&channel.ring.back() + 1, 1);
}

// The same for the entries: each stream's latest block sits in a node of its
// own, and the entry's samples are fresh from the device library.
void DataSource::prefetchEntry(const Vantrel::SampleBlock& block, std::size_t position) const
{
    if (position >= block.entries.size())
        return;
    const std::vector<double>& samples = block.entries[position].samples;
    for (std::size_t k = 0; k < samples.size(); k += 8)
        __builtin_prefetch(samples.data() + k);
    if (position < entrySlots.size() && entrySlots[position].latest) {
        const StreamBlock* latest = entrySlots[position].latest;
        __builtin_prefetch(latest, 1);
        __builtin_prefetch(&latest->planVersion, 1);
    }
}

void DataSource::ProcessData(const Vantrel::SampleBlock& block)
{
    std::unique_lock lock(mutex);
    if (block.entries.empty())
        return;
    if (planStale)
        rebuildPlan();
    const uint64_t b = ++blockCounter;
    int ref = 0;

    for (std::size_t e = 0; e < block.entries.size(); ++e) {
        prefetchEntry(block, e + kSlotsAhead);
        const Vantrel::SampleEntry& entry = block.entries[e];
        StreamBlock& latest = latestFor(e, entry.stream);
        if (latest.blockNumber == b)
            runPendingGroups(); // the stream came twice: its first samples go through the chain first
        if (latest.planVersion != planVersion) {
            const auto chain = filterChains.find(entry.stream);
            latest.chain = chain == filterChains.end() ? nullptr : &chain->second;
            latest.planVersion = planVersion;
        }
        latest.blockNumber = b;
        takeEntry(latest, entry.samples);
        if (ref == 0)
            ref = static_cast<int>(entry.samples.size());
    }
    latestCount = static_cast<std::size_t>(ref);
    runPendingGroups();

    const bool projected = projectLiveHfc(b);

    int first = 0;
    std::unique_lock spectra(*spectrumLock);
    for (std::size_t i = 0; i < activeSlots.size(); ++i) {
        prefetchSlot(i + 2 * kSlotsAhead, false);
        prefetchSlot(i + kSlotsAhead, true);
        ActiveSlot& slot = activeSlots[i];
        ActiveChannel& channel = *slot.channel;
        if (!slot.latest) {
            const auto it = latestBlocks.find(slot.value);
            slot.latest = it == latestBlocks.end() ? nullptr : &it->second;
        }
        int pushed = 0;
        if (projected && slot.hfcRow >= 0) {
            pushed = foldSamples(channel, hfcOutput.row(slot.hfcRow).data(),
                                 static_cast<std::size_t>(hfcOutput.cols()), spectra);
        } else if (slot.latest && slot.latest->blockNumber == b) {
            pushed = foldSamples(channel, slot.latest->samples.data(), slot.latest->samples.size(), spectra);
        } else {
            pushed = foldPadding(channel, ref);
        }
        if (pushed == 0)
            continue;
        if (first == 0)
            first = pushed;
        else if (pushed != first)
            logger()->error("ProcessData adding different amount for stream: 0x{:06x} added: {} max: {}", slot.value,
                            pushed, first);
    }
    spectra.unlock();

    pendingCount += first;
    if (first != 0)
        Q_EMIT sigDataReady();

    // Spectrum frames completed by this block are transformed after the data
    // source is released: the renderer's pulls need not wait for them.
    thread_local std::vector<OrFFTPointer> frames; // keeps its capacity from block to block
    frames.swap(framesToFinish);
    lock.unlock();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i + 1 < frames.size())
            frames[i + 1]->prefetchFinish();
        frames[i]->finishFrames();
    }
    frames.clear();
}

int DataSource::readRing(ChannelRing& ring)
{
    const auto it = activeChannels.find(ring.streamValue);
    if (it == activeChannels.end()) {
        logger()->debug("Unable to find stream 0x{:06x}", ring.streamValue);
        return -1;
    }
    const auto& source = it->second.ring;
    const int size = static_cast<int>(source.size());
    int n = 0;
    if (ring.firstPull) {
        ring.firstPull = false;
        if (size == 0)
            return -1;
        n = std::min(size, 4);
    } else {
        n = std::min(size, pendingCount);
    }
    n = std::max(n, 0);
    ring.lastPullCount = n;
    for (int k = size - n; k < size; ++k)
        ring.buffer.push_back(static_cast<float>(source[k]));
    ring.filled = std::min(ring.capacity, ring.filled + static_cast<std::size_t>(n));
    return n;
}

namespace {

std::atomic<getdata_timing::LockTimer> lockTimer{nullptr};

// Reports a GetData call's wait and hold to the benchmarks' timer; declared
// after the lock, it reports before the mutex is released.
class HoldReport {
public:
    using Clock = std::chrono::steady_clock;
    HoldReport(getdata_timing::LockTimer timer, Clock::time_point asked)
        : timer(timer), asked(asked), taken(timer ? Clock::now() : asked)
    {
    }
    ~HoldReport()
    {
        if (timer)
            timer(nanos(taken - asked), nanos(Clock::now() - taken));
    }
    HoldReport(const HoldReport&) = delete;
    HoldReport& operator=(const HoldReport&) = delete;

private:
    static std::int64_t nanos(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }
    getdata_timing::LockTimer timer;
    Clock::time_point asked;
    Clock::time_point taken;
};

} // namespace

void getdata_timing::setLockTimer(LockTimer timer)
{
    lockTimer.store(timer);
}

bool DataSource::GetData(std::vector<ChannelRing>& rings, uint32_t& count)
{
    const getdata_timing::LockTimer timer = lockTimer.load(std::memory_order_relaxed);
    const auto asked = timer ? HoldReport::Clock::now() : HoldReport::Clock::time_point{};
    std::lock_guard lock(mutex);
    const HoldReport report(timer, asked);
    if (rings.empty()) {
        pendingCount = 0;
        count = 0;
        return true;
    }
    bool ok = true;
    int reference = 0;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const int n = readRing(rings[i]);
        if (n == -1) {
            ok = false;
            continue;
        }
        if (!ok)
            continue;
        if (i == 0)
            reference = n;
        else if (n != reference)
            logger()->error("Number of data samples don't match, stream 0x{:x} elements {} ret {}",
                            rings[i].streamValue, reference, n);
    }
    pendingCount = 0;
    if (!ok)
        return false;
    count = static_cast<uint32_t>(reference);
    return true;
}

void DataSource::getActiveStreams(std::vector<Vantrel::StreamID>& out)
{
    std::lock_guard lock(mutex);
    out.clear();
    // Only streams that were activated: one the activation skipped (an unusable
    // rate, or registered after the list was set) has no ring to pull from, and a
    // renderer asking for it would get no data for any channel of the window.
    for (uint32_t v : activeOrder) {
        const auto it = streams.find(v);
        if (it != streams.end() && activeChannels.count(v))
            out.emplace_back(v, it->second.attribute, it->second.sampleRate);
    }
}

void DataSource::getAllStreamsSorted(std::vector<Vantrel::StreamID>& out)
{
    std::lock_guard lock(mutex);
    out.clear();
    for (const auto& [v, s] : streams)
        out.emplace_back(v, s.attribute, s.sampleRate);
    std::sort(out.begin(), out.end());
}

bool DataSource::getChannelName(uint32_t stream, std::string& name, std::string& displayName)
{
    std::lock_guard lock(mutex);
    const auto it = streams.find(stream);
    if (it == streams.end()) {
        logger()->error("DataSource: Failed to get channel name for 0x{:06x}", stream);
        return false;
    }
    name = it->second.GetName();
    displayName = it->second.GetDisplayName();
    return true;
}

std::string DataSource::getDataTypeName(uint32_t stream)
{
    std::lock_guard lock(mutex);
    const auto it = streams.find(stream);
    return it == streams.end() ? std::string() : it->second.GetDataTypeName();
}

OrFFTPointer DataSource::getChannelFFT(uint32_t stream)
{
    std::lock_guard lock(mutex);
    const auto it = activeChannels.find(stream);
    return it == activeChannels.end() ? nullptr : it->second.fft;
}

float DataSource::getBaseSampleFrequency()
{
    std::lock_guard lock(mutex);
    float base = 0.0f;
    for (const auto& [v, s] : streams) {
        const auto rate = static_cast<float>(s.sampleRate);
        if (base == 0.0f)
            base = rate;
        else if (rate != base)
            logger()->error("DataSource: SampFreq of {} of {} does not match base freq of {}", s.GetName(), rate, base);
    }
    return base;
}
