#pragma once

// The live sample store of one data-visualiser window: every stream's filter
// chain, the active channels' min/max rings and spectrum engines, and the live
// homogeneous field correction. Sample blocks arrive on the device library's
// callback thread (ProcessData), the renderer pulls on the render thread
// (GetData), everything else runs on the GUI thread; one mutex serialises them.

#include "data/ChannelRing.h"
#include "data/FilterConfig.h"
#include "data/FieldSubtraction.h"
#include "data/FilterLanes.h"
#include "data/Filters.h"
#include "data/HfcProjector.h"
#include "data/OrFFT.h"

#include <vantrel/SampleBlock.h>
#include <vantrel/StreamID.h>

#include <QObject>
#include <QString>

#include <Eigen/Dense>
#include <boost/circular_buffer.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

class DataSource : public QObject {
    Q_OBJECT
public:
    static constexpr double kMaxSampleRate = 1'000'000.0;

    explicit DataSource(int id);

    void addChannel(Vantrel::StreamID s);
    void removeChannel(Vantrel::StreamID s);
    void setAlternateChannelName(uint32_t stream, QString name);

    void addFilter(FilterConfig cfg);
    void removeFilter(uint32_t filterId);
    void setActiveChannels(std::vector<uint32_t> streams);
    void setTimeSpan(double seconds);
    void setHfcProjector(std::shared_ptr<const hfc::HfcProjector> projector);
    void setLiveHfcMode(int mode);

    void ProcessData(const Vantrel::SampleBlock& block);
    bool GetData(std::vector<ChannelRing>& rings, uint32_t& count);

    void getActiveStreams(std::vector<Vantrel::StreamID>& out);
    void getAllStreamsSorted(std::vector<Vantrel::StreamID>& out);
    bool getChannelName(uint32_t stream, std::string& name, std::string& displayName);
    std::string getDataTypeName(uint32_t stream);
    OrFFTPointer getChannelFFT(uint32_t stream);
    float getBaseSampleFrequency();
    int getId() const { return id; }

    // Whether a filter of this channel group applies to a stream of that base type.
    static bool groupSelectsStream(int channelGroup, uint32_t baseStreamType);

Q_SIGNALS:
    void sigDataReady();
    void newChannelAddedSig(Vantrel::StreamID s);
    void channelRemovedSig(Vantrel::StreamID s);
    void alternateChannelNameChanged(QString name, QString altername);

private:
    struct FilterChain {
        Vantrel::StreamID stream;
        std::multimap<uint32_t, std::shared_ptr<FilterBase>> filters;
        // Working view of the block path (rebuilt with the plan): the objects
        // in order and the group of chains of the same design.
        FilterLanes::Chain objects;
        int group = -1;
    };
    struct ActiveChannel {
        // The fields a block updates first, together.
        boost::circular_buffer<double> ring;
        OrFFTPointer fft;
        int binSize = 0;
        int binCount = 0;
        double binMin = 0.0;
        double binMax = 0.0;
        Vantrel::StreamID stream;
    };
    struct StreamBlock {
        std::vector<double> samples;
        uint64_t blockNumber = 0;
        // The stream's chain, looked up once per plan rather than once per block.
        FilterChain* chain = nullptr;
        uint64_t planVersion = 0;
    };
    // Chains of one design, filtered side by side; the streams of this block
    // waiting for it: their samples in the block, and where the filtered ones go.
    struct FilterGroup {
        std::vector<const FilterLanes::Chain*> pendingChains;
        std::vector<const double*> pendingInput;
        std::vector<double*> pendingSamples;
        std::size_t pendingCount = 0;
        // The delay states of the chains it last ran side by side; written
        // back to the objects before anything else runs or changes them.
        FilterLanes::HeldStates held;
    };
    struct ActiveSlot {
        uint32_t value;
        ActiveChannel* channel;
        OrFFT* fft;          // the channel's engine
        StreamBlock* latest; // null until the stream's first block
        Eigen::Index hfcRow; // row in the projection, -1 for none
    };
    // The latest block of the stream at this position of the last block:
    // sources send their streams in the same order block after block.
    struct EntrySlot {
        uint32_t stream = 0;
        StreamBlock* latest = nullptr;
    };

    // Caller holds the mutex. Adds the objects of cfg to the chain; returns the refusals.
    std::vector<std::string> attachFilters(FilterChain& chain, const FilterConfig& cfg);
    int readRing(ChannelRing& ring);
    bool projectLiveHfc(uint64_t blockNumber);
    // spectra: the engines' shared lock, held.
    int foldSamples(ActiveChannel& channel, const double* samples, std::size_t count,
                    const std::unique_lock<std::mutex>& spectra);
    int foldPadding(ActiveChannel& channel, int count);
    void rebuildPlan();                 // caller holds the mutex
    void markPlanStale();               // caller holds the mutex; before changing streams or filters
    StreamBlock& latestFor(std::size_t position, uint32_t stream);
    void takeEntry(StreamBlock& latest, const std::vector<double>& samples);
    void runPendingGroups();
    void prefetchSlot(std::size_t i, bool targets) const;
    void prefetchEntry(const Vantrel::SampleBlock& block, std::size_t position) const;
    static constexpr std::size_t kSlotsAhead = 4;
    void resolveHfcRows(const std::shared_ptr<const hfc::HfcProjector>& projector);

    std::mutex mutex;
    // Shared by the active channels' engines: a block feeds them all under
    // one lock (taken after mutex, never before it), and a reader of one
    // engine's spectrum waits at most for that block's feed.
    const std::shared_ptr<std::mutex> spectrumLock = std::make_shared<std::mutex>();
    int pendingCount = 0;
    std::map<uint32_t, FilterChain> filterChains;
    std::map<uint32_t, ActiveChannel> activeChannels;
    std::map<uint32_t, Vantrel::StreamID> streams;
    std::unordered_map<uint32_t, StreamBlock> latestBlocks;
    uint64_t blockCounter = 0;
    std::vector<uint32_t> activeOrder;
    std::set<uint32_t> removedStreams;
    std::shared_ptr<const hfc::HfcProjector> hfcProjector;
    std::atomic<int> liveHfcMode{0};
    bool liveHfcActive = false;
    const int id;
    std::map<uint32_t, FilterConfig> filterConfigs;
    double binDuration = 0.0;

    // Working data of the live projection, reused from block to block: the
    // projector channels' samples and where their corrected samples go (rows
    // of hfcOutput, so that each channel's samples are contiguous).
    using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    RowMatrix hfcOutput;
    std::vector<const double*> hfcRowsIn;
    std::vector<double*> hfcRowsOut;
    hfc::FittedFieldRemover hfcRemover; // holds the field basis of hfcRemoverMode
    int hfcRemoverMode = 0;              // 0: none yet for this projector

    // The block path's view of the members above, rebuilt after any change of
    // streams, filters or active channels (planStale), so that a block costs
    // no map walks and no lookups beyond one per entry.
    bool planStale = true;
    uint64_t planVersion = 0;
    std::vector<FilterGroup> filterGroups;
    std::vector<ActiveSlot> activeSlots;
    std::vector<EntrySlot> entrySlots;
    std::size_t latestCount = 0; // samples per stream in the block being folded
    FilterLanes lanes;
    std::shared_ptr<const hfc::HfcProjector> hfcRowsProjector; // the projector the rows below belong to
    uint64_t hfcRowsVersion = 0;
    std::vector<StreamBlock*> hfcBlocks; // per projector channel
    std::vector<OrFFTPointer> framesToFinish; // engines with a frame to transform after unlocking
};

using DataSourcePtr = std::shared_ptr<DataSource>;
// Declared with the type, before any signal that carries it is compiled.
Q_DECLARE_METATYPE(std::shared_ptr<DataSource>)
