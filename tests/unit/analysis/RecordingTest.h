#pragma once

// A test with the small recording: written on demand, loaded into its backend.

#include "AnalysisFixture.h"

#include <gtest/gtest.h>

namespace analysisfixture {

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerHelmet();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("run1_raw.fif");
        data = makeData(options);
    }
    // Writes `data` with `options` (call makeData again after changing the size).
    void write() { ASSERT_TRUE(writeRecording(path, options, data)); }
    void load()
    {
        write();
        ASSERT_TRUE(loadAndWait(backend, path));
    }

    QTemporaryDir dir;
    Options options;
    QString path;
    Eigen::MatrixXd data;
    AnalysisBackend backend;
};

} // namespace analysisfixture
