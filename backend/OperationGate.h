#pragma once

// What a feature asks before a device operation that must wait while something
// else runs (a localisation, a recording, LSL streaming).

#include <QString>

class OperationGate {
public:
    // True when the operation is refused now: the event log and the button that
    // asked say why.
    virtual bool refuseWhileBusy(const QString& op) = 0;
    // The same for an operation that only streaming holds up.
    virtual bool refuseWhileStreaming(const QString& op) = 0;

protected:
    ~OperationGate() = default;
};
