// Event detectors: the list, its model notifications and the detector JSON form.

#include "SignalRecorder.h"

#include "analysis/EventConfigJson.h"
#include "analysis/EventModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

// Checks the list of event detectors at three levels: EventModelBase, which holds the
// configurations and signals each edit; EventModel, which shows them to views as rows and roles;
// and the functions that turn one configuration into JSON and back. Edits go in through the base
// and are observed through its signals or the model's. Model testers and recorders are attached
// before the edits they are to observe. The JSON tests need no model and work on single
// configurations.
TEST(EventModelTest, NewDetectorHasTheDefaultsAndViewsSeeOneInsertedRow)
{
    EventModelBase base;
    EventModel* model = base.eventModel();
    QAbstractItemModelTester tester(model);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    base.addEvent(EventTypeWrapper::EventTypeDigitalInput);
    ASSERT_EQ(inserted.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so this is the first new row.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    const QModelIndex row = model->index(0, 0);
    // Roles are looked up by name, as their numbers are not fixed here. key() gives 0 for an
    // unknown name, which is Qt::DisplayRole; that role holds no value, so a misspelt name would
    // read as 0, false or empty text.
    const auto role = [&](const char* name) { return model->data(row, model->roleNames().key(name)); };
    EXPECT_EQ(role("eventType").toString(), "Digital Input");
    EXPECT_EQ(role("typeId").toInt(), 1);
    EXPECT_EQ(role("channelName").toString(), "");
    EXPECT_EQ(role("enabled").toBool(), false);
    EXPECT_EQ(role("minTimeBetweenEventsMs").toInt(), 1);
    EXPECT_EQ(role("digitalTriggerConfig").toInt(), 0);
    EXPECT_EQ(role("digitalTriggerMask").toUInt(), 1u);
    EXPECT_EQ(role("analogTriggerMin").toFloat(), 0.0f);
    EXPECT_EQ(role("analogTriggerMax").toFloat(), 10.0f);
    EXPECT_EQ(role("eventCount").toUInt(), 0u);
    EXPECT_FALSE(model->data(row, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->data(model->index(5, 0), model->roleNames().key("typeId")).isValid());

    // A type value without a text of its own still makes a row and is shown as Unknown.
    base.addEvent(static_cast<EventType>(7));
    EXPECT_EQ(model->data(model->index(1, 0), model->roleNames().key("eventType")).toString(), "Unknown");
}

TEST(EventModelTest, UpdatesSignalOnlyRealChangesOfValidRows)
{
    EventModelBase base;
    QAbstractItemModelTester tester(base.eventModel());
    base.addEvent(EventTypeWrapper::EventTypeAnalogInput);
    base.addEvent(EventTypeWrapper::EventTypeTrigger);
    SignalRecorder rec;
    rec.watch(&base);

    base.updateChannelName(0, "ain1");
    // Setting the name it already has must stay silent, so the count remains 1.
    base.updateChannelName(0, "ain1");
    EXPECT_EQ(rec.count("eventConfigDataChanged"), 1);
    rec.clear();
    base.updateEventEnabled(0, true);
    EXPECT_EQ(rec.names(), (std::vector<std::string>{"eventConfigDataChanged", "eventEnabledChanged"}));
    rec.clear();
    // Out of range, non-finite thresholds and NaN compared with NaN: nothing.
    base.removeEvent(5);
    // Row -1 lies before the list and row 2, used below, is one past its two rows; the threshold
    // calls name a valid row and are refused for their value alone.
    base.updateMinTimeBetweenEventsMs(-1, 3);
    base.updateAnalogTriggerMin(0, std::numeric_limits<float>::infinity());
    base.updateAnalogTriggerMax(0, std::numeric_limits<float>::quiet_NaN());
    base.updateEventCount(2, 4);
    EXPECT_TRUE(rec.names().empty());
    EXPECT_EQ(base.eventConfigs().at(0).analogTriggerMin, 0.0f);

    // Converted to 32 unsigned bits, -1 becomes 4294967295, a mask with all bits set.
    base.updateDigitalTriggerMask(1, -1);
    EXPECT_EQ(base.eventConfigs().at(1).digitalTriggerMask, 0xFFFFFFFFu);
    base.removeEvent(0);
    EXPECT_EQ(rec.only({"preEventConfigRemove", "postEventConfigRemove"}),
              (std::vector<std::string>{"preEventConfigRemove", "postEventConfigRemove"}));
    base.clearEvents();
    // Unlike the updates, clearing signals even when the list is already empty, hence two signals
    // for two calls.
    base.clearEvents();
    EXPECT_EQ(rec.count("postEventConfigClear"), 2);
    EXPECT_EQ(base.eventModel()->rowCount(), 0);
}

// Here malformed means that reading the text must throw.
struct JsonCase {
    const char* name;
    const char* text;
    bool malformed;
};

TEST(EventConfigJsonTest, ReadsEveryKeyOptionallyAndRefusesWhatCannotBeStored)
{
    // The numbers sit at or beyond what the fields can store: 4294967295 is the largest 32-bit
    // mask and one more is refused, 3000000000 exceeds the int maximum of 2147483647, and 1e39
    // exceeds the float maximum of about 3.4e38. Booleans and fractions are still accepted for an
    // integer field.
    const JsonCase cases[] = {
        {"empty object", "{}", false},
        {"enabled as text", R"({"enabled":"yes"})", true},
        {"not an object", "[1,2]", true},
        {"full mask", R"({"digitalMask":4294967295})", false},
        {"mask above 32 bits", R"({"digitalMask":4294967296})", true},
        {"negative mask", R"({"digitalMask":-1})", true},
        {"minTimeMs beyond int", R"({"minTimeMs":3000000000})", true},
        {"digitalConfig beyond int", R"({"digitalConfig":-3000000000})", true},
        {"minTimeMs as boolean", R"({"minTimeMs":true})", false},
        {"analogMax beyond float", R"({"analogMax":1e39})", true},
        {"analogMin as text", R"({"analogMin":"1"})", true},
        {"fraction", R"({"minTimeMs":4.7})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto value = nlohmann::json::parse(c.text);
        if (c.malformed)
            EXPECT_THROW(eventConfigFromJson(value), nlohmann::json::exception);
        else
            EXPECT_NO_THROW(eventConfigFromJson(value));
    }
    EXPECT_EQ(eventConfigFromJson(nlohmann::json::parse(R"({"minTimeMs":true})")).minTimeBetweenEventsMs, 1);
    // The fraction is cut off, not rounded: 4.7 gives 4.
    EXPECT_EQ(eventConfigFromJson(nlohmann::json::parse(R"({"minTimeMs":4.7})")).minTimeBetweenEventsMs, 4);
    // That this text throws is demanded by the "enabled as text" case above; here the message is
    // checked to name both the expected and the found type.
    try {
        eventConfigFromJson(nlohmann::json::parse(R"({"enabled":"yes"})"));
    } catch (const nlohmann::json::exception& e) {
        EXPECT_NE(std::string(e.what()).find("type must be boolean, but is string"), std::string::npos);
    }
}

TEST(EventConfigJsonTest, WritesSortedKeysAndRoundTrips)
{
    const EventConfig empty = eventConfigFromJson(nlohmann::json::object());
    EXPECT_EQ(empty.type, EventTypeWrapper::EventTypeUnknown);
    // nlohmann::json keeps object keys sorted, so the text does not depend on the order in which
    // the keys are set and can be compared whole.
    EXPECT_EQ(eventConfigToJson(empty).dump(),
              R"({"analogMax":10.0,"analogMin":0.0,"channel":"","digitalConfig":0,"digitalMask":1,)"
              R"("enabled":false,"minTimeMs":1,"type":"Unknown"})");

    EventConfig c;
    c.type = EventTypeWrapper::EventTypeAnalogInput;
    c.channelName = "ain1";
    c.enabled = true;
    // 0.1 has no exact float. Widened to double it is written as 0.10000000149011612, and
    // narrowing that gives the same float again, so the exact comparison after the round trip
    // holds.
    c.analogTriggerMin = 0.1f;
    c.digitalTriggerMask = 0xFFFFFFFFu;
    // The count is not part of the JSON form: 12 goes in, no key is written, and reading back
    // gives the default 0.
    c.eventCount = 12;
    const nlohmann::json j = eventConfigToJson(c);
    EXPECT_EQ(j.dump().find("\"analogMin\":0.10000000149011612") != std::string::npos, true);
    // Read as 64 bits, so that a mask written as a negative number would not pass for the full
    // one.
    EXPECT_EQ(j.at("digitalMask").get<uint64_t>(), 4294967295u);
    EXPECT_FALSE(j.contains("eventCount"));
    const EventConfig back = eventConfigFromJson(j);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.channelName, c.channelName);
    EXPECT_EQ(back.analogTriggerMin, c.analogTriggerMin);
    EXPECT_EQ(back.digitalTriggerMask, c.digitalTriggerMask);
    EXPECT_EQ(back.eventCount, 0u);
}

} // namespace
