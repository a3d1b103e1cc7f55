#pragma once

// The device library's types that travel through queued signals, made known to
// Qt's meta-type system.

#include <vantrel/Enums.h>
#include <vantrel/SampleBlock.h>
#include <vantrel/StreamID.h>

#include <QMetaType>

Q_DECLARE_METATYPE(Vantrel::SampleBlock)
Q_DECLARE_METATYPE(Vantrel::StreamID)
Q_DECLARE_METATYPE(Vantrel::ChassisDisconnectReason)
Q_DECLARE_METATYPE(Vantrel::SensorStatus)
Q_DECLARE_METATYPE(Vantrel::RecordingCompleteStatus)

// Registers the types above and the enum holders used as property types; safe to
// call more than once. Must run before the first queued connection carries them.
void registerDeviceMetaTypes();
