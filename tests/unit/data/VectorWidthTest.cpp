// The choice of vector form: asked for by name, never wider than the processor.
#include "data/VectorWidth.h"

#include <gtest/gtest.h>

using vwidth::Width;

TEST(VectorWidth, AskingNarrowsButNeverWidens)
{
    struct Case {
        Width widest;
        const char* asked;
        Width runs;
    };
    // A null, empty or unknown request such as sse4 leaves the widest form, and a wider one is cut
    // to it. The "AVX2 " row expects Avx2 whether the text is matched or ignored, as that is also
    // the widest.
    const Case cases[] = {
        {Width::Avx512, nullptr, Width::Avx512},       {Width::Avx512, "avx2", Width::Avx2},
        {Width::Avx512, "baseline", Width::Baseline},  {Width::Avx2, "avx512", Width::Avx2},
        {Width::Baseline, "avx512", Width::Baseline},  {Width::Baseline, "avx2", Width::Baseline},
        {Width::Avx2, "", Width::Avx2},                {Width::Avx2, "AVX2 ", Width::Avx2},
        {Width::Avx512, "sse4", Width::Avx512},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vwidth::narrowed(c.widest, c.asked), c.runs)
            << vwidth::nameOf(c.widest) << " asked " << (c.asked ? c.asked : "nothing");
}

TEST(VectorWidth, UseWidthStaysWithinTheProcessorAndHandsBackThePrevious)
{
    const Width start = vwidth::activeWidth();
    // The return value is the width active before the call, so the clamped result shows only in
    // the calls that follow.
    EXPECT_EQ(vwidth::useWidth(Width::Avx512), start);
    EXPECT_EQ(vwidth::activeWidth(), vwidth::processorWidth()); // clamped, never past it
    EXPECT_EQ(vwidth::useWidth(Width::Baseline), vwidth::processorWidth());
    EXPECT_EQ(vwidth::activeWidth(), Width::Baseline);
    // Puts back the width found at the start, so that later tests in this process do not run at
    // baseline.
    vwidth::useWidth(start);
    EXPECT_EQ(vwidth::activeWidth(), start);
}
