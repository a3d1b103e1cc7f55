/*
 * Forwards library callbacks as Qt signals, without a lock or queue of its own. Text becomes
 * QString and stream references are copied before the emit, so a queued receiver does not depend
 * on the library's objects. The only state kept is the first sample index of the newest block, an
 * atomic that DataReady() writes and other threads may read.
 */
#include "backend/device/QtCallbackHandler.h"

#include <utility>

namespace {

// The explicit length keeps text after an embedded null byte; invalid UTF-8 is replaced, not
// rejected.
QString fromLibraryText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QtCallbackHandler::QtCallbackHandler(QObject* parent)
    : QObject(parent)
{
    // Qt can queue a signal only when it knows the argument types, so this runs before any signal
    // can be emitted.
    registerDeviceMetaTypes();
}

void QtCallbackHandler::DataReady(Vantrel::SampleBlock block)
{
    // Stored before the emit, so a direct receiver already reads this block's index. With blocks
    // starting at 1000 and 1100, a queued receiver handling the first may already read 1100. The
    // release store pairs with the acquire load in latestBlockFirstSample().
    latestFirstSample.store(static_cast<int64_t>(block.firstSample), std::memory_order_release);
    // Moved into the signal: the block is not copied again for direct receivers.
    Q_EMIT dataReadySig(std::move(block));
}

void QtCallbackHandler::HaveChassisConfig()
{
    Q_EMIT haveChassisConfigSig();
}

void QtCallbackHandler::AddChannel(const Vantrel::StreamID& stream)
{
    const Vantrel::StreamID copy(stream);
    Q_EMIT addChannelSig(copy);
}

void QtCallbackHandler::RemoveChannel(const Vantrel::StreamID& stream)
{
    const Vantrel::StreamID copy(stream);
    Q_EMIT removeChannelSig(copy);
}

void QtCallbackHandler::UpgradeComplete(bool success)
{
    Q_EMIT upgradeCompleteSig(success);
}

// The notification ends here, with no signal and no log line.
void QtCallbackHandler::IgnoredNotification(int, const std::string&) {}

void QtCallbackHandler::SensorConfigChanged()
{
    Q_EMIT sensorConfigChangedSig();
}

void QtCallbackHandler::ChassisDisconnected(Vantrel::ChassisDisconnectReason reason)
{
    Q_EMIT chassisDisconnectedSig(reason);
}

void QtCallbackHandler::SensorRemoved(int sensorNum)
{
    Q_EMIT sensorRemovedSig(sensorNum);
}

void QtCallbackHandler::HelmetScanActive(int slot, bool active)
{
    Q_EMIT helmetScanActiveSig(slot, active);
}

void QtCallbackHandler::PendingUpdateCommit()
{
    Q_EMIT pendingUpdateCommitSig();
}

void QtCallbackHandler::UpdateCommitComplete(bool success)
{
    Q_EMIT updateCommitCompleteSig(success);
}

void QtCallbackHandler::SensorStatusChanged(int sensorNum, Vantrel::SensorStatus status)
{
    Q_EMIT sensorStatusChangedSig(sensorNum, status);
}

void QtCallbackHandler::DiagnosticsComplete(const std::string& file)
{
    Q_EMIT diagnosticsCompleteSig(fromLibraryText(file));
}

void QtCallbackHandler::RecordingComplete(const std::string& path, Vantrel::RecordingCompleteStatus status)
{
    Q_EMIT recordingCompleteSig(fromLibraryText(path), status);
}

void QtCallbackHandler::RecordingStarted(const std::string& path)
{
    Q_EMIT recordingStartedSig(fromLibraryText(path));
}

void QtCallbackHandler::AlternateChannelNameChanged(const Vantrel::StreamID& stream, const std::string& name)
{
    const Vantrel::StreamID copy(stream);
    Q_EMIT alternateChannelNameChangedSig(copy, fromLibraryText(name));
}

void QtCallbackHandler::SensorError(int sensorNum, uint32_t error)
{
    Q_EMIT sensorErrorSig(sensorNum, error);
}

void QtCallbackHandler::HpiScanReady()
{
    Q_EMIT hpiScanReadySig();
}

void QtCallbackHandler::HpiScanComplete(const std::string& file, bool success, const std::string& error)
{
    // An empty error stays an empty QString, which HpiScans::onHpiScanComplete() tests for.
    Q_EMIT hpiScanCompleteSig(fromLibraryText(file), success, fromLibraryText(error));
}

void QtCallbackHandler::LocalizationComplete(const std::string& file, bool success)
{
    Q_EMIT localizationCompleteSig(fromLibraryText(file), success);
}

void QtCallbackHandler::HelmetAdded(int slot, bool added)
{
    Q_EMIT helmetAddedSig(slot, added);
}
