/*
 * Keeps a set of bad sensor numbers and signals a change after the set is updated, so a slot that
 * asks isSensorMarkedAsBad already gets the new state.
 */
#include "models/BadSensors.h"

BadSensors::BadSensors(QObject* parent)
    : QObject(parent)
{
}

bool BadSensors::setSensorBad(int sensorNum, bool markedAsBad)
{
    const bool present = badSensors.contains(sensorNum);
    if (present == markedAsBad)
        return false;
    if (markedAsBad)
        badSensors.insert(sensorNum);
    else
        badSensors.erase(sensorNum);
    Q_EMIT sensorBadChanged(sensorNum, markedAsBad);
    return true;
}

bool BadSensors::isSensorMarkedAsBad(int sensorNum) const
{
    return badSensors.contains(sensorNum);
}
