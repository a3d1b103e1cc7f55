/*
 * Checks the verdicts and signals of the text-field validators for numbers, dates, trigger names,
 * coil positions and study names. A table pairs a setup name and a text with the expected state;
 * the fixture builds one configured validator per setup name and runs the text through it. Several
 * validators read live configuration objects, so those are filled first and outlive them. A second
 * test drives the setters directly and counts or orders the signals they emit, which differ from
 * class to class.
 */
#include "app/HpiConfig.h"
#include "app/TriggerConfig.h"
#include "qml/InputValidators.h"
#include "qml/MultipleOfValidator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using State = QValidator::State;
// Short names keep the table readable. Intermediate marks text that more typing or editing may
// still turn into an accepted value; Invalid marks text that cannot be entered at all.
constexpr State I = QValidator::Invalid;
constexpr State M = QValidator::Intermediate;
constexpr State A = QValidator::Acceptable;

struct Case {
    // Must match a key of Fixture::validators, because the lookup throws on an unknown name.
    std::string setup; // which validator, configured how
    QString text;
    State expected;
};

// One validator per setup name, with the configuration objects it reads.
struct Fixture {
    // Both configurations are declared before the validators that point at them. Members are
    // destroyed in reverse order, so the validators go first.
    TriggerConfig triggers;
    HpiConfig hpi;
    std::map<std::string, std::unique_ptr<QValidator>> validators;

    Fixture()
    {
        // Adding only creates a blank row; the update at index 0 names it and confirms it. Without
        // the update, "stim" would not clash with anything in the table.
        triggers.addTriggerConfigDigital();
        triggers.updateTriggerConfigDigital(0, "Stim", 1, 0, 1);
        triggers.addTriggerConfigAnalog();
        triggers.updateTriggerConfigAnalog(0, "Resp", 0, true, 1.0);
        // Coil 2 holds Chin and coil 3 holds Nasion, so the same text can be judged from both
        // sides: "CHIN" is accepted for coil 2, its owner, but stays Intermediate for coil 3.
        hpi.addHpiPositions({2, 3}, {{2, "Chin"}, {3, "Nasion"}});

        // Left at its defaults, which the table shows as a range of 0 to 10000 in steps of 50.
        validators["multiple"] = std::make_unique<MultipleOfValidator>();
        auto duration = std::make_unique<MultipleOfValidator>();
        duration->setStep(50);
        duration->setMinimum(50);
        duration->setMaximum(60000);
        validators["duration"] = std::move(duration);
        // The HPI configuration's own duration validator.
        validators["hpiDuration"] = nullptr;

        auto date = std::make_unique<DateValidator>();
        date->setMinDate(QDate(1900, 1, 1));
        // The upper limit is today, so the table's one future date has to be computed at run time
        // as well.
        date->setMaxDate(QDate::currentDate());
        validators["date"] = std::move(date);
        validators["dateUnbounded"] = std::make_unique<DateValidator>();

        auto trigger = std::make_unique<TriggerNameValidator>();
        trigger->setConfig(&triggers);
        validators["trigger"] = std::move(trigger);
        validators["triggerNoConfig"] = std::make_unique<TriggerNameValidator>();

        // Gives the keys "hpi2" and "hpi3", two validators that share one configuration and differ
        // only in the coil they judge for.
        for (int coil : {2, 3}) {
            auto position = std::make_unique<HpiCustomPositionValidator>();
            position->setConfig(&hpi);
            position->setHpiNum(coil);
            validators["hpi" + std::to_string(coil)] = std::move(position);
        }
        validators["hpiNoConfig"] = std::make_unique<HpiCustomPositionValidator>();

        // Entries as the study list shows them: a copy beside its folder, a Name
        // far longer than any pattern may be, and what a pattern would read as syntax.
        auto study = std::make_unique<StudyEntryValidator>();
        study->setEntries({"Demo (DemoA)", longName(), "a.b*c", QString::fromUtf8("R\u00e9sum\u00e9")});
        validators["study"] = std::move(study);
        validators["studyNoEntries"] = std::make_unique<StudyEntryValidator>();
    }

    // 60011 characters: 11 for the prefix and 60000 for the repeated letter.
    static QString longName() { return "Long study " + QString("n").repeated(60000); }

    // Takes the text by value because QValidator::validate wants a modifiable string and may
    // rewrite it; the copy kept in before reveals any such change.
    State validate(const std::string& setup, QString text)
    {
        // The "hpiDuration" entry in the map is a null placeholder, so this name has to be caught
        // before the lookup and sent to the validator owned by the configuration.
        QValidator* v = setup == "hpiDuration" ? hpi.durationValidator() : validators.at(setup).get();
        int pos = 0;
        const QString before = text;
        const State s = v->validate(text, pos);
        EXPECT_EQ(text, before); // judged, never corrected
        return s;
    }
};

TEST(InputValidators, Table)
{
    // One day past the maximum: a real date that is merely out of range, hence Intermediate and
    // not Invalid.
    const QString future = QDate::currentDate().addDays(1).toString("yyyy/MM/dd");
    // Neighbouring rows mark the borders. "1985/02/0" can still become 01 to 09, while
    // "1985/02/30" can never be a date. Twelve letters make a trigger name and thirteen do not.
    // "Demo " is Intermediate only because the entry "Demo (DemoA)" starts that way, whereas
    // "Pilot 01" matches no entry and its space is refused. "a.bbc" and "aXb*c" show that the dot
    // and star of an entry count as plain characters.
    const std::vector<Case> cases = {
        {"multiple", "", M}, {"multiple", "0", A}, {"multiple", "50", A}, {"multiple", "75", M},
        {"multiple", "10000", A}, {"multiple", "10050", I}, {"multiple", "-50", M}, {"multiple", "5x", I},
        {"multiple", "99999999999", I}, {"multiple", "1,000", I},
        {"duration", "0", M}, {"duration", "25", M}, {"duration", "50", A}, {"duration", "60000", A},
        {"duration", "60050", I},
        {"hpiDuration", "0", M}, {"hpiDuration", "25", M}, {"hpiDuration", "50", A}, {"hpiDuration", "60000", A},
        {"hpiDuration", "60050", I},

        {"date", "1985/07/04", A}, {"date", "1985/7/4", A}, {"date", "198", M}, {"date", "19850", I},
        {"date", "1985/", M}, {"date", "1985/0", M}, {"date", "1985/13/01", I}, {"date", "1985/02/30", I},
        {"date", "1985/02/3", A}, {"date", "1985/02/0", M}, {"date", "1899/12/31", M}, {"date", future, M},
        {"date", "1985/07/04/1", I}, {"date", "1985-07-04", I}, {"date", "", M}, {"date", "1985/00/01", I},
        {"date", "1985/2/31", I}, {"date", "1985/02/", M}, {"date", "1985/123", I}, {"date", "0000/01/01", I},
        {"date", QString::fromUtf8("\u0661\u0669\u0668\u0665/07"), M}, {"date", "1985/0x", I},
        {"dateUnbounded", "1899/12/31", A}, {"dateUnbounded", "2999/01/01", A},

        {"trigger", "stim", M}, {"trigger", "RESP", M}, {"trigger", "Stim2", A}, {"trigger", "Stim 2", I},
        {"trigger", "ABCDEFGHIJKLM", I}, {"trigger", "ABCDEFGHIJKL", A}, {"trigger", "", M},
        {"trigger", "Stim_2", I}, {"trigger", QString::fromUtf8("Reiz\u00e4"), A},
        {"triggerNoConfig", "Stim", A}, {"triggerNoConfig", "", M},

        {"hpi3", "nasion", M}, {"hpi3", "cz", M}, {"hpi3", "Rpa", M}, {"hpi3", "Chin1", A},
        {"hpi3", "Chin_1", I}, {"hpi3", "Forehd1", I}, {"hpi3", "", M},
        {"hpi3", "CHIN", M}, {"hpi2", "CHIN", A}, {"hpiNoConfig", "Chin", A}, {"hpiNoConfig", "lpa", M},

        {"study", "", A}, {"study", "Pilot01", A}, {"study", "Demo", A}, {"study", "Demo ", M},
        {"study", "Demo (Demo", M}, {"study", "Demo (DemoA)", A}, {"study", "Demo (DemoA))", I},
        {"study", "Demo (DemoB)", I}, {"study", "Pilot 01", I}, {"study", "demo (DemoA)", I},
        {"study", Fixture::longName(), A}, {"study", "Long study nnn", M}, {"study", Fixture::longName() + "n", I},
        {"study", "a.b*c", A}, {"study", "a.", M}, {"study", "a.bbc", I}, {"study", "aXb*c", I},
        {"study", QString::fromUtf8("R\u00e9s"), M}, {"study", QString::fromUtf8("\u00e9"), I},
        {"studyNoEntries", "Pilot01", A}, {"studyNoEntries", "", A}, {"studyNoEntries", "Pilot 01", I},
    };
    // One fixture serves the whole table, so a row must not depend on the rows before it.
    Fixture f;
    for (const Case& c : cases) {
        // Names the setup and text in a failure message, since every row fails at the same line.
        SCOPED_TRACE(c.setup + " \"" + c.text.toStdString() + "\"");
        EXPECT_EQ(f.validate(c.setup, c.text), c.expected);
    }
}

TEST(InputValidators, SetterSignals)
{
    DateValidator date;
    // A single list shared by three handlers records the order across signals, which separate
    // spies could not show.
    std::vector<std::string> order;
    QObject::connect(&date, &DateValidator::minDateChanged, [&] { order.push_back("min"); });
    QObject::connect(&date, &DateValidator::maxDateChanged, [&] { order.push_back("max"); });
    QObject::connect(&date, &QValidator::changed, [&] { order.push_back("changed"); });
    // The minimum starts as a null date, so this sets nothing new and must stay silent, as must
    // the repeated 1900 date below. That leaves two real changes, each giving its own signal first
    // and then changed.
    date.setMinDate(QDate());
    date.setMinDate(QDate(1900, 1, 1));
    date.setMinDate(QDate(1900, 1, 1));
    date.setMaxDate(QDate(2000, 1, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"min", "changed", "max", "changed"}));

    MultipleOfValidator multiple;
    // Unlike DateValidator, this class does not emit the base changed signal from its setters;
    // only the property signals fire.
    QSignalSpy multipleChanged(&multiple, &QValidator::changed);
    QSignalSpy step(&multiple, &MultipleOfValidator::stepChanged);
    multiple.setStep(10);
    multiple.setStep(10);
    multiple.setMinimum(5);
    multiple.setMaximum(7);
    EXPECT_EQ(step.count(), 1);
    EXPECT_EQ(multipleChanged.count(), 0);

    TriggerConfig triggers;
    TriggerNameValidator trigger;
    QSignalSpy triggerConfig(&trigger, &TriggerNameValidator::setConfigChanged);
    trigger.setConfig(&triggers);
    trigger.setConfig(&triggers);
    // This setter signals on each call, even when the configuration is the same one.
    EXPECT_EQ(triggerConfig.count(), 2);

    // New entries make an attached field judge its text again; the same ones do not.
    StudyEntryValidator study;
    QSignalSpy studyChanged(&study, &QValidator::changed);
    QSignalSpy entries(&study, &StudyEntryValidator::entriesChanged);
    study.setEntries({"A b"});
    study.setEntries({"A b"});
    study.setEntries({});
    EXPECT_EQ(studyChanged.count(), 2);
    EXPECT_EQ(entries.count(), 2);

    HpiCustomPositionValidator position;
    // With no coil chosen the number is -1. Setting -1 again below still signals both times, so
    // this setter does not compare either.
    EXPECT_EQ(position.hpiNum(), -1);
    EXPECT_EQ(position.config(), nullptr);
    QSignalSpy coil(&position, &HpiCustomPositionValidator::hpiNumChanged);
    position.setHpiNum(-1);
    position.setHpiNum(-1);
    EXPECT_EQ(coil.count(), 2);

    // A configuration that goes away is not read afterwards.
    auto gone = std::make_unique<TriggerConfig>();
    TriggerNameValidator orphan;
    orphan.setConfig(gone.get());
    gone.reset();
    QString text = "Stim";
    int pos = 0;
    // With its configuration destroyed, the validator must judge as if none had been set, where a
    // well-formed name is accepted.
    EXPECT_EQ(orphan.validate(text, pos), A);
}

} // namespace
