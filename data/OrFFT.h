#pragma once

// Spectrum engine of one channel: cuts the sample stream into frames of N
// (a power of two), windows and transforms each frame and keeps a moving
// (live) or cumulative (offline) average of the one-sided amplitude spectra.
// Element j of a spectrum is FFT bin j + 1; the last one is the Nyquist bin.

#include <QObject>
#include <QStringList>

#include "data/FftwPlans.h"
#include "data/FrameKernels.h"

#include <fftw3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

extern const QStringList fftWindowNames;   // indexed by window type
extern const QStringList fftSpectrumNames; // display kinds of the spectrum graph

class OrFFT : public QObject {
    Q_OBJECT
public:
    static constexpr unsigned kMinWindowSize = 32;
    static constexpr unsigned kMaxWindowSize = 1u << 20;

    explicit OrFFT(double sampFreq);
    // An engine whose lock is shared with other engines (those of one data
    // source): whoever feeds them all takes it once a block, not once each.
    OrFFT(double sampFreq, std::shared_ptr<std::mutex> sharedLock);
    OrFFT(OrFFT&& other) noexcept;
    ~OrFFT() override;
    OrFFT(const OrFFT&) = delete;
    OrFFT& operator=(const OrFFT&) = delete;

    // (Re)configures the engine; windowSize is rounded down to a power of two.
    // A size outside 32 ... 2^20 after rounding, or a failed set-up, leaves the
    // engine refusing samples and spectrum requests until an init succeeds.
    // Never waits for FFTW's planner: the engine starts on the length's first
    // plan and moves to the measured one once the planning thread made it.
    void init(unsigned windowSize, int windowType, int averages, bool cumulative);
    void start();
    void setShutdownFlag(bool shutdown);

    // Live feed, one sample; NaN ignored. Emits fftReady when a frame completed.
    void addSample(double x);
    // Live feed of a whole block under one lock (NaN skipped, shutdown
    // honoured); one fftReady per completed frame.
    void addSampleBlock(const double* values, std::size_t count);
    // The same in two steps, so that a caller holding a lock of its own can
    // leave the transform for after releasing it: feedBlock fills the frame
    // and keeps a completed frame aside (returns whether one waits);
    // finishFrames transforms it, adds its spectrum and emits fftReady. A frame
    // still waiting when the next one completes is finished first, inside
    // feedBlock, so frames are always summed in order.
    bool feedBlock(const double* values, std::size_t count);
    // The same with the engine's lock (feedLock) held by the caller.
    bool feedBlock(const double* values, std::size_t count, const std::unique_lock<std::mutex>& held);
    std::mutex& feedLock() const { return *m_mutex; }
    void finishFrames();
    // Asks the processor to fetch the part of the frame the next count samples
    // will fill (a hint only, taken without the lock): a caller feeding many
    // engines one after the other calls it a few engines ahead.
    void prefetchFeed(std::size_t count) const;
    // The same for the engine's own fields that feeding reads and writes.
    void prefetchState() const;
    // The same for what finishFrames reads first.
    void prefetchFinish() const;
    // Offline feed; NaN skipped; emits fftReady once at the end.
    void addSamples(const double* values, int count);

    // Writes the averaged spectrum into out[0 .. N/2); false when there is none
    // yet or out is too short. out is not resized. Where nothing listens to
    // fftReady, the last frame's amplitudes may still be pending: folded here
    // first (one frame of at most fftw::kMeasuredUpTo points).
    bool getAveragedSpectrum(std::vector<double>& out);

    double getSampFreq() const { return m_sampFreq; }
    int getWindowSize() const { return m_windowSize.load(); }
    double getWindowSum() const { return m_windowSum.load(); }
    double getWindowSquareSum() const { return m_windowSquareSum.load(); }
    int getWindowType() const { return m_windowType.load(); }

    static QStringList windowTypeNames() { return fftWindowNames; }
    static QStringList spectrumTypeNames() { return fftSpectrumNames; }

Q_SIGNALS:
    // Emitted only once something connected to it (see connectNotify): the
    // feed of an engine no graph shows pays no emission.
    void fftReady();
    void fftWindowTypeChanged();

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void announceFrames(int frames); // fftReady once per frame, where someone listens
    bool configure(unsigned windowSize, int windowType, int averages, bool cumulative); // caller holds the mutex
    void setWindowType(int type);   // caller holds the mutex; fftWindowTypeChanged is the caller's to emit
    void reset();                   // caller holds the mutex
    bool pushSample(double x);      // caller holds the mutex
    int pushSamples(const double* values, std::size_t count, bool keepLast); // NaN skipped; frames summed
    void completeFrame(bool keep);  // caller holds the mutex
    bool addFrame(double* frame);   // caller holds the mutex; false without a plan
    bool transformFrame(double* frame); // caller holds the mutex; false without a plan
    void awaitPlan() const;         // caller holds no lock
    // The frame in m_Y into the averages; given the next frame's samples (a
    // whole frame), they are windowed into m_X in the same pass (returns
    // whether they held a NaN). Caller holds the mutex.
    bool accumulateSpectrum(const double* nextFrame = nullptr);
    void foldPending();             // caller holds the mutex
    void foldPendingForListeners(); // caller holds the mutex
    void releaseBuffers();          // caller holds the mutex
    void updateFeedHint();          // caller holds the mutex

    // What feeding a block touches comes first, on as few cache lines as
    // possible: a live window feeds hundreds of engines one after the other.
    // The engine's own, or one shared with other engines (see the constructors).
    const std::shared_ptr<std::mutex> m_mutex;
    std::atomic<bool> m_accepting{false};
    // Set on the first connection to fftReady, never cleared: Qt does not tell
    // of every disconnection, and an emission nobody receives costs only time.
    std::atomic<bool> m_listened{false};
    bool m_shutdown = false;
    bool m_usable = false;
    bool m_hasWaiting = false;
    // m_Y holds a packed frame's transform not yet in the averages: folded
    // in one pass with the next whole frame's windowing, or before m_Y is
    // read, overwritten or announced to a listener.
    bool m_foldPending = false;
    std::atomic<int> m_windowSize{0};
    int m_pos = 0;
    int m_waitingFrames = 0;        // completed since the last fftReady of the live feed
    const double* m_window = nullptr;
    double* m_X = nullptr;          // the frame being filled, windowed as it fills
    std::atomic<double*> m_feedHint{nullptr}; // where the next sample goes, for prefetchFeed
    double* m_waiting = nullptr;    // a completed frame not yet transformed

    const double m_sampFreq;
    std::atomic<int> m_windowType{0};
    std::shared_ptr<const spectrumkernels::AlignedSamples> m_windowTable; // shared by engines of one size and type
    std::atomic<double> m_windowSum{0.0};
    std::atomic<double> m_windowSquareSum{0.0};
    std::atomic<const fftw::RealForwardPlan*> m_plan{nullptr}; // fftw::spectrumPlan; shared, never destroyed
    // The packed layout's, shared by the engines of one size; none with r2c.
    std::shared_ptr<const spectrumkernels::PackedTwiddles> m_twiddles;
    fftw_complex* m_Y = nullptr; // the transform, N / 2 + 1 elements in either layout
    int m_averages = 1;
    bool m_cumulative = false;
    std::vector<spectrumkernels::AlignedSamples> m_ring;
    int m_ringIndex = 0;
    spectrumkernels::AlignedSamples m_sum;
    int m_count = 0;
};

using OrFFTPointer = std::shared_ptr<OrFFT>;
// Declared with the type, before any signal that carries it is compiled.
Q_DECLARE_METATYPE(std::shared_ptr<OrFFT>)
