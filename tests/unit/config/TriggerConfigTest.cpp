/*
 * Exercises the store of digital and analog triggers and the two list models that present it. A
 * trigger starts as a blank row from an add call and becomes configured through an update, which
 * also gives it a number drawn from one pool shared by both lists. The tests follow numbering, the
 * order of signals around each edit, refused input, bulk clearing and the rows and roles the
 * models expose. Single edits are announced by signals from the configuration, whereas bulk
 * clearing shows up only as model resets.
 */
#include "app/TriggerConfig.h"

#include "config/ConfigTestSupport.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <limits>

namespace {

// Every test starts with an empty configuration, with both of its models already attached to the
// checker before the first edit.
class TriggerConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        models.attach(config.getDigitalConfigModel());
        models.attach(config.getAnalogConfigModel());
    }

    // A confirmed digital entry named name; returns its index.
    int confirmDigital(const QString& name)
    {
        config.addTriggerConfigDigital();
        // An added row goes to the end of the list, so its index is the new size minus one.
        const int idx = static_cast<int>(config.digitalConfigList().size() - 1);
        config.updateTriggerConfigDigital(idx, name, 1, 0, 1);
        return idx;
    }
    int confirmAnalog(const QString& name)
    {
        config.addTriggerConfigAnalog();
        const int idx = static_cast<int>(config.analogConfigList().size() - 1);
        config.updateTriggerConfigAnalog(idx, name, 1, true, 0.5);
        return idx;
    }

    // Declared before the checker so that the configuration, whose models are attached to it, is
    // destroyed last.
    TriggerConfig config;
    ModelCheck models;
};

// Numbers follow the order of confirmation and not the list: a, b and c get 1, 2 and 3 although b
// sits in the other list.
TEST_F(TriggerConfigTest, ConfirmationsTakeTheLowestFreeNumberAcrossBothLists)
{
    confirmDigital("a");
    confirmAnalog("b");
    confirmDigital("c");
    EXPECT_EQ(config.digitalConfigList().at(0).triggerNumber, 1u);
    EXPECT_EQ(config.analogConfigList().at(0).triggerNumber, 2u);
    EXPECT_EQ(config.digitalConfigList().at(1).triggerNumber, 3u);

    // Entries 1 and 3 remain: the next two confirmations get 2, then 4.
    config.removeTriggerConfigAnalog(0);
    confirmAnalog("d");
    EXPECT_EQ(config.analogConfigList().at(0).triggerNumber, 2u);
    confirmAnalog("e");
    EXPECT_EQ(config.analogConfigList().at(1).triggerNumber, 4u);

    // Confirming again keeps the number.
    config.updateTriggerConfigDigital(1, "c2", 2, 3, 0xF0);
    const TriggerConfigDigital& entry = config.digitalConfigList().at(1);
    EXPECT_EQ(entry.triggerNumber, 3u);
    EXPECT_EQ(entry.name, "c2");
    EXPECT_EQ(entry.chan, 2);
    EXPECT_EQ(entry.condition, 3);
    EXPECT_EQ(entry.mask, 0xF0u);
}

// A stored record's own number and configured flag are not taken over; its remaining fields are.
// Here 7 and false turn into 1 and true.
TEST_F(TriggerConfigTest, AppendedRecordIsConfirmedWithAFreshNumber)
{
    TriggerConfigDigital stored;
    stored.name = "stim";
    stored.chan = 4;
    stored.triggerNumber = 7;
    stored.configured = false;
    stored.mask = 0x3;
    stored.condition = 2;
    // Created after the setup so that it holds only the signals of the append.
    SignalLog log(&config);
    config.appendTriggerConfigDigital(stored);

    ASSERT_EQ(config.digitalConfigList().size(), 1);
    const TriggerConfigDigital& entry = config.digitalConfigList().at(0);
    EXPECT_EQ(entry.triggerNumber, 1u);
    EXPECT_TRUE(entry.configured);
    EXPECT_EQ(entry.chan, 4);
    EXPECT_EQ(entry.mask, 0x3u);
    EXPECT_EQ(entry.condition, 2);
    // An append behaves as an add followed by a confirmation: the row appears first, then the
    // names change, then the row's data.
    EXPECT_EQ(log.names, QStringList({"preTriggerConfigDigitalAdd", "postTriggerConfigDigitalAdd",
                                      "triggerNameListChanged", "triggerConfigDigitalDataChanged"}));

    TriggerConfigAnalog analog;
    analog.name = "level";
    // The stored 9 is dropped too, and the digital entry above already holds 1, so this one gets
    // 2.
    analog.triggerNumber = 9;
    analog.thresh = -1.25;
    analog.greaterThan = false;
    config.appendTriggerConfigAnalog(analog);
    EXPECT_EQ(config.analogConfigList().at(0).triggerNumber, 2u);
    EXPECT_EQ(config.analogConfigList().at(0).thresh, -1.25);
    EXPECT_FALSE(config.analogConfigList().at(0).greaterThan);
}

TEST_F(TriggerConfigTest, RemovalSignalsLetReceiversReadTheEntryFirst)
{
    confirmDigital("a");
    confirmDigital("b");
    QString seenName;
    uint32_t seenNumber = 0;
    // Reads the entry from inside the pre-remove signal, when the index must still point at the
    // row about to go. For index 1 that gives "b" and number 2.
    QObject::connect(&config, &TriggerConfig::preTriggerConfigDigitalRemove, [&](int idx) {
        seenName = config.digitalConfigList().at(idx).name;
        seenNumber = config.digitalConfigList().at(idx).triggerNumber;
    });
    SignalLog log(&config);
    QObject::connect(config.getDigitalConfigModel(), &QAbstractItemModel::rowsRemoved,
                     [&] { log.names.append("rowsRemoved"); });
    // Captures the list at the moment of the signal; it must already lack "b", or a receiver
    // refreshing here would keep a stale name.
    QStringList namesAtChange;
    QObject::connect(&config, &TriggerConfig::triggerNameListChanged,
                     [&] { namesAtChange = config.triggerNameList(); });
    config.removeTriggerConfigDigital(1);

    EXPECT_EQ(seenName, "b");
    EXPECT_EQ(seenNumber, 2u);
    // The member models and the name-list relay are connected at construction,
    // so a receiver connected later sees both inside the post-remove emission.
    EXPECT_EQ(log.names, QStringList({"preTriggerConfigDigitalRemove", "rowsRemoved", "triggerNameListChanged",
                                      "postTriggerConfigDigitalRemove"}));
    EXPECT_EQ(namesAtChange, QStringList({"a"}));

    confirmAnalog("x");
    log.names.clear();
    config.removeTriggerConfigAnalog(0);
    // No rowsRemoved appears this time because the extra handler listens only to the digital
    // model.
    EXPECT_EQ(log.names, QStringList({"preTriggerConfigAnalogRemove", "triggerNameListChanged",
                                      "postTriggerConfigAnalogRemove"}));
}

// Blank rows are not configured and so do not count as names; announcing a name change here would
// be needless.
TEST_F(TriggerConfigTest, AddingChangesNoNameList)
{
    SignalLog log(&config);
    config.addTriggerConfigDigital();
    config.addTriggerConfigAnalog();
    EXPECT_EQ(log.names, QStringList({"preTriggerConfigDigitalAdd", "postTriggerConfigDigitalAdd",
                                      "preTriggerConfigAnalogAdd", "postTriggerConfigAnalogAdd"}));
    EXPECT_TRUE(config.triggerNameList().isEmpty());
}

TEST_F(TriggerConfigTest, InvalidIndexesDoNothing)
{
    confirmDigital("a");
    confirmAnalog("b");
    SignalLog log(&config);
    // Covers a negative index, the first index past a list of one entry, and one far beyond.
    for (int idx : {-1, 1, 100}) {
        config.removeTriggerConfigDigital(idx);
        config.removeTriggerConfigAnalog(idx);
        config.updateTriggerConfigDigital(idx, "x", 1, 0, 1);
        config.updateTriggerConfigAnalog(idx, "x", 1, true, 1.0);
    }
    EXPECT_TRUE(log.names.isEmpty()) << log.names.join(", ").toStdString();
    EXPECT_EQ(config.digitalConfigList().size(), 1);
    EXPECT_EQ(config.analogConfigList().size(), 1);
    // No number was taken by the refused updates.
    EXPECT_EQ(confirmDigital("c"), 1);
    EXPECT_EQ(config.digitalConfigList().at(1).triggerNumber, 3u);
}

// The threshold is checked before anything is touched, so a refused update leaves the row blank,
// emits no signal and uses up no number.
TEST_F(TriggerConfigTest, NonFiniteThresholdIsRefused)
{
    // Has to exist before the updates to catch their warnings, one for each of the three values.
    LogCapture capture;
    config.addTriggerConfigAnalog();
    SignalLog log(&config);
    for (double thresh : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()})
        config.updateTriggerConfigAnalog(0, "bad", 1, true, thresh);

    EXPECT_TRUE(log.names.isEmpty());
    const TriggerConfigAnalog& entry = config.analogConfigList().at(0);
    EXPECT_FALSE(entry.configured);
    EXPECT_EQ(entry.triggerNumber, 0u);
    EXPECT_EQ(entry.thresh, 0.0);
    EXPECT_EQ(capture.count("Refusing analog trigger 0 with a non-finite threshold"), 3);
    // No number was allocated: the next confirmation still gets 1.
    config.updateTriggerConfigAnalog(0, "good", 1, true, 0.25);
    EXPECT_EQ(config.analogConfigList().at(0).triggerNumber, 1u);
}

TEST_F(TriggerConfigTest, ClearUnconfiguredKeepsConfiguredEntriesAndResetsViews)
{
    // Leaves the digital list as d1, blank, d2, blank and the analog list as blank, a1, so blanks
    // are removed from the start, the middle and the end while the order of the rest must hold.
    confirmDigital("d1");
    config.addTriggerConfigDigital();
    confirmDigital("d2");
    config.addTriggerConfigDigital();
    config.addTriggerConfigAnalog();
    confirmAnalog("a1");
    // The spies start after the rows are built and therefore count only what clearUnconfigured
    // does.
    QSignalSpy digitalReset(config.getDigitalConfigModel(), &QAbstractItemModel::modelReset);
    QSignalSpy analogReset(config.getAnalogConfigModel(), &QAbstractItemModel::modelReset);
    SignalLog log(&config);

    config.clearUnconfigured();

    ASSERT_EQ(config.digitalConfigList().size(), 2);
    EXPECT_EQ(config.digitalConfigList().at(0).name, "d1");
    EXPECT_EQ(config.digitalConfigList().at(1).name, "d2");
    ASSERT_EQ(config.analogConfigList().size(), 1);
    EXPECT_EQ(config.analogConfigList().at(0).name, "a1");
    // The configuration itself stays silent; views learn of the removal from one reset per model.
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_EQ(digitalReset.count(), 1);
    EXPECT_EQ(analogReset.count(), 1);
    EXPECT_EQ(config.getDigitalConfigModel()->rowCount(), 2);
    EXPECT_EQ(config.getAnalogConfigModel()->rowCount(), 1);

    // Nothing to remove: views are left alone.
    config.clearUnconfigured();
    EXPECT_EQ(digitalReset.count(), 1);
    EXPECT_EQ(analogReset.count(), 1);
}

TEST_F(TriggerConfigTest, TriggerNumberForName)
{
    confirmDigital("Stim");
    confirmAnalog("Resp");
    // A second "Stim", in the analog list and with number 3. The lookup below must return the
    // digital entry's 1.
    confirmAnalog("Stim");
    EXPECT_EQ(config.getTriggerNumberForName("Stim"), 1);
    EXPECT_EQ(config.getTriggerNumberForName("Resp"), 2);
    // Matching is exact: neither a different case nor a prefix finds an entry, and -1 stands for
    // no match.
    EXPECT_EQ(config.getTriggerNumberForName("stim"), -1);
    EXPECT_EQ(config.getTriggerNumberForName("Sti"), -1);
    EXPECT_EQ(config.getTriggerNumberForName(""), -1);
    // An unconfirmed row has the empty name and no number.
    config.addTriggerConfigDigital();
    // Row number 0 means not yet numbered, which differs from the -1 for a name that is not found.
    EXPECT_EQ(config.getTriggerNumberForName(""), 0);
}

// A1 is confirmed first yet comes last, since digital names are listed ahead of analog ones. The
// blank row is left out, but a row confirmed with an empty name is kept.
TEST_F(TriggerConfigTest, NameListHoldsConfiguredDigitalThenAnalogNames)
{
    confirmAnalog("A1");
    confirmDigital("D1");
    config.addTriggerConfigDigital();
    confirmDigital("");
    EXPECT_EQ(config.triggerNameList(), QStringList({"D1", "", "A1"}));
}

TEST_F(TriggerConfigTest, ChannelTexts)
{
    // The texts are made from the channel numbers, keeping their order: 12 as an analog input
    // reads "AI12" and 10 as an analog output reads "AO10".
    config.setDigitalChannels({1, 2, 3});
    config.setAnalogChannels({12});
    config.setAnalogOutChannels({3, 10});
    EXPECT_EQ(config.digitalChannelList(), QStringList({"DI1", "DI2", "DI3"}));
    EXPECT_EQ(config.analogChannelList(), QStringList({"AI12"}));
    EXPECT_EQ(config.analogOutChannelList(), QStringList({"AO3", "AO10"}));
    EXPECT_EQ(config.property("digitalChannelList").toStringList(), QStringList({"DI1", "DI2", "DI3"}));
}

TEST_F(TriggerConfigTest, ClearEmptiesAllButTheAnalogOutputChannels)
{
    config.setDigitalChannels({1});
    config.setAnalogChannels({2});
    config.setAnalogOutChannels({3});
    confirmDigital("a");
    confirmAnalog("b");
    // Adds an unconfirmed row as well, because clear must drop rows whatever their state.
    config.addTriggerConfigAnalog();
    QSignalSpy digitalReset(config.getDigitalConfigModel(), &QAbstractItemModel::modelReset);
    QSignalSpy analogReset(config.getAnalogConfigModel(), &QAbstractItemModel::modelReset);
    SignalLog log(&config);

    config.clear();

    // As with clearUnconfigured, receivers of the configuration's own signals are told nothing;
    // only the models reset.
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_TRUE(config.digitalChannelList().isEmpty());
    EXPECT_TRUE(config.analogChannelList().isEmpty());
    // The output channels are the one list that survives, so a caller wanting them empty must set
    // them separately.
    EXPECT_EQ(config.analogOutChannelList(), QStringList({"AO3"}));
    EXPECT_TRUE(config.digitalConfigList().isEmpty());
    EXPECT_TRUE(config.analogConfigList().isEmpty());
    EXPECT_EQ(digitalReset.count(), 1);
    EXPECT_EQ(analogReset.count(), 1);
    EXPECT_EQ(config.getDigitalConfigModel()->rowCount(), 0);
    // Numbers start again from 1.
    confirmAnalog("c");
    EXPECT_EQ(config.analogConfigList().at(0).triggerNumber, 1u);
}

// ---- list models ------------------------------------------------------------

TEST_F(TriggerConfigTest, DigitalModelRowsAndRoles)
{
    auto* model = config.getDigitalConfigModel();
    // The first role is 256, the value of Qt::UserRole. QML delegates bind to these names, so
    // renaming one breaks them without a compile error.
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{256, "triggerName"},
                                                          {257, "triggerNumber"},
                                                          {258, "configured"},
                                                          {259, "sourceChannel"},
                                                          {260, "condition"},
                                                          {261, "mask"}}));
    EXPECT_EQ(model->rowCount(), 0);

    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    config.addTriggerConfigDigital();
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first row and last row, so positions 1 and 2 hold
    // the range.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 0);
    const QModelIndex row0 = model->index(0, 0);
    EXPECT_EQ(model->data(row0, 256).toString(), "");
    // The number and mask are compared as unsigned variants, matching the type of the fields.
    EXPECT_EQ(model->data(row0, 257), QVariant::fromValue<uint>(0));
    EXPECT_EQ(model->data(row0, 258), QVariant(false));
    // A new row starts on channel 1 with condition 0 and mask 1, before any update.
    EXPECT_EQ(model->data(row0, 259), QVariant(1));
    EXPECT_EQ(model->data(row0, 260), QVariant(0));
    EXPECT_EQ(model->data(row0, 261), QVariant::fromValue<uint>(1));
    // 262 is one past the last role, and row 1 does not exist yet; both must give an invalid
    // variant.
    EXPECT_FALSE(model->data(row0, 262).isValid());
    EXPECT_FALSE(model->data(model->index(1, 0), 256).isValid());
    // A flat list has no children, so the count under a real row is 0 even though the model has a
    // row.
    EXPECT_EQ(model->rowCount(row0), 0);

    config.addTriggerConfigDigital();
    config.addTriggerConfigDigital();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // The mask sets only the highest of 32 bits, which would turn negative if it passed through a
    // signed int.
    config.updateTriggerConfigDigital(2, "Stim", 5, 4, 0x80000000u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 2);
    // An empty role list tells views that any role of the row may have changed, so they reread all
    // of it.
    EXPECT_TRUE(changed.at(0).at(2).value<QList<int>>().isEmpty());
    const QModelIndex row2 = model->index(2, 0);
    EXPECT_EQ(model->data(row2, 256).toString(), "Stim");
    // Rows 0 and 1 are still unconfirmed and hold no number, so row 2 receives 1.
    EXPECT_EQ(model->data(row2, 257), QVariant::fromValue<uint>(1));
    EXPECT_EQ(model->data(row2, 258), QVariant(true));
    EXPECT_EQ(model->data(row2, 259), QVariant(5));
    EXPECT_EQ(model->data(row2, 260), QVariant(4));
    EXPECT_EQ(model->data(row2, 261), QVariant::fromValue<uint>(0x80000000u));

    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    config.removeTriggerConfigDigital(1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    // Removing row 1 moves "Stim" up from row 2 to row 1.
    EXPECT_EQ(model->data(model->index(1, 0), 256).toString(), "Stim");
}

TEST_F(TriggerConfigTest, AnalogModelRowsAndRoles)
{
    auto* model = config.getAnalogConfigModel();
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{256, "triggerName"},
                                                          {257, "triggerNumber"},
                                                          {258, "configured"},
                                                          {259, "sourceChannel"},
                                                          {260, "greaterThan"},
                                                          {261, "threshold"}}));
    config.addTriggerConfigAnalog();
    const QModelIndex row0 = model->index(0, 0);
    // A new analog row triggers above a threshold of 0 until it is updated.
    EXPECT_EQ(model->data(row0, 260), QVariant(true));
    EXPECT_EQ(model->data(row0, 261), QVariant(0.0));
    config.updateTriggerConfigAnalog(0, "Level", 3, false, 2.5);
    EXPECT_EQ(model->data(row0, 256).toString(), "Level");
    EXPECT_EQ(model->data(row0, 257), QVariant::fromValue<uint>(1));
    EXPECT_EQ(model->data(row0, 259), QVariant(3));
    EXPECT_EQ(model->data(row0, 260), QVariant(false));
    EXPECT_EQ(model->data(row0, 261), QVariant(2.5));
    EXPECT_FALSE(model->data(row0, 262).isValid());
    // The default index is invalid and must be refused before it is used to reach into the list.
    EXPECT_FALSE(model->data(QModelIndex(), 256).isValid());
}

// The models can be created without a configuration. They must then report no rows and return no
// data instead of following a null pointer.
TEST(TriggerConfigModelTest, UnboundModelIsEmpty)
{
    TriggerConfigDigitalModel digital;
    TriggerConfigAnalogModel analog;
    EXPECT_EQ(digital.rowCount(), 0);
    EXPECT_EQ(analog.rowCount(), 0);
    EXPECT_FALSE(digital.data(digital.index(0, 0), 256).isValid());
}

} // namespace
