// Channel selection, decimated curves, curve colours, sensor selection and the
// topographic marker.

#include "RecordingTest.h"
#include "SignalRecorder.h"

#include <gtest/gtest.h>

#include <QtCharts/QLineSeries>

#include <cmath>
#include <limits>

using namespace analysisfixture;

namespace {

// Checks what the charts and the sensor map get from the backend once a recording is loaded: curve
// points, curve colours, the set of selected sensors and the marker time. SetUp loads the
// recording into the fixture's backend, so each test starts with channels present. Curves are
// addressed by position in channelNames(), which graphIndexOf looks up. Signal order is read from
// a SignalRecorder that is cleared between steps, so a count covers just the calls since the last
// clear.
class AnalysisTracesTest : public RecordingTest {
protected:
    // gtest calls just this override, so the base SetUp has to be called here, and before load().
    void SetUp() override
    {
        RecordingTest::SetUp();
        load();
    }
    // Gives -1 for a name that is not among the channels.
    int graphIndexOf(const QString& name) const { return static_cast<int>(backend.channelNames().indexOf(name)); }
};

TEST_F(AnalysisTracesTest, UpdateSeriesDecimatesWithinTheData)
{
    const int ain = graphIndexOf("ain1"); // 0.001 * (k % 1000)
    ASSERT_EQ(ain, 0);
    const ScalingType scale = backend.getScalingModel()->scalingForDataType("ain");
    // The power is taken in float on purpose: float rounding can shift the factor by about 6e-8 of
    // its value, far more than the 1e-9 tolerance used below.
    const double f = 1.0f / (std::pow(10.0f, float(scale.exponent)) * scale.mantissa);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Each step of samples yields two points at the time of its first sample, so points is twice
    // the number of steps. firstY is f times (first value minus window mean), less 1 for the curve
    // in row 0.
    struct Case {
        const char* name;
        double min, max;
        int width;
        int points;
        double firstY;   // NaN: not checked
        double lastTime; // of the last point; NaN: not checked
    };
    // At 1000 samples a second, 10000 samples over width 1000 make steps of 10: 1000 steps, 2000
    // points, the last at sample 9990 or 9.99 s. In the second case samples 0 to 98 are drawn one
    // by one: 198 points, mean 0.049.
    const Case cases[] = {
        {"span 10000 at width 1000", 0.0, 10.001, 1000, 2000, nan, 9.99},
        {"span below width: step 1", 0.0, 0.1, 1000, 198, -f * 0.049 - 1.0, 0.098},
        {"mean over a 500-sample window", 0.0, 0.501, 1, 2, -f * 0.2495 - 1.0, 0.0},
        {"mean over the first 1000 of 5000", 0.0, 5.001, 1, 2, -f * 0.4995 - 1.0, 0.0},
        {"empty window", 2.0, 2.0, 100, 0, nan, nan},
        {"reversed window", 3.0, 2.0, 100, 0, nan, nan},
        {"past both ends", -5.0, 1e9, 100, 200, nan, 59.4},
        {"width 0 counts as 1", 0.0, 0.5, 0, 2, nan, 0.0},
        {"negative width", 0.0, 0.5, -7, 2, nan, 0.0},
        {"NaN edges", nan, nan, 10, 0, nan, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineSeries series;
        backend.updateSeries(&series, ain, c.min, c.max, c.width);
        const QList<QPointF> points = series.points();
        ASSERT_EQ(points.size(), c.points);
        // Cases without points carry NaN here and in lastTime, which keeps front() and back() off
        // an empty list.
        if (!std::isnan(c.firstY))
            EXPECT_NEAR(points.front().y(), c.firstY, 1e-9 * std::max(1.0, std::abs(c.firstY)));
        if (!std::isnan(c.lastTime))
            EXPECT_NEAR(points.back().x(), c.lastTime, 1e-9);
    }

    // Step 1: each sample gives two equal points; step 10: pairs at multiples of 10.
    QLineSeries fine;
    backend.updateSeries(&fine, ain, 0.0, 0.1, 1000);
    for (qsizetype i = 0; i + 1 < fine.points().size(); i += 2)
        EXPECT_EQ(fine.points()[i], fine.points()[i + 1]);
    QLineSeries coarse;
    backend.updateSeries(&coarse, ain, 0.0, 10.001, 1000);
    // Point 2 opens the second step, samples 10 to 19, and so lies at 10 ms.
    EXPECT_NEAR(coarse.points()[2].x(), 0.010, 1e-12);

    // An index outside the selection changes nothing.
    QLineSeries kept;
    // The point put in beforehand tells a series left alone (count 1) from one that was cleared
    // (count 0).
    kept.append(1, 1);
    backend.updateSeries(&kept, 999, 0, 1, 10);
    backend.updateSeries(&kept, -1, 0, 1, 10);
    EXPECT_EQ(kept.count(), 1);
}

TEST_F(AnalysisTracesTest, CurveColourFollowsTheSensorsBadMark)
{
    // The mark is set first because checkSeries colours the series it is given from the mark as it
    // stands at the call.
    backend.getBadSensors()->setSensorBad(3, true);
    QLineSeries bad;
    QLineSeries good;
    backend.checkSeries(&bad, graphIndexOf("s3_bz"));
    backend.checkSeries(&good, graphIndexOf("s4_bz"));
    EXPECT_EQ(bad.color(), QColor("#b3151b"));
    EXPECT_EQ(good.color(), QColor("#27637a"));
    // Spectrum channels carry the same mark.
    for (const GraphChannel& ch : backend.getFFTChannels())
        EXPECT_EQ(ch.bad, ch.sensorNum == 3) << ch.name.toStdString();
}

TEST_F(AnalysisTracesTest, SensorSelectionSignalsInOrderAndResetDeselects)
{
    SignalRecorder rec;
    rec.watch(&backend);
    backend.sensorSelectToggle(5);
    backend.sensorSelectToggle(2);
    backend.sensorSelectToggle(7);
    EXPECT_EQ(backend.getSelectedSensors(), QList<int>({2, 5, 7}));
    EXPECT_EQ(backend.sensorInfoSelectedModel()->rowCount(), 3);
    EXPECT_FALSE(backend.anySelectedSensorsMarkedAsBad());
    backend.setSelectedSensorsMarkedAsBad(true);
    EXPECT_TRUE(backend.allSelectedSensorsMarkedAsBad());
    backend.setSelectedSensorsMarkedAsBad(false);

    rec.clear();
    // Sensors 2, 5 and 7 are selected, so 2 and 7 each signal their deselection and 5 stays
    // silent; the model change follows once, after both.
    backend.selectSensorOnly(5);
    EXPECT_EQ(rec.only({"sensorSelected", "sensorInfoSelectedModelChanged"}),
              (std::vector<std::string>{"sensorSelected", "sensorSelected", "sensorInfoSelectedModelChanged"}));
    rec.clear();
    backend.selectSensorOnly(5);
    EXPECT_EQ(rec.names(), std::vector<std::string>{"sensorInfoSelectedModelChanged"});

    backend.sensorSelectToggle(1);
    backend.sensorSelectToggle(8);
    std::vector<std::pair<int, bool>> deselected;
    QObject::connect(&backend, &AnalysisBackend::sensorSelected,
                     [&](int s, bool on) { deselected.emplace_back(s, on); });
    rec.clear();
    backend.reset();
    EXPECT_EQ(deselected, (std::vector<std::pair<int, bool>>{{1, false}, {5, false}, {8, false}}));
    const auto names = rec.names();
    // The position is asserted before it is used: with no such signal the count below would run
    // over the whole list and say nothing about order.
    const auto firstLoaded = std::find(names.begin(), names.end(), "fileLoadedChanged");
    ASSERT_NE(firstLoaded, names.end());
    EXPECT_EQ(std::count(names.begin(), firstLoaded, "sensorSelected"), 3);
    EXPECT_TRUE(backend.getSelectedSensors().isEmpty());
    EXPECT_FALSE(backend.allSelectedSensorsMarkedAsBad());
}

TEST_F(AnalysisTracesTest, SelectionProxyAndMarkerTime)
{
    backend.sensorSelectToggle(7);
    SensorInfoSelectedProxyModel* proxy = backend.sensorInfoSelectedModel();
    ASSERT_EQ(proxy->rowCount(), 1);
    EXPECT_EQ(proxy->data(proxy->index(0, 0), SensorInfoModel::SensorNumRole).toInt(), 7);

    SignalRecorder rec;
    rec.watch(&backend);
    backend.setTopoMarkerSec(0.25);
    backend.setTopoMarkerSec(0.25);
    // A different double, but only 2.5e-15 away, which must count as the same time and send no
    // second signal.
    backend.setTopoMarkerSec(0.25 * (1 + 1e-14));
    EXPECT_EQ(rec.count("topoMarkerSecChanged"), 1);
    // Valid samples run from 0 to topoSampleCount() - 1, so these two calls sit just outside
    // either end.
    EXPECT_TRUE(backend.getTopoValuesAtSample(-1).isEmpty());
    EXPECT_TRUE(backend.getTopoValuesAtSample(backend.topoSampleCount()).isEmpty());
    EXPECT_FALSE(backend.isSensorDisabled(3));
}

} // namespace
