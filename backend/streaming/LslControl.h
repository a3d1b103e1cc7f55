#pragma once

// LSL streaming of the live channels: the switch, and the streamer's hand-over
// between the GUI thread, where it is switched, and the device library's data
// thread, which pushes every block into it.

#include "backend/DeviceSession.h"
#include "models/EventLogModel.h"

#include <vantrel/StreamID.h>

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <set>

class LslOutletFactory;
class LslRelay;
class QtCallbackHandler;
struct SystemBackendTestAccess;

class LslControl : public QObject {
    Q_OBJECT

public:
    LslControl(DeviceSession& session, EventLogModel& eventLog, QtCallbackHandler& callbacks);
    ~LslControl() override;

    bool enabled() const { return enabled_; }
    // Switches streaming of `streams` on, or off when it is on.
    void toggle(const std::set<Vantrel::StreamID>& streams);
    // Stops the data thread's pushes and closes the outlet, if any.
    void release();

Q_SIGNALS:
    void enabledChanged();

private:
    friend struct SystemBackendTestAccess;

    DeviceSession& session;
    EventLogModel& eventLog;
    QtCallbackHandler& callbacks;
    // Holds the current streamer while streaming is on.
    std::unique_ptr<LslRelay> relay;
    QMetaObject::Connection relayConnection;
    // Where streamers open their outlets; null means the run-time liblsl. Tests set a fake.
    std::shared_ptr<LslOutletFactory> outletFactory;
    bool enabled_ = false;
};
