/*
 * Checks the coil drive entries, the coil placements and the two list models that present them to
 * the user interface. Tests change the configuration object through its methods and then compare
 * three views of it: the plain lists, the signals, and the rows and roles of the models. A new
 * object already holds one default drive entry and no placement, and many expected counts and row
 * numbers build on that. Placement methods take a row index from 0, whereas coil numbers start at
 * 1 in these tests.
 */
#include "app/HpiConfig.h"

#include "config/ConfigTestSupport.h"
#include "data/LogCapture.h"
#include "NonFinite.h"

#include <gtest/gtest.h>

#include <QDoubleValidator>
#include <QLocale>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {


// The models member is declared after config and so is destroyed first, while the object that
// hands out the attached models still exists.
class HpiConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        models.attach(config.getHpiConfigModel());
        models.attach(config.getHpiPositionModel());
    }

    // Placements for coils 1..3: 1 "Nasion", 2 "Forehd", 3 unnamed (disabled).
    void addThreePlacements() { config.addHpiPositions({3, 1, 2}, {{1, "Nasion"}, {2, "Forehd"}}); }

    HpiConfig config;
    ModelCheck models;
};

TEST_F(HpiConfigTest, ConstructionHoldsTheDefaultEntry)
{
    const auto entries = config.hpiConfigList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).frequency, 23.0);
    EXPECT_EQ(entries.at(0).amplitude, 2.0);
    EXPECT_EQ(entries.at(0).duration, 1000u);
    EXPECT_TRUE(entries.at(0).enabled);
    EXPECT_TRUE(entries.at(0).isValid());
    EXPECT_EQ(config.hpiFrequency(), 23.0);
    EXPECT_FALSE(config.hasHpi());
    EXPECT_FALSE(config.getUseSensorsAsDigPoints());
    EXPECT_TRUE(config.hpiPositionList().isEmpty());
    // The default entry is valid, but without an enabled placement there is nothing to scan, hence
    // 0.
    EXPECT_EQ(config.scanDurationSeconds(), 0u);

    auto* model = config.getHpiConfigModel();
    // Roles start at 256, which is Qt::UserRole, and the tests below pass these numbers directly.
    // The comparison is exact, so Qt's default role names must be absent.
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{{256, "hpiFrequency"},
                                                          {257, "hpiAmplitude"},
                                                          {258, "hpiDuration"},
                                                          {259, "hpiEnabled"},
                                                          {260, "configured"}}));
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex row0 = model->index(0, 0);
    EXPECT_EQ(model->data(row0, 256), QVariant(23.0));
    EXPECT_EQ(model->data(row0, 257), QVariant(2.0));
    EXPECT_EQ(model->data(row0, 258), QVariant::fromValue<uint>(1000));
    EXPECT_EQ(model->data(row0, 259), QVariant(true));
    EXPECT_EQ(model->data(row0, 260), QVariant(true));
    // One past the last role gives an invalid QVariant instead of a default value.
    EXPECT_FALSE(model->data(row0, 261).isValid());
}

TEST_F(HpiConfigTest, DefaultEntryArrivesAsAnInsertedRow)
{
    // The same steps the constructor runs after binding: empty, then append.
    config.hpiAddConfig();
    // Together with the second drive entry above, this leaves something to clear in each part: two
    // entries, three placements and the flag.
    addThreePlacements();
    config.setUseSensorsAsDigPoints(true);
    QSignalSpy reset(config.getHpiConfigModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(config.getHpiConfigModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy positionsReset(config.getHpiPositionModel(), &QAbstractItemModel::modelReset);
    SignalLog log(&config);

    config.resetToDefaults();

    // The two old entries vanish in a single reset, and the default then arrives as an ordinary
    // insertion. Argument 1 of rowsInserted is the first new row, 0 here because the list was
    // emptied before.
    EXPECT_EQ(reset.count(), 1);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(positionsReset.count(), 1);
    EXPECT_EQ(log.names, QStringList({"preHpiConfigAdd", "postHpiConfigAdd"}));
    EXPECT_FALSE(config.getUseSensorsAsDigPoints());
    EXPECT_TRUE(config.hpiPositionList().isEmpty());
    EXPECT_EQ(config.getHpiPositionModel()->rowCount(), 0);
    EXPECT_EQ(config.getHpiConfigModel()->rowCount(), 1);
}

struct ValidityCase {
    const char* tag;
    HpiConfigEntry entry;
    bool valid;
};

// Frequency must lie in 10 to 55, amplitude in 0.01 to 10 and duration in 50 to 60000 in steps of
// 50, limits included. 1025 is in range but no multiple of 50; 0 and 60050 are multiples but out
// of range. NaN must fail as well. The enabled flag plays no part, as the first two rows show.
TEST(HpiConfigEntryTest, ValidityBoundsAreInclusive)
{
    const ValidityCase cases[] = {
        {"frequency 10", {10.0, 2.0, 1000, false}, true},
        {"frequency 55", {55.0, 2.0, 1000, false}, true},
        {"frequency 9.99", {9.99, 2.0, 1000, true}, false},
        {"frequency 55.01", {55.01, 2.0, 1000, true}, false},
        {"frequency NaN", {kNaN, 2.0, 1000, true}, false},
        {"amplitude 0.01", {23.0, 0.01, 1000, true}, true},
        {"amplitude 10", {23.0, 10.0, 1000, true}, true},
        {"amplitude 0.009", {23.0, 0.009, 1000, true}, false},
        {"amplitude 10.01", {23.0, 10.01, 1000, true}, false},
        {"amplitude NaN", {23.0, kNaN, 1000, true}, false},
        {"duration 50", {23.0, 2.0, 50, true}, true},
        {"duration 60000", {23.0, 2.0, 60000, true}, true},
        {"duration 0", {23.0, 2.0, 0, true}, false},
        {"duration 60050", {23.0, 2.0, 60050, true}, false},
        {"duration 1025", {23.0, 2.0, 1025, true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.entry.isValid(), c.valid) << c.tag;
}

TEST_F(HpiConfigTest, FrequencyUpdate)
{
    QSignalSpy changed(&config, &HpiConfig::hpiFrequencyChanged);
    config.hpiConfigUpdateFrequency(23.0);
    EXPECT_EQ(changed.count(), 0);

    // A value outside the valid range is stored and announced all the same; it only makes the
    // entry invalid, which clearUnconfigured acts on below.
    config.hpiConfigUpdateFrequency(70.0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(config.hpiFrequency(), 70.0);
    EXPECT_FALSE(config.hasValidCoilConfig());

    SignalLog log(&config);
    QSignalSpy reset(config.getHpiConfigModel(), &QAbstractItemModel::modelReset);
    // Removing the one invalid entry is shown as a model reset, without the signals that surround
    // adding and removing single entries.
    config.clearUnconfigured();
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(config.hpiConfigList().isEmpty());
    EXPECT_EQ(config.getHpiConfigModel()->rowCount(), 0);
    // With an empty list the getter falls back to the default of 23.
    EXPECT_EQ(config.hpiFrequency(), 23.0);

    // Without an entry there is nothing to update.
    config.hpiConfigUpdateFrequency(30.0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(config.hpiFrequency(), 23.0);
}

// NaN compares unequal to everything, itself included, so a check for an unchanged value can't
// stop it. Both values must be turned away before anything is stored, each with its own log line.
TEST_F(HpiConfigTest, NonFiniteFrequencyIsRefused)
{
    LogCapture capture;
    QSignalSpy changed(&config, &HpiConfig::hpiFrequencyChanged);
    for (double freq : {kNaN, std::numeric_limits<double>::infinity()})
        config.hpiConfigUpdateFrequency(freq);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(config.hpiFrequency(), 23.0);
    EXPECT_EQ(capture.count("Refusing a non-finite HPI frequency"), 2);
}

TEST_F(HpiConfigTest, ClearUnconfiguredKeepsValidEntriesInOrder)
{
    config.hpiAddConfig(); // all zero: invalid
    // Valid but disabled. It has to survive the clearing, which goes by validity and not by the
    // flag.
    config.hpiAppendConfig({40.0, 1.0, 500, false});
    config.clearUnconfigured();
    const auto entries = config.hpiConfigList();
    // The frequencies 23, 0 and 40 become 23 and 40: the zero entry goes and the others keep their
    // order.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).frequency, 23.0);
    EXPECT_EQ(entries.at(1).frequency, 40.0);

    QSignalSpy reset(config.getHpiConfigModel(), &QAbstractItemModel::modelReset);
    config.clearUnconfigured();
    // With nothing left to drop, a second call must not reset the model.
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(HpiConfigTest, CoilModelFollowsAddAndRemove)
{
    auto* model = config.getHpiConfigModel();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    config.hpiAddConfig();
    ASSERT_EQ(inserted.count(), 1);
    // The default entry occupies row 0, so the new one is inserted as row 1.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1);
    const QModelIndex row1 = model->index(1, 0);
    EXPECT_EQ(model->data(row1, 256), QVariant(0.0));
    EXPECT_EQ(model->data(row1, 257), QVariant(0.0));
    EXPECT_EQ(model->data(row1, 258), QVariant::fromValue<uint>(0));
    EXPECT_EQ(model->data(row1, 259), QVariant(false));
    EXPECT_EQ(model->data(row1, 260), QVariant(false));

    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    SignalLog log(&config);
    // Removes the default entry; the all-zero one moves up to row 0 and is the only one left.
    config.hpiRemoveConfig(0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(log.names, QStringList({"preHpiConfigRemove", "postHpiConfigRemove"}));
    log.names.clear();
    // Index 1 was valid before the removal and is now just past the end. Neither it nor -1 may
    // change the list or emit a signal.
    config.hpiRemoveConfig(1);
    config.hpiRemoveConfig(-1);
    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_EQ(model->rowCount(), 1);
}

// The coils are passed as 3, 1, 2 and come out by number. A coil with a stored name starts
// enabled, and coil 3, which has none, starts disabled with an empty name.
TEST_F(HpiConfigTest, AddHpiPositionsSortsAndTakesStoredNames)
{
    QSignalSpy positionsReset(config.getHpiPositionModel(), &QAbstractItemModel::modelReset);
    SignalLog log(&config);
    addThreePlacements();

    EXPECT_TRUE(log.names.isEmpty());
    EXPECT_EQ(positionsReset.count(), 1);
    const auto positions = config.hpiPositionList();
    ASSERT_EQ(positions.size(), 3);
    EXPECT_EQ(positions.at(0).number, 1u);
    EXPECT_TRUE(positions.at(0).enabled);
    EXPECT_EQ(positions.at(0).position, "Nasion");
    EXPECT_EQ(positions.at(1).number, 2u);
    EXPECT_TRUE(positions.at(1).enabled);
    EXPECT_EQ(positions.at(1).position, "Forehd");
    EXPECT_EQ(positions.at(2).number, 3u);
    EXPECT_FALSE(positions.at(2).enabled);
    EXPECT_EQ(positions.at(2).position, "");
    EXPECT_TRUE(config.hasHpi());
    EXPECT_TRUE(config.anyPositionEnabled());
    EXPECT_EQ(config.getHpiPositionModel()->rowCount(), 3);
}

// The second signal argument is the model role that changed: 257 for the flag, 258 for a name from
// the list of options and 259 for any other name. Setting the present value again announces
// nothing.
TEST_F(HpiConfigTest, PlacementChangesNameTheirRole)
{
    addThreePlacements();
    QSignalSpy changed(&config, &HpiConfig::hpiPositionDataChanged);
    // Collects the roles since the last call and clears the spy, so each expectation covers only
    // the steps since the previous one. A bare call discards what came before.
    const auto roles = [&] {
        QList<int> out;
        for (const auto& args : changed)
            out.append(args.at(1).toInt());
        changed.clear();
        return out;
    };

    // Index 2 is the third row, coil 3, which has no name yet.
    config.hpiPositionSetPosition(2, "Cz");
    EXPECT_EQ(roles(), QList<int>({258}));
    config.hpiPositionSetPosition(2, "Cz");
    EXPECT_EQ(roles(), QList<int>());
    config.hpiPositionSetPosition(2, "Chin");
    EXPECT_EQ(roles(), QList<int>({259}));
    // Options are matched with regard to case, so "nasion" is a custom name although "Nasion" is
    // an option.
    config.hpiPositionSetPosition(2, "nasion");
    EXPECT_EQ(roles(), QList<int>({259}));
    // Three rows mean indices 0 to 2, so 3 is out of range even though a coil 3 exists.
    config.hpiPositionSetPosition(3, "Cz");
    config.hpiPositionSetPosition(-1, "Cz");
    EXPECT_EQ(roles(), QList<int>());

    // Disabling a named placement clears its name.
    config.hpiPositionSetPosition(0, "Cz");
    roles();
    config.hpiPositionSetEnabled(0, false);
    // The flag is announced first, then the cleared name. An empty name isn't one of the options,
    // so it goes out under 259 although the old name was "Cz".
    EXPECT_EQ(roles(), QList<int>({257, 259}));
    EXPECT_EQ(config.hpiPositionList().at(0).position, "");
    EXPECT_FALSE(config.hpiPositionList().at(0).enabled);
    config.hpiPositionSetEnabled(0, false);
    EXPECT_EQ(roles(), QList<int>());

    // An unnamed placement announces only the flag.
    config.hpiPositionSetEnabled(0, true);
    // Enabling doesn't bring back the name lost on disabling, so the name role stays silent here
    // and below.
    EXPECT_EQ(roles(), QList<int>({257}));
    config.hpiPositionSetEnabled(0, false);
    EXPECT_EQ(roles(), QList<int>({257}));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(HpiConfigTest, CustomPositionNames)
{
    addThreePlacements();
    const auto names = config.customPositionNames();
    // Keyed by coil number, not row. "Nasion" is an option and left out, while the unnamed coil 3
    // is included with its empty text.
    EXPECT_EQ(names, (std::map<int, QString>{{2, "Forehd"}, {3, ""}}));
}

TEST_F(HpiConfigTest, ScanDurationCountsValidEntriesPerEnabledPlacement)
{
    addThreePlacements(); // two of three enabled
    config.hpiAppendConfig({20.0, 1.0, 1001, true}); // invalid: adds nothing
    // Only the default entry counts, since 1001 is no multiple of 50: 1000 ms on each of two
    // enabled placements makes 2 s.
    EXPECT_EQ(config.scanDurationSeconds(), 2u);

    // The higher index goes first, so that index 0 still means the default entry afterwards.
    config.hpiRemoveConfig(1);
    config.hpiRemoveConfig(0);
    config.hpiAppendConfig({20.0, 1.0, 1050, false});
    // Each run is rounded up to whole seconds before it is multiplied: 1050 ms becomes 2 s, times
    // two placements is 4. Rounding the total of 2100 ms would give 3. The entry counts although
    // its flag is off.
    EXPECT_EQ(config.scanDurationSeconds(), 4u);

    // The third placement has no name, but being enabled is enough: 3 * 2 = 6.
    config.hpiPositionSetEnabled(2, true);
    EXPECT_EQ(config.scanDurationSeconds(), 6u);
}

TEST_F(HpiConfigTest, PositionModelTexts)
{
    // One coil for each case: an option, a custom name, no name, and an option spelled in the
    // wrong case.
    config.addHpiPositions({1, 2, 3, 4}, {{1, "Inion"}, {2, "Forehd"}, {4, "cz"}});
    auto* model = config.getHpiPositionModel();
    EXPECT_EQ(model->roleNames(), (QHash<int, QByteArray>{
                                      {256, "hpiNumber"},
                                      {257, "hpiEnabled"},
                                      {258, "hpiPosition"},
                                      {259, "hpiCustomPosition"},
                                  }));
    struct Row {
        uint number;
        bool enabled;
        const char* position;
        const char* custom;
    };
    // Role 258 shows the option itself or the word "Custom", and 259 then carries the actual text.
    // Without a name both are empty, so an unnamed coil isn't shown as custom.
    const Row rows[] = {
        {1, true, "Inion", ""},
        {2, true, "Custom", "Forehd"},
        {3, false, "", ""},
        {4, true, "Custom", "cz"},
    };
    ASSERT_EQ(model->rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const QModelIndex index = model->index(i, 0);
        EXPECT_EQ(model->data(index, 256), QVariant::fromValue(rows[i].number)) << i;
        EXPECT_EQ(model->data(index, 257), QVariant(rows[i].enabled)) << i;
        EXPECT_EQ(model->data(index, 258).toString(), rows[i].position) << i;
        EXPECT_EQ(model->data(index, 259).toString(), rows[i].custom) << i;
        EXPECT_FALSE(model->data(index, 260).isValid()) << i;
    }
    // Row 4 is just past the last one; the lookup must yield an invalid QVariant and not read
    // beyond the list.
    EXPECT_FALSE(model->data(model->index(4, 0), 256).isValid());
}

TEST_F(HpiConfigTest, SensorsAsDigPointsFlag)
{
    QSignalSpy changed(&config, &HpiConfig::useSensorsAsDigPointsChanged);
    config.setUseSensorsAsDigPoints(false);
    EXPECT_EQ(changed.count(), 0);
    // Sets the flag through the property system by name, which also checks that the property
    // exists and is writable.
    EXPECT_TRUE(config.setProperty("useSensorsAsDigPoints", true));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    config.resetToDefaults();
    EXPECT_FALSE(config.getUseSensorsAsDigPoints());
    // Still 1: resetting turns the flag off without emitting the signal, so a listener that relies
    // on it alone isn't told.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(HpiConfigTest, ValidatorsAndConstants)
{
    EXPECT_EQ(config.hpiPositionOptions(), QStringList({"Nasion", "RPA", "LPA", "Inion", "Cz"}));
    QDoubleValidator* freq = config.frequencyValidator();
    QDoubleValidator* amp = config.amplitudeValidator();
    MultipleOfValidator* duration = config.durationValidator();
    // The casts give the three pointers one common type for the list. Being children of config,
    // the validators are deleted with it and must not be deleted by a caller.
    for (QObject* child : {static_cast<QObject*>(freq), static_cast<QObject*>(amp), static_cast<QObject*>(duration)})
        EXPECT_EQ(child->parent(), &config);
    // These limits match the bounds that HpiConfigEntry::isValid enforces, so a change to either
    // side has to be made in both.
    EXPECT_EQ(freq->bottom(), 10.0);
    EXPECT_EQ(freq->top(), 55.0);
    EXPECT_EQ(freq->decimals(), 2);
    EXPECT_EQ(amp->bottom(), 0.01);
    EXPECT_EQ(amp->top(), 10.0);
    EXPECT_EQ(amp->decimals(), 2);
    EXPECT_EQ(duration->getStep(), 50);
    EXPECT_EQ(duration->getMinimum(), 50);
    EXPECT_EQ(duration->getMaximum(), 60000);
    EXPECT_EQ(config.property("durationValidator").value<QValidator*>(), duration);
}

TEST(HpiConfigLocaleTest, FrequencyReadsTheDecimalPointInACommaLocale)
{
    const QLocale previous;
    // A validator picks up the default locale when it is constructed, so the German one must be in
    // force at that moment. It is restored right afterwards to leave other tests unaffected.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    HpiConfig config;
    QLocale::setDefault(previous);
    struct Case {
        QString text;
        QValidator::State state;
    };
    // The point is accepted and the comma refused despite the German default. "9" is below 10 but
    // may be the start of a longer number, so it is only Intermediate, while a third decimal is
    // refused outright.
    for (const Case& c : {Case{"23.5", QValidator::Acceptable}, Case{"23,5", QValidator::Invalid},
                          Case{"9", QValidator::Intermediate}, Case{"23.555", QValidator::Invalid}}) {
        // validate takes the text and the position by non-const reference, hence the local copies.
        QString text = c.text;
        int pos = 0;
        EXPECT_EQ(config.frequencyValidator()->validate(text, pos), c.state) << c.text.toStdString();
    }
}

// Models without a configuration behind them must report no rows and answer data() with an invalid
// QVariant, so a view can use them before they are bound.
TEST(HpiConfigModelTest, UnboundModelsAreEmpty)
{
    HpiConfigModel coils;
    HpiPositionModel positions;
    EXPECT_EQ(coils.rowCount(), 0);
    EXPECT_EQ(positions.rowCount(), 0);
    EXPECT_FALSE(coils.data(coils.index(0, 0), 256).isValid());
}

} // namespace
