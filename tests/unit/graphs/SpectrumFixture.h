#pragma once

// A spectrum item fed by real engines: flat lines (every point reads the same
// level through the Boxcar window) and tones, one engine per channel, with a
// renderer without OpenGL to run the synchronise step.

#include "graphs/FFTGraph.h"
#include "graphs/FFTGraphRenderer.h"

#include <QVariant>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace spectrumtest {

constexpr int kBoxcar = 5;

// Cosines of amplitude level at every bin 1 ... n/2 - 1 with seeded phases,
// plus level * (-1)^i for the Nyquist point.
inline std::vector<double> flatFrame(double level, int n, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    for (int k = 1; k < n / 2; ++k) {
        const double p = phase(rng);
        for (int i = 0; i < n; ++i)
            x[i] += level * std::cos(2.0 * M_PI * k * i / n + p);
    }
    for (int i = 0; i < n; ++i)
        x[i] += (i % 2 ? -level : level);
    return x;
}

inline std::vector<double> toneFrame(double amplitude, int bin, int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[i] = amplitude * std::sin(2.0 * M_PI * bin * i / n);
    return x;
}

inline OrFFTPointer makeEngine(double fs, int n, int window = kBoxcar)
{
    auto engine = std::make_shared<OrFFT>(fs);
    engine->init(static_cast<unsigned>(n), window, 1, true);
    engine->start();
    return engine;
}

inline GraphChannelList channelList(int count)
{
    GraphChannelList list;
    for (int k = 0; k < count; ++k)
        list.append(GraphChannel{QStringLiteral("ch%1").arg(k), 100 + k, false});
    return list;
}

struct Fixture {
    FFTGraph graph;
    FFTGraphRenderer renderer{graph.logger()};
    std::vector<OrFFTPointer> engines;
    double fs = 1000.0;
    int n = 1024;

    explicit Fixture(double sampFreq = 1000.0, int windowSize = 1024) : fs(sampFreq), n(windowSize)
    {
        graph.setWidth(1000);
        graph.setHeight(300);
        graph.setSampleFrequency(static_cast<float>(fs));
        graph.setPaused(false);
        sync();
    }
    void sync() { renderer.synchronize(&graph); }

    // One channel and engine per frame; the channel set is applied at once.
    void setLines(const std::vector<std::vector<double>>& frames)
    {
        graph.postCommand(FFTGraphCommandClass::FFT_SET_CHANNELS,
                          {QVariant::fromValue(channelList(static_cast<int>(frames.size())))});
        sync();
        for (std::size_t k = 0; k < frames.size(); ++k) {
            auto engine = makeEngine(fs, n);
            graph.addNewFFT(static_cast<uint>(k), engine);
            engine->addSamples(frames[k].data(), static_cast<int>(frames[k].size()));
            engines.push_back(engine);
        }
        sync();
    }
    void setFlatLines(const std::vector<double>& levels)
    {
        std::vector<std::vector<double>> frames;
        for (double level : levels)
            frames.push_back(flatFrame(level, n));
        setLines(frames);
    }
};

} // namespace spectrumtest
