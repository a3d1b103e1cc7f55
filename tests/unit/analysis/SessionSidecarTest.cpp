// The sidecar's text form and its parse-and-check step.

#include "analysis/SessionSidecar.h"
#include "config/DamagedInput.h"
#include "filesafe/CrashingFileOps.h"
#include "fiff/HeldFolderSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Checks the text through a few probes, not as a whole, then sends a state through sessionToText
// and parseSession to see that its values come back.
TEST(SessionSidecarTest, WritesSortedKeysTwoSpaceIndentAndNoFinalNewline)
{
    SessionState state;
    // Given out of order: the round trip below expects them ascending, as {3, 12}.
    state.badSensors = {12, 3};
    state.hfcMode = 1;
    state.manualAdded = {5};
    const std::string text = sessionToText(state);
    // The 20 characters are the brace, the line break, two spaces of indent, the 13 of the quoted
    // key, the colon, a space and the bracket.
    EXPECT_EQ(text.substr(0, 20), "{\n  \"bad_sensors\": [");
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find("\"epoch\""), std::string::npos); // no epoch window stored
    // find gives npos, the largest value, for an absent key, so a key on the left of these checks
    // must be present for its check to pass.
    EXPECT_LT(text.find("\"bad_sensors\""), text.find("\"events\""));
    EXPECT_LT(text.find("\"events\""), text.find("\"filters\""));
    EXPECT_LT(text.find("\"filters\""), text.find("\"hfc_mode\""));

    // Set only now, since the check above needs a state that has no epoch window.
    state.epoch = {-100, 400, true, -100, -50};
    state.excludedEpochs = {700};
    // The 1000 is the sample count that bounds stored indices: 700 lies below it, so the excluded
    // epoch survives.
    const SessionParse back = parseSession(QByteArray::fromStdString(sessionToText(state)), 1000);
    // An ASSERT, because the lines below dereference optionals that are filled only by a
    // successful parse.
    ASSERT_TRUE(back.parsed);
    EXPECT_EQ(*back.restore.badSensors, (std::vector<int>{3, 12}));
    EXPECT_EQ(*back.restore.hfcMode, 1);
    EXPECT_EQ(back.restore.manualAdded, std::set<uint32_t>({5}));
    EXPECT_EQ(*back.restore.preStimMs, -100);
    EXPECT_EQ(*back.restore.baselineMax, -50);
    EXPECT_EQ(back.restore.excludedEpochs, std::set<uint32_t>({700}));
}

// Unusable entries are left out one by one, while their valid neighbours in the same list or
// object are still restored.
TEST(SessionSidecarTest, IndexListsAndSensorNumbersKeepOnlyWhatFits)
{
    const SessionParse p = parseSession(R"({"bad_sensors":[-1,0,12,"3",2.5],
        "events":{"manual_added":[10,-5,2.5,99999999999],"manual_removed":[20,20,"x"]},
        "epoch":{"excluded_epochs":[999,1000,5],"pre_stim_ms":-100,"post_stim_ms":4000000000}})",
                                        1000);
    ASSERT_TRUE(p.parsed);
    // Sensor numbers must be positive whole numbers: 0 is dropped like -1, and the string "3" is
    // not converted.
    EXPECT_EQ(*p.restore.badSensors, (std::vector<int>{12}));
    EXPECT_EQ(p.restore.manualAdded, std::set<uint32_t>({10}));
    EXPECT_EQ(p.restore.manualRemoved, std::set<uint32_t>({20}));
    // The count is 1 although -5, 2.5, 99999999999 and "x" are all missing from the sets, so it
    // does not tell how many entries were left out in total.
    EXPECT_EQ(p.restore.droppedEventIndices, 1);
    // With 1000 samples the last valid index is 999; 1000 itself is dropped and counted.
    EXPECT_EQ(p.restore.excludedEpochs, std::set<uint32_t>({5, 999}));
    EXPECT_EQ(p.restore.droppedExcludedEpochs, 1);
    EXPECT_EQ(*p.restore.preStimMs, -100);
    EXPECT_FALSE(p.restore.postStimMs.has_value()); // not an int
}

// A well-formed document with the wrong types still counts as parsed and its fields stay unset;
// only text that is not valid JSON gives parsed == false with an error.
TEST(SessionSidecarTest, WrongTypesAreIgnoredAndBrokenTextIsReported)
{
    // Each value has the wrong kind: an array for the events object, an object for the filter
    // list, a string for the mode, and a number for the epoch object.
    const SessionParse wrong = parseSession(R"({"events":[1],"filters":{},"hfc_mode":"2","epoch":3})", 10);
    ASSERT_TRUE(wrong.parsed);
    EXPECT_FALSE(wrong.restore.hasEvents);
    EXPECT_FALSE(wrong.restore.filters.has_value());
    EXPECT_FALSE(wrong.restore.hfcMode.has_value());
    EXPECT_FALSE(wrong.restore.hasEpoch);

    // The text must be one complete JSON value and nothing else: an unclosed object, trailing
    // text, a comment, empty input and bytes that are not UTF-8 are all refused.
    for (const char* broken : {"{", "{} trailing", "// comment\n{}", "", "\xff\xfe"}) {
        SCOPED_TRACE(broken);
        const SessionParse p = parseSession(QByteArray(broken), 10);
        EXPECT_FALSE(p.parsed);
        EXPECT_FALSE(p.error.empty());
    }
    // Not an object at the top: parsed, nothing restored.
    EXPECT_TRUE(parseSession("[]", 10).parsed);

    const SessionParse entries = parseSession(
        R"({"filters":[{"class":"Notch"},{"class":"Low Pass","channel":"Mag","type":"Butterworth","freq":40,
            "order":4,"enabled":true}],"events":{"detectors":[{"enabled":"yes"},{}]}})",
        10);
    ASSERT_TRUE(entries.parsed);
    // A bad list entry costs only itself: of two filters one is kept and one becomes an error, and
    // the two detectors divide the same way.
    EXPECT_EQ(entries.restore.filters->size(), 1);
    EXPECT_EQ(entries.restore.filterErrors.size(), 1u);
    // Comes from the low-pass entry, since the notch entry has no "enabled" field.
    EXPECT_TRUE(entries.restore.anyFilterEnabled);
    EXPECT_EQ(entries.restore.detectors->size(), 1);
    EXPECT_EQ(entries.restore.detectorErrors.size(), 1u);
}

TEST(SessionSidecarTest, NestingPastTheLimitIsReportedBeforeAnythingIsRestored)
{
    // The outer object holds "deep" beside a session entry: a refused document
    // restores none of it.
    const auto withBads = [](std::string text) { return text.insert(1, "\"bad_sensors\": [3], "); };
    // Both sides of the limit, for arrays and for objects: 64 levels parse, 65 do not. A depth of
    // 200000 could exhaust the stack of a parser that calls itself once per level.
    const struct {
        int depth;
        bool objects;
        bool parses;
    } cases[] = {{64, false, true}, {64, true, true}, {65, false, false}, {65, true, false}, {200000, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + (c.objects ? " objects" : " arrays"));
        const SessionParse p =
            parseSession(QByteArray::fromStdString(withBads(damaged::nestedDocument(c.depth, c.objects))), 10);
        EXPECT_EQ(p.parsed, c.parses);
        if (c.parses) {
            EXPECT_EQ(*p.restore.badSensors, (std::vector<int>{3}));
        } else {
            EXPECT_NE(p.error.find("nesting deeper than 64 levels"), std::string::npos) << p.error;
            // "bad_sensors" stands before the deep part in the text, so code that restored values
            // while reading would already have set it.
            EXPECT_FALSE(p.restore.badSensors.has_value());
        }
    }
}

// A step of the sidecar's save that fails on the disk: the line names the
// sidecar and the reason, and the previous sidecar is whole.
TEST(SessionSidecarSave, AFailedStepIsToldAndThePreviousSidecarStays)
{
    using recordertest::Call;
    // The steps in the order a save takes them, each with an error a disk can give there: full,
    // failing, or read-only.
    const std::pair<Call, int> cases[] = {{Call::Write, ENOSPC}, {Call::Sync, EIO}, {Call::Rename, EROFS}};
    for (const auto& [step, err] : cases) {
        SCOPED_TRACE(std::strerror(err));
        // A new folder for each case, so the entry count at the end sees nothing from the case
        // before.
        QTemporaryDir dir;
        const QString sidecar = dir.filePath("run1_raw.fif.vgview.json");
        const filesafe::SharedRoot folder = heldtest::holdFolder(dir.path().toStdString(), false);
        ASSERT_TRUE(folder);
        // The first save runs without injected failures and leaves the "previous" sidecar; an
        // empty string means success.
        ASSERT_EQ(saveSessionFile(folder, sidecar, "{\"bad_sensors\": [1]}"), "");
        const std::string failed =
            saveSessionFile(folder, sidecar, "{}", recordertest::failingEvery(step, err));
        EXPECT_EQ(failed, "Cannot write " + sidecar.toStdString() + ": " + std::strerror(err));
        QFile file(sidecar);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "{\"bad_sensors\": [1]}");
        // Hidden entries are listed too, so a temporary file left by the failed save would make
        // the count 2.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 1);
    }
}

} // namespace
