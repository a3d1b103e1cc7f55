/*
 * Guards device work against a missing session and words the refusal.
 */
#include "backend/DeviceSession.h"

bool DeviceSession::missing(EventLogModel::Severity severity, const QString& refusal) const
{
    // A system whose session has closed counts as missing.
    if (system && open)
        return false;
    eventLog.addEntry(severity, refusal);
    return true;
}

QString DeviceSession::unableWithout(const QString& operation)
{
    return QStringLiteral("Unable to ") + operation + QStringLiteral(" without a connected system");
}
