/*
 * Opens liblsl at run time from a list of candidate names: after a successful load(), api() hands
 * out the library's functions; after a failed one it is null and errorString() holds the reason.
 * Two tests need the real library and are skipped where none is found; the other two run without
 * it.
 */
#include "backend/LslLibrary.h"
#include "LslTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace {

TEST(LslLibrary, LoadsTheRealLibraryAndItsFunctionsWork)
{
    const std::string path = lsl_test::realLiblslPath();
    if (path.empty())
        GTEST_SKIP() << "no liblsl in the project's virtual environment";
    LslLibrary lib({QString::fromStdString(path)});
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    ASSERT_NE(lib.api(), nullptr);
    EXPECT_TRUE(lib.errorString().isEmpty());
    EXPECT_FALSE(lib.fileName().isEmpty());
    const LslApi& api = *lib.api();
    EXPECT_GE(api.libraryVersion(), 100);

    // The declared signatures match the library: describe, open, push, close.
    LslApi::StreamInfo info =
        api.createStreaminfo("loader-test", "EEG", 2, 100.0, LslApi::kFormatFloat32, "");
    ASSERT_NE(info, nullptr);
    LslApi::XmlPtr channels = api.appendChild(api.getDesc(info), "channels");
    ASSERT_NE(channels, nullptr);
    EXPECT_NE(api.appendChildValue(api.appendChild(channels, "channel"), "label", "a"), nullptr);
    LslApi::Outlet outlet = api.createOutlet(info, 0, 360);
    ASSERT_NE(outlet, nullptr);
    // Two floats, because the stream was described with 2 channels of kFormatFloat32: the push
    // gets a bare pointer and reads as many values as the description promises.
    const float sample[2] = {1.0f, 2.0f};
    EXPECT_EQ(api.pushSampleFtp(outlet, sample, 0.0, 1), 0);
    api.destroyOutlet(outlet);
    api.destroyStreaminfo(info);
}

TEST(LslLibrary, FailuresAreReportedAndKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that is no shared object, a library without the functions, a missing file.
    const QString notElf = dir.filePath("liblsl.so.2");
    std::ofstream(notElf.toStdString()) << "not a library";

    struct Case {
        QStringList candidates;
        QString expectedInError;
    };
    // The cases fail at different stages: the first two cannot be opened, libm opens but lacks the
    // lsl functions, and the empty list leaves nothing to try yet must still give a reason.
    const Case cases[] = {
        {{dir.filePath("missing.so")}, "missing.so"},
        {{notElf}, "liblsl.so.2"},
        {{"libm.so.6"}, "missing symbol lsl_create_streaminfo"},
        {{}, "no library name"},
    };
    for (const Case& c : cases) {
        LslLibrary lib(c.candidates);
        EXPECT_FALSE(lib.load());
        EXPECT_EQ(lib.api(), nullptr);
        EXPECT_TRUE(lib.errorString().contains(c.expectedInError)) << lib.errorString().toStdString();
        // Loaded once: the answer does not change on a second call.
        EXPECT_FALSE(lib.load());
    }
}

TEST(LslLibrary, DefaultCandidatesPutTheEnvironmentPathFirst)
{
    const char* old = std::getenv("VANTREL_LIBLSL");
    // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards old
    // serves only to tell whether the variable was set at all.
    const std::string saved = old ? old : "";
    ::setenv("VANTREL_LIBLSL", "/opt/x/liblsl.so", 1);
    EXPECT_EQ(LslLibrary::defaultCandidates(), (QStringList{"/opt/x/liblsl.so", "lsl", "liblsl.so.2"}));
    ::unsetenv("VANTREL_LIBLSL");
    EXPECT_EQ(LslLibrary::defaultCandidates(), (QStringList{"lsl", "liblsl.so.2"}));
    if (old)
        ::setenv("VANTREL_LIBLSL", saved.c_str(), 1);
}

TEST(LslLibrary, VersionTextNamesTheLoadedLibrary)
{
    const std::string path = lsl_test::realLiblslPath();
    if (path.empty())
        GTEST_SKIP() << "no liblsl in the project's virtual environment";
    ::setenv("VANTREL_LIBLSL", path.c_str(), 1);
    LslLibrary lib({QString::fromStdString(path)});
    ASSERT_TRUE(lib.load());
    const int v = lib.api()->libraryVersion();
    // The number holds major * 100 + minor, so 116 reads "1.16" and 105 would read "1.5", without
    // padding.
    EXPECT_EQ(liblslVersionText(), QStringLiteral("%1.%2").arg(v / 100).arg(v % 100));
}

} // namespace
