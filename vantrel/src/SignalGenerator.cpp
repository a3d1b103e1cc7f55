/*
 * Synthesises blocks of samples for field sensors, analog and digital lines, HPI coils and
 * triggers. The constructor draws the fixed parts of the model from the seed; Generate then
 * computes the time courses shared by the block once and weights them per field channel by
 * position and direction. Time courses use the absolute sample index, so consecutive blocks join
 * without a step. The noise states and the stimulus list persist between calls and are changed
 * without a lock. Channel order matters, because analog outputs and triggers can read entries
 * already finished in the same block.
 */
#include "SignalGenerator.h"

#include "vantrel/StreamID.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vantrel::Sim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kMu0Over4Pi = 1e-7;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEvokedWidth = 0.015;   // s, standard deviation of the evoked peak
constexpr double kEvokedWindow = 0.35;   // s after a stimulus with a response
constexpr double kAnalogNoise = 0.5e-3;  // V
constexpr double kCountsPerVolt = 3276.75;

Vec3 Scale(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }
Vec3 MatVec(const std::array<Vec3, 3>& m, const Vec3& v) { return {Dot(m[0], v), Dot(m[1], v), Dot(m[2], v)}; }
}

SignalGenerator::SignalGenerator(const SignalSpec& spec, uint64_t seed, double baseRate, double lineFreq)
    : m_spec(spec)
    , m_seed(seed)
    , m_rate(baseRate)
    , m_lineFreq(lineFreq)
{
    const double w2 = spec.whiteNoise * spec.whiteNoise; // one-sided PSD, T^2/Hz
    // White noise of one-sided density d over the band up to half the rate has variance d * d *
    // rate / 2. At 1000 Hz the sigma is therefore about 22.4 times the density.
    m_whiteSigma = spec.whiteNoise * std::sqrt(baseRate / 2.0);
    // 1/f noise as a sum of first-order processes with corners a factor 5 apart; each
    // carries the 1/f level at its corner, which together approximate 1/f.
    const double corners[4] = {0.05, 0.25, 1.25, 6.25};
    for (int k = 0; k < 4; ++k) {
        // Pole of a first-order low-pass at this corner: 6.25 Hz at a rate of 1000 Hz gives a =
        // 0.96.
        const double a = std::exp(-2.0 * kPi * corners[k] / baseRate);
        const double level = w2 * spec.pinkCorner / corners[k];
        m_pinkA[k] = a;
        // The filter's gain at low frequency is 1 / (1 - a). The factor (1 - a) cancels it, so the
        // plateau below the corner has the density given by level.
        m_pinkB[k] = (1.0 - a) * std::sqrt(level * baseRate / 2.0);
    }

    // Background: per axis, half of the power in a slow drift, half in 0.1-2 Hz sway.
    for (int axis = 0; axis < 3; ++axis) {
        const uint64_t h = Hash(seed, 0xb0, uint64_t(axis));
        // A sinusoid of amplitude A has mean square A * A / 2, so six equal ones add up to the
        // wanted rms. For an rms of 3 each amplitude is 1.73, each mean square 1.5, and the sum 9.
        const double perComponent = spec.homogeneousRms * std::sqrt(2.0 / 6.0); // rms = amplitude / sqrt 2
        for (int k = 0; k < 6; ++k) {
            const uint64_t hk = Hash(h, uint64_t(k));
            // The first two components are the slow drift, the other four the faster sway. Each
            // value has its own hash key, so adding a draw elsewhere leaves these unchanged.
            const double f = k < 2 ? 0.005 + 0.025 * Uniform(Hash(hk, 1)) : 0.1 + 1.9 * Uniform(Hash(hk, 1));
            m_homogeneous[axis].push_back({perComponent, f, 2.0 * kPi * Uniform(Hash(hk, 2))});
        }
    }
    // Three independent normal values, normalised, give a direction that favours no axis.
    const Vec3 u = Normalize({Normal(Hash(seed, 0x11, 1)), Normal(Hash(seed, 0x11, 2)), Normal(Hash(seed, 0x11, 3))});
    m_lineUniform = Scale(u, spec.lineAmplitude);
    // The gradient part: about 30 % of the uniform part across 0.1 m.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m_lineGradient[i][j] = 0.3 * spec.lineAmplitude / 0.1 * Normal(Hash(seed, 0x12, uint64_t(3 * i + j))) / 3.0;
    // Only the lower triangle is drawn and then mirrored, which keeps the tensor symmetric, as the
    // gradient of a curl-free field must be.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j)
            m_gradient[i][j] = m_gradient[j][i] = spec.gradient * Normal(Hash(seed, 0x13, uint64_t(3 * i + j)));
    m_linePhase = 2.0 * kPi * Uniform(Hash(seed, 0x14));
    m_linePhase3 = 2.0 * kPi * Uniform(Hash(seed, 0x15));
    // The first stimulus comes one full interval after sample 0, without jitter.
    m_nextStimulusTime = spec.stimInterval;
    for (const auto& t : spec.hpiTones)
        m_steadyHpi.push_back({t.coil, t.frequency, t.amplitudeMa, 0, std::numeric_limits<uint64_t>::max(),
            HeadPosition(t.placement)});
}

Vec3 SignalGenerator::Homogeneous(double t) const
{
    Vec3 b{};
    for (int axis = 0; axis < 3; ++axis)
        for (const auto& s : m_homogeneous[axis])
            b[axis] += s.amplitude * std::sin(2.0 * kPi * s.frequency * t + s.phase);
    return b;
}

// Spatial half of the line interference: the linear field at the position, projected on the
// sensing direction. The temporal half is LineWave, so Generate needs this only once per channel
// and block.
double SignalGenerator::LineCoefficient(const Vec3& position, const Vec3& direction) const
{
    const Vec3 field = {m_lineUniform[0] + Dot(m_lineGradient[0], position),
        m_lineUniform[1] + Dot(m_lineGradient[1], position), m_lineUniform[2] + Dot(m_lineGradient[2], position)};
    return Dot(field, direction);
}

double SignalGenerator::LineWave(double t) const
{
    return std::sin(2.0 * kPi * m_lineFreq * t + m_linePhase)
        + m_spec.lineThirdHarmonic * std::sin(2.0 * kPi * 3.0 * m_lineFreq * t + m_linePhase3);
}

// Field of a current dipole in a spherical conductor centred at the origin (the
// closed form for a sphere: only the source position and moment matter).
Vec3 SignalGenerator::EvokedLeadField(const Vec3& r) const
{
    const Vec3& r0 = m_dipolePosition;
    const Vec3 a = Sub(r, r0);
    const double an = Norm(a), rn = Norm(r);
    // F below contains the factor an and c1 divides by rn, so a point at the source or at the
    // sphere's centre gets zero field instead of a division by zero.
    if (an < 1e-6 || rn < 1e-6)
        return {};
    const double F = an * (rn * an + rn * rn - Dot(r0, r));
    const double c1 = an * an / rn + Dot(a, r) / an + 2.0 * an + 2.0 * rn;
    const double c2 = an + 2.0 * rn + Dot(a, r) / an;
    const Vec3 gradF = Sub(Scale(r, c1), Scale(r0, c2));
    // A dipole parallel to its own position vector makes this product zero and so has no field
    // outside the sphere. The result is per unit moment; EvokedWaveform supplies the moment over
    // time.
    const Vec3 qxr0 = Cross(m_dipoleDirection, r0);
    const double k = kMu0Over4Pi / (F * F);
    return Scale(Sub(Scale(qxr0, F), Scale(gradF, Dot(qxr0, r))), k);
}

// Moment at tau seconds after a stimulus: a Gaussian peaking at evokedLatency, 0.61 of the peak 15
// ms to either side, and cut to zero outside the response window.
double SignalGenerator::EvokedWaveform(double tau) const
{
    if (tau < 0.0 || tau > kEvokedWindow)
        return 0.0;
    const double d = (tau - m_spec.evokedLatency) / kEvokedWidth;
    return m_spec.evokedMoment * std::exp(-0.5 * d * d);
}

// Extends the stimulus list as far as needed and returns all of it. The list may reach beyond the
// requested sample after an earlier call, so callers must search it. Its binary searches need
// ascending entries, hence stimInterval has to be larger than stimJitter. A later call can grow
// the list and invalidate iterators into it.
const std::vector<uint64_t>& SignalGenerator::StimulusSamplesUpTo(uint64_t sample)
{
    if (!m_spec.stimulus)
        return m_stimuli;
    // The extra sample of margin covers rounding: a time at 99.6 samples becomes stimulus 100 and
    // must be in the list when sample 100 is asked for.
    while (m_nextStimulusTime * m_rate <= double(sample) + 1.0) {
        m_stimuli.push_back(uint64_t(std::llround(m_nextStimulusTime * m_rate)));
        // Jitter is keyed by the stimulus count, so the schedule doesn't depend on how calls are
        // split into blocks. With interval 1 s, jitter 0.2 s and u = 0.75, the next stimulus
        // follows after 1.1 s.
        const double u = Uniform(Hash(m_seed, 0x57, m_stimuli.size()));
        m_nextStimulusTime += m_spec.stimInterval + m_spec.stimJitter * (2.0 * u - 1.0);
    }
    return m_stimuli;
}

uint32_t SignalGenerator::DigitalWord(int diNumber, uint64_t sample)
{
    if (diNumber != 1)
        return 0;
    const auto& stimuli = StimulusSamplesUpTo(sample);
    const uint64_t width = uint64_t(std::llround(m_spec.stimWidthMs * m_rate / 1000.0));
    // Finds the first stimulus after the sample; the one before it is the latest at or before the
    // sample, the only one whose pulse is considered.
    auto it = std::upper_bound(stimuli.begin(), stimuli.end(), sample);
    if (it == stimuli.begin())
        return 0;
    --it;
    if (sample >= *it + width)
        return 0;
    const size_t index = size_t(it - stimuli.begin());
    // Words repeat in turn: with three words the fifth stimulus, index 4, sends word 1. diWords
    // must not be empty, since its size is the divisor.
    return m_spec.diWords[index % m_spec.diWords.size()];
}

double SignalGenerator::AnalogInput(int aiNumber, uint64_t sample)
{
    // The noise is hashed from the sample index, not drawn from a running generator, so a trigger
    // testing this input sees exactly the voltage that the input's own stream carries.
    double v = kAnalogNoise * Normal(Hash(m_seed, 0xa1, uint64_t(aiNumber), sample));
    // The pulse follows the digital word, so a stimulus whose word is 0 raises no analog pulse
    // either.
    if (aiNumber == 1 && DigitalWord(1, sample) != 0)
        v += m_spec.aiVolts;
    return v;
}

Vec3 SignalGenerator::HeadPosition(const std::string& placement)
{
    // Common placements, then a place on the upper scalp derived from the name.
    if (placement == "Nasion")
        return {0.0, 0.085, 0.0};
    if (placement == "LPA")
        return {-0.075, 0.0, 0.0};
    if (placement == "RPA")
        return {0.075, 0.0, 0.0};
    if (placement == "Cz")
        return {0.0, 0.0, 0.085};
    // The same name gives the same place within a run. The polar angle is measured from +z and the
    // azimuth from +y towards +x, on a sphere of radius 0.085 m.
    const uint64_t h = Hash(std::hash<std::string>{}(placement), 0x4e);
    const double polar = 0.2 + 1.1 * Uniform(Hash(h, 1));
    const double azimuth = 2.0 * kPi * Uniform(Hash(h, 2));
    return {0.085 * std::sin(polar) * std::sin(azimuth), 0.085 * std::sin(polar) * std::cos(azimuth),
        0.085 * std::cos(polar)};
}

// Creates a stream's noise state on first use, seeded by its value, so its noise doesn't depend on
// which other streams exist. References stay valid when the map grows, which Generate relies on.
SignalGenerator::NoiseState& SignalGenerator::Noise(uint32_t value)
{
    auto it = m_noise.find(value);
    if (it == m_noise.end())
        it = m_noise.emplace(value, NoiseState{NoiseRng(Hash(m_seed, 0x2015e, value)), {}}).first;
    return it->second;
}

// Advances the state with five Gaussian draws, so it must be called once per output sample and in
// order; a sample cannot be computed again later.
double SignalGenerator::NoiseSample(NoiseState& s)
{
    double v = m_whiteSigma * s.rng.Gaussian();
    for (int k = 0; k < 4; ++k) {
        s.pink[k] = m_pinkA[k] * s.pink[k] + m_pinkB[k] * s.rng.Gaussian();
        v += s.pink[k];
    }
    return v;
}

double SignalGenerator::Wavegen(const WavegenState& w, double t) const
{
    const double amplitude = w.amplitudeCounts / kCountsPerVolt;
    const double dc = w.dcOffsetCounts / kCountsPerVolt;
    const double cycle = w.frequency * t + w.phase / 360.0;
    // Subtracting the floor keeps the fraction in 0 to 1 for negative phases too: cycle -0.25
    // becomes 0.75.
    const double frac = cycle - std::floor(cycle);
    switch (w.shape) {
    case 0: return dc;
    case 1: return (frac < 0.5 ? amplitude : -amplitude) + dc;
    case 2: return amplitude * (2.0 * frac - 1.0) + dc;
    // Triangle that starts at its minimum: fractions 0, 0.25, 0.5 and 0.75 give -1, 0, 1 and 0
    // times the amplitude.
    case 3: return amplitude * (frac < 0.5 ? 4.0 * frac - 1.0 : 3.0 - 4.0 * frac) + dc;
    default: return amplitude * std::sin(2.0 * kPi * cycle) + dc;
    }
}

double SignalGenerator::AnalogOutput(int aoNumber, uint64_t sample, const BlockContext& context,
    const SampleBlock& block, uint64_t firstSample)
{
    auto it = context.analogOut.find(aoNumber);
    if (it == context.analogOut.end())
        return 0.0;
    const AnalogOutSource& src = it->second;
    if (src.replay) {
        // Replay finds only entries completed earlier in this block, so the replayed stream must
        // come before this output or its triggers in the channel list. Otherwise the result is the
        // bare offset.
        for (const auto& e : block.entries) {
            if (e.stream != src.replayStream || e.samples.empty())
                continue;
            const size_t index = std::min<size_t>(e.samples.size() - 1, size_t(sample - firstSample));
            const double v = e.samples[index];
            // NaN samples of a stopped or inactive stream are replaced by the offset, so the
            // output stays finite.
            return std::isfinite(v) ? v * src.scale + src.offset : src.offset;
        }
        return src.offset;
    }
    double v = 0.0;
    const double t = double(sample) / m_rate;
    // Each mask bit selects one generator and the selected ones add up: mask 5 sums generators 0
    // and 2.
    for (int g = 0; g < 8; ++g)
        if ((src.wavegenMask >> g) & 1u)
            if (context.wavegens[size_t(g)].configured)
                v += Wavegen(context.wavegens[size_t(g)], t);
    return v;
}

bool SignalGenerator::TriggerState(const TriggerSpec& trig, uint64_t sample, const BlockContext& context,
    const SampleBlock& block, uint64_t firstSample)
{
    if (trig.digital) {
        const uint32_t w = DigitalWord(trig.channel, sample);
        const uint32_t bits = w & trig.mask;
        switch (trig.condition) {
        // mask & (~mask + 1) isolates the lowest set bit: mask 12 gives 4, so bit 8 is ignored.
        // With mask 0 this condition is never true and the next one always is.
        case 0: return (w & (trig.mask & (~trig.mask + 1))) != 0; // lowest mask bit set
        case 1: return (w & (trig.mask & (~trig.mask + 1))) == 0;
        case 2: return bits == trig.mask;
        case 3: return bits != 0;
        // True for an odd number of set bits under the mask: mask 7 with word 5 has two, so false.
        case 4: return (__builtin_popcount(bits) & 1) != 0;
        default: return false;
        }
    }
    const double v = trig.analogInput ? AnalogInput(trig.channel, sample)
                                      : AnalogOutput(trig.channel, sample, context, block, firstSample);
    return trig.comparison == 1 ? v >= trig.threshold : v <= trig.threshold;
}

void SignalGenerator::Generate(uint64_t first, int count, const std::vector<ChannelSpec>& channels,
    const BlockContext& context, SampleBlock& block)
{
    block.firstSample = first;
    block.entries.clear();
    block.entries.reserve(channels.size());
    const size_t n = size_t(count);

    // Common time courses of the block.
    std::vector<Vec3> background(n);
    std::vector<double> line(n), evoked(n, 0.0), slow(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(first + i) / m_rate;
        background[i] = Homogeneous(t);
        line[i] = LineWave(t);
        slow[i] = std::sin(2.0 * kPi * 0.07 * t);
    }
    if (m_spec.stimulus && m_spec.evokedMoment != 0.0) {
        const auto& stimuli = StimulusSamplesUpTo(first + n);
        // Looks back one response window, so a response begun in an earlier block continues here.
        // At 1000 Hz, a block starting at 1000 searches from stimulus sample 649. The test on
        // first prevents unsigned wrap near the start.
        const uint64_t window = uint64_t(kEvokedWindow * m_rate) + 1;
        auto it = std::lower_bound(stimuli.begin(), stimuli.end(), first > window ? first - window : 0);
        for (; it != stimuli.end() && *it < first + n; ++it)
            for (size_t i = 0; i < n; ++i)
                if (first + i >= *it)
                    evoked[i] += EvokedWaveform(double(first + i - *it) / m_rate);
    }
    // HPI coil tones: per active interval, its field course (T at unit coupling).
    struct Tone {
        // Points into context.hpi or m_steadyHpi; neither changes during the call.
        const HpiDriveInterval* drive;
        std::vector<double> current; // A
    };
    std::vector<Tone> tones;
    const auto driven = [&](const HpiDriveInterval& d) {
        // Intervals are half-open: one ending at sample 200 contributes nothing to a block that
        // starts at 200.
        if (d.endSample <= first || d.startSample >= first + n)
            return;
        Tone tone{&d, std::vector<double>(n, 0.0)};
        for (size_t i = 0; i < n; ++i) {
            const uint64_t s = first + i;
            if (s >= d.startSample && s < d.endSample)
                tone.current[i] = d.amplitudeMa * 1e-3 * std::sin(2.0 * kPi * d.frequency * double(s) / m_rate);
        }
        tones.push_back(std::move(tone));
    };
    for (const auto& d : context.hpi)
        driven(d);
    for (const auto& d : m_steadyHpi)
        driven(d);
    // Moment per ampere giving hpiFieldPerMa on the axis at 5 cm per mA.
    const double momentPerAmp = m_spec.hpiFieldPerMa * 1e3 * 0.05 * 0.05 * 0.05 / (2.0 * kMu0Over4Pi);

    for (const ChannelSpec& ch : channels) {
        if (ch.stop == ChannelSpec::Stop::Absent)
            continue;
        SampleEntry entry;
        entry.stream = ch.value;
        // Streams are thinned by picking every divisor-th sample: 10 samples with divisor 5 give
        // 2, at indices 0 and 5. Picking restarts in each block, so even spacing needs a count
        // that is a multiple of the divisor.
        const size_t samples = n / size_t(std::max(1, ch.divisor));
        if (ch.stop == ChannelSpec::Stop::Empty) {
            block.entries.push_back(std::move(entry));
            continue;
        }
        entry.samples.resize(samples);
        auto sampleIndex = [&](size_t k) { return size_t(k * size_t(std::max(1, ch.divisor))); };
        NoiseState* noise = nullptr;
        switch (ch.kind) {
        case ChannelSpec::Kind::Field: {
            auto st = context.sensors.find(ch.number);
            const SensorSignalState state = st == context.sensors.end() ? SensorSignalState{} : st->second;
            // A sensor missing from the context has the default status 1 and so delivers NaN as
            // well. Its noise state isn't advanced meanwhile.
            if (state.status < 3 || state.status > 5) {
                std::fill(entry.samples.begin(), entry.samples.end(), kNaN);
                break;
            }
            noise = &Noise(ch.value);
            const double lineCoef = LineCoefficient(ch.position, ch.direction);
            const double evokedCoef = Dot(EvokedLeadField(ch.position), ch.direction);
            const Vec3 gradField = MatVec(m_gradient, ch.position);
            const double gradCoef = Dot(gradField, ch.direction);
            std::vector<double> toneCoef;
            for (const auto& tone : tones) {
                const Vec3 p = tone.drive->position;
                const Vec3 d = Sub(ch.position, p);
                const double dn = Norm(d);
                // The coil's moment points radially outwards from the origin, so only its position
                // is needed.
                const Vec3 m = Normalize(p);
                const Vec3 rh = Scale(d, 1.0 / dn);
                // Dipole field per ampere, 3 (m.r) r - m over the distance cubed. On the axis the
                // bracket is 2 m, which the factor 2 in momentPerAmp cancels. The channel must not
                // sit exactly at the coil, since dn is a divisor.
                const Vec3 b = Scale(Sub(Scale(rh, 3.0 * Dot(m, rh)), m), kMu0Over4Pi * momentPerAmp / (dn * dn * dn));
                toneCoef.push_back(Dot(b, ch.direction));
            }
            const double offset = state.staticField[size_t(ch.axis)] * state.offsetFactor;
            // Remaining static field also raises the noise: factor 1 triples it, 0.5 doubles it
            // and 0 leaves it unchanged.
            const double noiseGain = 1.0 + 2.0 * state.offsetFactor;
            for (size_t k = 0; k < samples; ++k) {
                const size_t i = sampleIndex(k);
                double v = noiseGain * NoiseSample(*noise) + Dot(background[i], ch.direction)
                    + lineCoef * line[i] + evokedCoef * evoked[i] + gradCoef * slow[i] + offset;
                for (size_t t = 0; t < tones.size(); ++t)
                    v += toneCoef[t] * tones[t].current[i];
                entry.samples[k] = v;
            }
            break;
        }
        case ChannelSpec::Kind::SensorOther: {
            auto st = context.sensors.find(ch.number);
            const int status = st == context.sensors.end() ? 1 : st->second.status;
            noise = &Noise(ch.value);
            for (size_t k = 0; k < samples; ++k)
                entry.samples[k] = (status < 3 || status > 5) ? kNaN : 1e-3 * noise->rng.Gaussian();
            break;
        }
        case ChannelSpec::Kind::AnalogIn:
            for (size_t k = 0; k < samples; ++k)
                entry.samples[k] = AnalogInput(ch.number, first + sampleIndex(k));
            break;
        case ChannelSpec::Kind::AnalogOut:
            for (size_t k = 0; k < samples; ++k)
                entry.samples[k] = AnalogOutput(ch.number, first + sampleIndex(k), context, block, first);
            break;
        case ChannelSpec::Kind::DigitalIn:
            for (size_t k = 0; k < samples; ++k)
                entry.samples[k] = double(DigitalWord(ch.number, first + sampleIndex(k)));
            break;
        case ChannelSpec::Kind::HpiOut:
        case ChannelSpec::Kind::HpiIn:
        case ChannelSpec::Kind::HpiCurrent: {
            // HpiOut carries the exact drive current. The other two kinds carry 98 % of it plus
            // noise keyed by stream value, so their noise differs.
            const bool measured = ch.kind != ChannelSpec::Kind::HpiOut;
            for (size_t k = 0; k < samples; ++k) {
                const size_t i = sampleIndex(k);
                double v = 0.0;
                for (const auto& tone : tones)
                    if (tone.drive->coil == ch.number)
                        v += tone.current[i];
                if (measured)
                    v = 0.98 * v + 1e-6 * Normal(Hash(m_seed, 0x41, ch.value, first + i));
                entry.samples[k] = v;
            }
            break;
        }
        case ChannelSpec::Kind::Trigger: {
            auto it = context.triggers.find(ch.number);
            // A trigger missing from the context reads 0; the end test must come first, as it
            // guards the dereference.
            for (size_t k = 0; k < samples; ++k)
                entry.samples[k] = it != context.triggers.end()
                        && TriggerState(it->second, first + sampleIndex(k), context, block, first)
                    ? 1.0
                    : 0.0;
            break;
        }
        case ChannelSpec::Kind::Other:
            std::fill(entry.samples.begin(), entry.samples.end(), 0.0);
            break;
        }
        // Overwriting after the normal computation lets the noise state advance as usual, so the
        // stream resumes without repeating values once the stop is lifted.
        if (ch.stop == ChannelSpec::Stop::NaN)
            std::fill(entry.samples.begin(), entry.samples.end(), kNaN);
        // Appended only when complete, so a replay by a later channel finds full data and an
        // output cannot replay itself.
        block.entries.push_back(std::move(entry));
    }
}

} // namespace Vantrel::Sim
