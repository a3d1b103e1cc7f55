// The fuzz corpus of the session sidecar (tests/fuzz/corpus/session_sidecar),
// replayed through the fuzz target's property checks: every input that once
// failed stays a regression case here, without the clang fuzz build.

#include "../../fuzz/SessionSidecarCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(SessionSidecarCorpusTest, EveryStoredInputKeepsTheProperties)
{
    const fs::path dir = fs::path(VANTREL_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "session_sidecar";
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string broken;
        EXPECT_NO_THROW(broken = sidecarcheck::check(sidecarcheck::splitInput(bytes.data(), bytes.size())))
            << entry.path().filename();
        EXPECT_EQ(broken, "") << entry.path().filename();
        ++replayed;
    }
    EXPECT_GE(replayed, 9);
}

// The input form itself: the first line is the sample count.
TEST(SessionSidecarCorpusTest, FirstLineIsTheSampleCount)
{
    struct Case {
        std::string input;
        int64_t count;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"60000\n{}", 60000, "{}"},
        {"-5\n[]", -5, "[]"},
        {"12x\n{}", 0, "{}"},
        {"{}", 0, "{}"},
        {"\n", 0, ""},
        {"99999999999999999999\n{}", 0, "{}"},
    };
    for (const Case& c : cases) {
        const auto in = sidecarcheck::splitInput(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size());
        EXPECT_EQ(in.sampleCount, c.count) << c.input;
        EXPECT_EQ(in.bytes, c.bytes) << c.input;
    }
}

} // namespace
