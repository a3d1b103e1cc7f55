// Localisation apart from the device: the gate is asked first, an empty result
// ends the localisation as a failure, and the session's end leaves no helmet
// and nothing localising, with the views told in order.
#include "backend/DeviceSession.h"
#include "backend/OperationGate.h"
#include "backend/localization/SensorLocalization.h"
#include "backend/sensors/GuiMetadata.h"
#include "backend/sensors/SensorCounts.h"
#include "backend/sensors/SensorSelection.h"
#include "models/EventLogModel.h"
#include "models/Sensor3DModel.h"
#include "models/SensorInfoModel.h"
#include "models/TwoDViewModel.h"
#include "qml/EnumHolders.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Answers each question with a preset verdict and notes the operation asked about, so a test can
// check both that the gate was asked and how often.
struct RecordingGate final : OperationGate {
    bool refuseWhileBusy(const QString& op) override
    {
        asked.append(op);
        return refuse;
    }
    // Goes through the other question, so both land in the same list with the same verdict; the
    // list does not tell which of the two was asked.
    bool refuseWhileStreaming(const QString& op) override { return refuseWhileBusy(op); }
    bool refuse = false;
    QStringList asked;
};

// The sensors as localisation sees them: every sensor selectable, none
// selected; the status and the localised counts it sets noted in order.
struct Sensors final : sensors::SensorSelection, sensors::SensorCounts, sensors::GuiMetadata {
    bool selectable(int) const override { return true; }
    const std::set<int>& selected() const override { return none; }
    // Does nothing, so the selection stays empty whatever localisation asks for.
    void setSelection(std::set<int>) override {}
    void setSystemStatus(int status) override { statuses.push_back(status); }
    void setNumLocalized(int n) override { counts.push_back(n); }
    std::string guiMetadataJson() const override { return "{}"; }

    // selected() returns a reference, so the empty set has to be a member and not a local of that
    // method.
    std::set<int> none;
    std::vector<int> statuses;
    std::vector<int> counts;
};

struct LocalizationFixture {
    LocalizationFixture()
        : localization(session, eventLog, gate, twoDView, sensor3D, sensorInfo, streams, disk, sensorSide, sensorSide, sensorSide)
    {
    }
    QStringList log() const
    {
        QStringList out;
        for (int row = 0; row < eventLog.rowCount(); ++row)
            out.append(eventLog.data(eventLog.index(row), EventLogModel::MessageRole).toString());
        return out;
    }
    EventLogModel eventLog;
    DeviceSession session{eventLog};
    RecordingGate gate;
    TwoDViewModel twoDView;
    Sensor3DModel sensor3D;
    SensorInfoModel sensorInfo;
    std::set<Vantrel::StreamID> streams;
    DiskUsageQuery disk = [](const std::string&) { return DiskUsage{}; };
    Sensors sensorSide;
    // These are references into sensorSide, not copies, so they must be declared after it; they
    // show what localisation has set up to the moment they are read.
    std::vector<int>& statuses = sensorSide.statuses;
    std::vector<int>& counts = sensorSide.counts;
    // Declared last because its constructor takes the members above; it is therefore destroyed
    // before them.
    SensorLocalization localization;
};

} // namespace

TEST(SensorLocalization, GateAskedFirstAndNothingRunsWithoutASystem)
{
    // The outcome is the same for both verdicts, but for different reasons: a refusal ends the
    // attempt at the gate, and without one the lack of a connected system ends it. A new fixture
    // for each pass keeps the recorded lists apart.
    for (const bool refuse : {true, false}) {
        LocalizationFixture f;
        f.gate.refuse = refuse;
        f.localization.localizeSensors();
        // Comparing the whole list also shows that the gate is asked exactly once.
        EXPECT_EQ(f.gate.asked, QStringList{"localize sensors"}) << refuse;
        EXPECT_FALSE(f.localization.active()) << refuse;
        EXPECT_TRUE(f.log().isEmpty()) << refuse;
        EXPECT_TRUE(f.statuses.empty()) << refuse;
    }
}

TEST(SensorLocalization, EmptyResultEndsTheLocalisationAsFailed)
{
    LocalizationFixture f;
    std::vector<bool> heard;
    QObject::connect(&f.localization, &SensorLocalization::activeChanged,
        [&] { heard.push_back(f.localization.active()); });
    f.localization.setActive(true);
    // An empty result counts as a failure even though the second argument is true.
    f.localization.onLocalizationComplete(QString(), true);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    EXPECT_EQ(f.log(), QStringList{"Sensor localization failed"});
    // The status goes back to ready after the failure as well, and it is set just once.
    EXPECT_EQ(f.statuses, std::vector<int>{SystemSensorStatusClass::SystemSensorStatusReady});
    EXPECT_TRUE(f.counts.empty()) << "no positions came, none went";
}

TEST(SensorLocalization, SessionEndLeavesNoHelmetAndNothingLocalising)
{
    LocalizationFixture f;
    // Done before the listeners are connected, so that the list below holds the signals of reset()
    // alone.
    f.localization.setActive(true);
    QStringList heard;
    QObject::connect(&f.localization, &SensorLocalization::activeHelmetChanged, [&] { heard.append("helmet"); });
    QObject::connect(&f.localization, &SensorLocalization::activeChanged, [&] { heard.append("active"); });
    QObject::connect(&f.localization, &SensorLocalization::helmetListChanged, [&] { heard.append("list"); });
    // The helmet and list signals come even though this test never set a helmet, so views can rely
    // on them at each session end and refresh in this order.
    f.localization.reset();
    EXPECT_EQ(heard, (QStringList{"helmet", "active", "list"}));
    EXPECT_FALSE(f.localization.active());
    EXPECT_FALSE(f.localization.hasHelmet());
    // A slot of -1 means that no helmet is active.
    EXPECT_EQ(f.localization.activeHelmetSlot(), -1);
    EXPECT_EQ(f.localization.activeSmartDevice().displayStr, "none");
    EXPECT_TRUE(f.localization.availableHelmetList().isEmpty());
    // The positions have to be gone too, or the next session would start with the places of the
    // last one.
    EXPECT_TRUE(f.localization.sensorPositions().empty());
}
