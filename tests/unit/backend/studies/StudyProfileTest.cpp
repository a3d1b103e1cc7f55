// The study profile file: reading hand-edited files, the map from the study
// builder, the exact written form and a save that must not cut the old file.

#include "backend/studies/StudyProfile.h"

#include "config/ConfigTestSupport.h"
#include "fiff/OutsiderFileAccess.h"
#include "filesafe/CrashingFileOps.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/Walk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>

namespace {

// A file that cannot be opened comes back as "<missing>" rather than as empty bytes, so a
// comparison with the expected content fails with a readable hint.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The function returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper
// only, and the calling test runs on. An existing file is truncated first.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The profile of a study folder, held open as the study manager holds it.
StudyProfile loadFrom(const QString& dir, QString* problem = nullptr)
{
    // The folder is opened anew for this one call, so a load after a save depends on what is on
    // disk and not on a handle shared with saveTo.
    const filesafe::Result<filesafe::Root> folder = filesafe::Root::open(QFile::encodeName(dir).toStdString());
    EXPECT_TRUE(folder) << dir.toStdString();
    // When the folder does not open, the default profile stands in as the return value; the
    // EXPECT_TRUE above has then already failed the test.
    return folder ? loadStudyProfileAt(folder->ops(), folder->fd(), dir, problem) : StudyProfile{};
}

// Returns false both when the folder does not open and when the save itself fails. In the first
// case the error text stays empty, because the save never ran to fill it.
bool saveTo(const QString& dir, const StudyProfile& profile, QString* error = nullptr,
            const filesafe::Notify& notify = {})
{
    const filesafe::Result<filesafe::Root> folder = filesafe::Root::open(QFile::encodeName(dir).toStdString());
    EXPECT_TRUE(folder) << dir.toStdString();
    QString reason;
    // The order matters: the && keeps *folder from being dereferenced when opening failed.
    const bool saved = folder && saveStudyProfileAt(*folder, profile, notify, reason);
    // The reason is handed over after a successful save too, so a caller's old text is overwritten
    // in either case.
    if (error)
        *error = reason;
    return saved;
}

// Puts the text through a real file. A null pointer means that no file is written, while "" writes
// a file of zero bytes; the table below has a case for each. The folder is removed on return,
// which is fine as the profile is returned by value.
StudyProfile loadText(const char* text)
{
    QTemporaryDir dir;
    if (text)
        writeAll(studyProfilePath(dir.path()), text);
    return loadFrom(dir.path());
}

// Fields other than these two keep the defaults of TaskDefinition, so comparing a loaded task with
// task("rest") also checks that nothing else was set.
TaskDefinition task(const QString& name, bool enabled = true)
{
    TaskDefinition t;
    t.name = name;
    t.enabled = enabled;
    return t;
}

// Each row is written to a fresh folder, loaded and checked. The first rows hold documents that
// cannot be used and yield the complete default profile; the later ones hold usable objects, where
// a bad value costs only its own field or list element.
TEST(StudyProfileLoad, HandEditedFiles)
{
    const StudyProfile defaults;
    struct Case {
        const char* what;
        const char* text; // null: no file
        std::function<void(const StudyProfile&)> check;
    };
    // Compares whole profiles, so a field that slipped through from a rejected document would
    // show. The reference to defaults is good for as long as the table, which lives in the same
    // scope.
    const auto isDefault = [&defaults](const StudyProfile& p) { EXPECT_EQ(p, defaults); };
    const int32_t intMax = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {"missing file", nullptr, isDefault},
        {"array", "[1, 2]", isDefault},
        {"string", "\"x\"", isDefault},
        {"null", "null", isDefault},
        {"empty object", "{}", isDefault},
        {"empty file", "", isDefault},
        {"trailing content", "{} {}", isDefault},
        {"comment", "{/* c */}", isDefault},
        {"number beyond a double", "{\"runPadWidth\": 1e400}", isDefault},
        {"byte order mark", "\xEF\xBB\xBF{\"runPadWidth\": 4}", [](auto& p) { EXPECT_EQ(p.runPadWidth, 4); }},
        {"modes", "{\"sessionMode\": \"Date\", \"taskDefinitions\": [{\"name\": \"a\", \"recordingMode\": \"Timed\"},"
                  "{\"name\": \"b\", \"recordingMode\": \"epoched\"}]}",
            [](auto& p) {
                // "datetime" is also the default mode, as the wrong-type row below shows. "Date"
                // and "date " both end there, whereas "numbered" is kept.
                EXPECT_EQ(p.sessionMode, "datetime");
                // The size is asserted before elements are indexed, since reading past the end of
                // the list is not allowed. A failure leaves this lambda only, so the remaining
                // rows still run.
                ASSERT_EQ(p.taskDefinitions.size(), 2);
                // Recording modes are matched with their case: "Timed" falls back to "untimed",
                // while the lower-case "epoched" of the second task is kept.
                EXPECT_EQ(p.taskDefinitions[0].recordingMode, "untimed");
                EXPECT_EQ(p.taskDefinitions[1].recordingMode, "epoched");
            }},
        {"mode with blank", "{\"sessionMode\": \"date \"}", [](auto& p) { EXPECT_EQ(p.sessionMode, "datetime"); }},
        {"numbered", "{\"sessionMode\": \"numbered\"}", [](auto& p) { EXPECT_EQ(p.sessionMode, "numbered"); }},
        {"wrong types keep defaults", "{\"sessionMode\": 3, \"requireBirthday\": 1, \"requireFirstName\": true,"
                                      "\"runPadWidth\": \"3\"}",
            [](auto& p) {
                // Fields fall back one by one: the number 3 is no mode, 1 does not count as true
                // and the string "3" is not converted, so the pad width stays 2. The valid
                // requireFirstName between them is still read.
                EXPECT_EQ(p.sessionMode, "datetime");
                EXPECT_FALSE(p.requireBirthday);
                EXPECT_TRUE(p.requireFirstName);
                EXPECT_EQ(p.runPadWidth, 2);
            }},
        {"pad width fraction and bool", "{\"runPadWidth\": 3.9}", [](auto& p) { EXPECT_EQ(p.runPadWidth, 3); }},
        {"pad width true", "{\"runPadWidth\": true}", [](auto& p) { EXPECT_EQ(p.runPadWidth, 1); }},
        {"tasks only", "{\"tasks\": [\"rest\", 5, \"\", \"motor\"]}",
            [](auto& p) {
                // The number 5 is dropped for its type, but the empty string is kept on loading.
                // That leaves three names, with "motor" at index 2.
                EXPECT_EQ(p.tasks, (QStringList{"rest", "", "motor"}));
                ASSERT_EQ(p.taskDefinitions.size(), 3);
                // Without a taskDefinitions key the definitions are made from the names, each
                // enabled and otherwise at its defaults.
                EXPECT_EQ(p.taskDefinitions[0], task("rest"));
                EXPECT_EQ(p.taskDefinitions[2], task("motor"));
            }},
        {"definition named in tasks", "{\"tasks\": [\"rest\"], \"taskDefinitions\": [{\"name\": \"rest\"}]}",
            [](auto& p) {
                ASSERT_EQ(p.taskDefinitions.size(), 1);
                // The definition has no "enabled" key, so its presence in "tasks" decides. The
                // next row has the same definition without "tasks" and gets false.
                EXPECT_TRUE(p.taskDefinitions[0].enabled);
                EXPECT_EQ(p.tasks, QStringList{"rest"});
            }},
        {"definition without tasks", "{\"taskDefinitions\": [{\"name\": \"rest\"}]}",
            [](auto& p) {
                ASSERT_EQ(p.taskDefinitions.size(), 1);
                EXPECT_FALSE(p.taskDefinitions[0].enabled);
                EXPECT_TRUE(p.tasks.isEmpty());
            }},
        {"empty definitions", "{\"tasks\": [\"rest\"], \"taskDefinitions\": []}",
            [](auto& p) {
                // A taskDefinitions key that is present wins even when its list is empty. "rest"
                // is not turned into a definition, and the name list is emptied to match.
                EXPECT_TRUE(p.taskDefinitions.isEmpty());
                EXPECT_TRUE(p.tasks.isEmpty());
            }},
        {"triggers for channels", "{\"taskDefinitions\": [{\"name\": \"a\", \"triggers\": [\"Stim\", 1]},"
                                  "{\"name\": \"b\", \"channels\": [\"AI1\"], \"triggers\": [\"Stim\"]},"
                                  "{\"name\": \"c\", \"channels\": \"AI1\", \"triggers\": [\"Stim\"]}]}",
            [](auto& p) {
                ASSERT_EQ(p.taskDefinitions.size(), 3);
                // "triggers" is read in place of a missing "channels" key; the number 1 in it is
                // dropped as it is no string.
                EXPECT_EQ(p.taskDefinitions[0].channels, QStringList{"Stim"});
                EXPECT_EQ(p.taskDefinitions[1].channels, QStringList{"AI1"});
                // The presence of "channels" decides, not its usefulness: a plain string there is
                // no list, so the result is empty and "triggers" is not consulted.
                EXPECT_TRUE(p.taskDefinitions[2].channels.isEmpty());
            }},
        {"lengths", "{\"taskDefinitions\": [{\"name\": \"a\", \"lengthSec\": -5, \"epochCount\": 2.5},"
                    "{\"name\": \"b\", \"lengthSec\": 3000000000, \"epochCount\": 18446744073709551615},"
                    "{\"name\": \"c\", \"lengthSec\": 60, \"epochCount\": 1e300}]}",
            [intMax](auto& p) {
                ASSERT_EQ(p.taskDefinitions.size(), 3);
                // Negative lengths are raised to 0. The pad width has no such floor: -1e300 goes
                // to the smallest int32_t in a row below.
                EXPECT_EQ(p.taskDefinitions[0].lengthSec, 0);
                // A count with a fraction becomes 0 and is not cut to 2, unlike the pad width,
                // where 3.9 gives 3.
                EXPECT_EQ(p.taskDefinitions[0].epochCount, 0);
                // Whole numbers above the int32_t range are capped, not wrapped: 3000000000
                // becomes 2147483647, and so does the largest unsigned 64-bit value in epochCount.
                EXPECT_EQ(p.taskDefinitions[1].lengthSec, intMax);
                EXPECT_EQ(p.taskDefinitions[1].epochCount, intMax);
                EXPECT_EQ(p.taskDefinitions[2].lengthSec, 60);
                // 1e300 is a floating-point number and not a whole one, so it gives 0 here,
                // although the same text as a pad width is capped at the maximum.
                EXPECT_EQ(p.taskDefinitions[2].epochCount, 0);
            }},
        {"huge pad width", "{\"runPadWidth\": 1e300}", [intMax](auto& p) { EXPECT_EQ(p.runPadWidth, intMax); }},
        {"negative huge pad width", "{\"runPadWidth\": -1e300}",
            [](auto& p) { EXPECT_EQ(p.runPadWidth, std::numeric_limits<int32_t>::min()); }},
        {"non-object elements", "{\"tasks\": [\"a\"], \"taskDefinitions\": [\"a\", 3, null, {\"name\": \"\"},"
                                "{\"name\": 5}, {\"name\": \"a\", \"enabled\": false}, {\"name\": \"a\"}]}",
            [](auto& p) {
                // Of seven elements, the string, the number, the null, the empty name and the
                // numeric name are dropped. The two called "a" both stay, as loading does not
                // remove duplicates.
                ASSERT_EQ(p.taskDefinitions.size(), 2);
                // An explicit false outranks the name's presence in "tasks". The second "a" says
                // nothing about it and is enabled through that list, so the name appears once in
                // the resulting tasks.
                EXPECT_FALSE(p.taskDefinitions[0].enabled);
                EXPECT_TRUE(p.taskDefinitions[1].enabled);
                EXPECT_EQ(p.tasks, QStringList{"a"});
            }},
    };
    for (const Case& c : cases) {
        // The checks sit in lambdas shared by the loop, so the trace is what tells which row a
        // failure belongs to.
        SCOPED_TRACE(c.what);
        c.check(loadText(c.text));
    }
}

// A colleague's hard link at the profile's name may lead to any file of the
// operator's: it is not read as the study's profile, and the operator hears of it.
TEST(StudyProfileLoad, AProfileWithOtherNamesIsNotRead)
{
    QTemporaryDir study, elsewhere;
    const QString own = elsewhere.filePath(QStringLiteral("own-profile.json"));
    writeAll(own, "{\"runPadWidth\": 7}");
    // The linked file is a regular one with valid content, so its second name is the only reason
    // left to refuse it. Had it been read, the pad width would be 7.
    ASSERT_EQ(::link(QFile::encodeName(own).constData(), QFile::encodeName(studyProfilePath(study.path())).constData()),
              0);
    QString problem;
    EXPECT_EQ(loadFrom(study.path(), &problem), StudyProfile{});
    // Only the start of the message is compared; the wording after the semicolon may change
    // without breaking this test.
    EXPECT_TRUE(problem.startsWith("\u201C" + studyProfilePath(study.path())
                                   + "\u201D cannot be read as a study profile: it has other names (hard links);"))
        << problem.toStdString();
}

// Input from the builder is cleaned more strictly than a file: text is trimmed, and blank or
// repeated names are removed, which loading leaves partly in place.
TEST(StudyProfileFromQml, BuilderMap)
{
    const QVariantMap map{{"runPadWidth", 3}, {"sessionMode", "  numbered "}, {"requireBirthday", true},
        {"tasks", QStringList{"zzz"}},
        {"taskDefinitions",
            QVariantList{QVariantMap{{"name", " rest "}, {"lengthSec", -5}, {"epochCount", -1},
                             {"channels", QStringList{" Stim ", "  ", "AI1"}}, {"recordingMode", " timed "},
                             {"description", " d "}, {"epochTrigger", " Stim "}},
                QVariantMap{{"name", "rest"}}, QVariantMap{{"name", "Rest"}, {"enabled", false}},
                QVariantMap{{"name", "   "}}, QVariantMap{{"name", "motor"}, {"recordingMode", "Epoched"}}}}};
    const StudyProfile p = profileFromVariantMap(map);
    EXPECT_EQ(p.runPadWidth, 3);
    EXPECT_EQ(p.sessionMode, "numbered");
    EXPECT_TRUE(p.requireBirthday);
    EXPECT_FALSE(p.requireAccession);
    // Five definitions become three. " rest " is trimmed to "rest", which makes the second one a
    // duplicate, and the name of blanks is dropped. "Rest" differs in case and stays.
    ASSERT_EQ(p.taskDefinitions.size(), 3);
    const TaskDefinition& rest = p.taskDefinitions[0];
    EXPECT_EQ(rest.name, "rest");
    // Both negative numbers, -5 and -1, are raised to 0, as when loading a file.
    EXPECT_EQ(rest.lengthSec, 0);
    EXPECT_EQ(rest.epochCount, 0);
    // The entry of two blanks is empty after trimming and disappears, so the channels close up to
    // two.
    EXPECT_EQ(rest.channels, (QStringList{"Stim", "AI1"}));
    EXPECT_EQ(rest.recordingMode, "timed");
    EXPECT_EQ(rest.description, "d");
    EXPECT_EQ(rest.epochTrigger, "Stim");
    EXPECT_EQ(p.taskDefinitions[1].name, "Rest");
    EXPECT_EQ(p.taskDefinitions[2].recordingMode, "untimed");
    // "Rest" is absent because it is disabled. "motor" has no "enabled" key and counts as enabled
    // here, where a file would look to its "tasks" list.
    EXPECT_EQ(p.tasks, (QStringList{"rest", "motor"})); // "tasks" given beside definitions is discarded

    const StudyProfile fromTasks = profileFromVariantMap({{"tasks", QStringList{" a ", "", "a"}}});
    // Names given without definitions are trimmed and blanks dropped, but the repeated "a" is
    // kept, unlike a repeated definition.
    EXPECT_EQ(fromTasks.tasks, (QStringList{"a", "a"}));
    EXPECT_EQ(fromTasks.taskDefinitions.size(), 2);
    // A value that is present but no number gives 0; the default of 2 applies only when the key is
    // missing, as the next line checks.
    EXPECT_EQ(profileFromVariantMap({{"runPadWidth", "x"}}).runPadWidth, 0);
    EXPECT_EQ(profileFromVariantMap({}).runPadWidth, 2);
}

TEST(StudyProfileSave, RoundTripAndExactBytes)
{
    QTemporaryDir dir;
    StudyProfile p;
    p.runPadWidth = 3;
    p.sessionMode = "numbered";
    p.requireAccession = true;
    // The name holds an accented letter and quotes, so the expected text shows that UTF-8 bytes
    // are written as they are while quotes get a backslash.
    TaskDefinition t = task(QString::fromUtf8("r\xC3\xA9st \"q\""));
    t.channels = QStringList{"Stim"};
    t.recordingMode = "timed";
    t.lengthSec = 60;
    p.taskDefinitions = {t, task("off", false)};
    // Brings the name list in line with the enabled definitions, so "off" is left out. Loading
    // does the same, and without this step the loaded profile would not equal p.
    syncTaskNames(p);
    ASSERT_TRUE(saveTo(dir.path(), p));
    EXPECT_EQ(loadFrom(dir.path()), p);
    // Pins the layout byte for byte: keys in alphabetical order, four blanks per level, an empty
    // list as [] and no line break after the last brace.
    const QByteArray expected = "{\n"
                                "    \"requireAccession\": true,\n"
                                "    \"requireBirthday\": false,\n"
                                "    \"requireFirstName\": false,\n"
                                "    \"requireLastName\": false,\n"
                                "    \"requireParticipantAge\": false,\n"
                                "    \"requireParticipantSex\": false,\n"
                                "    \"runPadWidth\": 3,\n"
                                "    \"sessionMode\": \"numbered\",\n"
                                "    \"taskDefinitions\": [\n"
                                "        {\n"
                                "            \"channels\": [\n"
                                "                \"Stim\"\n"
                                "            ],\n"
                                "            \"description\": \"\",\n"
                                "            \"enabled\": true,\n"
                                "            \"epochCount\": 0,\n"
                                "            \"epochTrigger\": \"\",\n"
                                "            \"lengthSec\": 60,\n"
                                "            \"name\": \"r\xC3\xA9st \\\"q\\\"\",\n"
                                "            \"recordingMode\": \"timed\"\n"
                                "        },\n"
                                "        {\n"
                                "            \"channels\": [],\n"
                                "            \"description\": \"\",\n"
                                "            \"enabled\": false,\n"
                                "            \"epochCount\": 0,\n"
                                "            \"epochTrigger\": \"\",\n"
                                "            \"lengthSec\": 0,\n"
                                "            \"name\": \"off\",\n"
                                "            \"recordingMode\": \"untimed\"\n"
                                "        }\n"
                                "    ],\n"
                                "    \"tasks\": [\n"
                                "        \"r\xC3\xA9st \\\"q\\\"\"\n"
                                "    ]\n"
                                "}";
    EXPECT_EQ(readAll(studyProfilePath(dir.path())), expected);

    // The map form must lose nothing either. The names here are already trimmed and distinct, so
    // the cleaning in profileFromVariantMap has nothing to change.
    const StudyProfile fromQml = profileFromVariantMap(profileToVariantMap(p));
    EXPECT_EQ(fromQml, p);
}

TEST(StudyProfileSave, FailureLeavesWhatWasThere)
{
    QTemporaryDir dir;
    // A directory where the profile file belongs.
    ASSERT_TRUE(QDir(dir.path()).mkpath(".vantrel-study.json/inner"));
    // The inner folder makes the directory non-empty, so a rename cannot replace it. The save has
    // to fail and not move the directory aside.
    EXPECT_FALSE(saveTo(dir.path(), StudyProfile{}));
    EXPECT_TRUE(QFileInfo(dir.path() + "/.vantrel-study.json/inner").isDir());

    // A second save replaces the first as a whole.
    QTemporaryDir study;
    StudyProfile longer;
    longer.taskDefinitions = {task("a"), task("b"), task("c")};
    syncTaskNames(longer);
    ASSERT_TRUE(saveTo(study.path(), longer));
    ASSERT_TRUE(saveTo(study.path(), StudyProfile{}));
    EXPECT_EQ(loadFrom(study.path()), StudyProfile{});
    // The file name starts with a dot, so QDir::Hidden is needed to see it. The exact list also
    // proves that no temporary file is left behind.
    EXPECT_EQ(QDir(study.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{".vantrel-study.json"});
}

// A step of the save that fails on the disk: the operator is told which file
// and why, and the study keeps its previous profile, whole.
TEST(StudyProfileSave, AFailedStepIsToldAndThePreviousProfileStays)
{
    using recordertest::Call;
    // Pairs a step with the error it reports: a full disk while writing, an I/O error while
    // syncing, a read-only file system at the rename.
    const std::pair<Call, int> cases[] = {{Call::Write, ENOSPC}, {Call::Sync, EIO}, {Call::Rename, EROFS}};
    for (const auto& [step, err] : cases) {
        SCOPED_TRACE(std::strerror(err));
        QTemporaryDir study;
        StudyProfile previous;
        previous.taskDefinitions = {task("rest")};
        syncTaskNames(previous);
        ASSERT_TRUE(saveTo(study.path(), previous));
        // The failing calls belong to this Root alone. The save before and the load after go
        // through loadFrom and saveTo, which open the folder normally.
        const filesafe::Root folder = filesafe::Root::open(QFile::encodeName(study.path()).toStdString(), false,
                                                           recordertest::failingEvery(step, err))
                                          .value();
        QString error;
        EXPECT_FALSE(saveStudyProfileAt(folder, StudyProfile{}, {}, error));
        // The error text must carry the full path and the system's own words for the error, so the
        // three steps stay distinguishable.
        EXPECT_EQ(error.toStdString(), "Cannot write " + QFile::encodeName(studyProfilePath(study.path())).toStdString()
                                           + ": " + std::strerror(err));
        EXPECT_EQ(loadFrom(study.path()), previous);
        // The temporary file must be gone too, even when it was written in full and only the
        // rename failed.
        EXPECT_EQ(QDir(study.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{".vantrel-study.json"});
    }
}

TEST(StudyProfileSave, APlantedProfileIsKeptAsideLikeEveryStudyTable)
{
    // Whoever can write the study folder plants something at the profile's name:
    // it used to read silently as the default profile, and a link made "Save
    // Study" fail without a reason. Now loading says so, and saving keeps what
    // was planted aside, tells the operator, and writes the profile anew.
    QTemporaryDir elsewhere;
    // Lies outside the study folder, so the last line of the test can tell whether a save wrote
    // through the link.
    const QString victim = elsewhere.path() + "/settings.json";
    writeAll(victim, "{\"keep\": true}");
    const struct {
        const char* what;
        std::function<void(const QString&)> plant;
        const char* why; // as the load tells it
    } cases[] = {
        {"a link", [&](const QString& at) { ASSERT_TRUE(QFile::link(victim, at)); }, "it is a link"},
        {"a FIFO", [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0644), 0); },
         "it is not a regular file"},
        {"a file too large",
         [](const QString& at) {
             writeAll(at, "{}");
             // One byte above the limit is the smallest size that must be refused.
             ASSERT_TRUE(QFile::resize(at, qint64(filesafe::kMaxFileBytes) + 1));
         }, "it is larger than 16 MiB"},
        {"a document too deep", [](const QString& at) { writeAll(at, QByteArray(100, '[') + QByteArray(100, ']')); },
         "it is no JSON object, or one nested too deep"},
        {"text that is not JSON", [](const QString& at) { writeAll(at, "{\"runPadWidth\": "); },
         "it is no JSON object, or one nested too deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir study;
        const QString profilePath = studyProfilePath(study.path());
        c.plant(profilePath);
        QString problem;
        // A plain blocking open of a FIFO for reading waits for a writer, so a load that did this
        // would hang here. The load also leaves the planted entry where it is, for the save to
        // find.
        EXPECT_EQ(loadFrom(study.path(), &problem), StudyProfile{});
        EXPECT_TRUE(problem.startsWith("\u201C" + profilePath + "\u201D cannot be read as a study profile: " + c.why))
            << problem.toStdString();

        StudyProfile saved;
        // Differs from the default of 2, so the load after the save cannot pass by falling back to
        // the default profile.
        saved.runPadWidth = 4;
        std::vector<std::string> notices;
        QString error;
        ASSERT_TRUE(saveTo(study.path(), saved, &error,
                                     [&](const std::string& line) { notices.push_back(line); }))
            << error.toStdString();
        EXPECT_EQ(loadFrom(study.path()), saved);
        // Exactly one notice per save: the operator is told once about the one entry that was set
        // aside.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("it was kept as " + profilePath.toStdString() + ".bad-"), std::string::npos)
            << notices[0];
        // QDir::System is needed because Qt lists a FIFO as a system file; without it the kept one
        // would be missing from the count.
        const QStringList entries =
            QDir(study.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(entries.size(), 2);
        // QDir sorts by name, so the new profile comes first and the longer name with ".bad-"
        // second. What follows ".bad-" is left open.
        EXPECT_TRUE(entries.at(1).startsWith(".vantrel-study.json.bad-")) << entries.join(' ').toStdString();
    }
    // Unchanged content shows that the link itself was moved aside and never followed for writing.
    EXPECT_EQ(readAll(victim), "{\"keep\": true}");
}

TEST(StudyProfileSave, AProfileTheOperatorMayNotReadFailsTheSaveAndStays)
{
    QTemporaryDir study;
    // Opens the folder to everyone, so that the file's own mode, and not the folder's, is what
    // stops the save.
    ASSERT_EQ(::chmod(QFile::encodeName(study.path()).constData(), 0777), 0);
    const QString profilePath = studyProfilePath(study.path());
    writeAll(profilePath, "{\"runPadWidth\": 3}");
    // Modes are set before the thread's file access changes below, since chmod is reserved for the
    // owner.
    ASSERT_EQ(::chmod(QFile::encodeName(profilePath).constData(), 0600), 0);
    testsupport::OutsiderFileAccess colleague;
    // Tries the access directly instead of relying on the mode bits, which a privileged thread may
    // bypass. Where the file can still be opened, the test is skipped, as it would prove nothing.
    const int readable = ::open(QFile::encodeName(profilePath).constData(), O_RDONLY | O_CLOEXEC);
    if (readable >= 0)
        ::close(readable);
    if (!colleague.ok() || readable >= 0)
        GTEST_SKIP() << "needs a file this thread may not read: " << testsupport::OutsiderFileAccess::kSkipReason;
    QString error;
    EXPECT_FALSE(saveTo(study.path(), StudyProfile{}, &error));
    // The message says "read", not "write": the old file is examined before it is replaced, and
    // the save ends there.
    EXPECT_EQ(error, "Cannot read " + profilePath + ": Permission denied");
    // Unlike a planted file with bad content, one that may not be read is not renamed to ".bad-";
    // it keeps its name and no temporary file joins it.
    EXPECT_EQ(QDir(study.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{".vantrel-study.json"});
}

TEST(StudyProfileMap, EveryKeyPresent)
{
    const QVariantMap map = profileToVariantMap(StudyProfile{});
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical. A new profile field
    // has to be inserted at its sorted place.
    EXPECT_EQ(map.keys(), (QStringList{"requireAccession", "requireBirthday", "requireFirstName", "requireLastName",
                              "requireParticipantAge", "requireParticipantSex", "runPadWidth", "sessionMode",
                              "taskDefinitions", "tasks"}));
    // The stored type is checked as well as the value, since QVariant would convert silently and
    // hide a change of type.
    EXPECT_EQ(map.value("runPadWidth").typeId(), QMetaType::Int);
    EXPECT_EQ(map.value("tasks").typeId(), QMetaType::QStringList);
    StudyProfile one;
    one.taskDefinitions = {task("a")};
    const QVariantMap def = profileToVariantMap(one).value("taskDefinitions").toList().at(0).toMap();
    EXPECT_EQ(def.keys(), (QStringList{"channels", "description", "enabled", "epochCount", "epochTrigger",
                              "lengthSec", "name", "recordingMode"}));
    // This task has no channels, so the check also shows that an empty list is still stored as a
    // QStringList.
    EXPECT_EQ(def.value("channels").typeId(), QMetaType::QStringList);
}

} // namespace
