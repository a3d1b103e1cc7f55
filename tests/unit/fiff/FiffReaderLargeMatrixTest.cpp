// FiffReader's loaded matrix when it is large enough for huge pages: advised
// before it is filled unless told not to, the huge pages it got kept, none
// when told not to, and read back whole around the advised stretch whichever
// way the reader chose.
#include "FiffTestUtil.h"
#include "CopyTargetSupport.h"
#include "HugePagesSetting.h"

#include "vantrel/fiff/FiffReader.h"
#include "vantrel/fiff/FiffStream.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace fifftest;

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// The VmFlags of the mapping of this process that holds `address`; empty
// when none does.
std::string vmFlagsAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2) // a mapping's first line
            inside = from <= at && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8);
    }
    return {};
}

// The KiB of huge pages in the mappings of this process that overlap
// [address, address + bytes).
long hugePagesKbIn(const void* address, std::size_t bytes)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    long kb = 0;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2)
            inside = from < at + bytes && at < to;
        else if (inside && line.rfind("AnonHugePages:", 0) == 0)
            kb += std::strtol(line.c_str() + 14, nullptr, 10);
    }
    return kb;
}

// Whether the kernel gives transparent huge pages at all.
bool hugePagesGiven()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(in, line) && line.find("[never]") == std::string::npos;
}

// Free 2 MiB blocks the kernel holds now (orders 9 and up of /proc/buddyinfo).
long freeHugeBlocks()
{
    std::ifstream in("/proc/buddyinfo");
    std::string line;
    long blocks = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line.substr(line.find("zone") + 4));
        std::string zone;
        fields >> zone;
        long count = 0;
        for (int order = 0; fields >> count; ++order)
            if (order >= 9)
                blocks += count << (order - 9);
    }
    return blocks;
}

} // namespace

TEST(FiffReaderLargeMatrix, IsAdvisedHugePagesAsAskedAndReadsBackWhole)
{
    // 7 channels of doubles, 40 MiB: above the size of a mapping of its own,
    // and frames that straddle the 2 MiB pages the decoding is cut at.
    const int nchan = 7;
    const int64_t nsamp = (int64_t{40} << 20) / (8 * nchan) + 123;
    std::vector<ChannelSpec> specs;
    for (int c = 0; c < nchan; ++c)
        specs.push_back({QStringLiteral("s%1_bz").arg(c + 1), 1, 112, 26, c + 1});
    const FIFFLIB::FiffInfo info = makeInfo(specs, 1000.0f, true);
    QTemporaryDir dir;
    const QString path = dir.path() + "/large_raw.fif";
    {
        Eigen::RowVectorXd cals;
        auto stream = FIFFLIB::FiffStream::start_writing_raw(heldtest::copyTargetAt(path), info, cals);
        ASSERT_TRUE(stream);
        const int64_t chunk = 50000;
        for (int64_t at = 0; at < nsamp; at += chunk) {
            Eigen::MatrixXd block(nchan, std::min(chunk, nsamp - at));
            for (int64_t s = 0; s < block.cols(); ++s)
                for (int c = 0; c < nchan; ++c)
                    block(c, s) = double(at + s) + 0.125 * c;
            ASSERT_TRUE(stream->write_raw_buffer(block));
        }
        ASSERT_TRUE(stream->finish_writing_raw());
    }

    struct Case {
        const char* setting;
        FiffReader::Reads reads;
    };
    // Asked for without timing; turned off; timed, where the advice stays on
    // the pages faulted in first whatever the rest cost here, for a matrix
    // read once and one read a channel at a time.
    for (const Case k : {Case{"1", FiffReader::Reads::Once}, Case{"0", FiffReader::Reads::ByChannelOften},
                         Case{nullptr, FiffReader::Reads::Once}, Case{nullptr, FiffReader::Reads::ByChannelOften}}) {
        SCOPED_TRACE(testing::Message() << "VANTREL_FIFF_HUGE_PAGES " << (k.setting ? k.setting : "unset")
                                        << (k.reads == FiffReader::Reads::Once ? ", read once" : ", read often"));
        const bool off = k.setting && std::string(k.setting) == "0";
        const HugePagesSetting hugePages(k.setting);
        const long freeBefore = freeHugeBlocks();
        FiffReader reader;
        ASSERT_TRUE(reader.loadFile(path)) << reader.errorString().toStdString();
        Eigen::MatrixXd data;
        ASSERT_TRUE(reader.getData(data, -1, -1, k.reads)) << reader.errorString().toStdString();
        ASSERT_EQ(data.cols(), nsamp);

        // Every sample, the partial pages at either end of the advised stretch included.
        int64_t wrong = 0;
        for (int64_t s = 0; s < nsamp; ++s)
            for (int c = 0; c < nchan; ++c)
                wrong += data(c, s) != double(s) + 0.125 * c;
        EXPECT_EQ(wrong, 0);

        const auto begin = reinterpret_cast<std::uintptr_t>(data.data());
        const void* firstHugePage = reinterpret_cast<const void*>((begin + kHugePage - 1) & ~(kHugePage - 1));
        // What lies before the matrix's first whole 2 MiB page is never advised.
        EXPECT_EQ(vmFlagsAt(data.data()).find(" hg"), std::string::npos) << "VmFlags:" << vmFlagsAt(data.data());
        const bool advised = vmFlagsAt(firstHugePage).find(" hg") != std::string::npos;
        const long hugeKb = hugePagesKbIn(data.data(), static_cast<std::size_t>(data.size()) * sizeof(double));
        if (off) {
            EXPECT_FALSE(advised) << "VmFlags:" << vmFlagsAt(firstHugePage);
            EXPECT_EQ(hugeKb, 0);
            continue;
        }
        if (freeBefore < 64) {
            std::printf("the kernel holds %ld free 2 MiB blocks: no huge pages are asked for\n", freeBefore);
            continue;
        }
        EXPECT_TRUE(advised) << "VmFlags:" << vmFlagsAt(firstHugePage);
        if (hugePagesGiven())
            EXPECT_GT(hugeKb, 0);
    }
}
