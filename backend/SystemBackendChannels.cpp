// Channel bookkeeping: the known streams in StreamID order, their announcements,
// alternate names and removed sensors, and the data sources of the live views.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/TsanAnnotations.h"
#include "data/DataSource.h"

#include <QThread>

namespace {

// Gives an empty name a visible placeholder, so that a log line never shows a blank where a name
// was expected.
std::string orEmpty(const std::string& text)
{
    return text.empty() ? std::string("<empty>") : text;
}

// Deletes a data source on the thread it lives on: at once there, through the
// event loop from any other (the library's thread may drop the last reference).
void deleteDataSource(DataSource* source)
{
    if (QThread::currentThread() == source->thread()) {
        // Its destruction drops the direct connection the library thread reads.
        VANTREL_TSAN_HANDOFF_LOCK();
        delete source;
    } else
        source->deleteLater();
}

} // namespace

// Records the stream first and announces it last, so a slot that answers channelListChanged by
// calling channelList already finds the new name.
void SystemBackend::onAddChannel(Vantrel::StreamID s)
{
    vantrel::log::get("GUIBackend")
        ->info("Add channel: 0x{:06x} name: {} displayName: {} type: 0x{:02x} freq: {}", s.Value(), s.GetName(),
               orEmpty(s.GetDisplayName()), s.GetStreamType(), s.sampleRate);
    features.streamMap.insert(s);
    const uint32_t value = s.Value();
    // The base type decides which set of enabled channels takes the value. Other types are still
    // kept in streamMap and announced, but enable nothing.
    switch (s.GetBaseStreamType()) {
    case Vantrel::StreamIDBase::kAin:
        setAnalogInChannelEnabled(true, value);
        break;
    case Vantrel::StreamIDBase::kAout:
        setAnalogOutChannelEnabled(true, value);
        break;
    case Vantrel::StreamIDBase::kDin:
        setDigitalInChannelEnabled(true, value);
        break;
    case Vantrel::StreamIDBase::kHpiOut:
        setHpiChannelEnabled(true, value);
        break;
    default:
        break;
    }
    Q_EMIT channelListChanged();
}

// Mirrors onAddChannel: the channel is disabled under its base type, then erased, and only then is
// the change announced, so listeners read a list without it.
void SystemBackend::onRemoveChannel(Vantrel::StreamID s)
{
    vantrel::log::get("GUIBackend")->info("Remove channel: 0x{:06x} type: 0x{:02x}", s.Value(), s.GetStreamType());
    const uint32_t value = s.Value();
    switch (s.GetBaseStreamType()) {
    case Vantrel::StreamIDBase::kAin:
        setAnalogInChannelEnabled(false, value);
        break;
    case Vantrel::StreamIDBase::kAout:
        setAnalogOutChannelEnabled(false, value);
        break;
    case Vantrel::StreamIDBase::kDin:
        setDigitalInChannelEnabled(false, value);
        break;
    case Vantrel::StreamIDBase::kHpiOut:
        setHpiChannelEnabled(false, value);
        break;
    default:
        break;
    }
    features.streamMap.erase(s);
    Q_EMIT channelListChanged();
}

// Renames a known stream only; for an unknown one it returns without a log line or signal.
void SystemBackend::onAlternateChannelNameChanged(Vantrel::StreamID s, QString name)
{
    const auto it = features.streamMap.find(s);
    if (it == features.streamMap.end())
        return;
    // The entry is found by its ID although its name has changed. Inserting alone would keep the
    // equal entry with the old name, so the old one is erased first.
    features.streamMap.erase(it);
    features.streamMap.insert(s);
    vantrel::log::get("GUIBackend")->info("Update name for 0x{:06x} to {}", s.Value(), orEmpty(name.toStdString()));
    Q_EMIT alternateChannelNameChanged(s.Value(), name);
}

// An unknown number is logged and changes nothing. For a known sensor the table entry goes last:
// the blink signal, the model removal, the deselection and the selection announcement all run
// while sensorTable still holds it.
void SystemBackend::onSensorRemoved(int sensorNum)
{
    if (!features.sensorTable.contains(sensorNum)) {
        vantrel::log::get("GUIBackend")->error("RemoveSensor unable to find sensor {}", sensorNum);
        return;
    }
    Q_EMIT performSensorBlink(sensorNum, QStringLiteral("disabled"), BlinkStatusClass::BlinkOff);
    features.sensorInfoModel.removeSensor(sensorNum);
    features.sensorTable.deselect(sensorNum);
    emitSelectionState();
    features.sensorTable.forgetSensor(sensorNum);
}

QStringList SystemBackend::channelList() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(features.streamMap.size()));
    for (const Vantrel::StreamID& s : features.streamMap)
        names.append(QString::fromStdString(s.GetName()));
    return names;
}

DataSourcePtr SystemBackend::createDataSource()
{
    ++dataSourceCounter;
    DataSourcePtr source(new DataSource(dataSourceCounter), deleteDataSource);
    // Channels announced before this call are not signalled again, so the new source is filled
    // from streamMap; later changes reach it through the connections below.
    for (const Vantrel::StreamID& s : features.streamMap)
        source->addChannel(Vantrel::StreamID(s));

    // The library thread holds the source only while it processes one block, so a
    // view may let go of its source while blocks flow.
    std::weak_ptr<DataSource> weak = source;
    VANTREL_TSAN_HANDOFF_LOCK();
    connect(
        &features.callbackHandler, &QtCallbackHandler::dataReadySig, source.get(),
        [weak](const Vantrel::SampleBlock& block) {
            // The weak pointer keeps the connection from owning the source. Once the last
            // reference is gone, lock() yields null, and a block arriving before a deferred
            // deletion is dropped.
            if (const DataSourcePtr alive = weak.lock())
                alive->ProcessData(block);
        },
        Qt::DirectConnection);
    connect(&features.callbackHandler, &QtCallbackHandler::addChannelSig, source.get(), &DataSource::addChannel);
    connect(&features.callbackHandler, &QtCallbackHandler::removeChannelSig, source.get(), &DataSource::removeChannel);
    connect(this, &SystemBackend::alternateChannelNameChanged, source.get(), &DataSource::setAlternateChannelName);
    return source;
}

// Undoes the four connections of createDataSource without deleting the source, which lives on
// while others hold it. The null slot argument matches any slot, which the lambda needs because it
// has no member function to name.
void SystemBackend::disconnectDataSource(DataSourcePtr source)
{
    if (!source)
        return;
    DataSource* target = source.get();
    VANTREL_TSAN_HANDOFF_LOCK();
    disconnect(&features.callbackHandler, &QtCallbackHandler::dataReadySig, target, nullptr);
    disconnect(&features.callbackHandler, &QtCallbackHandler::addChannelSig, target, nullptr);
    disconnect(&features.callbackHandler, &QtCallbackHandler::removeChannelSig, target, nullptr);
    disconnect(this, &SystemBackend::alternateChannelNameChanged, target, nullptr);
}
