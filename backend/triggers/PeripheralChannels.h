#pragma once

// The peripheral ports of the connected chassis: which analog inputs, analog
// outputs, digital inputs and HPI coils stream now, as the device announces
// them; the operator's toggle of a port; and the ports' indicators on the
// chassis cards.

#include "qml/EnumHolders.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <set>

class DeviceSession;
class OperationGate;

class PeripheralChannels : public QObject {
    Q_OBJECT

public:
    enum class Port { AnalogInput, AnalogOutput, DigitalInput, HpiCoil };

    PeripheralChannels(DeviceSession& session, OperationGate& gate);

    // The operator's click on the port at (chassis, socket): its streams are
    // switched on when the port is off, off when it is on. The device's
    // announcement of the change is what updates the port's state.
    void toggle(Port port, int chassis, int socket);
    // The device announced the stream `streamValue` of a port of this kind:
    // added (enabled) or removed. A stream of another base type, or one the
    // system cannot place, changes nothing.
    void announce(Port port, bool enabled, uint32_t streamValue);
    // The numbers of the ports of this kind that stream now.
    const std::set<int>& active(Port port) const;
    // Switches streams so that exactly the ports `wanted` of this kind stream.
    void streamOnly(Port port, const std::set<int>& wanted);
    // Lights the indicator of every port that streams again, after the chassis
    // view reloaded its cards.
    void showActiveIndicators();
    // A new session: no port streams.
    void reset();

Q_SIGNALS:
    void performBlinkAnalog(int chassisNum, int socketNum, QString color, BlinkStatus s);
    void performBlinkDigital(int chassisNum, int socketNum, QString color, BlinkStatus s);
    void performBlinkHPI(int chassisNum, int socketNum, QString color, BlinkStatus s);

private:
    std::set<int>& activeSet(Port port);
    void showIndicator(Port port, bool active, int number);

    DeviceSession& session;
    OperationGate& gate;
    std::set<int> analogInputs;
    std::set<int> analogOutputs;
    std::set<int> digitalInputs;
    std::set<int> hpiCoils;
};
