#include "qml/DeviceMetaTypes.h"

#include "backend/SystemBackend.h"
#include "backend/localization/LocalizationTypes.h"
#include "data/DataSource.h"
#include "data/FilterClassWrapper.h"
#include "data/OrFFT.h"
#include "graphs/GraphChannel.h"
#include "models/ScalingModel.h"
#include "qml/EnumHolders.h"

#include <QList>
#include <QPointF>

#include <map>
#include <memory>

void registerDeviceMetaTypes()
{
    qRegisterMetaType<Vantrel::SampleBlock>("Vantrel::SampleBlock");
    qRegisterMetaType<Vantrel::StreamID>("Vantrel::StreamID");
    qRegisterMetaType<Vantrel::ChassisDisconnectReason>("Vantrel::ChassisDisconnectReason");
    qRegisterMetaType<Vantrel::SensorStatus>("Vantrel::SensorStatus");
    qRegisterMetaType<Vantrel::RecordingCompleteStatus>("Vantrel::RecordingCompleteStatus");

    // The holders' enumerations, under "Holder::Enum"; the aliases used in
    // signatures resolve to these and are never names of their own.
    qRegisterMetaType<GuiModeClass::GuiModeEnum>();
    qRegisterMetaType<SystemStatusClass::SystemStatusEnum>();
    qRegisterMetaType<SystemSensorStatusClass::SystemSensorStatusEnum>();
    qRegisterMetaType<PortColorClass::PortColorEnum>();
    qRegisterMetaType<BlinkStatusClass::BlinkStatusEnum>();
    qRegisterMetaType<FilterClassWrapper::FilterClassEnum>();
    qRegisterMetaType<FilterClassWrapper::FilterTypeEnum>();
    qRegisterMetaType<EventTypeWrapper::EventTypeEnum>();
    qRegisterMetaType<FFTGraphCommandClass::FFTGraphCommandEnum>();

    // Value records.
    qRegisterMetaType<SmartDeviceInfo>();
    qRegisterMetaType<GraphChannel>();
    qRegisterMetaType<ScalingType>();
    qRegisterMetaType<LocalizedSensorInfoMap>();

    // Containers: registering them also registers their iterable conversions.
    // "GraphChannelList" becomes a second name of "QList<GraphChannel>".
    qRegisterMetaType<GraphChannelList>("GraphChannelList");
    qRegisterMetaType<QList<double>>();
    qRegisterMetaType<QList<QPointF>>();
    qRegisterMetaType<std::map<QString, QString>>();

    // Shared pointers, under the names the meta-type system forms.
    qRegisterMetaType<std::shared_ptr<DataSource>>();
    qRegisterMetaType<std::shared_ptr<OrFFT>>();
    qRegisterMetaType<std::shared_ptr<DataVisConfig>>();
}
