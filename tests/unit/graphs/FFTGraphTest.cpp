// Spectrum item: properties, engine intake, pausing, reset, loggers and the
// commands its renderer runs, with real engines and no drawing.
#include <gtest/gtest.h>

#include "../data/LogCapture.h"
#include "SpectrumFixture.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace spectrumtest;

namespace {
// Runs the spectrum item and its renderer with real engines and no drawing. An engine's finished
// spectrum goes into the item's store and its index into a pending set, while channel, rate and
// density changes wait as commands; synchronize() then carries both over to the renderer. Checks
// on the renderer, and on item state that commands change, therefore need a synchronisation first.
// Channels have to be set and synchronised before spectra arrive, because that is what creates the
// renderer's lines. Loggers live in a process-wide registry under names built from the item's
// label, so tests that read the log use a label of their own.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
}

TEST(FFTGraph, FreshItem)
{
    FFTGraph g;
    EXPECT_EQ(g.lineColor(), QColor(Qt::red));
    EXPECT_EQ(g.maxFrequency(), 500.0f);
    EXPECT_TRUE(g.channelNames().isEmpty());
    // One entry per window size at the initial 1000 Hz: 1000 / 256 = 3.906 down to 1000 / 1048576,
    // which rounds to 0.001.
    const QStringList res = g.freqResolutions();
    ASSERT_EQ(res.size(), 13);
    EXPECT_EQ(res.front(), "3.906");
    EXPECT_EQ(res.back(), "0.001");
    EXPECT_EQ(g.spectrumOptions(), (QStringList{"AmpSD", "PowSD", "AmpSpec", "PowSpec"}));
    EXPECT_EQ(g.windowingOptions(), (QStringList{"Hann", "Hamming", "Blackman", "BlackmanHarris", "Flattop", "Boxcar"}));
    EXPECT_EQ(g.minVertVal(), 1e-15f);
    EXPECT_EQ(g.maxVertVal(), 1e-12f);
    EXPECT_FALSE(g.fftAvailable());
    EXPECT_EQ(g.minRange(), 0.0f);
    EXPECT_EQ(g.maxRange(), 1.0f);
    EXPECT_EQ(g.firstBinFreq(), 0.0f);
    EXPECT_FALSE(g.horzLog());
    EXPECT_FALSE(g.vertLog());
    EXPECT_EQ(g.highlightIndex(), -1);
    EXPECT_EQ(g.spectrumSelected(), 0);
    EXPECT_EQ(g.rms(), 1);
    EXPECT_FALSE(g.showMedian());
    EXPECT_FALSE(g.holdHighlight());
    EXPECT_TRUE(g.paused());
    EXPECT_EQ(g.logLabel(), "NA");
    EXPECT_TRUE(g.mirrorVertically());
    EXPECT_EQ(g.minFreq(), 0.0f);
    EXPECT_EQ(g.maxFreq(), 500.0f);
}

TEST(FFTGraph, WindowSizesAndSampleFrequency)
{
    FFTGraph g;
    // The size is 256 doubled once per index, so index 2 gives 1024. Indices outside 0 to 12 are
    // clamped to the nearest end instead of being rejected.
    const std::pair<int, int> sizes[] = {{0, 256}, {2, 1024}, {12, 1048576}, {-1, 256}, {13, 1048576}, {40, 1048576}};
    for (auto [index, size] : sizes)
        EXPECT_EQ(g.getWindowSize(index), size) << index;

    QSignalSpy maxF(&g, &FFTGraph::maxFrequencyChanged);
    QSignalSpy res(&g, &FFTGraph::freqResolutionsChanged);
    // Only 4 millionths away from the current 1000 Hz, which counts as equal: neither value nor
    // signal changes.
    g.setSampleFrequency(1000.004f);
    EXPECT_EQ(g.maxFrequency(), 500.0f);
    EXPECT_EQ(maxF.count(), 0);
    g.setSampleFrequency(5000.0f);
    EXPECT_EQ(g.maxFrequency(), 2500.0f);
    // The resolutions derive from the sample rate, 5000 / 256 = 19.531, so a real rate change has
    // to announce them along with the maximum frequency.
    EXPECT_EQ(g.freqResolutions().front(), "19.531");
    EXPECT_EQ(maxF.count(), 1);
    EXPECT_EQ(res.count(), 1);
}

TEST(FFTGraph, IntakeOfOneSpectrum)
{
    LogCapture log("FFTGraphIntake");
    Fixture f;
    // The label gives the logger the name the capture listens to, so it must be set before any
    // message that the test counts.
    f.graph.setLogLabel("Intake");
    QSignalSpy ready(&f.graph, &FFTGraph::readyForData);
    QSignalSpy firstBin(&f.graph, &FFTGraph::firstBinFreqChanged);
    QSignalSpy available(&f.graph, &FFTGraph::fftAvailableChanged);
    f.setLines({toneFrame(2e-13, 128, 1024)});
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toUInt(), 0u);
    EXPECT_EQ(f.graph.firstBinFreq(), 0.9765625f);
    EXPECT_EQ(firstBin.count(), 1);
    EXPECT_TRUE(f.graph.fftAvailable());
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(log.count("Resize data vector to 512"), 1);

    const auto& lines = f.renderer.lines();
    ASSERT_EQ(lines.size(), 1u);
    // 1024 samples give bins 1 to 512. The zero frequency bin is not stored, so the line starts at
    // 1000 / 1024 = 0.977 Hz and ends at 500 Hz.
    ASSERT_EQ(lines[0].size(), 512u);
    EXPECT_FLOAT_EQ(lines[0].front().x, 0.9765625f);
    EXPECT_FLOAT_EQ(lines[0].back().x, 500.0f);
    // Without the zero bin, bin k is found at index k - 1.
    EXPECT_NEAR(lines[0][127].y, 2e-13, 1e-20); // bin 128 = 125 Hz
    EXPECT_FLOAT_EQ(f.renderer.maxFrequency(), 500.0f);
    EXPECT_TRUE(f.graph.pendingSet().empty());
}

TEST(FFTGraph, PauseKeepsTheStoresAndResumeEmptiesThem)
{
    Fixture f;
    f.setFlatLines({1e-13, 2e-13});
    // A copy, so that the comparison after the next sync is not made against the renderer's own
    // changed lines.
    const auto before = f.renderer.lines();
    f.graph.setPaused(true);
    const auto frame = flatFrame(5e-13, f.n);
    f.engines[0]->addSamples(frame.data(), f.n);
    f.sync();
    // The frame sent while paused is not taken in, so the stored level stays at 1e-13.
    EXPECT_NEAR(f.graph.spectra().at(0)[10].y, 1e-13, 1e-19);
    EXPECT_EQ(f.renderer.lines()[0].size(), before[0].size());

    QSignalSpy paused(&f.graph, &FFTGraph::pausedChanged);
    f.graph.setPaused(false);
    EXPECT_EQ(paused.count(), 1);
    // Resuming empties the item's store at once; the renderer's lines follow only at the next
    // synchronisation.
    EXPECT_TRUE(f.graph.spectra().empty());
    f.sync();
    ASSERT_EQ(f.renderer.lines().size(), 2u); // lines stay, empty
    EXPECT_TRUE(f.renderer.lines()[0].empty());
    EXPECT_TRUE(f.renderer.lines()[1].empty());
}

TEST(FFTGraph, WindowTypeChangePostsOneDensityCommandAndEmptiesLines)
{
    Fixture f;
    f.setFlatLines({1e-13, 2e-13, 3e-13});
    ASSERT_FALSE(f.renderer.lines()[2].empty());
    // Re-initialising an engine with the Hann window announces its window type.
    f.engines[1]->init(1024, 0, 1, true);
    // The density factor is in the item's store already, but the renderer learns of it through
    // this one queued command.
    EXPECT_EQ(f.graph.queuedCommands(), 1u);
    const double s1 = f.engines[1]->getWindowSum();
    const double s2 = f.engines[1]->getWindowSquareSum();
    // Bandwidth of one bin for the window: fs times the sum of squares over the square of the sum.
    // A window of 1024 ones would give 1000 x 1024 / 1024² = 0.977 Hz.
    const double expected = 1000.0 * s2 / (s1 * s1);
    ASSERT_EQ(f.graph.densityStore().count(1), 1u);
    EXPECT_DOUBLE_EQ(f.graph.densityStore().at(1), expected);
    EXPECT_TRUE(f.graph.spectra().empty());
    f.sync();
    EXPECT_EQ(f.graph.queuedCommands(), 0u);
    EXPECT_DOUBLE_EQ(f.renderer.densityFactors()[1], expected);
    // Channels whose window was not announced keep the neutral factor 1.
    EXPECT_DOUBLE_EQ(f.renderer.densityFactors()[0], 1.0);
    // One engine's window change empties every line, not just its own, while the lines themselves
    // remain in place.
    for (const auto& line : f.renderer.lines())
        EXPECT_TRUE(line.empty());
}

TEST(FFTGraph, AddingAnEngineTwiceReplacesIt)
{
    Fixture f;
    f.setFlatLines({1e-13});
    QSignalSpy ready(&f.graph, &FFTGraph::readyForData);
    auto replacement = makeEngine(f.fs, f.n);
    f.graph.addNewFFT(0, replacement);
    EXPECT_EQ(ready.count(), 1);
    // Read after the replacement was added, so the differences below come from the two frames
    // alone.
    const quint64 before = f.graph.intakeCount();
    // The old engine is no longer heard; the new one is.
    const auto frame = flatFrame(4e-13, f.n);
    f.engines[0]->addSamples(frame.data(), f.n);
    EXPECT_EQ(f.graph.intakeCount(), before);
    replacement->addSamples(frame.data(), f.n);
    EXPECT_EQ(f.graph.intakeCount(), before + 1);
    // The replacement brings its own averaging state: the result is its 4e-13, not a mean with the
    // old engine's 1e-13.
    EXPECT_NEAR(f.graph.spectra().at(0)[3].y, 4e-13, 1e-19);
}

TEST(FFTGraph, ResetReleasesTheHoldAndKeepsDensityAndAvailability)
{
    Fixture f;
    f.setFlatLines({1e-13, 2e-13});
    f.engines[0]->init(1024, 0, 1, true); // fills the density store
    // The highlight must be set before the hold, because a held highlight ignores new indices, as
    // the second call shows.
    f.graph.setHighlightIndex(1);
    f.graph.setHoldHighlight(true);
    f.graph.setHighlightIndex(0);
    EXPECT_EQ(f.graph.highlightIndex(), 1); // held
    QSignalSpy hold(&f.graph, &FFTGraph::holdHighlightChanged);
    QSignalSpy highlight(&f.graph, &FFTGraph::highlightIndexChanged);
    f.graph.resetFFT();
    EXPECT_FALSE(f.graph.holdHighlight());
    // The hold is released without its signal. Whoever watches it learns of a reset only through
    // the highlight change.
    EXPECT_EQ(hold.count(), 0);
    EXPECT_EQ(f.graph.highlightIndex(), -1);
    EXPECT_EQ(highlight.count(), 1);
    EXPECT_TRUE(f.graph.fftAvailable());
    // The reset keeps the density store, here the one entry for engine 0, although the renderer
    // drops its own factors at the next sync.
    EXPECT_EQ(f.graph.densityStore().size(), 1u);
    EXPECT_TRUE(f.graph.channels().isEmpty());
    f.sync();
    EXPECT_TRUE(f.renderer.lines().empty());
    EXPECT_TRUE(f.renderer.densityFactors().empty());
}

// The live host hands the same engines back after a channel change.
TEST(FFTGraph, ResetForgetsTheConnectionsOfItsEngines)
{
    Fixture f;
    f.setFlatLines({1e-13, 2e-13});
    // Several rounds with the same engines: a connection that survived a reset would add up, and
    // each frame would then be counted more than once.
    for (int round = 0; round < 3; ++round) {
        f.graph.resetFFT();
        // The same order as a live channel change: reset, new channel set, sync to create the
        // lines, and only then the engines.
        f.graph.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(channelList(2))});
        f.sync();
        for (uint k = 0; k < 2; ++k)
            f.graph.addNewFFT(k, f.engines[k]);
    }
    const quint64 before = f.graph.intakeCount();
    const auto frame = flatFrame(3e-13, f.n);
    f.engines[0]->addSamples(frame.data(), f.n);
    f.engines[1]->addSamples(frame.data(), f.n);
    EXPECT_EQ(f.graph.intakeCount(), before + 2);
}

// An engine without a complete frame leaves its line alone: the shared
// read-out buffer still holds the previous channel's spectrum.
TEST(FFTGraph, EngineWithoutAFrameLeavesItsLine)
{
    Fixture f;
    f.setFlatLines({1e-13, 2e-13});
    auto empty = makeEngine(f.fs, f.n);
    f.graph.addNewFFT(1, empty);
    // A block of NaN makes the engine announce a result although it has no usable frame, which is
    // the case the item must tell apart.
    const auto nan = std::vector<double>(static_cast<std::size_t>(f.n), std::nan(""));
    empty->addSamples(nan.data(), f.n); // fftReady, but no frame
    // The index must not be marked either, or the renderer would be told of an update that never
    // happened.
    EXPECT_TRUE(f.graph.pendingSet().empty());
    EXPECT_NEAR(f.graph.spectra().at(1)[5].y, 2e-13, 1e-19);
}

TEST(FFTGraph, Loggers)
{
    {
        LogCapture log("FFTGraph7");
        FFTGraph a;
        FFTGraph b;
        a.setLogLabel("7");
        a.setLogLabel("7"); // same label: nothing
        b.setLogLabel("7"); // a second item with that label shares the logger
        // One start message for each item that took the label; the repeated call on the first item
        // adds none.
        EXPECT_EQ(log.count("Started"), 2);
        EXPECT_EQ(a.logger(), b.logger());
        a.shutdown();
        EXPECT_EQ(log.count("Shutdown"), 1);
    }
    EXPECT_EQ(spdlog::get("FFTGraph7"), nullptr);

    FFTGraph unlabelled;
    auto logger = unlabelled.logger();
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->name(), "FFTGraphNA");

    // A second label makes a second logger; shutdown drops the current name.
    FFTGraph c;
    c.setLogLabel("X1");
    c.setLogLabel("X2");
    EXPECT_NE(spdlog::get("FFTGraphX1"), nullptr);
    // Shutdown removes only the logger of the current label. The one from the earlier label stays
    // registered and is dropped by hand below.
    c.shutdown();
    EXPECT_EQ(spdlog::get("FFTGraphX2"), nullptr);
    // The registry outlives the test, so names left in it would be visible to later tests in the
    // same process.
    spdlog::drop("FFTGraphX1");
    spdlog::drop("FFTGraphNA");
}

TEST(FFTGraph, CommandsAndTheirArguments)
{
    LogCapture log("FFTGraphCmd");
    FFTGraph g;
    g.setLogLabel("Cmd");
    // The renderer writes to the logger it is given here, so the label has to be set first for its
    // messages to reach the capture.
    FFTGraphRenderer r(g.logger());
    using C = FFTGraphCommandClass;
    QSignalSpy names(&g, &FFTGraph::channelNamesChanged);
    QSignalSpy maxF(&g, &FFTGraph::maxFrequencyChanged);

    // One posted command with the log it must produce. A null expectLine means that nothing may
    // follow the "Process command" line.
    struct Step {
        int type;
        QVariantList args;
        const char* expectLine; // the line after "Process command: ..."
    };
    // The steps share one item and build on each other: the three channels must exist before
    // density index 1 is valid, index 7 is out of range and a list of three names fits. An integer
    // rate is accepted like a floating one, while text that is no number is refused.
    const Step steps[] = {
        {C::FFT_SET_SAMPLING_FREQUENCY, {1000.0}, "Set sampling frequency: 1000"},
        {C::FFT_SET_SAMPLING_FREQUENCY, {}, "Process command: FFT_SET_SAMPLING_FREQUENCY ignored: bad arguments"},
        {C::FFT_SET_SAMPLING_FREQUENCY, {QString("fast")}, "Process command: FFT_SET_SAMPLING_FREQUENCY ignored: bad arguments"},
        {C::FFT_SET_SAMPLING_FREQUENCY, {2000}, "Set sampling frequency: 2000"},
        {C::FFT_SET_CHANNELS, {QVariant::fromValue(channelList(3))}, "Set channels with list size: 3"},
        {C::FFT_SET_CHANNELS, {}, "Process command: FFT_SET_CHANNELS ignored: bad arguments"},
        {C::FFT_SET_CHANNELS, {QString("x")}, "Process command: FFT_SET_CHANNELS ignored: bad arguments"},
        {C::FFT_SET_DENSITY_SCALING, {1u, 2.5}, nullptr},
        {C::FFT_SET_DENSITY_SCALING, {7u, 9.0}, nullptr}, // beyond the factors: ignored
        {C::FFT_SET_DENSITY_SCALING, {1u}, "Process command: FFT_SET_DENSITY_SCALING ignored: bad arguments"},
        {C::FFT_UPDATE_CHANNEL_NAMES, {QStringList{"a", "b", "c"}}, nullptr},
        {C::FFT_UPDATE_CHANNEL_NAMES, {QStringList{"only"}}, nullptr}, // wrong length: names stay
        {C::FFT_UPDATE_CHANNEL_NAMES, {}, "Process command: FFT_UPDATE_CHANNEL_NAMES ignored: bad arguments"},
        {42, {}, nullptr},
    };
    for (const auto& s : steps) {
        // Cleared for every step so that the line counts below belong to a single command.
        log.clear();
        g.postCommand(static_cast<C::FFTGraphCommandEnum>(s.type), s.args);
        r.synchronize(&g);
        const auto texts = log.texts();
        ASSERT_GE(texts.size(), 1u) << s.type;
        // 42 is no value of the enum, so it has no key and is logged with an empty name.
        const QString key = s.type == 42 ? QString() : QMetaEnum::fromType<FFTGraphCommandType>().valueToKey(s.type);
        EXPECT_EQ(texts[0], "Process command: " + key.toStdString());
        if (s.expectLine) {
            ASSERT_EQ(texts.size(), 2u) << s.expectLine;
            EXPECT_EQ(texts[1], s.expectLine);
        } else {
            EXPECT_EQ(texts.size(), 1u) << s.type;
        }
    }
    EXPECT_EQ(g.sampleFrequency(), 2000.0f);
    EXPECT_EQ(maxF.count(), 1); // 1000 was the value already
    EXPECT_EQ(g.channelNames(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(names.count(), 3);
    ASSERT_EQ(r.densityFactors().size(), 3u);
    // Only factor 1 was changed; the command for index 7 neither grew the list nor touched another
    // entry.
    EXPECT_EQ(r.densityFactors()[1], 2.5);
    EXPECT_EQ(r.densityFactors()[0], 1.0);

    // A second channel set without a reset keeps the lines.
    g.postCommand(C::FFT_SET_CHANNELS, {QVariant::fromValue(channelList(5))});
    r.synchronize(&g);
    EXPECT_EQ(g.channels().size(), 5);
    EXPECT_EQ(r.lines().size(), 3u);
}

TEST(FFTGraphRenderer, ResetRunsBeforeTheCommands)
{
    Fixture f;
    f.setFlatLines({1e-13, 2e-13});
    // The reset and the channel command are both waiting at the next sync. In the opposite order
    // the two old lines would still be there when the command ran, or the reset would remove the
    // four new ones.
    f.graph.resetFFT();
    f.graph.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant::fromValue(channelList(4))});
    f.sync();
    EXPECT_EQ(f.renderer.lines().size(), 4u);
}

TEST(FFTGraphRenderer, PendingIndexBeyondTheLinesIsLogged)
{
    LogCapture log("FFTGraphPend");
    Fixture f;
    f.graph.setLogLabel("Pend");
    FFTGraphRenderer r(f.graph.logger());
    r.synchronize(&f.graph);
    // This synchronises with the fixture's renderer, which uses up the channel command, so the
    // second renderer never gets to create lines.
    f.setFlatLines({1e-13}); // lines made by f.renderer; r has none
    auto engine = makeEngine(f.fs, f.n);
    // A fresh engine and frame mark index 0 as pending again, this time for the renderer without
    // lines. It must log the index rather than write past the end.
    f.graph.addNewFFT(0, engine);
    const auto frame = flatFrame(1e-13, f.n);
    engine->addSamples(frame.data(), f.n);
    r.synchronize(&f.graph);
    EXPECT_EQ(log.count("Error updating data for index: 0"), 1);
}

TEST(FFTGraphRenderer, GridLists)
{
    struct Case {
        const char* name;
        float minV, maxV;
        std::vector<float> amplitudes;
    };
    // Amplitude lines are powers of ten strictly inside the range: 1e-15 to 1e-12 gives 1e-14 and
    // 1e-13, without the limits. For a minimum of zero or below they start at 1e-30, and an
    // infinite maximum yields none.
    const Case cases[] = {
        {"default", 1e-15f, 1e-12f, {1e-14f, 1e-13f}},
        {"wider", 1e-15f, 1e-11f, {1e-14f, 1e-13f, 1e-12f}},
        {"zero minimum", 0.0f, 1e-12f, {}}, // 1e-30 ... 1e-13 all inside
        {"negative minimum", -5.0f, 2e-29f, {1e-30f, 1e-29f}},
        {"NaN minimum", kNaNf, 1e-12f, {1e-14f, 1e-13f}}, // the fuzzy store refuses NaN
        {"infinite maximum", 1e-15f, std::numeric_limits<float>::infinity(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FFTGraph g;
        FFTGraphRenderer r(g.logger());
        g.setMinVertVal(c.minV);
        g.setMaxVertVal(c.maxV);
        r.synchronize(&g);
        std::vector<float> amps;
        // The minor list mixes both directions; end points with different x belong to a horizontal
        // amplitude line.
        for (std::size_t i = 0; i + 1 < r.minorGrid().size(); i += 2)
            if (r.minorGrid()[i].x != r.minorGrid()[i + 1].x)
                amps.push_back(r.minorGrid()[i].y);
        // The empty list in the table is only a placeholder for this case. From 1e-30 to 1e-13
        // there are 30 - 13 + 1 = 18 lines, so only the count and both ends are checked.
        if (std::string(c.name) == "zero minimum") {
            ASSERT_EQ(amps.size(), 18u); // 1e-30 ... 1e-13
            EXPECT_FLOAT_EQ(amps.front(), 1e-30f);
            EXPECT_FLOAT_EQ(amps.back(), 1e-13f);
        } else {
            ASSERT_EQ(amps.size(), c.amplitudes.size());
            for (std::size_t k = 0; k < amps.size(); ++k)
                EXPECT_FLOAT_EQ(amps[k], c.amplitudes[k]);
        }
    }

    // Frequency lines, fixed in Hz.
    FFTGraph g;
    // The axis reaches 2500 Hz here, yet the linear lines below still end at 400 and 490 Hz
    // because they do not depend on the rate.
    g.setSampleFrequency(5000.0f);
    FFTGraphRenderer r(g.logger());
    r.synchronize(&g);
    std::vector<float> major;
    for (std::size_t i = 0; i < r.majorGrid().size(); i += 2)
        major.push_back(r.majorGrid()[i].x);
    EXPECT_EQ(major, (std::vector<float>{100, 200, 300, 400}));
    std::vector<float> minor;
    for (std::size_t i = 0; i < r.minorGrid().size(); i += 2)
        if (r.minorGrid()[i].x == r.minorGrid()[i + 1].x)
            minor.push_back(r.minorGrid()[i].x);
    // 10 to 490 Hz in steps of 10 makes 49 positions, less the four hundreds that are major lines.
    ASSERT_EQ(minor.size(), 45u);
    // k advances only when a line is compared, so it stays in step while f skips the hundreds.
    for (std::size_t k = 0, f = 10; f < 500; f += 10)
        if (f % 100 != 0)
            EXPECT_EQ(minor[k++], float(f));

    // The axis switch reaches the grid only through the following synchronisation, which rebuilds
    // both lists.
    g.setHorzLog(true);
    r.synchronize(&g);
    major.clear();
    for (std::size_t i = 0; i < r.majorGrid().size(); i += 2)
        major.push_back(r.majorGrid()[i].x);
    EXPECT_EQ(major, (std::vector<float>{1, 10, 100}));
    minor.clear();
    for (std::size_t i = 0; i < r.minorGrid().size(); i += 2)
        if (r.minorGrid()[i].x == r.minorGrid()[i + 1].x)
            minor.push_back(r.minorGrid()[i].x);
    // Nine multiples in each of three decades: 1 to 9, 10 to 90 and 100 to 900. Unlike on the
    // linear axis, the minor lines repeat the major positions 1, 10 and 100.
    ASSERT_EQ(minor.size(), 27u);
    EXPECT_EQ(minor.front(), 1.0f);
    EXPECT_EQ(minor.back(), 900.0f);
}

// QML turns a channel list into a script array once script code touches it.
TEST(FFTGraphRenderer, ChannelSetFromASequenceOfChannels)
{
    FFTGraph g;
    FFTGraphRenderer r(g.logger());
    QVariantList sequence;
    for (const auto& channel : channelList(2))
        sequence.append(QVariant::fromValue(channel));
    // The explicit QVariant keeps the sequence together as one argument; the command expects its
    // channels in the first argument, not spread over several.
    g.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant(sequence)});
    r.synchronize(&g);
    EXPECT_EQ(g.channelNames(), (QStringList{"ch0", "ch1"}));
    EXPECT_EQ(g.channels()[1].sensorNum, 101);
    EXPECT_EQ(r.lines().size(), 2u);

    FFTGraph h;
    FFTGraphRenderer rh(h.logger());
    // Elements that are no channels make the whole argument unusable, so the item stays without
    // channels instead of getting two default ones.
    h.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS, {QVariant(QVariantList{1, 2})});
    rh.synchronize(&h);
    EXPECT_TRUE(h.channels().isEmpty());
}

// Decade lines run across the whole frequency axis, also at rates above 1000 Hz.
TEST(FFTGraphRenderer, AmplitudeLinesFollowTheFrequencyAxis)
{
    Fixture f(5000.0, 1024);
    f.setFlatLines({1e-13});
    EXPECT_FLOAT_EQ(f.renderer.maxFrequency(), 2500.0f);
    int amplitudeLines = 0;
    const auto& minor = f.renderer.minorGrid();
    for (std::size_t i = 0; i + 1 < minor.size(); i += 2) {
        if (minor[i].x != minor[i + 1].x) {
            // The right end must be half the sample rate, 5000 / 2; a fixed 500 Hz would stop the
            // line after a fifth of the axis.
            EXPECT_EQ(minor[i + 1].x, 2500.0f);
            ++amplitudeLines;
        }
    }
    // 1e-14 and 1e-13, the same two decades as in the default case of GridLists.
    EXPECT_EQ(amplitudeLines, 2);
}
