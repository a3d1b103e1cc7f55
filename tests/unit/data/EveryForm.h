#pragma once

// A test of the data path's vector loops run once per vector form
// (baseline, AVX2, AVX-512), the form set for the test's duration. A form
// this processor cannot run shows as skipped, with the reason, and every test
// records which form it ran (the "form" property of the XML report), so that a
// green suite on a narrower processor says what it left untested.

#include "data/VectorWidth.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace vwidth {
// The form's name where a failure names the test's parameter.
inline void PrintTo(Width width, std::ostream* out)
{
    *out << nameOf(width);
}
} // namespace vwidth

class EveryForm : public ::testing::TestWithParam<vwidth::Width> {
protected:
    void SetUp() override
    {
        const vwidth::Width form = GetParam();
        if (!vwidth::runs(form)) {
            RecordProperty("form", std::string(vwidth::nameOf(form)) + " skipped");
            GTEST_SKIP() << vwidth::nameOf(form) << " form not run: this processor lacks "
                         << vwidth::nameOf(form);
        }
        RecordProperty("form", std::string(vwidth::nameOf(form)) + " ran");
        std::printf("[     FORM ] %s ran\n", vwidth::nameOf(form));
        before = vwidth::useWidth(form);
        active = true;
    }
    void TearDown() override
    {
        if (active)
            vwidth::useWidth(before);
    }

private:
    vwidth::Width before = vwidth::Width::Baseline;
    bool active = false;
};

inline std::string formName(const ::testing::TestParamInfo<vwidth::Width>& info)
{
    return vwidth::nameOf(info.param);
}

#define VANTREL_EVERY_FORM(suite, fixture)                                                                           \
    INSTANTIATE_TEST_SUITE_P(suite, fixture,                                                                         \
                             ::testing::Values(vwidth::Width::Baseline, vwidth::Width::Avx2,                        \
                                               vwidth::Width::Avx512),                                               \
                             formName)
