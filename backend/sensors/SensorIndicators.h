#pragma once

// Where the status refresh shows a sensor's indicator colour and blink; the
// face implements it. A plain call, not a signal relayed by the face's own: a
// refresh tells every sensor, and the relay would add a second signal
// activation per sensor to it.

#include "qml/EnumHolders.h"

#include <QString>

namespace sensors {

class SensorIndicators {
public:
    virtual void showSensorIndicator(int sensorNum, const QString& color, BlinkStatus blink) = 0;

protected:
    ~SensorIndicators() = default;
};

} // namespace sensors
