// The callback bridge: every device operation, called on a foreign thread,
// emits exactly its signal on that thread with converted arguments.

#include "backend/device/QtCallbackHandler.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Calls QtCallbackHandler from short-lived std::threads, standing in for the library's thread, and
// checks the Qt signals that come out. Plain operations are table rows: each runs on a fresh
// handler while one spy watches the expected signal and a set of spies watches the handler's whole
// signal list, so a stray emission shows up too. Stream ids and sample blocks get tests of their
// own, because there it matters that receivers keep values which later changes on the calling side
// cannot reach. Every test joins its thread before reading results.
struct BridgeCase {
    const char* name;
    std::function<void(QtCallbackHandler&)> call;
    QMetaMethod signal;
    QVariantList arguments;
};

// Deducing the pointer-to-member type lets signals with different parameter lists end up in the
// one QMetaMethod field of a row.
template <typename Signal>
QMetaMethod signalOf(Signal signal)
{
    return QMetaMethod::fromSignal(signal);
}

// A row lists its arguments in the signal's parameter order. Lambdas that need the local string
// capture it by copy, since they run after this function has returned.
std::vector<BridgeCase> bridgeCases()
{
    using H = QtCallbackHandler;
    // The literal is split because a hex escape swallows every hex digit after it, and "de" would
    // be read as part of \xa4. The bytes c3 a4 are UTF-8 for U+00E4, so the expected text matches
    // only if the handler decodes UTF-8.
    const std::string umlaut = "Sch\xc3\xa4" "del";
    return {
        {"HaveChassisConfig", [](H& h) { h.HaveChassisConfig(); }, signalOf(&H::haveChassisConfigSig), {}},
        {"UpgradeComplete", [](H& h) { h.UpgradeComplete(true); }, signalOf(&H::upgradeCompleteSig), {true}},
        {"SensorConfigChanged", [](H& h) { h.SensorConfigChanged(); }, signalOf(&H::sensorConfigChangedSig), {}},
        {"ChassisDisconnected", [](H& h) { h.ChassisDisconnected(Vantrel::ChassisDisconnectReason::ConnectionError); },
         signalOf(&H::chassisDisconnectedSig), {QVariant::fromValue(Vantrel::ChassisDisconnectReason::ConnectionError)}},
        {"SensorRemoved", [](H& h) { h.SensorRemoved(17); }, signalOf(&H::sensorRemovedSig), {17}},
        {"HelmetScanActive", [](H& h) { h.HelmetScanActive(5, true); }, signalOf(&H::helmetScanActiveSig), {5, true}},
        {"PendingUpdateCommit", [](H& h) { h.PendingUpdateCommit(); }, signalOf(&H::pendingUpdateCommitSig), {}},
        {"UpdateCommitComplete", [](H& h) { h.UpdateCommitComplete(false); }, signalOf(&H::updateCommitCompleteSig), {false}},
        {"SensorStatusChanged", [](H& h) { h.SensorStatusChanged(3, Vantrel::SensorStatus::Ready); },
         signalOf(&H::sensorStatusChangedSig), {3, QVariant::fromValue(Vantrel::SensorStatus::Ready)}},
        {"DiagnosticsComplete", [umlaut](H& h) { h.DiagnosticsComplete("/tmp/" + umlaut); },
         signalOf(&H::diagnosticsCompleteSig), {QStringLiteral("/tmp/Sch\u00e4del")}},
        {"DiagnosticsCompleteEmpty", [](H& h) { h.DiagnosticsComplete(std::string()); },
         signalOf(&H::diagnosticsCompleteSig), {QString()}},
        {"RecordingComplete", [](H& h) { h.RecordingComplete("/r/a_raw.fif", Vantrel::RecordingCompleteStatus::DiskFull); },
         signalOf(&H::recordingCompleteSig),
         {QStringLiteral("/r/a_raw.fif"), QVariant::fromValue(Vantrel::RecordingCompleteStatus::DiskFull)}},
        {"RecordingStarted", [](H& h) { h.RecordingStarted("/r/sub-01_task-rest_run-01_meg.fif"); },
         signalOf(&H::recordingStartedSig), {QStringLiteral("/r/sub-01_task-rest_run-01_meg.fif")}},
        {"SensorError", [](H& h) { h.SensorError(9, 0xdeadbeefu); }, signalOf(&H::sensorErrorSig), {9, 0xdeadbeefu}},
        {"HpiScanReady", [](H& h) { h.HpiScanReady(); }, signalOf(&H::hpiScanReadySig), {}},
        {"HpiScanComplete", [umlaut](H& h) { h.HpiScanComplete("f.fif", false, umlaut); }, signalOf(&H::hpiScanCompleteSig),
         {QStringLiteral("f.fif"), false, QStringLiteral("Sch\u00e4del")}},
        {"LocalizationComplete", [](H& h) { h.LocalizationComplete("loc.json", true); },
         signalOf(&H::localizationCompleteSig), {QStringLiteral("loc.json"), true}},
        {"HelmetAdded", [](H& h) { h.HelmetAdded(17, false); }, signalOf(&H::helmetAddedSig), {17, false}},
    };
}

// Counts every signal of the handler and records the thread of each emission.
class AllSignals : public QObject {
public:
    // The spies connect to the handler here, so construct this before the call under test; earlier
    // emissions are not counted.
    explicit AllSignals(QtCallbackHandler& handler)
    {
        const QMetaObject* meta = handler.metaObject();
        // Starting at methodOffset() skips what QObject declares, such as destroyed(). The range
        // still holds slots and invokable methods, hence the type check.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.emplace_back(std::make_unique<QSignalSpy>(&handler, method));
        }
    }
    // A total of 1 together with a count of 1 on the expected signal's spy proves that no other
    // signal fired.
    int total() const
    {
        int n = 0;
        for (const auto& spy : spies)
            n += static_cast<int>(spy->count());
        return n;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

TEST(QtCallbackHandler, EachOperationEmitsExactlyItsSignalWithConvertedArguments)
{
    for (const BridgeCase& c : bridgeCases()) {
        SCOPED_TRACE(c.name);
        // A new handler and new spies per row keep counts from carrying over between rows.
        QtCallbackHandler handler;
        AllSignals all(handler);
        QSignalSpy spy(&handler, c.signal);
        // QSignalSpy records in the emitting thread, so once join() returns the counts are final
        // and no event loop is needed.
        std::thread([&] { c.call(handler); }).join();

        // Must stop the test on failure: takeFirst() below needs a non-empty list.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(all.total(), 1);
        const QList<QVariant> args = spy.takeFirst();
        // Guards the indexing of both lists in the loop.
        ASSERT_EQ(args.size(), c.arguments.size());
        for (int i = 0; i < args.size(); ++i)
            EXPECT_EQ(args[i], c.arguments[i]) << "argument " << i;
    }
}

TEST(QtCallbackHandler, IgnoredNotificationEmitsNothing)
{
    QtCallbackHandler handler;
    AllSignals all(handler);
    std::thread([&] { handler.IgnoredNotification(7, "text"); }).join();
    EXPECT_EQ(all.total(), 0);
}

TEST(QtCallbackHandler, StreamSignalsCarryCopiesOfTheStreamId)
{
    QtCallbackHandler handler;
    QSignalSpy added(&handler, &QtCallbackHandler::addChannelSig);
    QSignalSpy removed(&handler, &QtCallbackHandler::removeChannelSig);
    QSignalSpy renamed(&handler, &QtCallbackHandler::alternateChannelNameChangedSig);
    std::thread([&] {
        Vantrel::StreamID stream(0x00011a, 2, 1000.0);
        handler.AddChannel(stream);
        handler.RemoveChannel(stream);
        handler.AlternateChannelNameChanged(stream, "Fz\xc3\xa4");
        // The spies must still report 0x00011a below, not 0x000186.
        stream = Vantrel::StreamID(0x000186, 1, 5.0); // the library's object changes afterwards
    }).join();
    ASSERT_EQ(added.count(), 1);
    ASSERT_EQ(removed.count(), 1);
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(added.at(0).at(0).value<Vantrel::StreamID>().Value(), 0x00011au);
    EXPECT_EQ(added.at(0).at(0).value<Vantrel::StreamID>().sampleRate, 1000.0);
    EXPECT_EQ(removed.at(0).at(0).value<Vantrel::StreamID>().Value(), 0x00011au);
    EXPECT_EQ(renamed.at(0).at(0).value<Vantrel::StreamID>().Value(), 0x00011au);
    EXPECT_EQ(renamed.at(0).at(1).toString(), QStringLiteral("Fz\u00e4"));
}

TEST(QtCallbackHandler, DataReadyReachesDirectReceiversOnTheLibraryThreadAndQueuedOnesAsCopies)
{
    QtCallbackHandler handler;
    QObject guiReceiver;
    std::thread::id directThread;
    const Vantrel::SampleEntry* directEntries = nullptr;
    // The receiver lives in the test's thread, so an automatic connection would queue this call;
    // DirectConnection makes it run inside DataReady().
    QObject::connect(
        &handler, &QtCallbackHandler::dataReadySig, &guiReceiver,
        [&](const Vantrel::SampleBlock& block) {
            directThread = std::this_thread::get_id();
            directEntries = block.entries.data();
        },
        Qt::DirectConnection);
    std::vector<Vantrel::SampleBlock> queued;
    // Qt copies the block when the signal is emitted and delivers it once the test's thread
    // processes events, so only that thread touches the vector.
    QObject::connect(&handler, &QtCallbackHandler::dataReadySig, &guiReceiver,
                     [&](const Vantrel::SampleBlock& block) { queued.push_back(block); }, Qt::QueuedConnection);

    Vantrel::SampleBlock block;
    block.firstSample = 42;
    block.entries.push_back({0x00011a, {1.0, 2.0, 3.0}});
    std::thread::id libraryThread;
    const Vantrel::SampleEntry* libraryEntries = nullptr;
    std::thread library([&] {
        libraryThread = std::this_thread::get_id();
        // The direct receiver has run and the queued copy has been made by the time this returns,
        // so the overwrite with -1.0 must not show in either result.
        handler.DataReady(block);
        // The library reuses its buffer for the next block.
        block.entries[0].samples.assign(3, -1.0);
        libraryEntries = block.entries.data();
    });
    // The variables written by the thread are plain, so they may be read only after this join.
    library.join();
    EXPECT_EQ(directThread, libraryThread);
    EXPECT_NE(directEntries, nullptr);

    // Runs the event loop, for up to 2000 ms, so that the queued call can arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queued.empty(); }, 2000));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].firstSample, 42u);
    // Seeing 1, 2, 3 rather than three times -1 shows the copy was taken before the buffer was
    // reused.
    EXPECT_EQ(queued[0].entries[0].samples, (std::vector<double>{1.0, 2.0, 3.0}));
    // The original block is still alive here, so differing addresses mean separate storage rather
    // than reused memory.
    EXPECT_NE(queued[0].entries.data(), libraryEntries);
}

} // namespace
