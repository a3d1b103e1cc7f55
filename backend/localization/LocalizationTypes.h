#pragma once

// Small value types of the helmets and the sensor positions, as the helmet
// bookkeeping keeps them and QML sees them.

#include <QMetaType>
#include <QObject>
#include <QString>

#include <map>
#include <string>

// One helmet found in the chassis, as the helmet chooser offers it.
struct HelmetEntry {
    QString displayName;
    QString type;
    QString version;
};

// The active helmet as QML sees it.
class SmartDeviceInfo {
    Q_GADGET
    Q_PROPERTY(QString displayStr MEMBER displayStr)
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString version MEMBER version)

public:
    QString displayStr;
    QString type;
    QString version;
};

// A localised sensor at one helmet location.
struct LocalizedSensorInfo {
    QString serial;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// Known to the meta-type system under the map's own full name only: declaring
// the alias would register "LocalizedSensorInfoMap" as a second name.
using LocalizedSensorInfoMap = std::map<std::string, LocalizedSensorInfo>;
