// Checks of the signal model on blocks taken straight from the generator.
#include "../../../vantrel/src/SignalGenerator.h"

#include <vantrel/GeoParser.h>
#include <vantrel/StreamID.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace Vantrel::Sim;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Builds field channels for sensors 1 to count, spread over a sphere of radius 0.11 and each
// pointing straight outwards. The angles a and b make direction a unit vector, and both change
// with n, so that several channels do not share one plane; the projection test needs this to solve
// for three components.
std::vector<ChannelSpec> Fields(int count)
{
    std::vector<ChannelSpec> channels;
    for (int n = 1; n <= count; ++n) {
        ChannelSpec ch;
        ch.kind = ChannelSpec::Kind::Field;
        // The channel index starts at 0 while number starts at 1, so sensor 1 gets index 0.
        ch.value = Vantrel::StreamIDBase::MakeValue(26, 0, uint32_t(n - 1));
        ch.number = n;
        const double a = 0.7 * n, b = 0.3 + 0.05 * n;
        ch.direction = {std::sin(b) * std::sin(a), std::sin(b) * std::cos(a), std::cos(b)};
        ch.position = {0.11 * ch.direction[0], 0.11 * ch.direction[1], 0.11 * ch.direction[2]};
        channels.push_back(ch);
    }
    return channels;
}

// Marks sensors 1 to count as ready (status 5). The numbers must match those of Fields, because an
// off sensor gives NaN and would spoil every sum in these tests.
BlockContext Ready(int count)
{
    BlockContext ctx;
    for (int n = 1; n <= count; ++n)
        ctx.sensors[n].status = 5;
    return ctx;
}

// count samples of every channel, from sample 0.
std::vector<std::vector<double>> Generated(SignalGenerator& g, const std::vector<ChannelSpec>& ch, const BlockContext& ctx, size_t count)
{
    std::vector<std::vector<double>> out(ch.size());
    Vantrel::SampleBlock block;
    // Blocks of 100 follow each other without a gap. A count that is no multiple of 100 is rounded
    // up, so 250 would give 300 samples; the tests pass multiples.
    for (uint64_t first = 0; first < count; first += 100) {
        // The same block is filled again on each pass, so its samples are copied out before the
        // next call. Entry i belongs to channel i of the list.
        g.Generate(first, 100, ch, ctx, block);
        for (size_t i = 0; i < ch.size(); ++i)
            out[i].insert(out[i].end(), block.entries[i].samples.begin(), block.entries[i].samples.end());
    }
    return out;
}

// One-sided amplitude spectral density at f (T/sqrt(Hz)), averaged over 1 s segments.
double Density(const std::vector<double>& x, double rate, double f)
{
    // One second per segment gives bins 1 Hz apart, so whole frequencies fall on a bin. Samples
    // after the last full segment are dropped, and x must hold at least one segment or the
    // division at the end is 0 by 0.
    const size_t seg = size_t(rate);
    double power = 0.0;
    size_t segments = 0;
    for (size_t start = 0; start + seg <= x.size(); start += seg, ++segments) {
        std::complex<double> acc = 0.0;
        double mean = 0.0;
        // The mean is removed before the window is applied, as the window would otherwise spread a
        // constant offset into nearby bins.
        for (size_t i = 0; i < seg; ++i)
            mean += x[start + i] / double(seg);
        for (size_t i = 0; i < seg; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(seg)); // Hann
            acc += w * (x[start + i] - mean) * std::polar(1.0, -2 * kPi * f * double(i) / rate);
        }
        // The 2 folds the negative frequencies into a one-sided density. 0.375 is the mean square
        // of the Hann window: 0.5 squared plus half of 0.5 squared. Power is averaged over the
        // segments and the root is taken last.
        power += 2.0 * std::norm(acc) / (rate * double(seg) * 0.375);
    }
    return std::sqrt(power / double(segments));
}

// Correlates x with a single frequency. A sine of amplitude A gives a sum of size A * N / 2, hence
// the factor 2 / N. This is exact only for a whole number of cycles in x: 2000 samples at 1000 per
// second hold 100 cycles of 50 Hz. Otherwise other tones leak in.
double Amplitude(const std::vector<double>& x, double rate, double f)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
        acc += x[i] * std::polar(1.0, -2 * kPi * f * double(i) / rate);
    return 2.0 * std::abs(acc) / double(x.size());
}

} // namespace

TEST(SimSignal, SameSeedRepeatsExactlyAndAnotherSeedDiffers)
{
    const auto ch = Fields(4);
    const auto ctx = Ready(4);
    SignalGenerator a(SignalSpec{}, 42, 1000, 50), b(SignalSpec{}, 42, 1000, 50), c(SignalSpec{}, 43, 1000, 50);
    const auto ra = Generated(a, ch, ctx, 2000), rb = Generated(b, ch, ctx, 2000), rc = Generated(c, ch, ctx, 2000);
    // Exact equality works only because all sensors are ready: NaN never equals itself, so an off
    // sensor would make even equal runs differ.
    EXPECT_EQ(ra, rb);
    EXPECT_NE(ra, rc);
}

TEST(SimSignal, NoiseDensityAndLineAmplitudeAsConfigured)
{
    // With background, stimulus and line switched off, only the sensor noise at its default level
    // is left.
    SignalSpec quiet;
    quiet.homogeneousRms = 0;
    quiet.stimulus = false;
    quiet.lineAmplitude = 0;
    const auto ch = Fields(3);
    SignalGenerator g(quiet, 5, 1000, 50);
    const auto x = Generated(g, ch, Ready(3), 20000);
    for (const auto& s : x) {
        // Three frequencies are averaged to steady the estimate, and none of them is a multiple of
        // the 50 Hz line.
        const double d = (Density(s, 1000, 137) + Density(s, 1000, 211) + Density(s, 1000, 311)) / 3.0;
        EXPECT_NEAR(d, 15e-15, 3e-15);
    }

    SignalSpec lineOnly = quiet;
    lineOnly.lineAmplitude = 2e-12;
    // Noise this far below the 2e-12 line leaves the line alone in the amplitudes read below.
    lineOnly.whiteNoise = 1e-18;
    SignalGenerator l(lineOnly, 5, 1000, 50);
    const auto y = Generated(l, ch, Ready(3), 2000);
    for (size_t i = 0; i < ch.size(); ++i) {
        // The line reaches each sensor with its own strength, so the expected value comes from the
        // generator's coefficient for that position and direction. Its sign is dropped because an
        // amplitude has none.
        const double expected = std::abs(l.LineCoefficient(ch[i].position, ch[i].direction));
        EXPECT_NEAR(Amplitude(y[i], 1000, 50), expected, 0.2 * expected);
        // The third harmonic has 0.3 of the base amplitude, and 0.06 is the same 20 percent
        // tolerance as above. The second harmonic, checked next, has to be nearly absent.
        EXPECT_NEAR(Amplitude(y[i], 1000, 150), 0.3 * expected, 0.06 * expected);
        EXPECT_LT(Amplitude(y[i], 1000, 100), 0.05 * expected);
    }
}

TEST(SimSignal, HomogeneousBackgroundIsCommonAndRemovedByProjection)
{
    SignalSpec spec;
    spec.stimulus = false;
    spec.lineAmplitude = 0;
    const auto ch = Fields(12);
    SignalGenerator g(spec, 9, 1000, 50);
    const auto x = Generated(g, ch, Ready(12), 20000);
    // Least-squares fit of one field vector per sample with the true directions.
    double before = 0.0, after = 0.0;
    for (size_t t = 0; t < x[0].size(); t += 10) {
        // Normal equations for the field vector b: ata sums the products of the directions and atb
        // sums direction times reading. Twelve readings determine three unknowns, so the nine left
        // over show what a common field cannot explain.
        double ata[3][3] = {}, atb[3] = {};
        for (size_t i = 0; i < ch.size(); ++i)
            for (int r = 0; r < 3; ++r) {
                atb[r] += ch[i].direction[size_t(r)] * x[i][t];
                for (int c = 0; c < 3; ++c)
                    ata[r][c] += ch[i].direction[size_t(r)] * ch[i].direction[size_t(c)];
            }
        // Solve the 3x3 system by Cramer's rule.
        auto det = [](double m[3][3]) {
            return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
                + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        };
        // Not zero as long as at least three directions are linearly independent, which Fields
        // provides for these 12 channels.
        const double d = det(ata);
        double b[3];
        for (int k = 0; k < 3; ++k) {
            double m[3][3];
            // Cramer's rule: column k is replaced by the right-hand side, and the ratio of the
            // determinants is component k.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    m[r][c] = c == k ? atb[r] : ata[r][c];
            b[k] = det(m) / d;
        }
        for (size_t i = 0; i < ch.size(); ++i) {
            const double fit = b[0] * ch[i].direction[0] + b[1] * ch[i].direction[1] + b[2] * ch[i].direction[2];
            before += x[i][t] * x[i][t];
            after += (x[i][t] - fit) * (x[i][t] - fit);
        }
    }
    // Compares powers, so -20 dB means that less than a hundredth of the power is left after the
    // fit.
    EXPECT_LT(10.0 * std::log10(after / before), -20.0);
    // Makes sure that there was a background to remove. Every tenth of 20000 samples over 12
    // channels gives 24000 values for the mean.
    EXPECT_GT(std::sqrt(before / double(ch.size() * x[0].size() / 10)), 20e-12) << "about 100 pT of background";
}

TEST(SimSignal, TriggersFollowTheStimulusAndTheEvokedResponseShowsInTheAverage)
{
    SignalSpec spec;
    spec.homogeneousRms = 0;
    spec.lineAmplitude = 0;
    auto ch = Fields(1);
    SignalGenerator g(spec, 11, 1000, 50);
    // The helmet location nearest the source's strongest radial field.
    double best = 0.0;
    const Vantrel::GeoParser helmet("H64");
    for (const auto& loc : helmet.GetLocations()) {
        const Vec3 p{loc.x, loc.y, loc.z};
        const Vec3 lead = g.EvokedLeadField(p);
        // Only the part of the field along the location's z axis is measured, and its sign does
        // not matter for strength.
        const double radial = std::abs(lead[0] * loc.zAxis[0] + lead[1] * loc.zAxis[1] + lead[2] * loc.zAxis[2]);
        if (radial > best) {
            best = radial;
            // Position and direction are replaced together, so the channel sits at the best
            // location found so far and points along that location's axis.
            ch[0].position = p;
            ch[0].direction = loc.zAxis;
        }
    }
    ChannelSpec di;
    di.kind = ChannelSpec::Kind::DigitalIn;
    di.number = 1;
    di.value = Vantrel::StreamIDBase::MakeValue(133, 0, 14);
    ChannelSpec trig;
    trig.kind = ChannelSpec::Kind::Trigger;
    trig.number = 1;
    trig.value = Vantrel::StreamIDBase::MakeValue(143, 0, 0);
    // The order fixes the indexes used below: x[0] is the field, x[1] the digital input and x[2]
    // the trigger.
    ch.push_back(di);
    ch.push_back(trig);
    BlockContext ctx = Ready(1);
    ctx.triggers[1] = TriggerSpec{true, 1, 3, 1u, 1, 0.0, true};
    const auto x = Generated(g, ch, ctx, 52000);
    const auto stimuli = g.StimulusSamplesUpTo(52000);
    // Enough stimuli for a steady average, and it keeps the later division by epochs away from
    // zero.
    ASSERT_GE(stimuli.size(), 45u);
    int edges = 0;
    for (size_t i = 0; i < x[2].size(); ++i) {
        EXPECT_TRUE(x[2][i] == 0.0 || x[2][i] == 1.0);
        // The trigger is 1 on exactly those samples where the digital input is not 0, with no
        // delay between them.
        EXPECT_EQ(x[2][i] == 1.0, x[1][i] != 0.0);
        // A rising edge, so a pulse that lasts several samples counts once. The test for i > 0
        // guards the read of the sample before. Each edge must fall exactly on a stimulus sample;
        // the binary search relies on the stimuli being sorted.
        if (i > 0 && x[2][i] == 1.0 && x[2][i - 1] == 0.0) {
            ++edges;
            EXPECT_TRUE(std::binary_search(stimuli.begin(), stimuli.end(), uint64_t(i)));
        }
    }
    EXPECT_GE(edges, 45);
    // Average of the stimulus-locked epochs: the peak at 100 ms stands above the noise.
    std::vector<double> average(300, 0.0);
    int epochs = 0;
    for (uint64_t s : stimuli) {
        // Stops at the first epoch that would run past the data. As the stimuli ascend, no later
        // one could fit either.
        if (s + 300 > x[0].size() || epochs == 50)
            break;
        for (size_t k = 0; k < 300; ++k)
            average[k] += x[0][s + k];
        ++epochs;
    }
    for (double& v : average)
        v /= epochs;
    size_t peak = 0;
    // Compared by size without sign, because the response may point either way at the chosen
    // location.
    for (size_t k = 0; k < 300; ++k)
        if (std::abs(average[k]) > std::abs(average[peak]))
            peak = k;
    EXPECT_NEAR(double(peak), 100.0, 8.0);
    double mean = 0.0, baseline = 0.0;
    // The last 50 samples of the epoch serve as the reference. baseline collects their variance,
    // so its root is the noise level that the peak has to exceed five times.
    for (size_t k = 250; k < 300; ++k)
        mean += average[k] / 50.0;
    for (size_t k = 250; k < 300; ++k)
        baseline += (average[k] - mean) * (average[k] - mean) / 50.0;
    EXPECT_GT(std::abs(average[peak]), 100e-15) << "a few hundred fT at the nearest sensor";
    EXPECT_GT(std::abs(average[peak]), 5.0 * std::sqrt(baseline));
}

TEST(SimSignal, HpiTonesOnlyWhileDriven)
{
    SignalSpec spec;
    spec.homogeneousRms = 0;
    spec.lineAmplitude = 0;
    spec.stimulus = false;
    const auto ch = Fields(2);
    BlockContext ctx = Ready(2);
    // The tone of 33 Hz runs from sample 1000 to 2000, which is the slice called during below.
    ctx.hpi.push_back({1, 33.0, 2.0, 1000, 2000, SignalGenerator::HeadPosition("Cz")});
    SignalGenerator g(spec, 3, 1000, 50);
    const auto x = Generated(g, ch, ctx, 3000);
    double strongest = 0.0;
    for (const auto& s : x) {
        const std::vector<double> during(s.begin() + 1000, s.begin() + 2000);
        const std::vector<double> before(s.begin(), s.begin() + 1000);
        // The strongest channel is used because a single sensor may lie almost across the coil's
        // field and see little of it. The silence before the tone is required of each channel.
        strongest = std::max(strongest, Amplitude(during, 1000, 33));
        EXPECT_LT(Amplitude(before, 1000, 33), 0.05e-12);
        EXPECT_LT(Amplitude(during, 1000, 47), 0.05e-12);
    }
    EXPECT_GT(strongest, 0.1e-12);
}

// The configuration's steady tones: present from the first sample without any scan,
// at their own frequencies, on the field streams and on their coil's current.
TEST(SimSignal, SteadyHpiTonesFromTheConfiguration)
{
    const auto parsed = ParseConfig(R"({"systems": [{"name": "S", "address": "127.0.0.1",
        "chassis": [{"serial": 1, "slots": [{"card": "sensor"}]}],
        "signal": {"hpi_tones": [{"frequency": 21, "amplitude_ma": 2}, {"frequency": 27, "placement": "Cz"},
                                 {"frequency": 33, "coil": 5}]}}]})");
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.warnings.empty());
    SignalSpec spec = parsed.config.systems.at(0).signal;
    ASSERT_EQ(spec.hpiTones.size(), 3u);
    // A tone without a coil gets its place in the list, counted from 1. The third names coil 5,
    // which overrides its place.
    EXPECT_EQ(spec.hpiTones[0].coil, 1);
    EXPECT_EQ(spec.hpiTones[0].amplitudeMa, 2.0);
    EXPECT_EQ(spec.hpiTones[1].coil, 2);
    EXPECT_EQ(spec.hpiTones[1].amplitudeMa, 1.0);
    EXPECT_EQ(spec.hpiTones[1].placement, "Cz");
    EXPECT_EQ(spec.hpiTones[2].coil, 5);
    EXPECT_FALSE(spec.hpiTones[0].placement.empty());

    spec.homogeneousRms = 0;
    spec.lineAmplitude = 0;
    spec.stimulus = false;
    auto ch = Fields(3);
    ChannelSpec current;
    current.kind = ChannelSpec::Kind::HpiCurrent;
    // Number 5 ties this stream to the coil of the third tone; the channel index is one less.
    current.number = 5;
    current.value = Vantrel::StreamIDBase::MakeValue(30, 0, 4);
    ch.push_back(current);
    SignalGenerator g(spec, 3, 1000, 50);
    const auto x = Generated(g, ch, Ready(3), 2000);
    for (double f : {21.0, 27.0, 33.0}) {
        double strongest = 0.0;
        for (int i = 0; i < 3; ++i) {
            strongest = std::max(strongest, Amplitude(x[size_t(i)], 1000, f));
            // Half a hertz away from a neighbouring tone, as 21 + 6.5 = 27.5. Over 2 s that is 55
            // whole cycles, so the real tones do not leak into the reading.
            EXPECT_LT(Amplitude(x[size_t(i)], 1000, f + 6.5), 0.05e-12);
        }
        EXPECT_GT(strongest, 0.1e-12) << f << " Hz";
    }
    EXPECT_NEAR(Amplitude(x[3], 1000, 33), 0.98e-3, 0.01e-3) << "coil 5 carries its 1 mA tone";
    // The current stream shows its own coil only, so the 21 Hz tone of coil 1 must not appear on
    // it.
    EXPECT_LT(Amplitude(x[3], 1000, 21), 0.01e-3);
}

TEST(SimSignal, SteadyHpiTonesOutsideTheirLimitsAreRefused)
{
    // Each entry breaks one rule: frequency too low or too high, amplitude too large, coil 0, a
    // string for a number, and a plain number where an object is expected.
    for (const char* tone : {R"({"frequency": 0.5})", R"({"frequency": 1001})", R"({"frequency": 20, "amplitude_ma": 11})",
             R"({"frequency": 20, "coil": 0})", R"({"frequency": "20"})", R"([20])"}) {
        const auto parsed = ParseConfig(std::string(R"({"systems": [{"name": "S", "address": "127.0.0.1",
            "chassis": [{"serial": 1, "slots": [{"card": "sensor"}]}], "signal": {"hpi_tones": [)")
            + tone + "]}}]}");
        // Each tone is the only one in its list, so the error has to name index 0.
        EXPECT_NE(parsed.error.find("hpi_tones[0]"), std::string::npos) << tone << ": " << parsed.error;
    }
    // An unknown key is no error: the configuration is accepted, with a warning that names the key
    // by its full path.
    const auto unknown = ParseConfig(R"({"signal": {"hpi_tones": [{"frequency": 20, "phase": 1}]}, "systems": []})");
    EXPECT_EQ(unknown.error, "");
    ASSERT_EQ(unknown.warnings.size(), 1u);
    EXPECT_NE(unknown.warnings[0].find("hpi_tones[0].phase"), std::string::npos);
}

// A hand-edited number that the field's integer type cannot hold is refused, not
// cast (undefined for a real, wrapped around for an integer); a real it holds is
// truncated as before.
TEST(SimSignal, WholeNumbersBeyondTheirFieldAreRefused)
{
    // Left open after the coil key, so each case adds its number and then the closing brackets.
    const std::string system = R"({"name": "S", "address": "127.0.0.1",
        "chassis": [{"serial": 1, "slots": [{"card": "sensor"}]}], "signal": {"hpi_tones": [{"frequency": 20, "coil": )";
    struct Case {
        std::string config;
        std::string error; // empty: accepted
    };
    // 4294967297 is 2^32 + 1 and would wrap to 1, a valid coil, so a plain cast would hide the
    // mistake.
    const Case cases[] = {
        {R"({"seed": 1e300, "systems": []})", "$.seed must be a number from 0 to 18446744073709551615"},
        {R"({"seed": -1, "systems": []})", "$.seed must be a number from 0 to 18446744073709551615"},
        {R"({"seed": 18446744073709551615, "systems": []})", ""},
        {R"({"systems": [)" + system + "4294967297}]}}]}",
            "$.systems[0].signal.hpi_tones[0].coil must be a number from -2147483648 to 2147483647"},
        {R"({"systems": [)" + system + "-1e300}]}}]}",
            "$.systems[0].signal.hpi_tones[0].coil must be a number from -2147483648 to 2147483647"},
        {R"({"systems": [)" + system + "2.7}]}}]}", ""},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseConfig(c.config);
        EXPECT_EQ(parsed.error, c.error) << c.config;
    }
    // The largest 64-bit value has to survive exactly. A double cannot hold it and would round it
    // up to 2^64, which no longer fits.
    EXPECT_EQ(ParseConfig(R"({"seed": 18446744073709551615, "systems": []})").config.seed, 18446744073709551615u);
    // A fraction within the range is cut, not rounded: 2.7 becomes coil 2.
    EXPECT_EQ(ParseConfig(R"({"systems": [)" + system + "2.7}]}}]}").config.systems.at(0).signal.hpiTones.at(0).coil, 2);
}
