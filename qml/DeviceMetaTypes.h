#pragma once

// The value, container and enumeration types that travel through queued signals
// and across the QML boundary, made known to Qt's meta-type system.

#include <vantrel/Enums.h>
#include <vantrel/SampleBlock.h>
#include <vantrel/StreamID.h>

#include <QMetaType>

Q_DECLARE_METATYPE(Vantrel::SampleBlock)
Q_DECLARE_METATYPE(Vantrel::StreamID)
Q_DECLARE_METATYPE(Vantrel::ChassisDisconnectReason)
Q_DECLARE_METATYPE(Vantrel::SensorStatus)
Q_DECLARE_METATYPE(Vantrel::RecordingCompleteStatus)

// Registers the types above, the enum holders' enumerations, the value records
// and the containers with their iterable conversions; safe to call more than
// once. Must run before the first queued connection or QML use carries them.
void registerDeviceMetaTypes();
