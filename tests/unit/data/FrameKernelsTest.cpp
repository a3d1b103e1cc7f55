// The spectrum engine's vector loops in every form, against the scalar
// expressions they stand for, value for value.
#include "data/FrameKernels.h"

#include "EveryForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using spectrumkernels::Fold;
using spectrumkernels::Width;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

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

VANTREL_EVERY_FORM(FrameKernels, FrameKernelsForm);
