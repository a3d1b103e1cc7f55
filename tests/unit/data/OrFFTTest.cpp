#include "data/FftwPlans.h"
#include "data/OrFFT.h"

#include "EveryForm.h"
#include "LogCapture.h"
#include "NonFinite.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>
#include <cmath>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <limits>
#include <random>
#include <thread>

namespace {


// Symmetric window straight from its definition, in long double.
std::vector<long double> referenceWindow(int type, int n)
{
    static const long double c[5][5] = {{0.5L, 0.5L, 0, 0, 0},
                                        {0.54L, 0.46L, 0, 0, 0},
                                        {0.42L, 0.5L, 0.08L, 0, 0},
                                        {0.35875L, 0.48829L, 0.14128L, 0.01168L, 0},
                                        {0.21557895L, 0.41663158L, 0.277263158L, 0.083578947L, 0.006947368L}};
    std::vector<long double> w(n, 1.0L);
    if (type == 5)
        return w;
    for (int i = 0; i < n; ++i) {
        long double s = 0;
        for (int k = 0; k < 5; ++k)
            s += (k % 2 ? -1 : 1) * c[type][k] * std::cos(2.0L * k * M_PIl * i / (n - 1));
        w[i] = s;
    }
    return w;
}

// One frame's amplitude spectrum by a direct DFT.
std::vector<double> directSpectrum(const std::vector<double>& frame, int type)
{
    const int n = static_cast<int>(frame.size());
    const auto w = referenceWindow(type, n);
    long double s1 = 0;
    for (auto v : w)
        s1 += v;
    std::vector<std::complex<long double>> twiddle(n);
    for (int m = 0; m < n; ++m)
        twiddle[m] = std::polar(1.0L, -2.0L * M_PIl * m / n);
    std::vector<double> a(n / 2);
    for (int k = 1; k <= n / 2; ++k) {
        std::complex<long double> x = 0;
        for (int i = 0; i < n; ++i)
            x += frame[i] * w[i] * twiddle[(static_cast<long>(k) * i) % n];
        a[k - 1] = static_cast<double>((k == n / 2 ? 1 : 2) * std::abs(x) / s1);
    }
    return a;
}

std::vector<double> noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

double maxAbs(const std::vector<double>& v)
{
    double m = 0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

void expectClose(const std::vector<double>& got, const std::vector<double>& want, double relative)
{
    ASSERT_EQ(got.size(), want.size());
    const double tol = relative * maxAbs(want);
    for (size_t j = 0; j < want.size(); ++j)
        ASSERT_NEAR(got[j], want[j], tol) << "element " << j;
}

std::vector<double> spectrum(OrFFT& fft)
{
    std::vector<double> out(fft.getWindowSize() / 2, -1.0);
    EXPECT_TRUE(fft.getAveragedSpectrum(out));
    return out;
}

} // namespace

TEST(OrFFT, InitRoundsTheSizeDownAndLogsIt)
{
    struct Case { unsigned requested; int size; };
    for (const Case c : {Case{1000, 512}, Case{1024, 1024}, Case{1025, 1024}, Case{32, 32}, Case{1u << 20, 1 << 20}}) {
        LogCapture log;
        OrFFT fft(1000.0);
        fft.init(c.requested, 0, 1, false);
        EXPECT_EQ(fft.getWindowSize(), c.size);
        EXPECT_EQ(log.count("OrFFT: using window size of " + std::to_string(c.size)), 1);
        EXPECT_EQ(log.lines().at(0).level, spdlog::level::debug);
    }
}

TEST(OrFFT, RefusesSizesOutsideTheRangeUntilAGoodInit)
{
    for (unsigned bad : {0u, 16u, 31u, static_cast<unsigned>(-1), 1u << 21}) {
        LogCapture log;
        OrFFT fft(1000.0);
        fft.init(4096, 0, 1, false);
        fft.start();
        fft.init(bad, 0, 1, false);
        EXPECT_EQ(log.count("OrFFT: window size " + std::to_string(bad) + " outside 32 to 1048576"), 1) << bad;
        EXPECT_EQ(fft.getWindowSize(), 0);
        fft.start();
        std::vector<double> x(5000, 1.0), out(4096, 0.0);
        fft.addSamples(x.data(), 5000);
        for (double v : x)
            fft.addSample(v);
        EXPECT_FALSE(fft.getAveragedSpectrum(out));
        fft.init(64, 5, 1, false);
        fft.start();
        fft.addSamples(x.data(), 64);
        std::vector<double> good(32);
        EXPECT_TRUE(fft.getAveragedSpectrum(good));
    }
}

TEST(OrFFT, UnknownWindowTypeIsRefusedAndThePreviousKept)
{
    LogCapture log;
    OrFFT fresh(1000.0);
    fresh.init(1024, 9, 1, false);
    EXPECT_EQ(log.count("OrFFT: unknown window type 9"), 1);
    EXPECT_EQ(fresh.getWindowType(), 0);
    EXPECT_NEAR(fresh.getWindowSum(), 511.5, 1e-9);

    OrFFT fft(1000.0);
    fft.init(1024, 2, 1, false);
    fft.init(1024, -1, 1, false);
    EXPECT_EQ(log.count("OrFFT: unknown window type -1"), 1);
    EXPECT_EQ(fft.getWindowType(), 2);
    EXPECT_GT(fft.getWindowSum(), 0.0);
}

TEST(OrFFT, WindowSums)
{
    OrFFT fft(1000.0);
    int changes = 0;
    QObject::connect(&fft, &OrFFT::fftWindowTypeChanged, [&] { ++changes; });
    fft.init(1024, 0, 1, false);
    EXPECT_NEAR(fft.getWindowSum(), 511.5, 1e-9);
    EXPECT_NEAR(fft.getWindowSquareSum(), 383.625, 1e-9);
    fft.init(1024, 5, 1, false);
    EXPECT_EQ(fft.getWindowSum(), 1024.0);
    EXPECT_EQ(fft.getWindowSquareSum(), 1024.0);
    EXPECT_EQ(changes, 2);
}

TEST(OrFFT, AveragesBelowOneActAsOne)
{
    LogCapture log;
    OrFFT fft(1000.0);
    fft.init(64, 5, 0, false);
    EXPECT_EQ(log.count("OrFFT: Can't set less than 1 for averages"), 1);
    fft.start();
    const auto a = noise(64, 1), b = noise(64, 2);
    fft.addSamples(a.data(), 64);
    fft.addSamples(b.data(), 64);
    expectClose(spectrum(fft), directSpectrum(b, 5), 1e-12);
}

// Every window, moving and cumulative averages, against a direct DFT of the same frames.
TEST(OrFFT, AveragedSpectraMatchADirectDft)
{
    for (int type = 0; type < 6; ++type) {
        for (int n : {256, 1024}) {
            std::vector<std::vector<double>> frames;
            for (int f = 0; f < 4; ++f)
                frames.push_back(noise(n, 100 * type + f));
            std::vector<std::vector<double>> want;
            for (const auto& fr : frames)
                want.push_back(directSpectrum(fr, type));

            OrFFT moving(1000.0), cumulative(1000.0);
            moving.init(n, type, 3, false);
            cumulative.init(n, type, 3, true);
            moving.start();
            cumulative.start();
            std::vector<double> out(n / 2);
            EXPECT_FALSE(moving.getAveragedSpectrum(out));
            for (const auto& fr : frames) {
                for (double x : fr)
                    moving.addSample(x);
                cumulative.addSamples(fr.data(), n);
            }
            std::vector<double> last3(n / 2), all4(n / 2);
            for (int j = 0; j < n / 2; ++j) {
                last3[j] = (want[1][j] + want[2][j] + want[3][j]) / 3.0;
                all4[j] = (want[0][j] + want[1][j] + want[2][j] + want[3][j]) / 4.0;
            }
            SCOPED_TRACE(::testing::Message() << "window " << type << " n " << n);
            expectClose(spectrum(moving), last3, 1e-10);
            expectClose(spectrum(cumulative), all4, 1e-10);
        }
    }
}

TEST(OrFFT, MovingAverageOverTwoFrames)
{
    OrFFT fft(1000.0);
    fft.init(128, 0, 2, false);
    fft.start();
    const auto f1 = noise(128, 11), f2 = noise(128, 12), f3 = noise(128, 13);
    fft.addSamples(f1.data(), 128);
    expectClose(spectrum(fft), directSpectrum(f1, 0), 1e-12);
    fft.addSamples(f2.data(), 128);
    fft.addSamples(f3.data(), 128);
    const auto a = directSpectrum(f2, 0), b = directSpectrum(f3, 0);
    std::vector<double> mean(64);
    for (int j = 0; j < 64; ++j)
        mean[j] = (a[j] + b[j]) / 2;
    expectClose(spectrum(fft), mean, 1e-12);
}

TEST(OrFFT, CumulativeMeanOfAHundredFrames)
{
    OrFFT fft(1000.0);
    fft.init(64, 1, 1, true);
    fft.start();
    std::vector<double> mean(32, 0.0);
    for (int f = 0; f < 100; ++f) {
        const auto fr = noise(64, 500 + f);
        fft.addSamples(fr.data(), 64);
        const auto s = directSpectrum(fr, 1);
        for (int j = 0; j < 32; ++j)
            mean[j] += s[j] / 100.0;
    }
    expectClose(spectrum(fft), mean, 1e-12);
}

TEST(OrFFT, SineAmplitudeReadsBack)
{
    for (int type : {5, 0}) {
        OrFFT fft(1024.0);
        fft.init(1024, type, 1, false);
        fft.start();
        std::vector<double> x(1024);
        for (int i = 0; i < 1024; ++i)
            x[i] = 2.0 * std::sin(2 * M_PI * 5 * i / 1024.0);
        fft.addSamples(x.data(), 1024);
        EXPECT_NEAR(spectrum(fft)[4], 2.0, type == 5 ? 1e-12 : 0.01);
    }
}

TEST(OrFFT, NaNShutdownAndShortOutput)
{
    OrFFT fft(1000.0);
    fft.init(64, 5, 1, false);
    fft.start();
    int ready = 0;
    QObject::connect(&fft, &OrFFT::fftReady, [&] { ++ready; });
    const auto fr = noise(64, 3);
    std::vector<double> out(32);
    for (int i = 0; i < 64; ++i) {
        fft.addSample(fr[i]);
        if (i == 10)
            fft.addSample(kNaN); // neither fills nor resets the frame
    }
    EXPECT_EQ(ready, 1);
    expectClose(spectrum(fft), directSpectrum(fr, 5), 1e-12);
    std::vector<double> shortOut(31, -7.0);
    EXPECT_FALSE(fft.getAveragedSpectrum(shortOut));
    EXPECT_EQ(shortOut[0], -7.0);

    fft.setShutdownFlag(true);
    const auto other = noise(64, 4);
    for (double x : other)
        fft.addSample(x);
    fft.addSampleBlock(other.data(), other.size());
    EXPECT_EQ(ready, 1);
    fft.addSamples(other.data(), 64); // the offline feed ignores the flag, emits once
    EXPECT_EQ(ready, 2);
    expectClose(spectrum(fft), directSpectrum(other, 5), 1e-12);
    fft.start();
    std::vector<double> withNaN = other;
    withNaN.insert(withNaN.begin() + 5, kNaN);
    withNaN.insert(withNaN.end(), fr.begin(), fr.end());
    fft.addSampleBlock(withNaN.data(), withNaN.size());
    EXPECT_EQ(ready, 4); // one per completed frame
}

// fftReady is emitted only once something listens: each way of connecting
// must count as listening, also when it comes after frames were fed unheard.
TEST(OrFFT, ListenersConnectedAfterUnheardFramesHearEveryLaterFrame)
{
    const auto frames = noise(3 * 64, 5);
    struct Case {
        const char* how;
        std::function<std::function<int()>(OrFFT&)> listen; // returns the count so far
    };
    const Case cases[] = {
        {"functor", [](OrFFT& fft) {
             auto count = std::make_shared<int>(0);
             QObject::connect(&fft, &OrFFT::fftReady, [count] { ++*count; });
             return std::function<int()>([count] { return *count; });
         }},
        {"signal spy", [](OrFFT& fft) {
             auto spy = std::make_shared<QSignalSpy>(&fft, &OrFFT::fftReady);
             return std::function<int()>([spy] { return static_cast<int>(spy->count()); });
         }},
        {"by name", [](OrFFT& fft) {
             auto spy = std::make_shared<QSignalSpy>(&fft, SIGNAL(fftReady()));
             return std::function<int()>([spy] { return static_cast<int>(spy->count()); });
         }},
    };
    for (const Case& c : cases) {
        OrFFT fft(1000.0);
        fft.init(64, 0, 2, false);
        fft.start();
        fft.addSamples(frames.data(), 64); // nobody listens yet
        const auto heard = c.listen(fft);
        fft.addSamples(frames.data() + 64, 64);      // once per offline feed
        fft.addSampleBlock(frames.data(), 3 * 64);   // once per frame
        for (int i = 0; i < 64; ++i)
            fft.addSample(frames[i]);                // once per frame
        if (fft.feedBlock(frames.data() + 64, 64))
            fft.finishFrames();                      // once per frame
        EXPECT_EQ(heard(), 1 + 3 + 1 + 1) << c.how;
    }
}

namespace {
class OrFFTForm : public EveryForm {};
} // namespace

// Where nothing listens, a frame's amplitudes wait for the next whole frame,
// whose windowing folds them in the same pass, or for the reader. Whatever
// the feed and whenever the spectrum is read, the averages are those of an
// engine with a listener, which folds each frame before announcing it.
TEST_P(OrFFTForm, PendingFramesFoldAsAListenedEngineDoes)
{
    struct Case {
        unsigned n;
        int averages;
        bool cumulative;
    };
    // A moving average that wraps its ring, a cumulative mean, and a length
    // above the packed layout (whose frames never wait).
    const Case cases[] = {{64, 3, false}, {256, 2, true}, {32768, 2, false}};
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.n);
        OrFFT listened(1000.0), readEachCall(1000.0), readAtEnd(1000.0);
        for (OrFFT* e : {&listened, &readEachCall, &readAtEnd}) {
            e->init(c.n, 0, c.averages, c.cumulative);
            e->start();
        }
        QObject::connect(&listened, &OrFFT::fftReady, [] {});
        // Whole frames one call each, one with a NaN (a frame and a sample
        // short), blocks across frame ends, one sample at a time, the two-step
        // feed.
        const auto x = noise(12 * n, c.n);
        std::vector<double> withNaN(x.begin(), x.begin() + n);
        withNaN[n / 3] = kNaN;
        std::vector<std::function<void(OrFFT&)>> feeds;
        for (int f = 0; f < 5; ++f)
            feeds.push_back([&x, n, f](OrFFT& e) { e.addSamples(x.data() + f * n, n); });
        feeds.push_back([&withNaN, n](OrFFT& e) { e.addSamples(withNaN.data(), n); });
        feeds.push_back([&x, n](OrFFT& e) { e.addSamples(x.data() + 5 * n, n); }); // ends the NaN frame
        feeds.push_back([&x, n](OrFFT& e) { e.addSampleBlock(x.data() + 6 * n + 1, 3 * n / 2); });
        feeds.push_back([&x, n](OrFFT& e) { e.addSamples(x.data() + 7 * n + 1, n / 2 - 1); });
        feeds.push_back([&x, n](OrFFT& e) { e.addSamples(x.data() + 8 * n, 2 * n); });
        feeds.push_back([&x, n](OrFFT& e) {
            for (int i = 0; i < n; ++i)
                e.addSample(x[10 * n + i]);
        });
        feeds.push_back([&x, n](OrFFT& e) {
            if (e.feedBlock(x.data() + 11 * n, n))
                e.finishFrames();
        });
        feeds.push_back([&x, n](OrFFT& e) { e.addSamples(x.data(), n); });
        for (std::size_t f = 0; f < feeds.size(); ++f) {
            for (OrFFT* e : {&listened, &readEachCall, &readAtEnd})
                feeds[f](*e);
            const auto want = spectrum(listened);
            const auto got = spectrum(readEachCall);
            for (int j = 0; j < n / 2; ++j)
                ASSERT_EQ(got[j], want[j]) << vwidth::nameOf(GetParam()) << " n " << n << " feed " << f
                                           << " bin " << j + 1;
        }
        const auto want = spectrum(listened);
        const auto got = spectrum(readAtEnd);
        for (int j = 0; j < n / 2; ++j)
            ASSERT_EQ(got[j], want[j]) << vwidth::nameOf(GetParam()) << " n " << n << " bin " << j + 1;
    }
}

VANTREL_EVERY_FORM(OrFFTPending, OrFFTForm);

TEST(OrFFT, FeedWhileAnotherThreadReinitsAndReads)
{
    OrFFT fft(1000.0);
    fft.init(256, 0, 2, false);
    fft.start();
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        const auto x = noise(1000, 9);
        while (!stop)
            fft.addSampleBlock(x.data(), x.size());
    });
    for (int round = 0; round < 200; ++round) {
        const unsigned size = round % 2 ? 256 : 1024;
        fft.init(size, round % 6, 1 + round % 3, false);
        fft.start();
        std::vector<double> out(size / 2, 0.0);
        if (fft.getAveragedSpectrum(out))
            for (double v : out)
                ASSERT_TRUE(std::isfinite(v));
    }
    stop = true;
    feeder.join();
}

// Engines sharing one lock: a listener of a window change may read any of
// them (a graph reads every engine it shows), so the change is announced
// with the lock free, and each engine keeps its own frames.
TEST(OrFFT, EnginesSharingALockAnnounceWindowChangesWithItFree)
{
    const auto lock = std::make_shared<std::mutex>();
    OrFFT first(1000.0, lock), second(1000.0, lock);
    ASSERT_EQ(&first.feedLock(), &second.feedLock());
    std::vector<bool> lockFree;
    QObject::connect(&first, &OrFFT::fftWindowTypeChanged, [&] {
        const std::unique_lock probe(second.feedLock(), std::try_to_lock);
        lockFree.push_back(probe.owns_lock());
    });
    first.init(64, 2, 1, false);
    first.init(128, 1, 1, false);
    EXPECT_EQ(lockFree, (std::vector<bool>{true, true}));

    second.init(64, 0, 1, false);
    first.start();
    second.start();
    const auto x = noise(128, 4);
    {
        const std::unique_lock held(first.feedLock());
        EXPECT_FALSE(first.feedBlock(x.data(), 64, held));
        EXPECT_TRUE(first.feedBlock(x.data() + 64, 64, held));
        EXPECT_TRUE(second.feedBlock(x.data(), 64, held));
    }
    first.finishFrames();
    second.finishFrames();
    OrFFT alone(1000.0);
    alone.init(64, 0, 1, false);
    alone.start();
    alone.addSampleBlock(x.data(), 64);
    std::vector<double> got(32), want(32), firstOut(64);
    ASSERT_TRUE(second.getAveragedSpectrum(got));
    ASSERT_TRUE(alone.getAveragedSpectrum(want));
    EXPECT_EQ(got, want);
    EXPECT_TRUE(first.getAveragedSpectrum(firstOut));
}

// The live path feeds under its own lock and transforms after releasing it:
// the spectra and the number of fftReady signals must be those of the
// one-step feed, also when a frame is still waiting as the next completes.
TEST(OrFFT, TwoStepFeedMatchesTheOneStepFeed)
{
    const auto x = noise(5000, 11);
    const struct {
        unsigned size;
        std::size_t block;
        bool finishEachBlock;
    } cases[] = {{256, 50, true}, {256, 50, false}, {32, 100, true}, {1024, 7, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        OrFFT oneStep(1000.0), twoStep(1000.0);
        int readyOne = 0, readyTwo = 0;
        QObject::connect(&oneStep, &OrFFT::fftReady, [&] { ++readyOne; });
        QObject::connect(&twoStep, &OrFFT::fftReady, [&] { ++readyTwo; });
        for (OrFFT* f : {&oneStep, &twoStep}) {
            f->init(c.size, 2, 3, false);
            f->start();
        }
        for (std::size_t at = 0; at + c.block <= x.size(); at += c.block) {
            oneStep.addSampleBlock(x.data() + at, c.block);
            const bool waiting = twoStep.feedBlock(x.data() + at, c.block);
            if (waiting && c.finishEachBlock)
                twoStep.finishFrames();
        }
        twoStep.finishFrames();
        EXPECT_EQ(readyTwo, readyOne);
        std::vector<double> a(c.size / 2), b(c.size / 2);
        ASSERT_TRUE(oneStep.getAveragedSpectrum(a));
        ASSERT_TRUE(twoStep.getAveragedSpectrum(b));
        EXPECT_EQ(a, b);
    }
}

// The planner is process-wide and a length is measured once per process, so
// these run in a process of their own (a re-executed death test), where the
// length is new. Each check returns what went wrong, empty when all held; the
// child prints it and exits with 1. Bounds on waiting are generous: they only
// tell a wait that ends from one that never does.
namespace {

constexpr auto kNeverWithin = std::chrono::seconds(20);

template <typename Check>
void inOwnProcess(Check check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = check();
            if (!failure.empty())
                std::fprintf(stderr, "%s\n", failure.c_str());
            std::exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Largest difference from the direct DFT relative to its largest element;
// infinity when the engine has no spectrum.
double offDirect(OrFFT& fft, const std::vector<double>& frame, int window)
{
    std::vector<double> got(frame.size() / 2);
    if (!fft.getAveragedSpectrum(got))
        return std::numeric_limits<double>::infinity();
    const std::vector<double> want = directSpectrum(frame, window);
    double off = 0;
    for (std::size_t j = 0; j < want.size(); ++j)
        off = std::max(off, std::abs(got[j] - want[j]));
    return off / maxAbs(want);
}

} // namespace

TEST(OrFFTPlanning, NewLengthTransformsAtOnceAndMovesToTheMeasuredPlan)
{
    inOwnProcess([]() -> std::string {
        constexpr int n = 128;
        std::ostringstream why;
        // Planning idle: the first request made the engine lengths' estimated
        // plans, and the measurement it queued is done.
        if (!fftw::spectrumPlan(64)->waitUntilSettled(60))
            return "the planning thread never measured N = 64";

        // Held as a measurement of another length would hold it.
        auto held = fftw::holdPlanner();
        OrFFT fft(1000.0);
        auto initDone = std::async(std::launch::async, [&] { fft.init(n, 0, 1, true); });
        if (initDone.wait_for(kNeverWithin) != std::future_status::ready) {
            held.unlock();
            return "init waited for the planner";
        }
        const fftw::RealForwardPlan* shared = fftw::spectrumPlan(n);
        const fftw_plan estimated = shared->current();
        if (!estimated || shared->measured() || shared->settled())
            return "a new length should start on an estimated plan, its measurement to follow";

        const std::vector<double> frame = noise(n, 11);
        fft.start();
        fft.addSamples(frame.data(), n);
        if (const double off = offDirect(fft, frame, 0); !(off < 1e-12))
            why << "estimated plan off the direct DFT by " << off << "; ";

        // Frames fed from another thread while the measured plan comes in:
        // each one whole, by one plan or the other.
        OrFFT live(1000.0);
        live.init(n, 0, 1, false);
        live.start();
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::thread feeder([&] {
            std::vector<double> got(n / 2);
            const std::vector<double> want = directSpectrum(frame, 0);
            while (!stop.load()) {
                live.addSampleBlock(frame.data(), frame.size());
                live.getAveragedSpectrum(got);
                for (std::size_t j = 0; j < want.size(); ++j)
                    if (!(std::abs(got[j] - want[j]) <= 1e-12 * maxAbs(want)))
                        bad.fetch_add(1);
            }
        });
        held.unlock();
        const bool settled = shared->waitUntilSettled(60);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
        feeder.join();
        if (!settled || !shared->measured() || shared->current() == estimated)
            return why.str() + "the measured plan never replaced the estimated one";
        if (bad.load() != 0)
            why << bad.load() << " spectrum elements off while the plan was swapped; ";

        fft.init(n, 0, 1, true);
        fft.start();
        fft.addSamples(frame.data(), n);
        if (const double off = offDirect(fft, frame, 0); !(off < 1e-12))
            why << "measured plan off the direct DFT by " << off;
        return why.str();
    });
}

TEST(OrFFTPlanning, LongLengthAskedDuringAMeasurementLeavesTheReaderFree)
{
    inOwnProcess([]() -> std::string {
        constexpr int n = 1 << 15; // beyond the measured lengths: estimated only
        constexpr int bin = 1000;
        constexpr double amplitude = 3.0;
        if (!fftw::spectrumPlan(64)->waitUntilSettled(60))
            return "the planning thread never measured N = 64";

        auto held = fftw::holdPlanner();
        OrFFT fft(1000.0);
        auto initDone = std::async(std::launch::async, [&] { fft.init(n, 5, 1, true); });
        if (initDone.wait_for(kNeverWithin) != std::future_status::ready) {
            held.unlock();
            return "init waited for the planner";
        }
        fft.start();
        // A bin-centred sine through the boxcar window reads back its amplitude.
        std::vector<double> x(n);
        for (int i = 0; i < n; ++i)
            x[i] = amplitude * std::cos(2.0 * M_PI * bin * i / n);
        auto fed = std::async(std::launch::async, [&] { fft.addSamples(x.data(), n); });
        // The feed waits for the plan, and not under the engine's lock: a
        // reader (the GUI thread) still gets its answer, that there is none yet.
        std::vector<double> out(n / 2);
        auto read = std::async(std::launch::async, [&] { return fft.getAveragedSpectrum(out); });
        if (read.wait_for(kNeverWithin) != std::future_status::ready) {
            held.unlock();
            return "the reader waited behind the feed";
        }
        if (read.get())
            return "a spectrum before any frame was transformed";
        held.unlock();
        if (fed.wait_for(kNeverWithin) != std::future_status::ready)
            return "the feed never got its plan";
        const fftw::RealForwardPlan* shared = fftw::spectrumPlan(n);
        if (!shared->settled() || shared->measured())
            return "a long length should settle on its estimated plan";
        if (!fft.getAveragedSpectrum(out))
            return "no spectrum after the feed";
        std::ostringstream why;
        for (int j = 0; j < n / 2; ++j) {
            const double want = j + 1 == bin ? amplitude : 0.0;
            if (!(std::abs(out[j] - want) < 1e-9 * amplitude))
                why << "bin " << j + 1 << ": " << out[j] << " instead of " << want << "; ";
        }
        return why.str();
    });
}
