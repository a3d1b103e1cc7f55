// LSL streaming: the switch, and the streamer's hand-over between the GUI thread
// and the device library's data thread.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/streaming/LslLibrary.h"
#include "backend/streaming/LslStreamer.h"
#include "backend/TsanAnnotations.h"

#include <vantrel/System.h>

void SystemBackend::toggleLsl()
{
    if (lslEnabled) {
        lslEnabled = false;
        releaseLslStreamer();
        eventLog.logInfo(QStringLiteral("LSL Disabled"));
        Q_EMIT lslEnabledChanged();
        return;
    }

    if (session.missing(EventLogModel::SeverityError, DeviceSession::unableWithout(QStringLiteral("enable LSL"))))
        return;
    const std::string name = session.system->GetSystemName();
    std::shared_ptr<LslOutletFactory> factory = lslOutletFactory;
    if (!factory)
        factory = std::make_shared<LslLibraryOutletFactory>(LslLibrary::instance());
    auto streamer = std::make_unique<LslStreamer>(streamMap, name, *factory);
    if (!streamer->ok()) {
        const QString cause = QString::fromStdString(streamer->error());
        eventLog.logError(streamer->libraryMissing() ? QStringLiteral("LSL library not available: ") + cause
                                                     : QStringLiteral("Failed to start LSL stream: ") + cause);
        return;
    }

    // A streamer left over from an earlier switch-on goes first.
    releaseLslStreamer();
    lslStreamer->set(std::move(streamer));
    LslRelay* relay = lslStreamer.get();
    {
        VANTREL_TSAN_HANDOFF_LOCK();
        lslConnection = connect(
            &callbackHandler, &QtCallbackHandler::dataReadySig, this,
            [relay](const Vantrel::SampleBlock& block) { relay->push(block); }, Qt::DirectConnection);
    }
    lslEnabled = true;
    eventLog.logInfo(QStringLiteral("LSL Enabled"));
    Q_EMIT lslEnabledChanged();
}

void SystemBackend::releaseLslStreamer()
{
    if (lslConnection) {
        VANTREL_TSAN_HANDOFF_LOCK();
        disconnect(lslConnection);
    }
    lslConnection = {};
    // Taken out under the relay's lock, which a running push holds; deleted here,
    // after the lock is released.
    std::unique_ptr<LslStreamer> old = lslStreamer ? lslStreamer->take() : nullptr;
    old.reset();
}
