// SystemBackend's face of the sensor axis modes (sensors::AxisModes) and the
// metadata text stored with recordings, HPI scans and localisations.

#include "backend/SystemBackend.h"

QStringList SystemBackend::sensorModeList() const
{
    return axisModes.modeList();
}

int SystemBackend::sensorModeIndex() const
{
    return axisModes.modeIndex();
}

QString SystemBackend::getSensorModeDescription(QString mode)
{
    return sensors::sensorModeDescription(mode);
}

void SystemBackend::updateSensorMode(QString mode)
{
    axisModes.requestMode(mode);
}

std::string SystemBackend::guiMetadataJson() const
{
    return axisModes.guiMetadataJson(getApplicationVersionSemantic().toStdString());
}
