#pragma once

#include "Hardware.h"
#include "Random.h"
#include "SimConfig.h"

#include "vantrel/Export.h"
#include "vantrel/SampleBlock.h"

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace Vantrel::Sim {

// What one announced stream carries and how.
struct ChannelSpec {
    enum class Kind { Field, SensorOther, AnalogIn, AnalogOut, DigitalIn, HpiOut, HpiIn, HpiCurrent, Trigger, Other };
    enum class Stop { None, Absent, Empty, NaN };
    uint32_t value = 0;
    Kind kind = Kind::Other;
    int number = 0;  // sensor, AI, AO, DI, coil or trigger number
    int axis = 2;    // field streams: 0 x, 1 y, 2 z
    int divisor = 1; // base rate / stream rate
    Vec3 position{};
    Vec3 direction{};
    Stop stop = Stop::None;
};

// Sensor state as the samples see it.
struct SensorSignalState {
    int status = 1;
    double offsetFactor = 0.0; // share of the static field still present (3: 1, 4: decaying, 5: 0)
    Vec3 staticField{};
};

struct TriggerSpec {
    bool digital = true;
    int channel = 1;
    int condition = 0;  // digital: 0 BIT, 1 NOT, 2 AND, 3 OR, 4 XOR
    uint32_t mask = 1;
    int comparison = 1; // analog: 1 >=, 2 <=
    double threshold = 0.0;
    bool analogInput = true;
};

// One coil drive interval of an HPI scan, in samples at the base rate.
struct HpiDriveInterval {
    int coil = 0;
    double frequency = 0.0;
    double amplitudeMa = 0.0;
    uint64_t startSample = 0;
    uint64_t endSample = 0;
    Vec3 position{};
};

struct WavegenState {
    bool configured = false;
    int shape = 4;
    double frequency = 10.0;
    double phase = 0.0;
    int amplitudeCounts = 0;
    int dcOffsetCounts = 0;
};

struct AnalogOutSource {
    uint32_t wavegenMask = 0;
    bool replay = false;
    uint32_t replayStream = 0;
    float scale = 1.0f;
    float offset = 0.0f;
};

struct BlockContext {
    std::map<int, SensorSignalState> sensors;
    std::map<int, TriggerSpec> triggers;
    std::vector<HpiDriveInterval> hpi;
    std::array<WavegenState, 8> wavegens{};
    std::map<int, AnalogOutSource> analogOut;
    int stimulusAi = 1; // AI number of the stimulus pulse
    int stimulusDi = 1; // DI number of the stimulus words
};

// Makes the samples of every stream from the seed, the configuration and the sample
// index. Used on one thread (the session's data thread).
class VANTREL_API SignalGenerator {
public:
    SignalGenerator(const SignalSpec& spec, uint64_t seed, double baseRate, double lineFreq);

    void Generate(uint64_t firstSample, int count, const std::vector<ChannelSpec>& channels,
        const BlockContext& context, SampleBlock& block);

    double BaseRate() const { return m_rate; }
    // Pieces of the model, for checks.
    Vec3 Homogeneous(double t) const;
    double LineCoefficient(const Vec3& position, const Vec3& direction) const;
    double LineWave(double t) const;
    Vec3 EvokedLeadField(const Vec3& position) const; // T per A m of the source
    double EvokedWaveform(double tau) const;          // A m
    const std::vector<uint64_t>& StimulusSamplesUpTo(uint64_t sample);
    uint32_t DigitalWord(int diNumber, uint64_t sample);
    double AnalogInput(int aiNumber, uint64_t sample);
    static Vec3 HeadPosition(const std::string& placement);

private:
    struct NoiseState {
        NoiseRng rng;
        std::array<double, 4> pink{};
    };
    NoiseState& Noise(uint32_t value);
    double NoiseSample(NoiseState& state);
    double Wavegen(const WavegenState& w, double t) const;
    double AnalogOutput(int aoNumber, uint64_t sample, const BlockContext& context, const SampleBlock& block,
        uint64_t firstSample);
    bool TriggerState(const TriggerSpec& trigger, uint64_t sample, const BlockContext& context,
        const SampleBlock& block, uint64_t firstSample);

    SignalSpec m_spec;
    uint64_t m_seed;
    double m_rate;
    double m_lineFreq;
    double m_whiteSigma;
    std::array<double, 4> m_pinkA{};
    std::array<double, 4> m_pinkB{};

    struct Sinusoid {
        double amplitude, frequency, phase;
    };
    std::array<std::vector<Sinusoid>, 3> m_homogeneous;
    Vec3 m_lineUniform{};
    std::array<Vec3, 3> m_lineGradient{};
    std::array<Vec3, 3> m_gradient{};
    double m_linePhase = 0.0, m_linePhase3 = 0.0;
    std::vector<HpiDriveInterval> m_steadyHpi; // tones of the configuration, never ending
    Vec3 m_dipolePosition{0.0, 0.03, 0.055};
    Vec3 m_dipoleDirection{1.0, 0.0, 0.0};

    std::vector<uint64_t> m_stimuli;
    double m_nextStimulusTime = 0.0;
    std::unordered_map<uint32_t, NoiseState> m_noise;
};

} // namespace Vantrel::Sim
