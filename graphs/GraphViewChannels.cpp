// The time-series item's channel bookkeeping: the name maps, the chooser, the
// data source's active channels and the labels coming back from the renderer.

#include "graphs/GraphView.h"

#include "models/BadSensors.h"

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// emplace leaves an existing entry alone, so adding a known channel again changes nothing. To give
// a stream a new name, call removeChannelName first.
void GraphView::addChannelName(const QString& name, uint32_t stream)
{
    nameToStream.emplace(name, stream);
    streamToName.emplace(stream, name);
}

// An unknown stream is ignored. The name entry goes first because its key is read through the
// iterator that the second erase invalidates.
void GraphView::removeChannelName(uint32_t stream)
{
    const auto it = streamToName.find(stream);
    if (it == streamToName.end())
        return;
    nameToStream.erase(it->second);
    streamToName.erase(it);
}

ChannelEntry GraphView::channelEntry(const Vantrel::StreamID& s, const QString& dataType, const QString& displayName) const
{
    ChannelEntry entry;
    entry.dataType = dataType;
    entry.alternateName = displayName;
    // Only per-sensor streams carry a sensor number and can be marked bad.
    if (s.IsZFSChannel()) {
        entry.sensorNum = s.attribute;
        // The null test comes first, so without a bad-sensor list the flag is simply false.
        entry.bad = badSensors && badSensors->isSensorMarkedAsBad(s.attribute);
    }
    return entry;
}

// Rebuilds both name maps and the chooser from the data source, clearing first so that no vanished
// stream survives. Streams the source cannot name are left out and so cannot be selected.
void GraphView::initChannelTables()
{
    nameToStream.clear();
    streamToName.clear();
    std::vector<Vantrel::StreamID> streams;
    dataSource->getAllStreamsSorted(streams);
    std::map<QString, ChannelEntry> channels;
    for (const Vantrel::StreamID& s : streams) {
        const uint32_t v = s.Value();
        std::string name;
        std::string displayName;
        if (!dataSource->getChannelName(v, name, displayName))
            continue;
        const QString qname = qs(name);
        addChannelName(qname, v);
        // A display name is passed on only when it differs from the channel name; otherwise the
        // entry gets a null string, meaning there is no alternate.
        channels.emplace(qname, channelEntry(s, qs(dataSource->getDataTypeName(v)),
                                             displayName != name ? qs(displayName) : QString()));
    }
    channelChooser.setChannels(std::move(channels));
}

void GraphView::activateAllChannels()
{
    logger->info("Activate all channels");
    channelChooser.refreshChannels();
}

// Selects the mag channels of the given sensors that are not selected yet, and returns true only
// if there was at least one. With sensors 3 and 5 requested and 3 already selected, only the
// channel of 5 is added; if both were selected, the chooser is left untouched and the result is
// false.
bool GraphView::activateSensorChannels(QList<int> sensors)
{
    logger->info("Activate sensor channels");
    std::vector<Vantrel::StreamID> streams;
    dataSource->getAllStreamsSorted(streams);
    const QStringList current = channelChooser.selectedList();
    bool result = false;
    QStringList additions;
    for (const Vantrel::StreamID& s : streams) {
        std::string name;
        std::string displayName;
        if (!dataSource->getChannelName(s.Value(), name, displayName) || !s.IsMagChannel())
            continue;
        const QString qname = qs(name);
        if (sensors.contains(s.attribute) && !current.contains(qname)) {
            additions.append(qname);
            logger->info("Channel to activate: {} display: {}", name, displayName);
            result = true;
        }
    }
    if (!additions.isEmpty())
        channelChooser.setSelectedChannels(additions);
    return result;
}

void GraphView::applySelections()
{
    logger->info("Apply selections");
    std::vector<uint32_t> list;
    for (const QString& name : channelChooser.selectedList()) {
        const auto it = nameToStream.find(name);
        // The chooser can hold a name that has no stream in the tables; it is skipped rather than
        // sent as a bogus value.
        if (it == nameToStream.end())
            continue;
        list.push_back(it->second);
        scalingModel.addDataType(qs(Vantrel::StreamIDBase::GetDataTypeName(it->second)));
    }
    dataSource->setActiveChannels(std::move(list));
    // Set after the data source has the new list, and before update() schedules the frame whose
    // synchronise step can pick the flag up.
    channelRefreshRequest = true;
    update();
}

void GraphView::onNewChannelAdded(Vantrel::StreamID s)
{
    logger->info("New channel was added {}", s.GetName());
    const QString dataType = qs(s.GetDataTypeName());
    scalingModel.addDataType(dataType);
    std::string name;
    std::string displayName;
    // Without a name from the source the channel stays out of the maps and the chooser, though its
    // data type has already been registered for scaling.
    if (dataSource->getChannelName(s.Value(), name, displayName)) {
        const QString qname = qs(name);
        addChannelName(qname, s.Value());
        channelChooser.addChannel(qname, channelEntry(s, dataType, qs(displayName)));
    }
    update();
}

void GraphView::onChannelRemoved(Vantrel::StreamID s)
{
    logger->info("Channel was removed {}", s.GetName());
    QString name = qs(s.GetName());
    // Looked up before removeChannelName erases the entry. The chooser knows the channel by the
    // name stored at registration, which may differ from the stream's own name used as fallback.
    if (const auto it = streamToName.find(s.Value()); it != streamToName.end())
        name = it->second;
    removeChannelName(s.Value());
    scalingModel.removeDataType(qs(s.GetDataTypeName()));
    channelChooser.removeChannel(name);
    update();
}

void GraphView::onAlternateChannelNameChanged(QString name, QString alternate)
{
    // Both models are changed before the signals go out, so handlers that read names back see the
    // new one.
    labelModel.setAlternateName(name, alternate);
    channelChooser.setAlternateName(name, alternate);
    Q_EMIT fftChannelNamesChanged();
    Q_EMIT channelListModelChanged();
}

// Builds exactly one label per offset, in the same order, falling back to the stream's own name
// when the source has none. The name map lists only channels whose display name differs.
void GraphView::publishChannelList(const std::vector<LabelOffset>& offsets)
{
    std::vector<GraphLabel> labels;
    std::map<QString, QString> nameMap;
    labels.reserve(offsets.size());
    for (const LabelOffset& o : offsets) {
        std::string name;
        std::string displayName;
        QString text;
        if (dataSource->getChannelName(o.stream.Value(), name, displayName)) {
            text = qs(name);
            if (displayName != name)
                nameMap.emplace(text, qs(displayName));
        } else {
            text = qs(o.stream.GetName());
        }
        // -1 marks a label that belongs to no sensor.
        const int sensor = o.stream.IsMagChannel() ? o.stream.attribute : -1;
        labels.push_back(GraphLabel{text, o.offset, sensor, QString()});
    }
    Q_EMIT newChannelListSig(labels, nameMap);
}

void GraphView::postDcOffsets(const std::vector<float>& values)
{
    // The lambda owns a copy because the caller's vector may be gone when it runs. With `this` as
    // context it executes on the view's thread, and Qt discards it if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, copy = values]() { labelModel.setDcOffsets(copy); }, Qt::QueuedConnection);
}

void GraphView::onNewChannelList(std::vector<GraphLabel> labels, std::map<QString, QString> nameMap)
{
    // Done on every call, before the comparison below, since offsets can change while the set of
    // channels stays the same.
    labelModel.setChannelList(labels, nameMap);
    std::set<std::pair<QString, int>> shown;
    for (const GraphLabel& l : labels)
        shown.emplace(l.text, l.sensorNum);
    // Sets ignore order, so the same channels in a new sequence count as unchanged.
    if (shown == activeChannelSet)
        return;
    activeChannelSet = std::move(shown);
    Q_EMIT activeChannelsChanged();
}
