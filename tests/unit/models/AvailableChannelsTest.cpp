/*
 * Checks how AvailableChannels keeps a left pane of grouped channels and an ordered selection,
 * together with a pending flag and the signals that announce changes. The first tests drive it
 * through short, fixed sequences and compare lists, flag and signal order, which SignalLog
 * records. The last test sends long random sequences to it and to PlainChannels, a simple
 * rendering of the same rules, and compares the two after each step. Signal order is part of what
 * is checked, so moving an emit can fail a test even when the final state is right.
 */
#include "models/AvailableChannels.h"

#include "ModelTestSupport.h"
#include "PlainChannels.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Every signal of the object, in emission order, by name.
class SignalLog
{
public:
    // Create the log after the setup calls, or their signals end up in the first take(). The
    // object passed in is held by reference only while connecting.
    explicit SignalLog(AvailableChannels& c)
    {
        // The handler takes no arguments, so the same lambda can be connected to signals of
        // different signatures.
        auto add = [this, &c](auto signal, const char* name) {
            QObject::connect(&c, signal, &context, [this, name] { names.emplace_back(name); });
        };
        add(&AvailableChannels::channelsSelectedChanged, "selected");
        add(&AvailableChannels::listBadsChanged, "listBads");
        add(&AvailableChannels::havePendingChangesChanged, "pending");
        add(&AvailableChannels::activateSelectionsSig, "activate");
        add(&AvailableChannels::preRefreshChannels, "pre");
        add(&AvailableChannels::postRefreshChannels, "post");
    }
    // Returns the names recorded so far and leaves the log empty, so each check sees only what
    // came after the one before.
    std::vector<std::string> take() { return std::exchange(names, {}); }

    // Public so that a test can look at the names without emptying the log.
    std::vector<std::string> names;

private:
    // Receiver of the connections. Declared after names, it is destroyed first, which cuts the
    // connections before the list they write to is gone.
    QObject context;
};

ChannelEntry entry(const QString& dataType, bool bad = false, const QString& alt = {}, int sensor = -1)
{
    return ChannelEntry{dataType, bad, alt, sensor};
}

// a, b, c, d of data type bz, each its own sensor (1..4).
ChannelMap fourChannels()
{
    ChannelMap m;
    int sensor = 1;
    for (const char* n : {"a", "b", "c", "d"})
        m[n] = entry("bz", false, {}, sensor++);
    return m;
}

QStringList strings(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* s : list)
        out.append(QString::fromUtf8(s));
    return out;
}

// Turns the groups into plain pairs that can be compared with ==. The order of the groups and of
// the names inside them counts in that comparison.
std::vector<std::pair<QString, QStringList>> groupsOf(const AvailableChannels& c)
{
    std::vector<std::pair<QString, QStringList>> out;
    for (const ChannelGroup& g : c.groups())
        out.emplace_back(g.channelStr, g.channelList);
    return out;
}

// Takes the list by value, so the caller's list keeps its order.
QList<int> sorted(QList<int> l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// One row of the reordering table. Operations that return nothing hand back an empty list, and
// emits stands both for a signal and for the pending flag being set.
struct MoveCase {
    const char* name;
    std::function<QList<int>(AvailableChannels&)> op;
    QStringList after;
    QList<int> result; // compared sorted: the set order is not defined
    bool emits;
};

TEST(AvailableChannelsTest, ReorderingTable)
{
    // Each case starts from a, b, c, d. Moving rows 1 and 2 up puts a behind them, and they end at
    // rows 0 and 1. A row already at the edge blocks the whole move, even for the other rows.
    // Moving 3 and 1 to the top keeps their list order, b before d. Repeated rows count once.
    const std::vector<MoveCase> cases = {
        {"up 1,2", [](AvailableChannels& c) { return c.moveChannelsUp({1, 2}); }, strings({"b", "c", "a", "d"}), {0, 1}, true},
        {"up holding 0", [](AvailableChannels& c) { return c.moveChannelsUp({0, 2}); }, strings({"a", "b", "c", "d"}), {0, 2}, false},
        {"up duplicates", [](AvailableChannels& c) { return c.moveChannelsUp({3, 3}); }, strings({"a", "b", "d", "c"}), {2}, true},
        {"up outside", [](AvailableChannels& c) { return c.moveChannelsUp({9}); }, strings({"a", "b", "c", "d"}), {8}, true},
        {"down 1,2", [](AvailableChannels& c) { return c.moveChannelsDown({1, 2}); }, strings({"a", "d", "b", "c"}), {2, 3}, true},
        {"down holding last", [](AvailableChannels& c) { return c.moveChannelsDown({0, 3}); }, strings({"a", "b", "c", "d"}), {0, 3}, false},
        {"top 3,1", [](AvailableChannels& c) { return c.moveSelectedToTop({3, 1}); }, strings({"b", "d", "a", "c"}), {0, 1}, true},
        {"bottom 3,1", [](AvailableChannels& c) { return c.moveSelectedToBottom({3, 1}); }, strings({"a", "c", "b", "d"}), {2, 3}, true},
        {"top nothing", [](AvailableChannels& c) { return c.moveSelectedToTop({}); }, strings({"a", "b", "c", "d"}), {}, true},
        {"remove 1,1,7", [](AvailableChannels& c) { c.removeSelections({1, 1, 7}); return QList<int>{}; }, strings({"a", "c", "d"}), {}, true},
        {"sort name desc", [](AvailableChannels& c) { c.sortSelectedByName(false); return QList<int>{}; }, strings({"d", "c", "b", "a"}), {}, true},
    };
    for (const MoveCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        AvailableChannels c;
        // The channels must come first, because setChannels empties the selection.
        c.setChannels(fourChannels());
        c.setSelectedChannels(strings({"a", "b", "c", "d"}));
        ASSERT_FALSE(c.havePendingChanges());
        SignalLog log(c);
        const QList<int> result = tc.op(c);
        // The cases "up outside" and "top nothing" leave the list as it was and still emit and set
        // the flag; row 9 even comes back as 8. Only a blocked move is silent.
        EXPECT_EQ(c.selectedList(), tc.after);
        EXPECT_EQ(sorted(result), sorted(tc.result));
        EXPECT_EQ(c.havePendingChanges(), tc.emits);
        if (tc.emits)
            EXPECT_EQ(log.names.front(), "selected");
        else
            EXPECT_TRUE(log.names.empty());
    }
}

// Channel names count up in the dialog (s2 before s10) however they arrive: all
// at once, one by one, or from a map in plain text order.
TEST(AvailableChannelsTest, ChannelsAreListedInNaturalOrder)
{
    const QStringList counted = strings({"s1", "s2", "s9", "s10", "s11", "s20"});
    const QStringList arrival = strings({"s10", "s2", "s20", "s1", "s11", "s9"});
    const std::vector<std::pair<QString, QStringList>> groups = {{"bz", counted}};

    AvailableChannels all;
    // A map sorted as plain text hands the names over as s1, s10, s11, s2, s20, s9, so the natural
    // order has to be made by the object itself.
    std::map<QString, ChannelEntry> plainOrder;
    for (const QString& n : arrival)
        plainOrder[n] = entry("bz");
    all.setChannels(plainOrder);
    EXPECT_EQ(groupsOf(all), groups);
    // With nothing selected yet, this selects all the channels, in the order in which the pane
    // lists them.
    all.refreshChannels();
    EXPECT_EQ(all.selectedList(), counted);

    AvailableChannels oneByOne;
    for (const QString& n : arrival)
        oneByOne.addChannel(n, entry("bz"));
    EXPECT_EQ(groupsOf(oneByOne), groups);
    // Removed and added back, a channel returns to its place.
    oneByOne.removeChannel("s9");
    oneByOne.addChannel("s9", entry("bz"));
    EXPECT_EQ(groupsOf(oneByOne), groups);
    // Ticked in any order, a group's channels join the selection counted.
    oneByOne.moveChannelToSelected("bz", strings({"s20", "s2", "s10"}));
    // moveChannelToSelected only gathers the names; the selection checked below is there once the
    // move is completed.
    oneByOne.completeMoveChannelToSelected();
    EXPECT_EQ(oneByOne.selectedList(), strings({"s2", "s10", "s20"}));

    AvailableChannels sorting;
    sorting.setChannels(plainOrder);
    // Sets the selection in arrival order, which is kept as given until the sort.
    sorting.setSelectedChannels(arrival);
    sorting.sortSelectedByName(true);
    EXPECT_EQ(sorting.selectedList(), counted);
    sorting.sortSelectedByName(false);
    QStringList descending = counted;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(sorting.selectedList(), descending);
}

TEST(AvailableChannelsTest, SortByTypeAndCaseSensitiveName)
{
    AvailableChannels c;
    c.setChannels({{"x1", entry("by")}, {"y1", entry("by")}, {"x2", entry("bz")}});
    c.setSelectedChannels(strings({"x2", "y1", "x1"}));
    // Sorts by data type first and by name within a type: by holds x1 and y1, then bz holds x2.
    // Descending turns both around, so y1 comes before x1.
    c.sortSelectedByType(true);
    EXPECT_EQ(c.selectedList(), strings({"x1", "y1", "x2"}));
    c.sortSelectedByType(false);
    EXPECT_EQ(c.selectedList(), strings({"x2", "y1", "x1"}));

    AvailableChannels n;
    n.setChannels({{"a", entry("bz")}, {"B", entry("bz")}, {"c", entry("bz")}});
    n.setSelectedChannels(strings({"a", "B", "c"}));
    n.sortSelectedByName(true);
    // Upper case sorts before lower case here, so B comes before a.
    EXPECT_EQ(n.selectedList(), strings({"B", "a", "c"}));
    n.sortSelectedByName(false);
    EXPECT_EQ(n.selectedList(), strings({"c", "a", "B"}));
}

TEST(AvailableChannelsTest, GroupsFollowBadFlagsAndListBads)
{
    // a1 and a2 share sensor 1 but have different data types, and a2 is shown as Front. b1 starts
    // out bad, so it is missing from the pane until listBads is on.
    AvailableChannels c;
    c.setChannels({{"a1", entry("bz", false, {}, 1)}, {"a2", entry("by", false, "Front", 1)},
        {"b1", entry("bz", true, {}, 2)}, {"c1", entry("ain", false, {}, -1)}});
    using Groups = std::vector<std::pair<QString, QStringList>>;
    EXPECT_EQ(groupsOf(c), (Groups{{"ain", strings({"c1"})}, {"by", strings({"Front"})}, {"bz", strings({"a1"})}}));

    c.setListBads(true);
    EXPECT_EQ(groupsOf(c), (Groups{{"ain", strings({"c1"})}, {"by", strings({"Front"})}, {"bz", strings({"a1", "b1"})}}));

    // A selected bad channel stays selected either way; a channel selected
    // leaves the left pane.
    c.moveChannelToSelected("bz", strings({"b1"}));
    c.completeMoveChannelToSelected();
    c.setListBads(false);
    EXPECT_EQ(c.channelsSelected(), strings({"b1"}));
    EXPECT_EQ(groupsOf(c), (Groups{{"ain", strings({"c1"})}, {"by", strings({"Front"})}, {"bz", strings({"a1"})}}));

    // Marking sensor 1 bad drops both of its channels from the pane and sets
    // the pending flag; marking it again changes nothing.
    c.activateSelections();
    // The selection was applied just before, so the pending flag starts out false and its change
    // shows up in the log.
    SignalLog log(c);
    c.onSensorBadChanged(1, true);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"selected", "pre", "post", "pending"}));
    EXPECT_EQ(groupsOf(c), (Groups{{"ain", strings({"c1"})}}));
    c.onSensorBadChanged(1, true);
    EXPECT_TRUE(log.take().empty());

    // An equal listBads does nothing.
    c.setListBads(false);
    EXPECT_TRUE(log.take().empty());
}

TEST(AvailableChannelsTest, ClearVersusRemoveAll)
{
    AvailableChannels c;
    c.setChannels(fourChannels());
    c.setSelectedChannels(strings({"a", "b"}));
    // Removing every row by hand counts as a change still to be applied, unlike clearSelection
    // below.
    c.removeSelections({0, 1});
    EXPECT_TRUE(c.selectedList().isEmpty());
    EXPECT_TRUE(c.havePendingChanges());

    c.setSelectedChannels(strings({"a", "b"}));
    c.sortSelectedByName(true);
    // Makes sure the flag is set before clearSelection, so that the false afterwards is that
    // call's doing.
    ASSERT_TRUE(c.havePendingChanges());
    c.clearSelection();
    EXPECT_FALSE(c.havePendingChanges());
    // The cleared channels are back in the left pane, in their old order.
    EXPECT_EQ(c.groups().front().channelList, strings({"a", "b", "c", "d"}));
}

TEST(AvailableChannelsTest, AddChannelOfKnownNameKeepsEntryButRegroups)
{
    AvailableChannels c;
    c.setChannels({{"a", entry("bz", false, "A", 3)}});
    SignalLog log(c);
    // Each field differs from the stored one, so any that got overwritten would show below. The
    // groups are announced again all the same.
    c.addChannel("a", entry("by", true, "other", 9));
    const ChannelEntry& kept = c.channels().at("a");
    EXPECT_EQ(kept.dataType, "bz");
    EXPECT_FALSE(kept.bad);
    EXPECT_EQ(kept.alternateName, "A");
    EXPECT_EQ(kept.sensorNum, 3);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pre", "post"}));
}

TEST(AvailableChannelsTest, LostSelectedChannelKeepsRowsAndPositionsInStep)
{
    // Selected [a, b, c, d]; b disappears. The dialog shows [a, c, d] and
    // addresses rows of what it shows.
    AvailableChannels c;
    c.setChannels(fourChannels());
    c.setSelectedChannels(strings({"a", "b", "c", "d"}));
    SignalLog log(c);
    // The two lists now differ: selectedList still holds b, while channelsSelected leaves it out.
    // The row numbers used below refer to channelsSelected.
    c.removeChannel("b");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"selected", "pending"}));
    EXPECT_EQ(c.channelsSelected(), strings({"a", "c", "d"}));
    EXPECT_EQ(c.selectedList(), strings({"a", "b", "c", "d"}));
    EXPECT_TRUE(c.havePendingChanges());

    // Row 1 is c: moving it up swaps it with a; b keeps its place.
    EXPECT_EQ(c.moveChannelsUp({1}), QList<int>{0});
    // Shown rows 0 and 1 stand at positions 0 and 2 of the full list. Swapping those two positions
    // turns a, b, c, d into c, b, a, d.
    EXPECT_EQ(c.selectedList(), strings({"c", "b", "a", "d"}));
    EXPECT_EQ(c.channelsSelected(), strings({"c", "a", "d"}));

    // The last row is d, so moving row 2 down changes nothing.
    EXPECT_EQ(c.moveChannelsDown({2}), QList<int>{2});
    // Shown row 0 is c. It goes behind d and comes back as row 2, counted in the three shown rows
    // and not in the four stored names.
    EXPECT_EQ(c.moveSelectedToBottom({0}), QList<int>{2});
    EXPECT_EQ(c.channelsSelected(), strings({"a", "d", "c"}));
    EXPECT_EQ(c.moveSelectedToTop({2}), QList<int>{0});
    EXPECT_EQ(c.channelsSelected(), strings({"c", "a", "d"}));

    // Removing row 1 removes a, not the lost b.
    c.removeSelections({1});
    EXPECT_EQ(c.channelsSelected(), strings({"c", "d"}));
    EXPECT_TRUE(c.selectedList().contains("b"));

    // Apply drops the lost name and ends the pending state.
    log.take();
    c.activateSelections();
    EXPECT_EQ(c.selectedList(), strings({"c", "d"}));
    EXPECT_FALSE(c.havePendingChanges());
    // The shortened selection is announced before activate, and the pending flag changes last.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"selected", "activate", "pending"}));
}

TEST(AvailableChannelsTest, LostNameComingBackIsShownAgain)
{
    AvailableChannels c;
    c.setChannels(fourChannels());
    c.setSelectedChannels(strings({"a", "b"}));
    c.removeChannel("b");
    ASSERT_TRUE(c.havePendingChanges());
    SignalLog log(c);
    // After the removal the name is unknown again, so the new entry is taken with its alternate
    // name, unlike an add of a name still present.
    c.addChannel("b", entry("bz", false, "Bee"));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pre", "post", "selected", "pending"}));
    EXPECT_EQ(c.channelsSelected(), strings({"a", "Bee"}));
    // Losing b was the only change, so its return ends the pending state without an apply.
    EXPECT_FALSE(c.havePendingChanges());
}

TEST(AvailableChannelsTest, NoChannelSelectedTwice)
{
    AvailableChannels c;
    c.setChannels(fourChannels());
    c.setSelectedChannels(strings({"b"}));
    c.refreshChannels();
    // The selected b keeps its place at the front, and the channels still missing follow in pane
    // order. The second refresh finds nothing to add.
    EXPECT_EQ(c.selectedList(), strings({"b", "a", "c", "d"}));
    c.refreshChannels();
    EXPECT_EQ(c.selectedList(), strings({"b", "a", "c", "d"}));

    c.clearSelection();
    c.moveChannelToSelected("bz", strings({"a", "c"}));
    // The two batches overlap in a and c. Both are gathered before the move is completed, and each
    // name must join only once.
    c.moveChannelToSelected("bz", strings({"a", "c", "d"}));
    c.completeMoveChannelToSelected();
    EXPECT_EQ(c.selectedList(), strings({"a", "c", "d"}));
    EXPECT_EQ(c.groups().front().channelList, strings({"b"}));
}

TEST(AvailableChannelsTest, SetChannelsAnnouncesAnEmptiedSelection)
{
    AvailableChannels c;
    SignalLog log(c);
    c.setChannels(fourChannels());
    // With nothing selected, only the regrouping is announced. The same call further down has a
    // selection to drop, so selected and pending follow the regrouping.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pre", "post"}));

    c.setSelectedChannels(strings({"a"}));
    log.take();
    c.setChannels(fourChannels());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pre", "post", "selected", "pending"}));
    EXPECT_TRUE(c.channelsSelected().isEmpty());
}

TEST(AvailableChannelsTest, AlternateNamesShowInBothPanes)
{
    AvailableChannels c;
    c.setChannels(fourChannels());
    c.setSelectedChannels(strings({"a"}));
    SignalLog log(c);
    c.setAlternateName("a", "Left");
    // Renaming a selected channel touches only the right pane, and renaming an unselected one only
    // the left. An unknown name emits nothing.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"selected"}));
    EXPECT_EQ(c.channelsSelected(), strings({"Left"}));
    c.setAlternateName("c", "Right");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"pre", "post"}));
    // Right stays in c's place between b and d: the group is ordered by channel name, not by the
    // name shown.
    EXPECT_EQ(c.groups().front().channelList, strings({"b", "Right", "d"}));
    c.setAlternateName("zz", "none");
    EXPECT_TRUE(log.take().empty());
    // The dialog hands back display names.
    c.moveChannelToSelected("bz", strings({"Right"}));
    c.completeMoveChannelToSelected();
    // The selection stores the channel name c, although the call named it by its display name.
    EXPECT_EQ(c.selectedList(), strings({"a", "c"}));
}

TEST(AvailableChannelsTest, ChannelModelFollowsTheGroups)
{
    AvailableChannels c;
    ChannelModel* model = c.channelModel();
    // Attached before the first change, so the resets below happen while the tester is in place.
    auto tester = modeltest::attachTester(model);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    c.setChannels({{"a", entry("bz")}, {"b", entry("by")}});
    c.addChannel("c", entry("ain"));
    c.removeChannel("a");
    c.setSelectedChannels(strings({"b"}));
    // Four calls, four resets: each of them rebuilds the model once.
    EXPECT_EQ(resets.count(), 4);
    // a was removed and b is selected, which leaves the group ain with c. Stops here on a wrong
    // count, as the checks below read row 0.
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex row = model->index(0);
    EXPECT_EQ(model->data(row, ChannelModel::ChannelStrRole).toString(), "ain");
    EXPECT_EQ(model->data(row, ChannelModel::ChannelListRole).toStringList(), strings({"c"}));
    EXPECT_FALSE(model->data(row, Qt::DisplayRole).isValid());
    // Row 1 is past the end, so its index and data are invalid.
    EXPECT_FALSE(model->data(model->index(1), ChannelModel::ChannelStrRole).isValid());
    // The model is a flat list: a row has no children.
    EXPECT_EQ(model->rowCount(row), 0);
    // 256 is Qt::UserRole, the first number free for an application's own roles. Views written in
    // QML find the data by these names.
    EXPECT_EQ(model->roleNames().value(256), "channelStr");
    EXPECT_EQ(model->roleNames().value(257), "channelList");

    // A model on its own, without an AvailableChannels behind it, must behave as an empty list.
    ChannelModel lone;
    EXPECT_EQ(lone.rowCount(), 0);
    EXPECT_FALSE(lone.data(lone.index(0), ChannelModel::ChannelStrRole).isValid());
}

// ---- randomised comparison with a plain rendering of the rules ------------------

TEST(AvailableChannelsTest, RandomSequencesMatchThePlainRules)
{
    // Mixes both cases and names with numbers, s01 with a leading zero among them, so the sort
    // rules meet their ties and edge cases.
    const QStringList names = strings({"a", "b", "c", "d", "e", "f", "g", "h", "B", "C", "s2", "s10", "s01"});
    const QStringList types = strings({"bz", "by", "ain"});
    // Half of the draws give no alternate name. The names a and c are also channel names, so the
    // text shown for one channel can equal the name of another.
    const QStringList alts = strings({"", "", "", "X", "a", "c"});
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Draws from 0 ... n - 1, so n must be at least 1.
        auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        auto anyName = [&] { return names[pick(int(names.size()))]; };
        // About one entry in four is bad. The sensors run from 0 to 3, so several channels often
        // share one.
        auto anyEntry = [&] { return entry(types[pick(3)], pick(4) == 0, alts[pick(int(alts.size()))], pick(4)); };
        auto rows = [&] {
            QList<int> r;
            // The start value is drawn once and gives 0 to 3 rows. Each row is -1 ... 7, so
            // negative, repeated and too large rows occur as well.
            for (int i = pick(4); i > 0; --i)
                r.append(pick(9) - 1);
            return r;
        };

        AvailableChannels real;
        PlainChannels plain;
        // Created once per seed and emptied at the end of each step, so a difference belongs to
        // the step that has just run.
        SignalLog log(real);
        for (int step = 0; step < 300; ++step) {
            // Adding has three of the 19 numbers and removing two, so the set of channels keeps
            // changing between the other operations.
            const int op = pick(19);
            // Both stay empty for operations that return no rows, so the comparison after the
            // switch holds for them without a special case.
            QList<int> got, want;
            switch (op) {
            case 0: {
                ChannelMap m;
                // A name drawn twice overwrites its entry, so the map may hold fewer channels than
                // the 0 to 5 drawn.
                for (int i = pick(6); i > 0; --i)
                    m[anyName()] = anyEntry();
                real.setChannels(m);
                plain.setChannels(m);
                break;
            }
            case 1: case 2: case 3: {
                const QString n = anyName();
                const ChannelEntry e = anyEntry();
                real.addChannel(n, e);
                plain.addChannel(n, e);
                break;
            }
            case 4: case 5: {
                const QString n = anyName();
                real.removeChannel(n);
                plain.removeChannel(n);
                break;
            }
            case 6: real.refreshChannels(); plain.refresh(); break;
            case 7: {
                // The two names may be equal or unknown at this point; both sides get the same
                // list.
                const QStringList s{anyName(), anyName()};
                real.setSelectedChannels(s);
                plain.setSelected(s);
                break;
            }
            case 8: {
                const QString n = anyName(), a = alts[pick(int(alts.size()))];
                real.setAlternateName(n, a);
                plain.setAlternate(n, a);
                break;
            }
            case 9: {
                // Draws from the same 0 ... 3 as the entries do, so a change mostly meets existing
                // channels.
                const int s = pick(4);
                const bool b = pick(2);
                real.onSensorBadChanged(s, b);
                plain.sensorBad(s, b);
                break;
            }
            case 10: {
                const bool b = pick(2);
                real.setListBads(b);
                plain.setListBadsTo(b);
                break;
            }
            case 11: {
                const QString t = types[pick(3)];
                // Drawn without a look at the group, so the list may hold names of another group,
                // unknown ones or an empty one.
                QStringList s{anyName(), alts[pick(int(alts.size()))]};
                real.moveChannelToSelected(t, s);
                plain.moveToSelected(t, s);
                // In half of the cases the move is left open, so the names gathered are still
                // waiting when later operations run.
                if (pick(2)) {
                    real.completeMoveChannelToSelected();
                    plain.completeMove();
                }
                break;
            }
            case 12: {
                const QList<int> r = rows();
                real.removeSelections(r);
                plain.removeRows(r);
                break;
            }
            case 13: real.clearSelection(); plain.clear(); break;
            case 14: {
                const QList<int> r = rows();
                const bool up = pick(2);
                got = up ? real.moveChannelsUp(r) : real.moveChannelsDown(r);
                want = up ? plain.up(r) : plain.down(r);
                break;
            }
            case 15: {
                const QList<int> r = rows();
                const bool top = pick(2);
                got = top ? real.moveSelectedToTop(r) : real.moveSelectedToBottom(r);
                // One plain function serves both directions; top tells it which end to use.
                want = plain.toEnd(r, top);
                break;
            }
            case 16: {
                const bool asc = pick(2);
                real.sortSelectedByName(asc);
                plain.sortName(asc);
                break;
            }
            case 17: {
                const bool asc = pick(2);
                real.sortSelectedByType(asc);
                plain.sortType(asc);
                break;
            }
            case 18: real.activateSelections(); plain.activate(); break;
            }
            // The rows are compared in the order returned, without the sorting used in the table
            // test. A failed check ends the whole test; its seed, operation and step tell where to
            // look.
            ASSERT_EQ(got, want) << "op " << op << " step " << step;
            ASSERT_EQ(real.selectedList(), plain.selected) << "op " << op << " step " << step;
            // Compared apart from selectedList, since lost names make the two differ and alternate
            // names change what is shown.
            ASSERT_EQ(real.channelsSelected(), plain.shown()) << "op " << op << " step " << step;
            ASSERT_EQ(groupsOf(real), plain.groups) << "op " << op << " step " << step;
            ASSERT_EQ(real.havePendingChanges(), plain.havePending()) << "op " << op << " step " << step;
            ASSERT_EQ(real.listBads(), plain.listBads);
            // Empties both logs for the next step while comparing them, names and order alike.
            ASSERT_EQ(log.take(), std::exchange(plain.signalLog, {})) << "op " << op << " step " << step;
        }
    }
}

} // namespace
