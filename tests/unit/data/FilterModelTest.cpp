/*
 * Checks the list of filter records kept by FilterModelBase: edits, signals, the Qt item model
 * over it, the log lines, and saving and loading named sets, along with the validator for new set
 * names. The fixture gives each test a fresh list with a model tester attached; a test edits
 * through the base and reads back through filterConfigs() or the model's roles. Sets go through
 * FilterConfigFile::instance(), which the tests share, so a set stored by one test is still there
 * for the next. The line frequency source is static and shared as well.
 */
#include "data/FilterModelBase.h"
#include "app/FilterConfigFile.h"
#include "data/FilterValidator.h"

#include "LogCapture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>

namespace {

// The "configs" entry of a set in the saved "filters.json".
nlohmann::json savedSet(const QString& name)
{
    // Written out first, so that the file read below holds what the shared instance has in memory.
    FilterConfigFile::instance()->save();
    QFile file(FilterConfigFile::filePath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const auto root = nlohmann::json::parse(file.readAll().toStdString());
    for (const auto& entry : root.at("configs"))
        if (entry.at("name") == name.toStdString())
            return entry.at("filters");
    // A null value has size 0, so a caller that asserts the number of records stops there instead
    // of reading entries.
    return nullptr;
}

// Registers a line frequency source for one scope. The source is static and its callback may
// capture locals by reference, so the destructor puts an empty one in its place before those
// locals go away.
struct LineFreqRegistration {
    explicit LineFreqRegistration(FilterModelBase::LineFreqSource s) { FilterModelBase::setLineFreqSource(std::move(s)); }
    ~LineFreqRegistration() { FilterModelBase::setLineFreqSource({}); }
};

class FilterModels : public ::testing::Test {
protected:
    FilterModels() { base.setFilterChannels({0, 1, 2, 3, 4}, 0); }
    FilterModelBase base;
    // Declared after base, so it is built on an existing model and destroyed before it. Fatal mode
    // ends the run at the first break of the item model rules.
    QAbstractItemModelTester tester{base.filterModel(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

QVariant role(FilterModelBase& base, int row, int role)
{
    return base.filterModel()->data(base.filterModel()->index(row), role);
}

} // namespace

// Only Line takes its frequency from the source: 60 when the source reports one, 50 when it
// returns false. The other classes start at -1, which stands for not entered, even with a source
// set.
TEST_F(FilterModels, NewRecordsTakeTheirClassDefaults)
{
    struct Case {
        FilterClass cls;
        bool lineFreqSet;
        double freq;
        int order;
        double notchDelta;
    };
    const Case cases[] = {
        {FilterClassWrapper::FilterClassLine, true, 60.0, 8, 3.0},
        {FilterClassWrapper::FilterClassLine, false, 50.0, 8, 3.0},
        {FilterClassWrapper::FilterClassNotch, true, -1.0, 4, -1.0},
        {FilterClassWrapper::FilterClassLowPass, true, -1.0, 2, -1.0},
        {FilterClassWrapper::FilterClassHighPass, true, -1.0, 2, -1.0},
    };
    FilterModelBase analysis;
    analysis.setFilterChannels({0, 5, 6}, 5);
    EXPECT_EQ(analysis.filterChannels(), (QStringList{"All", "Mag", "Trig"}));
    for (const Case& c : cases) {
        LineFreqRegistration lineFreq([&](double& v) {
            if (c.lineFreqSet)
                v = 60.0;
            return c.lineFreqSet;
        });
        for (FilterModelBase* owner : {&base, &analysis}) {
            owner->addFilter(c.cls);
            const FilterConfig& r = owner->filterConfigs().back();
            EXPECT_EQ(r.filterClass, c.cls);
            EXPECT_EQ(r.freq, c.freq);
            EXPECT_EQ(r.order, c.order);
            EXPECT_EQ(r.notchDelta, c.notchDelta);
            EXPECT_EQ(r.type, FilterClassWrapper::FilterTypeButterworth);
            EXPECT_FALSE(r.enabled);
            EXPECT_EQ(r.channel, owner == &base ? 0 : 5);
        }
    }
    EXPECT_EQ(base.filterConfigs()[1].id, base.filterConfigs()[0].id + 2); // one counter for both owners
}

TEST_F(FilterModels, AllFiltersEnabledAndItsSignals)
{
    EXPECT_FALSE(base.allFiltersEnabled());
    base.addFilter(FilterClassWrapper::FilterClassLowPass);
    base.addFilter(FilterClassWrapper::FilterClassHighPass);
    EXPECT_FALSE(base.allFiltersEnabled());
    QSignalSpy all(&base, &FilterModelBase::allFiltersEnabledChanged);
    QSignalSpy one(&base, &FilterModelBase::filterConfigEnabledChanged);
    QSignalSpy data(&base, &FilterModelBase::filterConfigDataChanged);
    base.updateFilterEnabled(1, true);
    EXPECT_EQ(one.count(), 1);
    EXPECT_EQ(all.count(), 0);
    // Row 0 was still off, so this call flips the overall state, once. The signal for a single
    // record's enabled state is not sent on this path, so its count stays at 1.
    base.setAllFiltersEnabled(true);
    EXPECT_EQ(all.count(), 1);
    EXPECT_EQ(data.count(), 2); // one per changed record
    EXPECT_EQ(one.count(), 1);
    EXPECT_TRUE(base.allFiltersEnabled());
    base.setAllFiltersEnabled(true);
    EXPECT_EQ(all.count(), 1);
    base.updateFilterEnabled(7, false);
    EXPECT_EQ(one.count(), 1);
}

TEST_F(FilterModels, FieldUpdatesChangeOnlyRealChanges)
{
    base.addFilter(FilterClassWrapper::FilterClassNotch);
    QSignalSpy data(&base, &FilterModelBase::filterConfigDataChanged);
    EXPECT_TRUE(base.updateFilterFreq(0, 10.0));
    EXPECT_FALSE(base.updateFilterFreq(0, 10.0));
    EXPECT_FALSE(base.updateFilterFreq(1, 10.0));
    EXPECT_FALSE(base.updateFilterFreq(-1, 10.0));
    base.updateFilterOrder(0, 4);   // unchanged
    base.updateFilterOrder(0, 8);
    base.updateFilterType(0, FilterClassWrapper::FilterTypeChebyshev);
    base.updateNotchDelta(0, 2.0);
    base.updateNotchDelta(3, 2.0);
    base.updateFilterChannel(0, "Mag"); // all seven groups, not only the offered ones
    base.updateFilterChannel(0, "mag");
    base.updateFilterChannel(0, "Mag");
    // The five are frequency 10, order 8, Chebyshev, notch width 2 and channel Mag. Had "mag" been
    // stored as some other channel, the second "Mag" would have counted as one more change.
    EXPECT_EQ(data.count(), 5);
    const FilterConfig& r = base.filterConfigs()[0];
    EXPECT_EQ(r.freq, 10.0);
    EXPECT_EQ(r.order, 8);
    EXPECT_EQ(r.type, FilterClassWrapper::FilterTypeChebyshev);
    EXPECT_EQ(r.notchDelta, 2.0);
    EXPECT_EQ(r.channel, 5);
    EXPECT_EQ(role(base, 0, FilterModel::ChannelRole).toString(), "Mag");
    EXPECT_EQ(role(base, 0, FilterModel::TypeRole).toString(), "Chebyshev");
    EXPECT_EQ(role(base, 0, FilterModel::FilterClassRole).toString(), "Notch");
    EXPECT_EQ(role(base, 0, FilterModel::FreqRole).toDouble(), 10.0);
    EXPECT_EQ(role(base, 0, FilterModel::OrderRole).toInt(), 8);
    EXPECT_EQ(role(base, 0, FilterModel::NotchDeltaRole).toDouble(), 2.0);
    EXPECT_EQ(role(base, 0, FilterModel::EnabledRole).toBool(), false);
    EXPECT_FALSE(role(base, 0, Qt::DisplayRole).isValid());
    EXPECT_FALSE(role(base, 4, FilterModel::OrderRole).isValid());
    EXPECT_EQ(base.filterModel()->roleNames().size(), 7);
    // 262 is Qt::UserRole, 256, plus 6. The fixed number makes a reordering of the roles show up
    // here.
    EXPECT_EQ(base.filterModel()->roleNames().value(262), "channel");
}

TEST_F(FilterModels, NamesOutOfRangeShowAsUnknown)
{
    FilterConfig odd;
    odd.filterClass = FilterClassWrapper::FilterClassUnknown;
    odd.type = static_cast<FilterType>(9);
    odd.channel = 7;
    base.appendFilterConfig(odd);
    EXPECT_EQ(role(base, 0, FilterModel::FilterClassRole).toString(), "Unknown");
    EXPECT_EQ(role(base, 0, FilterModel::TypeRole).toString(), "Unknown");
    EXPECT_EQ(role(base, 0, FilterModel::ChannelRole).toString(), "Unknown");
}

TEST_F(FilterModels, SaveLoadAndTheLoadedSetName)
{
    LogCapture log;
    // The test needs a name that is not stored yet; an "alpha" left over in the shared instance
    // fails here.
    EXPECT_FALSE(base.availableFilters().contains("alpha"));
    EXPECT_EQ(base.availableFilters().first(), QString());

    base.addFilter(FilterClassWrapper::FilterClassLine);
    base.addFilter(FilterClassWrapper::FilterClassHighPass);
    base.updateFilterFreq(1, std::numeric_limits<double>::quiet_NaN()); // the operator emptied the field
    QSignalSpy loaded(&base, &FilterModelBase::filterLoadedChanged);
    QSignalSpy available(&base, &FilterModelBase::availableFiltersChanged);
    base.saveFilters("alpha");
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(base.getFilterLoaded(), "alpha");
    EXPECT_TRUE(base.availableFilters().contains("alpha"));
    const auto saved = savedSet("alpha");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].at("freq"), -1.0);
    // The keys come out in alphabetical order because nlohmann::json keeps its objects sorted. The
    // record's id is not saved, and the frequency is the fallback 50, as no line frequency source
    // is registered.
    EXPECT_EQ(saved[0].dump(),
              R"({"channel":"All","class":"Line","enabled":false,"freq":50.0,"notchDelta":3.0,"order":8,"type":"Butterworth"})");

    // An edit breaks the match with the saved set, so the name is cleared. That is also what makes
    // the next loadFilters("alpha") a real load instead of a repeat that only logs.
    base.updateFilterFreq(0, 60.0);
    EXPECT_EQ(base.getFilterLoaded(), "");
    EXPECT_EQ(loaded.takeLast().at(0).toString(), "");

    base.loadFilters("alpha");
    ASSERT_EQ(base.filterConfigs().size(), 2);
    EXPECT_EQ(base.filterConfigs()[0].freq, 50.0);
    EXPECT_TRUE(std::isnan(base.filterConfigs()[1].freq)); // the record with NaN came back
    FilterConfigFile reread; // and the file keeps it as "not entered"
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.getFilterSet("alpha").size(), 2);
    EXPECT_EQ(reread.getFilterSet("alpha")[1].freq, -1.0);
    EXPECT_EQ(base.getFilterLoaded(), "alpha");

    // Each of the next two calls writes one line and leaves the records alone, so the total grows
    // by 2. "Load filters: alpha" is then counted twice: the real load above and the repeat.
    const int linesBefore = static_cast<int>(log.lines().size());
    base.loadFilters("alpha"); // already loaded: only the log line
    base.loadFilters("");
    EXPECT_EQ(static_cast<int>(log.lines().size()), linesBefore + 2);
    EXPECT_EQ(log.count("Load filters: alpha"), 2);
    EXPECT_EQ(base.filterConfigs().size(), 2);

    // With false the loaded name stays; by default a removal clears it, whether or not the row
    // exists.
    base.removeFilter(0, false);
    EXPECT_EQ(base.getFilterLoaded(), "alpha");
    base.removeFilter(5); // outside the list, still clears the name
    EXPECT_EQ(base.getFilterLoaded(), "");
    EXPECT_EQ(base.filterConfigs().size(), 1);

    // An unknown name still takes effect: it empties the list and becomes the loaded name.
    base.loadFilters("missing");
    EXPECT_TRUE(base.filterConfigs().isEmpty());
    EXPECT_EQ(base.getFilterLoaded(), "missing");
    base.addFilter(FilterClassWrapper::FilterClassNotch);
    base.resetFilters();
    EXPECT_EQ(base.filterModel()->rowCount(), 0);
}

TEST_F(FilterModels, LogLinesOfTheEditingOperations)
{
    LogCapture log;
    base.addFilter(FilterClassWrapper::FilterClassNotch);
    const uint32_t id = base.filterConfigs()[0].id;
    base.removeFilter(0);
    // The 3 is the numeric value of the Notch class. The clearing lines are written although no
    // set was loaded, and they come before the removal is logged.
    const std::vector<std::string> expected{
        "addFilter 3",
        "addFilter: id: " + std::to_string(id) + " class: Notch chan: All type: Butterworth freq: -1 notch delta: -1 order: 4",
        "clearFilterLoaded",
        "clearFilterLoaded",
        "Remove filter: " + std::to_string(id)};
    EXPECT_EQ(log.texts(), expected);
}

// A name is taken when FilterConfigFile holds a set of that name or a file for it exists in
// filtersDir(). A directory does not count, and case matters: "saved" is taken, "Saved" is free.
// Intermediate instead of Invalid lets a user type on through a taken name, as from "alpha" to
// "alpha2".
TEST(FilterValidator, NamesAlreadyTakenAreIntermediate)
{
    FilterConfigFile::instance()->setFilterSet("saved", {});
    ASSERT_TRUE(QDir().mkpath(FilterValidator::filtersDir()));
    EXPECT_EQ(FilterValidator::filtersDir(), QDir::homePath() + "/.local/share/Vantrel/config/filters");
    QFile file(FilterValidator::filterFilePath("alpha"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QDir().mkpath(FilterValidator::filterFilePath("folder")));

    struct Case { QString text; QValidator::State state; };
    const Case cases[] = {
        {"", QValidator::Intermediate},
        {"new", QValidator::Acceptable},
        {"alpha", QValidator::Intermediate},
        {"folder", QValidator::Acceptable},
        {"saved", QValidator::Intermediate},
        {"Saved", QValidator::Acceptable},
    };
    FilterValidator validator;
    for (Case c : cases) {
        int pos = 0;
        EXPECT_EQ(validator.validate(c.text, pos), c.state) << c.text.toStdString();
    }
    // Takes the "alpha" file and the folder off the disk again; the set "saved" stays in the
    // shared instance.
    QDir(FilterValidator::filtersDir()).removeRecursively();
}
