/*
 * Checks how the program finds, loads and reports on liblsl. A library object gets an ordered list
 * of candidates, tries them on load and then offers either its function table or a one-line
 * reason; a status object passes that reason on. Failures are built from temporary files and from
 * names that are absent or belong to another library. Tests that need a real liblsl look up its
 * path first and are skipped when there is none.
 */
#include "backend/streaming/LslLibrary.h"
#include "backend/streaming/LslTestSupport.h"
#include "backend/streaming/internal/LslLibraryStatus.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

namespace {

// Calls the real functions through the table, because a wrongly declared signature would show up
// only in use and not while loading.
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
    // The version is one number, major times 100 plus minor, so 100 stands for 1.0.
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
    // Two values, to match the two channels the stream was created with; the push reads that many.
    const float sample[2] = {1.0f, 2.0f};
    // Zero is liblsl's code for no error.
    EXPECT_EQ(api.pushSampleFtp(outlet, sample, 0.0, 1), 0);
    // The outlet is closed before the stream info it was made from is released.
    api.destroyOutlet(outlet);
    api.destroyStreaminfo(info);
}

TEST(LslLibrary, FailuresAreOneLineNamingTheFileAndWhatToRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file that is no shared object, a library without the functions, missing files.
    const QString notElf = dir.filePath("liblsl.so.2");
    // 256 '#' characters lack the ELF signature, which leads to the "invalid ELF header" text
    // below. The temporary stream closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(notElf.toStdString()) << std::string(256, '#');
    // Its folder is never created, so this path cannot exist.
    const QString missing = dir.filePath("missing/liblsl.so.2");
    const QString remedy = "run bash scripts/run.sh in the source folder to install and stage it, "
                           "or set VANTREL_LIBLSL to a liblsl.so.2 file";

    struct Case {
        QStringList candidates;
        QString expected;
    };
    // The wording follows the kind of candidate: paths are listed by name, while bare names are
    // summed up as the library path. libm.so.6 does load, but has no LSL functions, so it counts
    // as unusable and not as missing. An empty list has its own text, without the remedy.
    const Case cases[] = {
        // Shaped as the program looks when nothing was staged (a path beside it, then
        // bare names, here ones that no library of the process answers to once the
        // real liblsl is loaded): the loader's name forms ("lib<name>.so.2.so") and
        // search folders stay out of the message.
        {{missing, "absent-lsl", "libabsent-lsl.so.2"},
         "liblsl.so.2 not found at " + missing + " nor on the library path: " + remedy},
        {{"/opt/a/liblsl.so", missing}, "liblsl.so.2 not found at /opt/a/liblsl.so or " + missing + ": " + remedy},
        {{"libabsent-lsl.so.2"}, "liblsl.so.2 not found on the library path: " + remedy},
        // A file that is there but will not serve is the reason, whatever else is missing.
        {{missing, notElf, "libabsent-lsl.so.2"}, notElf + " is not a usable liblsl (invalid ELF header): " + remedy},
        {{"libm.so.6"}, "libm.so.6 is not a usable liblsl (it lacks lsl_create_streaminfo): " + remedy},
        {{}, "no library name to load"},
    };
    for (const Case& c : cases) {
        LslLibrary lib(c.candidates);
        EXPECT_FALSE(lib.load());
        EXPECT_EQ(lib.api(), nullptr);
        EXPECT_EQ(lib.errorString(), c.expected);
        // Loaded once: the answer does not change on a second call.
        EXPECT_FALSE(lib.load());
        EXPECT_EQ(lib.errorString(), c.expected);
    }
}

TEST(LslLibrary, CandidatesAreTheEnvironmentThenBesideTheProgramThenTheSystem)
{
    struct Case {
        QString fromEnv, appDir;
        QStringList expected;
    };
    // The variable and the program folder each add one entry at the front, and an empty one adds
    // none. The two bare names always close the list.
    const Case cases[] = {
        {"/opt/x/liblsl.so", "/opt/vantrel/bin", {"/opt/x/liblsl.so", "/opt/vantrel/bin/liblsl.so.2", "lsl", "liblsl.so.2"}},
        {"", "/opt/vantrel/bin", {"/opt/vantrel/bin/liblsl.so.2", "lsl", "liblsl.so.2"}},
        // No application object: nothing beside the program to look at.
        {"/opt/x/liblsl.so", "", {"/opt/x/liblsl.so", "lsl", "liblsl.so.2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LslLibrary::candidatesFor(c.fromEnv, c.appDir), c.expected) << c.fromEnv.toStdString();

    // The process's own: $VANTREL_LIBLSL and this executable's folder.
    const char* old = std::getenv("VANTREL_LIBLSL");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("VANTREL_LIBLSL", "/opt/x/liblsl.so", 1);
    const QString beside = QCoreApplication::applicationDirPath() + "/liblsl.so.2";
    EXPECT_EQ(LslLibrary::defaultCandidates(), (QStringList{"/opt/x/liblsl.so", beside, "lsl", "liblsl.so.2"}));
    ::unsetenv("VANTREL_LIBLSL");
    // With the variable unset, the list starts with the copy beside the program.
    EXPECT_EQ(LslLibrary::defaultCandidates(), (QStringList{beside, "lsl", "liblsl.so.2"}));
    // Restored only if it was set before; otherwise it stays unset, as it was found.
    if (old)
        ::setenv("VANTREL_LIBLSL", saved.c_str(), 1);
}

TEST(LslLibrary, TheCopyBesideTheProgramLoadsWithoutTheEnvironment)
{
    const std::string path = lsl_test::realLiblslPath();
    if (path.empty())
        GTEST_SKIP() << "no liblsl in the project's virtual environment";
    // A program folder holding liblsl.so.2 as the build stages it.
    QTemporaryDir appDir;
    ASSERT_TRUE(appDir.isValid());
    ASSERT_TRUE(QFile::copy(QString::fromStdString(path), appDir.filePath("liblsl.so.2")));
    // The empty first argument stands for an unset variable, so the copy in the temporary folder
    // is the first candidate.
    LslLibrary lib(LslLibrary::candidatesFor({}, appDir.path()));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    // Checks the path as well, since a liblsl installed on the system could have loaded instead.
    EXPECT_EQ(lib.fileName(), appDir.filePath("liblsl.so.2"));
}

TEST(LslLibrary, AFallbackPastTheRequestedFileSaysWhyAndWhichCopyLoaded)
{
    const std::string path = lsl_test::realLiblslPath();
    if (path.empty())
        GTEST_SKIP() << "no liblsl in the project's virtual environment";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString beside = dir.filePath("liblsl.so.2");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(path), beside));
    const QString missing = dir.filePath("missing/liblsl.so.2");
    const QString notElf = dir.filePath("not-a-library.so");
    std::ofstream(notElf.toStdString()) << std::string(256, '#');

    struct Case {
        QStringList candidates;
        // The file that was asked for is passed apart from the candidates, so the library can tell
        // a fallback from an ordinary search.
        QString requested, expected;
    };
    // In the first four rows the requested file fails in a different way each time: absent path,
    // no ELF file, wrong library, unknown bare name. The copy beside it then loads. The last row
    // also skips a missing file, but stays silent because nothing was requested.
    const Case cases[] = {
        {{missing, beside}, missing,
         "VANTREL_LIBLSL names " + missing + ", which is not there: loaded " + beside + " instead"},
        {{notElf, beside}, notElf,
         "VANTREL_LIBLSL names " + notElf + ", which is not a usable liblsl (invalid ELF header): loaded " + beside
             + " instead"},
        {{"libm.so.6", beside}, "libm.so.6",
         "VANTREL_LIBLSL names libm.so.6, which is not a usable liblsl (it lacks lsl_create_streaminfo): loaded "
             + beside + " instead"},
        {{"libabsent-lsl.so.2", beside}, "libabsent-lsl.so.2",
         "VANTREL_LIBLSL names libabsent-lsl.so.2, which is not on the library path: loaded " + beside + " instead"},
        // The requested file serves, or none was requested: nothing to say.
        {{beside}, beside, ""},
        {{missing, beside}, "", ""},
    };
    for (const Case& c : cases) {
        // A new capture for each case, made before the library, so the count holds this case's
        // notice only.
        LogCapture log;
        LslLibrary lib(c.candidates, c.requested);
        ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
        EXPECT_EQ(lib.fileName(), beside);
        EXPECT_EQ(lib.fallbackNotice(), c.expected) << c.requested.toStdString();
        EXPECT_EQ(LslLibraryStatus(lib).fallbackNotice(), c.expected);
        // The notice must be logged exactly once, although the library and the status have both
        // been asked for it by now.
        EXPECT_EQ(log.count(c.expected.toStdString()), c.expected.isEmpty() ? 0 : 1) << testing::PrintToString(log.texts());
    }

    // Nothing loads: the failure is the whole story, with no fallback line.
    LslLibrary none({missing}, missing);
    // A notice needs a copy that loaded instead; with none, errorString() alone carries the
    // reason.
    EXPECT_FALSE(none.load());
    EXPECT_EQ(none.fallbackNotice(), QString());
}

TEST(LslLibraryStatus, ReasonIsEmptyWhenTheLibraryLoadsAndNamesTheFailureOtherwise)
{
    LslLibrary missing({QStringLiteral("/nonexistent/liblsl.so.2")});
    // No load() is called in this test: asking for the reason has to be enough to get the loader's
    // answer.
    const QString reason = LslLibraryStatus(missing).unavailableReason();
    EXPECT_TRUE(reason.contains("/nonexistent/liblsl.so.2")) << reason.toStdString();
    EXPECT_EQ(reason, missing.errorString());

    const std::string path = lsl_test::realLiblslPath();
    if (path.empty())
        GTEST_SKIP() << "no liblsl in the project's virtual environment";
    LslLibrary real({QString::fromStdString(path)});
    const LslLibraryStatus status(real);
    EXPECT_EQ(status.unavailableReason(), QString());
    // A stream liblsl refuses: its own message is what the LSL page shows.
    EXPECT_EQ(real.api()->createStreaminfo("", "EEG", 1, 100.0, LslApi::kFormatFloat32, ""), nullptr);
    // The refused call returned null without a reason; the text is fetched from the library
    // afterwards, through the status.
    EXPECT_EQ(status.lastError(), QStringLiteral("The name of a stream must be non-empty."));
    // A library that did not load has no last error to offer, so the text is empty and nothing is
    // called through its missing table.
    EXPECT_EQ(LslLibraryStatus(missing).lastError(), QString());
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
    // Splits the number again: 116 gives "1.16". The minor part is not padded, so 105 would give
    // "1.5".
    EXPECT_EQ(liblslVersionText(), QStringLiteral("%1.%2").arg(v / 100).arg(v % 100));
}

} // namespace
