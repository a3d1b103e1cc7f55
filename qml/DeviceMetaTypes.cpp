#include "qml/DeviceMetaTypes.h"

#include "qml/EnumHolders.h"

void registerDeviceMetaTypes()
{
    qRegisterMetaType<Vantrel::SampleBlock>("Vantrel::SampleBlock");
    qRegisterMetaType<Vantrel::StreamID>("Vantrel::StreamID");
    qRegisterMetaType<Vantrel::ChassisDisconnectReason>("Vantrel::ChassisDisconnectReason");
    qRegisterMetaType<Vantrel::SensorStatus>("Vantrel::SensorStatus");
    qRegisterMetaType<Vantrel::RecordingCompleteStatus>("Vantrel::RecordingCompleteStatus");
    qRegisterMetaType<GuiModeClass::GuiModeEnum>();
    qRegisterMetaType<SystemSensorStatusClass::SystemSensorStatusEnum>();
    qRegisterMetaType<BlinkStatusClass::BlinkStatusEnum>();
}
