/*
 * Checks a flat list model of channel labels: setChannelList fills the rows, and the DC offsets
 * and alternate names set on top are read back through data() by role number. The first test goes
 * through the roles and the lookups by channel text. The second runs a table of cases, each on a
 * new model with a spy on dataChanged, to pin down when a change is signalled and what outlives a
 * new list.
 */
#include "graphs/GraphLabelModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

// The offset grows before it is stored, so labels({"A", "B"}) gives A offset 20 and B offset 30.
// Both carry sensor number 3 and an empty last field.
std::vector<GraphLabel> labels(std::initializer_list<const char*> texts)
{
    std::vector<GraphLabel> out;
    int offset = 10;
    for (const char* t : texts)
        out.push_back(GraphLabel{QString::fromUtf8(t), offset += 10, 3, QString()});
    return out;
}

// An invalid QVariant also turns into "", so this helper cannot tell a missing value from an empty
// one; checks that need the difference call isValid() on data() directly.
QString role(const GraphLabelModel& m, int row, int r)
{
    return m.data(m.index(row), r).toString();
}

} // namespace

TEST(GraphLabelModel, RolesCarryTheLabelFieldsAndTheAlternateName)
{
    GraphLabelModel m;
    // In Fatal mode a breach of the item model contract, such as rows changing without the
    // matching signals, aborts the run instead of being logged.
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.setChannelList({GraphLabel{"s3_bz", 42, 3, QString()}, GraphLabel{"ain1", 84, -1, QString()}},
                     {{"s3_bz", "Front bz"}});

    const auto names = m.roleNames();
    // The roles are numbered upward from Qt::UserRole, which is 256, and the tests below use the
    // bare numbers.
    EXPECT_EQ(names.value(256), "labelText");
    EXPECT_EQ(names.value(257), "offset");
    EXPECT_EQ(names.value(258), "sensorNum");
    EXPECT_EQ(names.value(259), "dcOffset");
    ASSERT_EQ(m.rowCount(), 2);
    // A row of a flat list has no children, so asking with a valid parent must give 0 and not the
    // list's length.
    EXPECT_EQ(m.rowCount(m.index(0)), 0);
    EXPECT_EQ(role(m, 0, 256), "Front bz");
    EXPECT_EQ(m.data(m.index(0), 257).toInt(), 42);
    EXPECT_EQ(m.data(m.index(1), 258).toInt(), -1);
    EXPECT_EQ(role(m, 1, 256), "ain1");
    EXPECT_EQ(role(m, 0, 259), "");
    EXPECT_FALSE(m.data(m.index(0), Qt::DisplayRole).isValid());
    EXPECT_FALSE(m.data(m.index(5), 256).isValid());

    // Values are matched to rows by position and shown in scientific form with three decimals, so
    // 0.0000153 reads 1.530e-05.
    m.setDcOffsets({0.0000153f, -2.5f});
    EXPECT_EQ(role(m, 0, 259), "1.530e-05");
    EXPECT_EQ(role(m, 1, 259), "-2.500e+00");
    EXPECT_EQ(m.channelNames(), (QStringList{"Front bz", "ain1"}));

    // A requested text without a row is skipped, so two requests give one channel here.
    const GraphChannelList chosen = m.selectedChannels({"ain1", "gone"});
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].name, "ain1");
    EXPECT_EQ(chosen[0].sensorNum, -1);
    EXPECT_FALSE(chosen[0].bad);
    // The lookup goes by the original text, while the returned channel carries the alternate name.
    EXPECT_EQ(m.selectedChannels({"s3_bz"}).at(0).name, "Front bz");
}

TEST(GraphLabelModel, EdgeCases)
{
    struct Case {
        const char* what;
        std::function<void(GraphLabelModel&, QSignalSpy&)> run;
    };
    const std::vector<Case> cases = {
        {"DC offsets survive a list change for the channels that stay",
         [](GraphLabelModel& m, QSignalSpy&) {
             // A holds 1 and B holds 2. In the next list A moves to row 1 and keeps its 1, while C
             // starts empty. B's value went when B left, so its return in the third list shows
             // nothing.
             m.setChannelList(labels({"A", "B"}), {});
             m.setDcOffsets({1.0f, 2.0f});
             m.setChannelList(labels({"C", "A"}), {});
             EXPECT_EQ(role(m, 0, 259), "");
             EXPECT_EQ(role(m, 1, 259), "1.000e+00");
             m.setChannelList(labels({"B"}), {});
             EXPECT_EQ(role(m, 0, 259), "");
         }},
        {"one value too few changes nothing and emits nothing",
         [](GraphLabelModel& m, QSignalSpy& changed) {
             m.setChannelList(labels({"A", "B"}), {});
             m.setDcOffsets({1.0f});
             EXPECT_EQ(changed.count(), 0);
             EXPECT_EQ(role(m, 0, 259), "");
             m.setChannelList({}, {});
             // Here the number of values does match the number of rows, but with no rows there is
             // nothing a dataChanged range could cover.
             m.setDcOffsets({});
             EXPECT_EQ(changed.count(), 0);
         }},
        {"an alternate name for an absent text is ignored, also once the text arrives",
         [](GraphLabelModel& m, QSignalSpy& changed) {
             m.setChannelList(labels({"A"}), {});
             // The name is dropped and not kept for later: when X joins the list with no names
             // passed along, its row shows the plain text.
             m.setAlternateName("X", "ex");
             EXPECT_EQ(changed.count(), 0);
             m.setChannelList(labels({"A", "X"}), {});
             EXPECT_EQ(role(m, 1, 256), "X");
         }},
        {"an empty alternate name restores the plain text",
         [](GraphLabelModel& m, QSignalSpy& changed) {
             m.setChannelList(labels({"A"}), {{"A", "alpha"}});
             EXPECT_EQ(role(m, 0, 256), "alpha");
             m.setAlternateName("A", "");
             EXPECT_EQ(role(m, 0, 256), "A");
             EXPECT_EQ(changed.count(), 1);
             m.setAlternateName("A", ""); // nothing left to clear
             EXPECT_EQ(changed.count(), 1);
         }},
        {"two rows with one text: the first is notified, both show the name",
         [](GraphLabelModel& m, QSignalSpy& changed) {
             m.setChannelList(labels({"B", "A", "A"}), {});
             m.setAlternateName("A", "alpha");
             ASSERT_EQ(changed.count(), 1);
             // Arguments 0 and 1 of dataChanged are the first and last index of the changed range,
             // so this signal covers row 1 alone.
             EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
             EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 1);
             EXPECT_EQ(role(m, 1, 256), "alpha");
             EXPECT_EQ(role(m, 2, 256), "alpha");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The model is declared first and so destroyed last, after the tester and the spy that are
        // attached to it.
        GraphLabelModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        c.run(m, changed);
    }
}
