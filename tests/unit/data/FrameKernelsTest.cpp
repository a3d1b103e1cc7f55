// The spectrum engine's vector loops in every form, against the scalar
// expressions they stand for, value for value, and the packed fold against
// FFTW's real transform.
#include "data/FftwPlans.h"
#include "data/FrameKernels.h"

#include "EveryForm.h"
#include "NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using spectrumkernels::Fold;
using spectrumkernels::Width;

namespace {


bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The width is also passed to each kernel: the form under test is the one named.
class FrameKernelsForm : public EveryForm {};

} // namespace

TEST_P(FrameKernelsForm, FoldGivesTheScalarAmplitudesAtEveryBin)
{
    const Width w = GetParam();
    // A zero bin, a bin of a huge and of a tiny magnitude among the noise.
    for (int half : {16, 32, 128, 512}) {
        std::mt19937 rng(half);
        std::normal_distribution<double> d;
        std::vector<fftw_complex> y(half + 1);
        for (auto& c : y) {
            c[0] = d(rng);
            c[1] = d(rng);
        }
        y[3][0] = y[3][1] = 0.0;
        y[half - 1][0] = 1e150;
        y[half / 2][1] = 1e-150;
        const double s1 = 511.5;
        for (Fold kind : {Fold::Cumulative, Fold::Fill, Fold::Replace}) {
            std::vector<double> sumInit(half), slotInit(half);
            for (int j = 0; j < half; ++j) {
                sumInit[j] = 10.0 + d(rng);
                slotInit[j] = d(rng);
            }
            std::vector<double> wantSum = sumInit, wantSlot = slotInit;
            for (int k = 1; k <= half; ++k) {
                const double a = std::sqrt(y[k][0] * y[k][0] + y[k][1] * y[k][1]) * (k < half ? 2.0 / s1 : 1.0 / s1);
                double& s = wantSum[k - 1];
                s = kind == Fold::Replace ? (s - wantSlot[k - 1]) + a : s + a;
                if (kind != Fold::Cumulative)
                    wantSlot[k - 1] = a;
            }
            {
                std::vector<double> sum = sumInit, slot = slotInit;
                spectrumkernels::foldAmplitudes(kind, y.data(), half, s1, sum.data(),
                                         kind == Fold::Cumulative ? nullptr : slot.data(), w);
                for (int j = 0; j < half; ++j) {
                    ASSERT_TRUE(sameBits(sum[j], wantSum[j]))
                        << vwidth::nameOf(w) << " kind " << int(kind) << " half " << half << " sum at " << j << ": " << sum[j]
                        << " for " << wantSum[j];
                    ASSERT_TRUE(sameBits(slot[j], wantSlot[j]))
                        << vwidth::nameOf(w) << " kind " << int(kind) << " half " << half << " slot at " << j;
                }
            }
        }
    }
}

// The scalar expressions of the packed fold for bin k (1 ... half): its pair
// k, half - k with A = z[k], B = conj z[half - k] (z[half] = z[0]),
// 2 X[k] = S - i w D and 2 conj X[half - k] = S + i w D.
double packedAmplitude(const std::vector<fftw_complex>& z, const spectrumkernels::PackedTwiddles& w, int half,
                       int k, double s1)
{
    const bool low = k <= half / 2;
    const int p = low ? k : half - k; // the pair's lower index
    const auto at = [&](int m) -> const double* { return m == half ? z[0] : z[m]; };
    const double ar = at(p)[0], ai = at(p)[1], br = at(half - p)[0], bi = at(half - p)[1];
    const double sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    const double tr = w.re[p] * di + w.im[p] * dr, ti = w.im[p] * di - w.re[p] * dr;
    const double xr = low ? sr + tr : sr - tr, xi = low ? si + ti : si - ti;
    return std::sqrt(xr * xr + xi * xi) * (k == half ? 0.5 / s1 : 1.0 / s1);
}

TEST_P(FrameKernelsForm, PackedFoldGivesTheScalarAmplitudesAtEveryBin)
{
    const Width w = GetParam();
    // A zero pair, elements of a huge and of a tiny magnitude among the
    // noise, z[0] (the Nyquist bin's pair) and the middle, its own partner.
    for (int half : {16, 32, 128, 512}) {
        const spectrumkernels::PackedTwiddles twiddles = spectrumkernels::makePackedTwiddles(2 * half);
        std::mt19937 rng(half);
        std::normal_distribution<double> d;
        std::vector<fftw_complex> z(half + 1);
        for (auto& c : z) {
            c[0] = d(rng);
            c[1] = d(rng);
        }
        z[3][0] = z[3][1] = z[half - 3][0] = z[half - 3][1] = 0.0;
        z[half - 1][0] = 1e150;
        z[half / 2 - 2][1] = 1e-150;
        z[half][0] = z[half][1] = kNaN; // past the transform: never read
        const double s1 = 511.5;
        for (Fold kind : {Fold::Cumulative, Fold::Fill, Fold::Replace}) {
            std::vector<double> sumInit(half), slotInit(half);
            for (int j = 0; j < half; ++j) {
                sumInit[j] = 10.0 + d(rng);
                slotInit[j] = d(rng);
            }
            std::vector<double> wantSum = sumInit, wantSlot = slotInit;
            for (int k = 1; k <= half; ++k) {
                const double a = packedAmplitude(z, twiddles, half, k, s1);
                double& s = wantSum[k - 1];
                s = kind == Fold::Replace ? (s - wantSlot[k - 1]) + a : s + a;
                if (kind != Fold::Cumulative)
                    wantSlot[k - 1] = a;
            }
            std::vector<double> sum = sumInit, slot = slotInit;
            std::vector<fftw_complex> input(z.size());
            std::memcpy(input.data(), z.data(), sizeof(fftw_complex) * z.size());
            spectrumkernels::foldPackedAmplitudes(kind, input.data(), half, twiddles, s1, sum.data(),
                                                  kind == Fold::Cumulative ? nullptr : slot.data(), w);
            for (int j = 0; j < half; ++j) {
                ASSERT_TRUE(sameBits(sum[j], wantSum[j]))
                    << vwidth::nameOf(w) << " kind " << int(kind) << " half " << half << " sum at " << j << ": "
                    << sum[j] << " for " << wantSum[j];
                ASSERT_TRUE(sameBits(slot[j], wantSlot[j]))
                    << vwidth::nameOf(w) << " kind " << int(kind) << " half " << half << " slot at " << j;
            }
        }
    }
}

// Completed by the fold, FFTW's half-length complex transform of the frame's
// sample pairs gives the amplitudes of its real transform, bin for bin.
TEST_P(FrameKernelsForm, PackedFoldOfTheHalfTransformIsTheRealTransform)
{
    const Width w = GetParam();
    for (int n : {32, 64, 256, 2048}) {
        const int half = n / 2;
        std::mt19937 rng(n);
        std::normal_distribution<double> d;
        std::vector<double> frame(n);
        for (auto& v : frame)
            v = d(rng);
        frame[1] = 40.0; // a large odd sample: the pairs' imaginary parts count
        std::vector<fftw_complex> real(half + 1), packed(half + 1);
        {
            // The planning thread of the spectrum engines may be at work.
            const auto planner = fftw::holdPlanner();
            const fftw_plan r2c = fftw_plan_dft_r2c_1d(n, frame.data(), real.data(), FFTW_ESTIMATE);
            const fftw_plan c2c = fftw_plan_dft_1d(half, reinterpret_cast<fftw_complex*>(frame.data()),
                                                   packed.data(), FFTW_FORWARD, FFTW_ESTIMATE);
            fftw_execute(r2c);
            fftw_execute(c2c);
            fftw_destroy_plan(r2c);
            fftw_destroy_plan(c2c);
        }
        const double s1 = 0.37 * n;
        std::vector<double> sum(half, 0.0);
        spectrumkernels::foldPackedAmplitudes(Fold::Cumulative, packed.data(), half,
                                              spectrumkernels::makePackedTwiddles(n), s1, sum.data(), nullptr, w);
        double largest = 0;
        for (int k = 1; k <= half; ++k)
            largest = std::max(largest, std::hypot(real[k][0], real[k][1]));
        for (int k = 1; k <= half; ++k) {
            const double want = std::hypot(real[k][0], real[k][1]) * (k < half ? 2.0 : 1.0) / s1;
            ASSERT_NEAR(sum[k - 1], want, 1e-14 * largest / s1)
                << vwidth::nameOf(w) << " n " << n << " bin " << k;
        }
    }
}

TEST_P(FrameKernelsForm, WindowChunkMultipliesEverySampleAndFindsEachNaN)
{
    const Width w = GetParam();
    struct Case {
        std::size_t n;
        int nanAt; // -1: none
    };
    // Lengths around every vector width, a NaN first, last and in a tail.
    const Case cases[] = {{0, -1}, {1, -1}, {1, 0}, {7, 6}, {8, -1}, {9, 8}, {15, 3}, {16, 15},
                          {17, -1}, {31, 30}, {64, 0}, {1024, -1}, {1023, 1017}};
    std::mt19937 rng(4);
    std::normal_distribution<double> d;
    for (const Case& c : cases) {
        std::vector<double> x(c.n), window(c.n);
        for (std::size_t k = 0; k < c.n; ++k) {
            x[k] = d(rng);
            window[k] = d(rng);
        }
        if (c.nanAt >= 0)
            x[c.nanAt] = kNaN;
        {
            // One guard element past the chunk, which must stay as it was.
            std::vector<double> frame(c.n + 1, -3.0);
            EXPECT_EQ(spectrumkernels::windowChunk(frame.data(), x.data(), window.data(), c.n, w), c.nanAt >= 0)
                << vwidth::nameOf(w) << " n " << c.n;
            for (std::size_t k = 0; k < c.n; ++k)
                if (static_cast<int>(k) != c.nanAt)
                    ASSERT_TRUE(sameBits(frame[k], x[k] * window[k])) << vwidth::nameOf(w) << " n " << c.n << " at " << k;
            EXPECT_EQ(frame[c.n], -3.0) << vwidth::nameOf(w) << " n " << c.n;
        }
    }
}

// The fold with the next frame's windowing in its pass gives, bit for bit,
// the fold and then the windowing: every bin's sums, every sample, the NaN
// answer, and nothing written past the frame.
TEST_P(FrameKernelsForm, FoldWithWindowingIsTheFoldThenTheWindowing)
{
    const Width w = GetParam();
    struct Case {
        int half;
        int nanAt; // -1: none
    };
    // The smallest length, NaN first, last, in the first group's samples and
    // in a later group's.
    const Case cases[] = {{16, -1}, {16, 0}, {16, 31}, {32, 9}, {128, -1}, {128, 200}, {512, 1023}, {2048, -1}};
    for (const Case& c : cases) {
        const int half = c.half, n = 2 * half;
        const spectrumkernels::PackedTwiddles twiddles = spectrumkernels::makePackedTwiddles(n);
        std::mt19937 rng(half + c.nanAt);
        std::normal_distribution<double> d;
        std::vector<fftw_complex> z(half);
        for (auto& e : z) {
            e[0] = d(rng);
            e[1] = d(rng);
        }
        z[half - 1][0] = 1e150;
        // The caller's samples one element off a vector's start: not aligned
        // to the vector width.
        std::vector<double> samples(n + 1), window(n);
        double* const xs = samples.data() + 1;
        for (int k = 0; k < n; ++k) {
            xs[k] = d(rng);
            window[k] = d(rng);
        }
        if (c.nanAt >= 0)
            xs[c.nanAt] = kNaN;
        for (Fold kind : {Fold::Cumulative, Fold::Fill, Fold::Replace}) {
            std::vector<double> sumInit(half), slotInit(half);
            for (int j = 0; j < half; ++j) {
                sumInit[j] = 10.0 + d(rng);
                slotInit[j] = d(rng);
            }
            double* const noSlot = nullptr;
            std::vector<double> wantSum = sumInit, wantSlot = slotInit, wantFrame(n + 1, -3.0);
            spectrumkernels::foldPackedAmplitudes(kind, z.data(), half, twiddles, 511.5, wantSum.data(),
                                                  kind == Fold::Cumulative ? noSlot : wantSlot.data(), w);
            const bool wantNaN = spectrumkernels::windowChunk(wantFrame.data(), xs, window.data(), n, w);
            std::vector<double> sum = sumInit, slot = slotInit, frame(n + 1, -3.0);
            const bool nan = spectrumkernels::foldPackedAmplitudesWindowing(
                kind, z.data(), half, twiddles, 511.5, sum.data(), kind == Fold::Cumulative ? noSlot : slot.data(),
                frame.data(), xs, window.data(), w);
            EXPECT_EQ(nan, c.nanAt >= 0) << vwidth::nameOf(w) << " half " << half;
            EXPECT_EQ(nan, wantNaN) << vwidth::nameOf(w) << " half " << half;
            for (int j = 0; j < half; ++j) {
                ASSERT_TRUE(sameBits(sum[j], wantSum[j]))
                    << vwidth::nameOf(w) << " kind " << int(kind) << " half " << half << " sum at " << j;
                ASSERT_TRUE(sameBits(slot[j], wantSlot[j]))
                    << vwidth::nameOf(w) << " kind " << int(kind) << " half " << half << " slot at " << j;
            }
            for (int k = 0; k < n; ++k)
                if (k != c.nanAt)
                    ASSERT_TRUE(sameBits(frame[k], wantFrame[k]))
                        << vwidth::nameOf(w) << " half " << half << " sample " << k;
            EXPECT_EQ(frame[n], -3.0) << vwidth::nameOf(w) << " half " << half;
        }
    }
}

VANTREL_EVERY_FORM(FrameKernels, FrameKernelsForm);
