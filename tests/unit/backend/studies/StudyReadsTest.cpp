// The reads of shared study files that run on the pool, cancelled part way as
// quitting cancels them: each stops inside its work, not only before it, and
// says that what it holds is no answer.

#include "app/TestSupport.h"
#include "backend/studies/StudyReads.h"
#include "backend/studies/StudyScan.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

using testsupport::writeFile;

// A cancel flag that is set after it has been looked at `looks` times.
std::function<bool()> cancelAfter(int looks, int& seen)
{
    return [looks, &seen] { return ++seen > looks; };
}

const std::function<bool()> kNever = [] { return false; };

class StudyReadsCancel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // One study whose description is one long author list and whose table
        // lists many participants: neither is read in one step.
        QByteArray description = R"({"Name": "Big", "Authors": [)";
        QByteArray table = "participant_id\tage\n";
        for (int i = 0; i < 20000; ++i) {
            description += "\"Author " + QByteArray::number(i) + "\", ";
            table += "sub-" + QByteArray::number(i) + "\t30\n";
        }
        description += R"("Last"], "License": "CC0"})";
        writeFile(study + "/dataset_description.json", description);
        writeFile(study + "/participants.tsv", table);
        writeFile(study + "/README", "text");
    }

    QTemporaryDir tmp;
    const QString study = tmp.path() + "/big";
};

TEST_F(StudyReadsCancel, TheStudyListStopsInsideALargeDescription)
{
    const StudyScan whole = scanStudies(tmp.path(), kNever);
    EXPECT_FALSE(whole.cancelled);
    ASSERT_EQ(whole.studies.size(), 1);
    EXPECT_EQ(whole.studies.at(0).name, "Big");

    int seen = 0;
    const StudyScan stopped = scanStudies(tmp.path(), cancelAfter(1, seen)); // past the look between studies
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.studies.isEmpty());
    EXPECT_GT(seen, 1);
}

// Small studies, whose descriptions are read in one step: the look before each
// study folder is what stops the list, and it stops there, before that study.
TEST(StudyScanCancel, TheStudyListStopsBetweenStudyFolders)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QStringList names = {"Alpha", "Beta", "Gamma"};
    for (const QString& name : names)
        writeFile(root.path() + "/" + name.toLower() + "/dataset_description.json",
                  R"({"Name": ")" + name.toUtf8() + R"("})");
    for (int looks = 0; looks <= int(names.size()); ++looks) {
        SCOPED_TRACE(looks);
        int seen = 0;
        const StudyScan scan = scanStudies(root.path(), cancelAfter(looks, seen));
        QStringList listed;
        for (const StudyEntry& entry : scan.studies)
            listed.append(entry.name);
        EXPECT_EQ(listed.join(' ').toStdString(), names.mid(0, looks).join(' ').toStdString());
        EXPECT_EQ(scan.cancelled, looks < names.size());
        EXPECT_EQ(seen, std::min<int>(looks + 1, int(names.size())));
    }
}

TEST_F(StudyReadsCancel, TheParticipantReadsStopBetweenRows)
{
    const ParticipantsRead whole = readStudyParticipants(study, nullptr, kNever);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.participants.size(), 20000);
    const ParticipantInfoRead last = readParticipantInfo(study, "19999", nullptr, kNever);
    EXPECT_FALSE(last.cancelled);
    EXPECT_TRUE(last.listed);

    int seen = 0;
    const ParticipantsRead stopped = readStudyParticipants(study, nullptr, cancelAfter(1, seen));
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_LT(stopped.participants.size(), 20000);
    seen = 0;
    const ParticipantInfoRead notFound = readParticipantInfo(study, "19999", nullptr, cancelAfter(1, seen));
    EXPECT_TRUE(notFound.cancelled);
    EXPECT_FALSE(notFound.listed);
}

// A table read again after it changed hands back the list read before where
// the people are the same (a recording of a subject listed already rewrites
// the table): the receivers keep one list of them, not two equal ones. Other
// people make a list of their own.
TEST_F(StudyReadsCancel, ATableRewrittenWithTheSamePeopleHandsBackTheListReadBefore)
{
    const ParticipantsRead first = readStudyParticipants(study, nullptr, kNever);
    ASSERT_EQ(first.participants.size(), 20000);
    QByteArray table = "participant_id\tage\n";
    for (int i = 0; i < 20000; ++i)
        table += "sub-" + QByteArray::number(i) + "\t31\n"; // every age changed, nobody else
    writeFile(study + "/participants.tsv", table);
    const ParticipantsRead same = readStudyParticipants(study, &first, kNever);
    EXPECT_FALSE(same.stamp == first.stamp) << "the table was read again";
    EXPECT_EQ(same.participants, first.participants);
    EXPECT_TRUE(same.participants.isSharedWith(first.participants));

    writeFile(study + "/participants.tsv", table + "sub-new\t40\n");
    const ParticipantsRead more = readStudyParticipants(study, &same, kNever);
    EXPECT_EQ(more.participants.size(), 20001);
    EXPECT_EQ(more.participants.back(), "new");
    EXPECT_FALSE(more.participants.isSharedWith(same.participants));
}

TEST_F(StudyReadsCancel, TheDescriptionReadStopsBeforeTheReadme)
{
    const DescriptionRead whole = readStudyDescription(study, kNever);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.description.value("readme"), "text");
    EXPECT_EQ(whole.description.value("license"), "CC0");

    int seen = 0;
    const DescriptionRead stopped = readStudyDescription(study, cancelAfter(0, seen));
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.description.contains("readme"));
}

} // namespace
