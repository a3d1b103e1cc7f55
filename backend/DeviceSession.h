#pragma once

// The session with the connected chassis that every feature works through: the
// device manager, the connected system, whether its session is open, and the
// address and name it was connected by.

#include "models/EventLogModel.h"

#include <QString>

#include <memory>

namespace Vantrel {
class VantrelMgr;
class System;
}

class DeviceSession {
public:
    explicit DeviceSession(EventLogModel& eventLog) : eventLog(eventLog) {}

    // The one test of a connected system with its session open, without which
    // the device would not answer: when there is none, `refusal` is added to the
    // event log at `severity` and true is returned.
    bool missing(EventLogModel::Severity severity, const QString& refusal) const;
    // "Unable to <operation> without a connected system".
    static QString unableWithout(const QString& operation);

    std::shared_ptr<Vantrel::VantrelMgr> manager;
    std::shared_ptr<Vantrel::System> system;
    // Set while a connected session is open (connectToSystem succeeded, no
    // disconnectSystem since): a disconnect report for a session already closed
    // by the application is ignored.
    bool open = false;
    // The address connectToSystem connected to (the update server binds to the
    // local address that reaches it), and the connected system's name, empty
    // once the session ended.
    QString address;
    QString systemName;

private:
    EventLogModel& eventLog;
};
