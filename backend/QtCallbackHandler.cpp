/*
 * Turns the device library's callbacks into Qt signals, so that the rest of the application can
 * connect to them like any others. Library strings become QStrings and stream IDs are copied on
 * the way. A directly connected receiver runs inside the callback, on the thread that made it, and
 * holds it up until it returns; a queued one runs later on its own thread.
 */
#include "backend/QtCallbackHandler.h"

#include <utility>

namespace {

QString fromLibraryText(const std::string& text)
{
    // The length is passed along, so a null byte inside the text does not end it early.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

QtCallbackHandler::QtCallbackHandler(QObject* parent)
    : QObject(parent)
{
    // Queued connections can carry only types known to Qt's meta-type system, so this is done
    // before any signal is emitted.
    registerDeviceMetaTypes();
}

void QtCallbackHandler::DataReady(Vantrel::SampleBlock block)
{
    // Stored before the emit, so a receiver of this block already finds its number here, and
    // before the move, while the block is still whole.
    latestFirstSample.store(static_cast<int64_t>(block.firstSample), std::memory_order_release);
    // Moved into the signal: the block is not copied again for direct receivers.
    emit dataReadySig(std::move(block));
}

void QtCallbackHandler::HaveChassisConfig()
{
    emit haveChassisConfigSig();
}

void QtCallbackHandler::AddChannel(const Vantrel::StreamID& stream)
{
    // The signal refers to this local copy, not to the library's object; it lives until the emit
    // returns.
    const Vantrel::StreamID copy(stream);
    emit addChannelSig(copy);
}

void QtCallbackHandler::RemoveChannel(const Vantrel::StreamID& stream)
{
    const Vantrel::StreamID copy(stream);
    emit removeChannelSig(copy);
}

void QtCallbackHandler::UpgradeComplete(bool success)
{
    emit upgradeCompleteSig(success);
}

// Drops both arguments and emits nothing, unlike the other callbacks.
void QtCallbackHandler::IgnoredNotification(int, const std::string&) {}

void QtCallbackHandler::SensorConfigChanged()
{
    emit sensorConfigChangedSig();
}

void QtCallbackHandler::ChassisDisconnected(Vantrel::ChassisDisconnectReason reason)
{
    emit chassisDisconnectedSig(reason);
}

void QtCallbackHandler::SensorRemoved(int sensorNum)
{
    emit sensorRemovedSig(sensorNum);
}

void QtCallbackHandler::HelmetScanActive(int slot, bool active)
{
    emit helmetScanActiveSig(slot, active);
}

void QtCallbackHandler::PendingUpdateCommit()
{
    emit pendingUpdateCommitSig();
}

void QtCallbackHandler::UpdateCommitComplete(bool success)
{
    emit updateCommitCompleteSig(success);
}

void QtCallbackHandler::SensorStatusChanged(int sensorNum, Vantrel::SensorStatus status)
{
    emit sensorStatusChangedSig(sensorNum, status);
}

void QtCallbackHandler::DiagnosticsComplete(const std::string& file)
{
    emit diagnosticsCompleteSig(fromLibraryText(file));
}

void QtCallbackHandler::RecordingComplete(const std::string& path, Vantrel::RecordingCompleteStatus status)
{
    emit recordingCompleteSig(fromLibraryText(path), status);
}

void QtCallbackHandler::AlternateChannelNameChanged(const Vantrel::StreamID& stream, const std::string& name)
{
    const Vantrel::StreamID copy(stream);
    emit alternateChannelNameChangedSig(copy, fromLibraryText(name));
}

void QtCallbackHandler::SensorError(int sensorNum, uint32_t error)
{
    emit sensorErrorSig(sensorNum, error);
}

void QtCallbackHandler::HpiScanReady()
{
    emit hpiScanReadySig();
}

void QtCallbackHandler::HpiScanComplete(const std::string& file, bool success, const std::string& error)
{
    // The error text is passed on whatever `success` says, so a receiver has to look at the flag.
    emit hpiScanCompleteSig(fromLibraryText(file), success, fromLibraryText(error));
}

void QtCallbackHandler::LocalizationComplete(const std::string& file, bool success)
{
    emit localizationCompleteSig(fromLibraryText(file), success);
}

void QtCallbackHandler::HelmetAdded(int slot, bool added)
{
    emit helmetAddedSig(slot, added);
}
