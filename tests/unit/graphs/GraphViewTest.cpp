/*
 * Drives GraphView together with its data source, the settings and the backend, and checks it
 * through getters, signal spies and captured log lines. An Item wraps one view whose source
 * carries seven channels; init then selects channels by sensor, and filters and spectra are
 * checked by pushing sample blocks through the source and reading back what comes out.
 * VantrelConfig and SystemBackend are shared by the whole process, so what one test stores there
 * reaches the next. Tests that change them put the values back, and the first test has to run
 * before spacings are stored.
 */
#include "graphs/GraphView.h"

#include "app/VantrelConfig.h"
#include "backend/SystemBackend.h"
#include "data/SpectrumMemory.h"
#include "graphs/LoggerTap.h"
#include "models/BadSensors.h"
#include "models/EventLogModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using Vantrel::StreamIDBase;

namespace {

// Samples per second of the test channels: one sample lasts 1 ms, and half the rate is 500 Hz.
constexpr double kRate = 1000.0;

// For the magnetic channels the attribute is the sensor number. Calling this again with the same
// arguments gives an ID of the same value and name, which the tests use to find a channel
// registered earlier.
Vantrel::StreamID stream(uint32_t baseType, int attribute, uint32_t socket)
{
    return Vantrel::StreamID(StreamIDBase::MakeValue(baseType, 0, socket), attribute, kRate);
}

// An item whose data source carries: bz/by/bx of sensors 3 and 4, and one analog input.
struct Item {
    // Registers two sensors with three axes each plus one analog input, seven channels in all; the
    // expected counts of 3, 4, 6 and 7 further down come from this. The log capture is attached
    // first so that it also sees the lines written by init.
    Item()
    {
        log = loggertap::capture(view.getLogger());
        for (int sensor : {3, 4})
            for (uint32_t type : {StreamIDBase::kBz, StreamIDBase::kBy, StreamIDBase::kBx})
                source().addChannel(stream(type, sensor, static_cast<uint32_t>(sensor)));
        source().addChannel(stream(StreamIDBase::kAin, 1, 9));
    }
    // The destructor body runs before the members are destroyed, so the view is still whole when
    // it is shut down.
    ~Item() { view.shutdown(); }
    DataSource& source() { return *view.getDataSource(); }
    // Keeps the order in which the source reports its active streams, because one test compares
    // that order and not just the set of names.
    std::vector<QString> activeNames()
    {
        std::vector<Vantrel::StreamID> active;
        source().getActiveStreams(active);
        std::vector<QString> out;
        for (const auto& s : active)
            out.push_back(QString::fromStdString(s.GetName()));
        return out;
    }
    // Hands the active channels back as the renderer would, and lets the queued list arrive.
    void publish()
    {
        std::vector<Vantrel::StreamID> active;
        source().getActiveStreams(active);
        std::vector<LabelOffset> offsets;
        // The step is added before use, so the rows lie at 88, 136, 184 and so on.
        int row = 40;
        for (const auto& s : active)
            offsets.push_back(LabelOffset{s, row += 48});
        view.publishChannelList(offsets);
        QCoreApplication::processEvents();
    }

    GraphView view;
    std::shared_ptr<loggertap::CaptureSink> log;
};

// The chooser's maps are keyed by this name.
QString nameOf(const Vantrel::StreamID& s)
{
    return QString::fromStdString(s.GetName());
}

} // namespace

TEST(GraphView, FreshItemAndInitWithoutSettings)
{
    VantrelConfig* config = VantrelConfig::instance();
    ASSERT_NE(config, nullptr);
    // The defaults can be seen only while nothing is stored. A later test stores both spacings in
    // the shared config, so these checks stop the test if it runs after that one.
    ASSERT_FALSE(config->getVertMajorGridSpacing().has_value());
    ASSERT_FALSE(config->getVertChannelSpacing().has_value());
    Item item;
    GraphView& v = item.view;
    EXPECT_FLOAT_EQ(v.getTimeSpan(), 1.0f);
    EXPECT_TRUE(v.getShowDcOffsets());
    EXPECT_TRUE(v.getVertMinorGridEnabled() && v.getHorzMinorGridEnabled() && v.getVertMajorGridEnabled()
                && v.getHorzMajorGridEnabled());
    // The limit flags are still unset before init, although the channel spacing turns out to be at
    // its minimum right after it.
    EXPECT_FALSE(v.getVertMajorGridSpacingAtMin() || v.getVertMajorGridSpacingAtMax()
                 || v.getVertChannelSpacingAtMin() || v.getVertChannelSpacingAtMax());
    EXPECT_TRUE(v.getIsLiveFFT());
    EXPECT_EQ(v.getFilterClasses(), (QStringList{"Low Pass", "High Pass", "Line", "Notch"}));
    EXPECT_EQ(v.getFilterTypes(), (QStringList{"Butterworth", "Chebyshev"}));
    EXPECT_EQ(v.getFilterChannels(), (QStringList{"All", "Bz", "By", "Ain", "Aout"}));

    v.init({});
    // With nothing stored, init falls back to a grid spacing of 0.5 and a channel spacing of 1,
    // and 1 is also the lower limit for channels.
    EXPECT_FLOAT_EQ(v.getVertMajorGridSpacing(), 0.5f);
    EXPECT_EQ(v.getVertChannelSpacing(), 1);
    EXPECT_TRUE(v.getVertChannelSpacingAtMin());
    EXPECT_FALSE(v.getVertChannelSpacingAtMax());
    EXPECT_FALSE(v.getVertMajorGridSpacingAtMin() || v.getVertMajorGridSpacingAtMax());
    EXPECT_EQ(item.log->count("Init with 0 sensors"), 1);
}

TEST(GraphView, SpacingStepsAndLimits)
{
    Item item;
    GraphView& v = item.view;
    v.init({});
    QSignalSpy atMax(&v, &GraphView::vertChannelSpacingAtMaxChanged);
    // Nine steps of one lead from 1 to the maximum of 10. The tenth step below changes nothing and
    // must not signal the limit again.
    for (int i = 0; i < 9; ++i)
        v.changeSpacing(true);
    EXPECT_EQ(v.getVertChannelSpacing(), 10);
    EXPECT_TRUE(v.getVertChannelSpacingAtMax());
    v.changeSpacing(true);
    EXPECT_EQ(v.getVertChannelSpacing(), 10);
    EXPECT_EQ(atMax.count(), 1);

    // Grid spacing moves by factors of two. The first step down, from 0.5 to 0.25, also hides the
    // DC offsets.
    QSignalSpy dc(&v, &GraphView::showDcOffsetsChanged);
    QSignalSpy atMin(&v, &GraphView::vertMajorGridSpacingAtMinChanged);
    v.changeVertMajorGridSpacing(false);
    EXPECT_FLOAT_EQ(v.getVertMajorGridSpacing(), 0.25f);
    EXPECT_FALSE(v.getShowDcOffsets());
    EXPECT_EQ(dc.count(), 1);
    // Two more halvings go from 0.25 over 0.125 to 0.0625, the smallest spacing reached by
    // stepping; a further step leaves the value and the signal count as they are.
    v.changeVertMajorGridSpacing(false);
    v.changeVertMajorGridSpacing(false);
    EXPECT_FLOAT_EQ(v.getVertMajorGridSpacing(), 0.0625f);
    EXPECT_TRUE(v.getVertMajorGridSpacingAtMin());
    v.changeVertMajorGridSpacing(false);
    EXPECT_FLOAT_EQ(v.getVertMajorGridSpacing(), 0.0625f);
    EXPECT_EQ(atMin.count(), 1);
    // Four doublings from 0.0625 give 1.0, the upper limit for stepping. On the way up the DC
    // offsets are shown again.
    for (int i = 0; i < 4; ++i)
        v.changeVertMajorGridSpacing(true);
    EXPECT_FLOAT_EQ(v.getVertMajorGridSpacing(), 1.0f);
    EXPECT_TRUE(v.getShowDcOffsets());
    EXPECT_TRUE(v.getVertMajorGridSpacingAtMax());

    QSignalSpy span(&v, &GraphView::timeSpanChanged);
    // Zero, negative and NaN spans are refused without a signal. NaN needs its own case because
    // comparisons such as NaN <= 0 are false, so a plain range check can let it through.
    v.setTimeSpan(0.0f);
    v.setTimeSpan(-1.0f);
    v.setTimeSpan(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(v.getTimeSpan(), 1.0f);
    EXPECT_EQ(span.count(), 0);
    v.setTimeSpan(2.0f);
    EXPECT_EQ(span.count(), 1);
    EXPECT_EQ(item.log->count("setTimeSpan 2"), 1);
    EXPECT_EQ(item.log->count("time span value: 2"), 1);
}

TEST(GraphView, StoredSpacingsOutsideTheDrawableRangeAreIgnored)
{
    // One stored pair, the values expected after init, and the number of warnings. Grid and
    // channel spacing are judged separately: in the last row NaN falls back to 0.5 while the
    // stored 2 is kept, which makes one warning.
    struct Case {
        float grid;
        int channels;
        float expectGrid;
        int expectChannels;
        int warnings;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The accepted ranges include their ends: 1/64 and 4.0 pass for the grid, 1 and 100 for the
    // channels, while 4.5, 0 and 101 do not. They are wider than what stepping reaches, which
    // stops at 0.0625 and 1.0 for the grid and at 10 for the channels.
    const Case cases[] = {
        {0.3f, 3, 0.3f, 3, 0},           // inside: used as stored
        {1e-9f, 1000000, 0.5f, 1, 2},    // far outside both ranges
        {1.0f / 64, 100, 1.0f / 64, 100, 0},
        {4.0f, 1, 4.0f, 1, 0},
        {4.5f, 0, 0.5f, 1, 2},
        {-0.5f, -3, 0.5f, 1, 2},
        {inf, 101, 0.5f, 1, 2},
        {std::numeric_limits<float>::quiet_NaN(), 2, 0.5f, 2, 1},
    };
    VantrelConfig* config = VantrelConfig::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.grid << " / " << c.channels);
        // Stored before the view exists, because init is what takes the settings over.
        config->setVertMajorGridSpacing(c.grid);
        config->setVertChannelSpacing(c.channels);
        Item item;
        item.view.init({});
        EXPECT_EQ(item.view.getVertChannelSpacing(), c.expectChannels);
        if (std::isnan(c.expectGrid))
            EXPECT_TRUE(std::isnan(item.view.getVertMajorGridSpacing()));
        else
            EXPECT_FLOAT_EQ(item.view.getVertMajorGridSpacing(), c.expectGrid);
        EXPECT_EQ(item.log->countContaining("Ignoring stored "), c.warnings);
    }
    // A stored 0.3 steps to 0.6 and then 1.2, which is at the maximum.
    config->setVertMajorGridSpacing(0.3f);
    // The config still holds the 2 from the last table row.
    config->setVertChannelSpacing(1);
    Item item;
    item.view.init({});
    item.view.changeVertMajorGridSpacing(true);
    EXPECT_FLOAT_EQ(item.view.getVertMajorGridSpacing(), 0.6f);
    // The step is not clamped to 1.0: doubling 0.6 gives 1.2, and the maximum flag is set for that
    // value too.
    item.view.changeVertMajorGridSpacing(true);
    EXPECT_FLOAT_EQ(item.view.getVertMajorGridSpacing(), 1.2f);
    EXPECT_TRUE(item.view.getVertMajorGridSpacingAtMax());
    // The config outlives this test. Leaving 0.5 here and 1 for the channels gives later tests the
    // same start as the defaults.
    config->setVertMajorGridSpacing(0.5f);
}

TEST(GraphView, LoggerFollowsTheDataSourceId)
{
    // Both views live at the same time and are created back to back, so their window numbers must
    // be neighbours. The number is the data source's ID and also ends the logger's name.
    auto first = std::make_unique<GraphView>();
    auto second = std::make_unique<GraphView>();
    EXPECT_EQ(second->getWindowNum(), first->getWindowNum() + 1);
    EXPECT_EQ(first->getWindowNum(), first->getDataSource()->getId());
    EXPECT_EQ(first->getLoggerName(), "DataVis" + std::to_string(first->getWindowNum()));
    EXPECT_EQ(spdlog::get(first->getLoggerName()), first->getLogger());
    // Shutdown removes the logger from spdlog's registry, where a lookup of an unknown name gives
    // null. The logger object itself lives on through shared ownership.
    first->shutdown();
    EXPECT_EQ(spdlog::get(first->getLoggerName()), nullptr);
    first->setTimeSpan(3.0f); // the item keeps logging through its own pointer
    second->shutdown();
}

TEST(GraphView, ChannelBookkeeping)
{
    // The bad-sensor list belongs to the backend and is shared by the blocks below, while each
    // block builds its own Item.
    BadSensors* bads = SystemBackend::instance().getBadSensors();
    {
        SCOPED_TRACE("sensors [3] take every axis of sensor 3");
        Item item;
        // Naming a sensor selects its three axes and leaves out the other sensor and the analog
        // input.
        item.view.init({3});
        std::vector<Vantrel::StreamID> active;
        item.source().getActiveStreams(active);
        ASSERT_EQ(active.size(), 3u);
        for (const auto& s : active)
            EXPECT_EQ(s.attribute, 3) << s.GetName();
        EXPECT_EQ(item.log->count("Activate sensor channels"), 1);
        EXPECT_EQ(item.log->countContaining("Channel to activate: "), 3);
        // The result tells whether the call selected something new, so a sensor that is already
        // selected and one that does not exist both give false.
        EXPECT_FALSE(item.view.activateSensorChannels({3}));  // already selected
        EXPECT_FALSE(item.view.activateSensorChannels({77})); // unknown
        // Activation adds to the selection instead of replacing it: 3 channels plus 3 make 6.
        EXPECT_TRUE(item.view.activateSensorChannels({4}));
        EXPECT_EQ(item.activeNames().size(), 6u);
    }
    {
        SCOPED_TRACE("an empty list leaves out bad sensors unless listBads is on");
        // Marked before init, which is where the empty sensor list is turned into a selection.
        // Seven channels less the three of sensor 4 leave four.
        bads->setSensorBad(4, true);
        Item item;
        item.view.init({});
        EXPECT_EQ(item.activeNames().size(), 4u); // sensor 3 and the analog input
        // The changed flag takes effect through the steps after it: the old selection of four is
        // cleared, and the refresh then brings in the bad sensor's channels as well, giving seven.
        item.view.getAvailableChannels()->setListBads(true);
        item.view.getAvailableChannels()->clearSelection();
        item.view.getAvailableChannels()->refreshChannels();
        EXPECT_EQ(item.activeNames().size(), 7u);
        // Without this reset, later blocks that expect seven channels from an empty list would get
        // four.
        bads->setSensorBad(4, false);
    }
    {
        SCOPED_TRACE("the data source's active order follows the chooser's order");
        Item item;
        item.view.init({});
        AvailableChannels* chooser = item.view.getAvailableChannels();
        const QStringList before = chooser->selectedList();
        // Sorting alone changes the chooser; activateSelections then hands the new order to the
        // data source.
        chooser->sortSelectedByName(false);
        chooser->activateSelections();
        std::vector<QString> expected(before.rbegin(), before.rend());
        std::sort(expected.begin(), expected.end(), std::greater<>());
        EXPECT_EQ(item.activeNames(), expected);
        // The count covers the item's whole life, so it includes the selection applied during
        // init.
        EXPECT_EQ(item.log->countContaining("Apply selections"), 2);
    }
    {
        SCOPED_TRACE("display names: empty from the tables, given when added later");
        Item item;
        item.view.init({});
        const Vantrel::StreamID bz3 = stream(StreamIDBase::kBz, 3, 3);
        EXPECT_TRUE(item.view.getAvailableChannels()->channels().at(nameOf(bz3)).alternateName.isEmpty());
        // Sensor 5 is not among the channels Item registers, so this one reaches the chooser
        // through addChannel after init. No event processing is needed before its entry can be
        // read.
        const Vantrel::StreamID late = stream(StreamIDBase::kBz, 5, 5);
        item.source().addChannel(late);
        const ChannelEntry& entry = item.view.getAvailableChannels()->channels().at(nameOf(late));
        EXPECT_EQ(entry.alternateName, QString::fromStdString(late.GetDisplayName()));
        EXPECT_EQ(entry.sensorNum, 5);
        EXPECT_EQ(entry.dataType, "bz");
        // Offered, not shown until a selection is applied.
        EXPECT_EQ(item.activeNames().size(), 7u);
    }
    {
        SCOPED_TRACE("one label list twice: activeChannelsChanged once");
        Item item;
        item.view.init({3});
        // Attached after init, so the count covers just the two publish calls. The second brings
        // an identical list and must stay silent.
        QSignalSpy active(&item.view, &GraphView::activeChannelsChanged);
        item.publish();
        item.publish();
        EXPECT_EQ(active.count(), 1);
        EXPECT_EQ(item.view.getChannelListModel()->rowCount(), 3);
        EXPECT_EQ(item.view.getFFTChannels().size(), 3);
    }
    {
        SCOPED_TRACE("an alternate name relabels and is announced");
        Item item;
        item.view.init({3});
        // Label rows have to exist before a name can relabel one, and the spies come after this
        // call so that its own signals are not counted.
        item.publish();
        QSignalSpy names(&item.view, &GraphView::fftChannelNamesChanged);
        QSignalSpy labels(&item.view, &GraphView::channelListModelChanged);
        const Vantrel::StreamID bz3 = stream(StreamIDBase::kBz, 3, 3);
        item.source().setAlternateChannelName(bz3.Value(), "Frontal");
        // Lets queued work arrive before the signals are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(names.count(), 1);
        EXPECT_EQ(labels.count(), 1);
        EXPECT_TRUE(item.view.fftChannelNames().contains("Frontal"));
    }
    {
        SCOPED_TRACE("a removed channel leaves the chooser at once, stays active until the next selection");
        Item item;
        item.view.init({3});
        const Vantrel::StreamID by3 = stream(StreamIDBase::kBy, 3, 3);
        // The chooser is read straight afterwards without processing events, so the removal must
        // reach it within this call.
        item.source().removeChannel(by3);
        EXPECT_EQ(item.view.getAvailableChannels()->channels().count(nameOf(by3)), 0u);
        EXPECT_FALSE(item.view.getAvailableChannels()->channelsSelected().contains(nameOf(by3)));
        // Applying the selection again drops the removed axis from the source's active list,
        // leaving two of three.
        item.view.getAvailableChannels()->activateSelections();
        EXPECT_EQ(item.activeNames().size(), 2u);
        // Its label row is no longer offered to the spectrum pane.
        item.publish();
        EXPECT_EQ(item.view.getFFTChannels().size(), 2);
    }
}

namespace {

// Peak of a 50 Hz, amplitude-1 line on the first active channel over the last of 3 s of it.
double lineAmplitude(Item& item)
{
    // Feeds 300 blocks of 10 samples, that is 3000 samples or 3 s, and returns the largest
    // absolute value in the last quarter of what comes out. At 20 samples per cycle the sine is
    // sampled right at its crest, so an unfiltered line gives a peak of about 1. An empty ring
    // gives 0.
    DataSource& s = item.source();
    std::vector<Vantrel::StreamID> active;
    s.getActiveStreams(active);
    s.setTimeSpan(1.0 / kRate);
    std::vector<ChannelRing> rings(1);
    rings[0].buffer.set_capacity(8000);
    // Holds more than the 3000 samples fed per channel.
    rings[0].capacity = 8000;
    rings[0].streamValue = active.at(0).Value();
    uint32_t count = 0;
    s.GetData(rings, count);
    // Static, so the time runs on from one call to the next. Each call adds 3 s, which is 150
    // whole cycles of 50 Hz, so the sine starts at the same phase each time.
    static double t = 0.0;
    for (int b = 0; b < 300; ++b) {
        Vantrel::SampleBlock block;
        // The active channels all get the same samples, though just the first one is measured.
        for (const auto& st : active) {
            Vantrel::SampleEntry e{st.Value(), {}};
            for (int k = 0; k < 10; ++k)
                e.samples.push_back(std::sin(2 * std::numbers::pi * 50.0 * (t + k / kRate)));
            block.entries.push_back(std::move(e));
        }
        t += 10 / kRate;
        s.ProcessData(block);
    }
    // Emptied so that the peak can come only from what the next GetData call delivers.
    rings[0].buffer.clear();
    s.GetData(rings, count);
    double peak = 0.0;
    const auto& buf = rings[0].buffer;
    // Skipping the first three quarters leaves out the stretch in which a filter is still
    // settling; with 3000 values the search starts at 2250.
    for (std::size_t i = buf.size() * 3 / 4; i < buf.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<double>(buf[i])));
    return peak;
}

} // namespace

TEST(GraphView, FilterControlsKeepTheDataSourceInStep)
{
    // One sequence of filter controls, and whether the 50 Hz line should be gone from the data
    // afterwards. The effect is measured on the samples, so a record that is enabled in the view
    // but did not reach the data source would fail.
    struct Case {
        const char* what;
        std::function<void(GraphView&)> act;
        bool filtered;
    };
    const std::vector<Case> cases = {
        {"a new record is disabled", [](GraphView& v) { v.addFilter(FilterClassWrapper::FilterClassLine); }, false},
        {"its own flag adds it",
         [](GraphView& v) {
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.updateFilterEnabled(0, true);
         },
         true},
        {"removing an enabled record takes it out",
         [](GraphView& v) {
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.updateFilterEnabled(0, true);
             v.removeFilter(0);
         },
         false},
        {"the master switch on",
         [](GraphView& v) {
             // Two records, both disabled when added; the master switch has to bring them into the
             // data path without their own flags being touched.
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.setAllFiltersEnabled(true);
         },
         true},
        {"the master switch on and off",
         [](GraphView& v) {
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.setAllFiltersEnabled(true);
             v.setAllFiltersEnabled(false);
         },
         false},
        {"clearing the list takes enabled records out",
         [](GraphView& v) {
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.updateFilterEnabled(0, true);
             v.resetFilters();
         },
         false},
        {"loading a set with an enabled record adds it",
         [](GraphView& v) {
             // The record is enabled before saving, and the list is emptied in between, so the
             // line can be removed only if the saved set carries the enabled flag and loading
             // applies it.
             v.addFilter(FilterClassWrapper::FilterClassLine);
             v.updateFilterEnabled(0, true);
             v.saveFilters("line set");
             v.resetFilters();
             v.loadFilters("line set");
         },
         true},
    };
    // The reference is measured on an Item of its own, which is gone before the first case starts.
    const double unfiltered = [] {
        Item item;
        item.view.init({3});
        return lineAmplitude(item);
    }();
    // Shows that samples do come through. Without it, a peak near 0 from missing data would look
    // like a working filter.
    EXPECT_GT(unfiltered, 0.9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Item item;
        item.view.init({3});
        QSignalSpy allChanged(&item.view, &GraphView::allFiltersEnabledChanged);
        // The controls act before samples are fed, so the filter state holds for the full 3 s.
        c.act(item.view);
        const double peak = lineAmplitude(item);
        if (c.filtered)
            EXPECT_LT(peak, unfiltered * 0.1); // more than 20 dB down
        else
            EXPECT_NEAR(peak, unfiltered, 0.05);
    }

    SCOPED_TRACE("saving relays availableFiltersChanged; the switch signals once per effective use");
    Item item;
    QSignalSpy available(&item.view, &GraphView::availableFiltersChanged);
    QSignalSpy allChanged(&item.view, &GraphView::allFiltersEnabledChanged);
    item.view.addFilter(FilterClassWrapper::FilterClassLine);
    item.view.saveFilters("relay set");
    EXPECT_EQ(available.count(), 1);
    EXPECT_TRUE(item.view.getAvailableFilters().contains("relay set"));
    // The second call repeats the current state and adds no signal.
    item.view.setAllFiltersEnabled(true);
    item.view.setAllFiltersEnabled(true);
    EXPECT_EQ(allChanged.count(), 1);
    EXPECT_EQ(item.log->countContaining("Add filter: id: "), 1);
}

TEST(GraphView, LiveHfcModeFollowsTheProjector)
{
    Item item;
    GraphView& v = item.view;
    QSignalSpy mode(&v, &GraphView::hfcModeChanged);
    // A negative mode leaves the mode at 0 and, as nothing changed, sends no signal.
    v.setHfc(-3);
    EXPECT_EQ(v.getHfcMode(), 0);
    EXPECT_EQ(mode.count(), 0);
    v.setHfc(2); // stored although no projector serves it
    EXPECT_EQ(v.getHfcMode(), 2);
    v.setHfc(2);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(v.getHfcMaxOrder(), 0);

    // A projector change that cannot serve the mode switches it off, after announcing the order.
    std::vector<std::string> order;
    // Both slots append to one list, so the list records the order in which the two signals were
    // sent.
    QObject::connect(&v, &GraphView::hfcMaxOrderChanged, [&] { order.push_back("max"); });
    QObject::connect(&v, &GraphView::hfcModeChanged, [&] { order.push_back("mode"); });
    // Emitted by hand to play the part of a projector change. There is still no projector that
    // could serve mode 2, so the view falls back to 0.
    Q_EMIT SystemBackend::instance().hfcProjectorChanged();
    EXPECT_EQ(v.getHfcMode(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"max", "mode"}));
    Q_EMIT SystemBackend::instance().hfcProjectorChanged();
    EXPECT_EQ(order.size(), 3u); // mode 0: only the order
}

TEST(GraphView, SpectrumControls)
{
    Item item;
    GraphView& v = item.view;
    v.init({3});
    item.source().setTimeSpan(0.01); // as the renderer would: the data source feeds its engines
    v.loadFFT(0); // before prepareFFT: nothing to load
    // prepareFFT sends one signal per active channel, carrying the channel's index and its engine.
    // The index follows the order of the active streams, and loadFFT takes that same index.
    QSignalSpy configs(&v, &GraphView::newFFTConfig);
    v.prepareFFT();
    ASSERT_EQ(configs.count(), 3);
    std::vector<Vantrel::StreamID> active;
    item.source().getActiveStreams(active);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(configs.at(i).at(0).toUInt(), static_cast<uint>(i));
        EXPECT_EQ(configs.at(i).at(1).value<OrFFTPointer>(), item.source().getChannelFFT(active[i].Value()));
    }
    for (uint i = 0; i < 3; ++i)
        v.loadFFT(i);
    const OrFFTPointer engine = item.source().getChannelFFT(active[0].Value());
    EXPECT_EQ(engine->getWindowSize(), 1024);

    // Tells whether the engine has an averaged spectrum ready. A reload discards it, so the checks
    // below use this to see whether a setting restarted the engine or left it alone.
    const auto hasSpectrum = [&] {
        std::vector<double> out(1 << 19); // room for any window size
        return engine->getAveragedSpectrum(out);
    };
    // Gives each channel 25 blocks of 100 samples. These 2500 samples cover two full windows of
    // 1024.
    const auto feedSpectrum = [&] {
        for (int b = 0; b < 25; ++b) {
            Vantrel::SampleBlock block;
            for (const auto& s : active)
                block.entries.push_back({s.Value(), std::vector<double>(100, 1e-9)});
            item.source().ProcessData(block);
        }
    };
    feedSpectrum();
    ASSERT_TRUE(hasSpectrum());
    v.setFFTNumAverages(10); // the default: nothing reloads
    EXPECT_TRUE(hasSpectrum());
    // A new number of averages reloads the engines. The spectrum is then built up again, as
    // otherwise the next checks could not show that a refused window type leaves it in place.
    v.setFFTNumAverages(20);
    EXPECT_FALSE(hasSpectrum());
    feedSpectrum();
    v.setFFTWindowing(6); // not a window type
    EXPECT_TRUE(hasSpectrum());
    v.setFFTWindowing(-1);
    EXPECT_TRUE(hasSpectrum());
    v.setFFTWindowing(0); // the current value still reloads
    EXPECT_FALSE(hasSpectrum());

    // Sizes the engine cannot use are refused with a warning.
    for (int size : {16, 31, 3000000}) {
        EXPECT_FALSE(v.setFFTWindowSize(size));
        EXPECT_EQ(engine->getWindowSize(), 1024) << size;
    }
    EXPECT_EQ(item.log->countContaining("Ignoring spectrum window size"), 3);
    // 2000 lies between 1024 and 2048 and is taken down to the lower power of two.
    EXPECT_TRUE(v.setFFTWindowSize(2000)); // used as 1024... and 2048 reloads
    EXPECT_TRUE(v.setFFTWindowSize(2048));
    EXPECT_TRUE(v.setFFTWindowSize(2048)); // unchanged counts as applied
    EXPECT_EQ(engine->getWindowSize(), 2048);

    // More averages than the memory budget allows: refused, old values kept.
    auto& ledger = spectrum_memory::Ledger::instance();
    // Memory that one more average costs a channel at window size 2048, taken as the difference
    // between two averages and one.
    const auto perAverage = spectrum_memory::channelBytes(2048, 2, false) - spectrum_memory::channelBytes(2048, 1, false);
    // Picks a count that one channel could afford but three cannot. If the limit holds 900
    // averages, this gives 900 / 3 * 2 = 600 per channel, or 1800 for the three active ones, twice
    // the limit. The cap keeps the result within the range of int.
    const int tooMany = static_cast<int>(std::min<std::uint64_t>(ledger.limit() / perAverage / 3 * 2, 2'000'000'000));
    EventLogModel* events = SystemBackend::instance().getEventLog();
    // The event log is shared by the process, so the test compares with the count so far; the new
    // entry then sits at this index.
    const int eventsBefore = events->rowCount();
    // The window is now 2048, so two rounds give 5000 samples, enough for two full windows.
    feedSpectrum();
    feedSpectrum();
    ASSERT_TRUE(hasSpectrum());
    EXPECT_FALSE(v.setFFTNumAverages(tooMany));
    EXPECT_TRUE(hasSpectrum()); // nothing reloaded
    EXPECT_EQ(engine->getWindowSize(), 2048);
    EXPECT_EQ(events->rowCount(), eventsBefore + 1);
    EXPECT_TRUE(events->data(events->index(eventsBefore), EventLogModel::MessageRole)
                    .toString()
                    .startsWith("Spectrum settings refused: "));
    EXPECT_EQ(item.log->countContaining("Spectrum settings refused: "), 1);

    // Shut down, then prepared again: the same engines come back and restart.
    v.shutdownFFT();
    // Memory is booked under the view's address, and shutting the spectra down must give all of it
    // back.
    EXPECT_EQ(ledger.bookedBy(&v), 0u);
    configs.clear();
    v.prepareFFT();
    ASSERT_EQ(configs.count(), 3);
    EXPECT_EQ(configs.at(0).at(1).value<OrFFTPointer>(), engine);
    // Loading channel 0 is enough, because engine belongs to the first active stream.
    v.loadFFT(0);
    feedSpectrum();
    feedSpectrum();
    EXPECT_TRUE(hasSpectrum());
    EXPECT_GT(ledger.bookedBy(&v), 0u);
}

// Why a record cannot be built, as the filter dialog shows it; empty for a record
// the factory builds at the rate.
TEST(GraphView, FilterProblemNamesUnbuildableRecords)
{
    // A frequency of -1 stands for a cut-off not yet set, and NaN has its own row because it fails
    // ordinary comparisons.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        FilterClass cls;
        double freq;
        bool belowNyquist; // freq counts down from half the rate
        double delta;
        int order;
        bool buildable;
    };
    const std::vector<Case> cases = {
        {"fresh low pass (-1)", FilterClassWrapper::FilterClassLowPass, -1.0, false, -1.0, 2, false},
        {"cut-off not a number", FilterClassWrapper::FilterClassHighPass, nan, false, -1.0, 2, false},
        {"cut-off 0", FilterClassWrapper::FilterClassLowPass, 0.0, false, -1.0, 2, false},
        {"cut-off at half the rate", FilterClassWrapper::FilterClassLowPass, 0.0, true, -1.0, 2, false},
        {"notch band reaching half the rate", FilterClassWrapper::FilterClassNotch, 1.0, true, 4.0, 4, false},
        {"order 1", FilterClassWrapper::FilterClassLowPass, 40.0, false, -1.0, 1, false},
        {"low pass 40 Hz", FilterClassWrapper::FilterClassLowPass, 40.0, false, -1.0, 2, true},
        {"high pass 1 Hz", FilterClassWrapper::FilterClassHighPass, 1.0, false, -1.0, 4, true},
        {"notch 50 Hz, 2 Hz wide", FilterClassWrapper::FilterClassNotch, 50.0, false, 2.0, 4, true},
        {"line 50 Hz", FilterClassWrapper::FilterClassLine, 50.0, false, 1.0, 8, true},
    };
    // Two rates, because the upper bound moves with the rate: the cut-off row tests 500 Hz and
    // then 2500 Hz. The notch row sits 1 Hz below that bound, and its width of 4 Hz carries it
    // past.
    for (double rate : {1000.0, 5000.0}) {
        for (const Case& c : cases) {
            FilterConfig config;
            config.filterClass = c.cls;
            config.freq = c.belowNyquist ? rate / 2.0 - c.freq : c.freq;
            config.notchDelta = c.delta;
            config.order = c.order;
            const QString problem = GraphView::filterProblemAt(config, rate);
            // Compares only whether there is a message. Its wording is printed on failure but not
            // checked.
            EXPECT_EQ(problem.isEmpty(), c.buildable) << c.what << " at " << rate << ": " << problem.toStdString();
        }
    }

    // The view asks at its own rate, for its own records; no record, no problem.
    Item item;
    GraphView& v = item.view;
    v.addFilter(FilterClassWrapper::FilterClassLowPass);
    EXPECT_FALSE(v.filterProblem(0).isEmpty()); // no cut-off yet
    // The view holds one record at index 0, so -1 and 1 lie just outside on either side.
    EXPECT_TRUE(v.filterProblem(-1).isEmpty());
    EXPECT_TRUE(v.filterProblem(1).isEmpty());
}

// A view destroyed without its window's shutdown (all windows closed at once)
// still releases its data source, its engines and its logger name.
TEST(GraphView, DestructionWithoutShutdownReleasesEverything)
{
    auto view = std::make_unique<GraphView>();
    view->init({});
    // The name and the address are copied now because they are needed after the view is gone. The
    // address serves just as the key for the memory bookings and is not dereferenced.
    const std::string name = view->getLoggerName();
    // A weak pointer does not keep the source alive, so expired() shows that the last owner let go
    // of it.
    std::weak_ptr<DataSource> source = view->getDataSource();
    view->prepareFFT();
    view->loadFFT(0);
    const GraphView* address = view.get();
    // The name must be registered at this point, or finding nothing after the reset would prove
    // nothing.
    ASSERT_NE(spdlog::get(name), nullptr);
    view.reset();
    EXPECT_EQ(spdlog::get(name), nullptr);
    EXPECT_EQ(spectrum_memory::Ledger::instance().bookedBy(address), 0u);
    EXPECT_TRUE(source.expired());

    // Shut down twice (window close, then destruction): one "Shutdown" line.
    auto other = std::make_unique<GraphView>();
    // The captured log is held here and can still be read after the view is destroyed.
    auto log = loggertap::capture(other->getLogger());
    other->shutdown();
    other->shutdown();
    other.reset();
    EXPECT_EQ(log->countContaining("Shutdown"), 1);
}
