/*
 * Gives the enumerations shared by C++ and QML a QObject class each, because Q_ENUM needs a
 * meta-object to store the key names in and QML_ELEMENT needs a type to register. The enumerators
 * have no explicit numbers, so they count up from 0 in the order written, and inserting one in the
 * middle renumbers those after it. Some holders have an alias beside them that shortens the
 * enumeration's name in C++. enumKey goes the other way, from a value to its key, through the same
 * meta-enum.
 */
#pragma once

// QML-visible holders of the enumerations that travel between the backend and
// the user interface. Each holder carries nothing but its meta-enum.

#include <QMetaEnum>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class GuiModeClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum GuiModeEnum { GUI_MODE_DISCONNECTED, GUI_MODE_CONNECTED, GUI_MODE_RELEASE_NOTES, GUI_MODE_ANALYSIS };
    Q_ENUM(GuiModeEnum)
    GuiModeClass() = default;
};
using GuiMode = GuiModeClass::GuiModeEnum;

class SystemStatusClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum SystemStatusEnum { StatusStarting, StatusOk, StatusReadOnly, StatusWarning, StatusError };
    Q_ENUM(SystemStatusEnum)
    SystemStatusClass() = default;
};

class SystemSensorStatusClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum SystemSensorStatusEnum {
        SystemSensorStatusNoSensors,
        SystemSensorStatusOff,
        SystemSensorStatusStarting,
        SystemSensorStatusStarted,
        SystemSensorStatusFieldCompensating,
        SystemSensorStatusReady,
        SystemSensorStatusLocalizing
    };
    Q_ENUM(SystemSensorStatusEnum)
    SystemSensorStatusClass() = default;
};
using SystemSensorStatus = SystemSensorStatusClass::SystemSensorStatusEnum;

class PortColorClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    // PortMax comes last and so equals 5, the number of colours before it; a new colour has to go
    // ahead of it to keep that true.
    enum PortColorEnum { PortDisabled, PortGreen, PortOrange, PortRed, PortBlue, PortMax };
    Q_ENUM(PortColorEnum)
    PortColorClass() = default;
};

class BlinkStatusClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum BlinkStatusEnum { BlinkOff, BlinkMin, BlinkSlow, BlinkFast, BlinkMax };
    Q_ENUM(BlinkStatusEnum)
    BlinkStatusClass() = default;
};
using BlinkStatus = BlinkStatusClass::BlinkStatusEnum;


class EventTypeWrapper : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    // EventTypeUnknown is 3, not 0, so a zero-initialised value reads as EventTypeTrigger.
    enum EventTypeEnum { EventTypeTrigger, EventTypeDigitalInput, EventTypeAnalogInput, EventTypeUnknown };
    Q_ENUM(EventTypeEnum)
    EventTypeWrapper() = default;
};
using EventType = EventTypeWrapper::EventTypeEnum;

class FFTGraphCommandClass : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    enum FFTGraphCommandEnum {
        FFT_UPDATE_CHANNEL_NAMES,
        FFT_SET_CHANNELS,
        FFT_SET_SAMPLING_FREQUENCY,
        FFT_SET_DENSITY_SCALING
    };
    Q_ENUM(FFTGraphCommandEnum)
    FFTGraphCommandClass() = default;
};
using FFTGraphCommandType = FFTGraphCommandClass::FFTGraphCommandEnum;

// The key text of an enumerator, as log lines show it ("StatusOk"); a value
// without a key gives an empty text.
template <typename Enum>
QString enumKey(Enum value)
{
    // fromType compiles only for an enumeration declared with Q_ENUM or its like. valueToKey
    // returns null for a number without an enumerator, such as 9 cast to BlinkStatusEnum.
    const char* key = QMetaEnum::fromType<Enum>().valueToKey(static_cast<int>(value));
    return key ? QString::fromLatin1(key) : QString();
}
