/*
 * Switches the forwarding of sample blocks to an LSL outlet on and off. Switching on opens a
 * streamer, puts it in the relay and then connects the data signal to the relay; switching off
 * disconnects first and then takes the streamer out and destroys it. The relay is what the
 * signal's thread and this object share, and its mutex covers a push that overlaps the switch.
 */
#include "backend/streaming/LslControl.h"

#include "backend/TsanAnnotations.h"
#include "backend/device/QtCallbackHandler.h"
#include "backend/streaming/LslLibrary.h"
#include "backend/streaming/LslStreamer.h"

#include <vantrel/System.h>

LslControl::LslControl(DeviceSession& session, EventLogModel& eventLog, QtCallbackHandler& callbacks)
    : session(session)
    , eventLog(eventLog)
    , callbacks(callbacks)
    , relay(std::make_unique<LslRelay>())
{
}

LslControl::~LslControl()
{
    // The connected lambda holds a raw pointer to the relay, so the connection must go before the
    // members are destroyed.
    release();
}

void LslControl::toggle(const std::set<Vantrel::StreamID>& streams)
{
    if (enabled_) {
        enabled_ = false;
        release();
        eventLog.logInfo(QStringLiteral("LSL Disabled"));
        Q_EMIT enabledChanged();
        return;
    }

    if (session.missing(EventLogModel::SeverityError, DeviceSession::unableWithout(QStringLiteral("enable LSL"))))
        return;
    const std::string name = session.system->GetSystemName();
    std::shared_ptr<LslOutletFactory> factory = outletFactory;
    if (!factory)
        factory = std::make_shared<LslLibraryOutletFactory>(LslLibrary::instance());
    auto streamer = std::make_unique<LslStreamer>(streams, name, *factory);
    // Leaving here comes before any state changes: enabled_ stays false, no signal is emitted, and
    // the new streamer is destroyed on return.
    if (!streamer->ok()) {
        const QString cause = QString::fromStdString(streamer->error());
        eventLog.logError(streamer->libraryMissing() ? QStringLiteral("LSL library not available: ") + cause
                                                     : QStringLiteral("Failed to start LSL stream: ") + cause);
        return;
    }

    // A streamer left over from an earlier switch-on goes first.
    release();
    relay->set(std::move(streamer));
    LslRelay* target = relay.get();
    {
        VANTREL_TSAN_HANDOFF_LOCK();
        // A direct connection runs the lambda in the emitting thread before the emit returns, so
        // the block is used by reference and never queued.
        relayConnection = connect(
            &callbacks, &QtCallbackHandler::dataReadySig, this,
            [target](const Vantrel::SampleBlock& block) { target->push(block); }, Qt::DirectConnection);
    }
    enabled_ = true;
    eventLog.logInfo(QStringLiteral("LSL Enabled"));
    Q_EMIT enabledChanged();
}

void LslControl::release()
{
    if (relayConnection) {
        VANTREL_TSAN_HANDOFF_LOCK();
        disconnect(relayConnection);
    }
    // Clearing the handle lets release() run again, as the destructor does after a switch-off,
    // without a second disconnect.
    relayConnection = {};
    // Taken out under the relay's lock, which a running push holds; deleted here,
    // after the lock is released.
    std::unique_ptr<LslStreamer> old = relay ? relay->take() : nullptr;
    old.reset();
}
