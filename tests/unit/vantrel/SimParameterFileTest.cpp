// Installing a parameter file takes only a regular file: a FIFO at the chosen
// name is never waited on, a device never opened.

#include "SimTestSupport.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel_test;

TEST(SimParameterFile, OnlyARegularFileIsInstalledAndAFifoIsNeverWaitedOn)
{
    ConfigFile file(FastSystemJson());
    Connection c;
    ASSERT_TRUE(c.OpenAndWaitForData());
    const std::filesystem::path params = file.Dir() / "params.txt";
    std::ofstream(params) << "gain 1\n";
    const std::filesystem::path fifo = file.Dir() / "params.fifo";
    // No process opens the other end, so a plain blocking open for reading would hang and the test
    // would never reach its expectations.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path linkToDevice = file.Dir() / "params.dev";
    // The device is reached through a link, so the check has to apply to what the link leads to,
    // since a link to a regular file is accepted below.
    std::filesystem::create_symlink("/dev/null", linkToDevice);
    const std::filesystem::path linkToParams = file.Dir() / "params.link";
    std::filesystem::create_symlink(params, linkToParams);

    TestCall call;
    EXPECT_TRUE(c.system->InstallParameterFile(params.string()));
    EXPECT_TRUE(c.system->InstallParameterFile(linkToParams.string())) << "the operator's choice: its link followed";
    EXPECT_FALSE(c.system->InstallParameterFile(fifo.string()));
    EXPECT_FALSE(c.system->InstallParameterFile(linkToDevice.string()));
    // A folder is one more kind of name that is not a regular file.
    EXPECT_FALSE(c.system->InstallParameterFile(file.Dir().string()));
}
