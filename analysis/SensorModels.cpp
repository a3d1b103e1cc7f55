/*
 * Fills the channel, sensor, bad-mark, scaling and layout models from a loaded file and keeps the
 * operator's sensor selection. Bad marks live in two places: by channel name in the channel list,
 * and by sensor number in the bad set, whose changes are passed on to the sensor records by
 * signal. A change of the selection is stored first and announced sensor by sensor afterwards, so
 * a slot that asks back sees the new state. fill() only adds bad marks; taking away those of an
 * earlier recording is left to clear() or restoreBadSensors().
 */
#include "analysis/SensorModels.h"

#include "app/Logging.h"
#include "vantrel/GeoParser.h"
#include "vantrel/SensorRecords.h"
#include "vantrel/StreamID.h"
#include "vantrel/fiff/FiffReader.h"

#include <algorithm>
#include <map>

namespace analysis {

namespace {

using vantrel::log::logger;

// A number outside the table gives an empty name instead of an out-of-bounds read.
QString streamTypeName(int streamType)
{
    const auto& names = Vantrel::StreamType::m_streamTypeName;
    return streamType >= 0 && streamType < static_cast<int>(names.size()) ? QString::fromStdString(names[streamType])
                                                                          : QString();
}

} // namespace

SensorModels::SensorModels(QObject* parent)
    : QObject(parent)
{
    sensorInfoSelected.setSourceModel(&sensorInfo);
    connect(&badSensorSet, &BadSensors::sensorBadChanged, &sensorInfo, &SensorInfoModel::setSensorMarkedAsBad);
}

SensorInfoSelectedProxyModel* SensorModels::selectedSensorInfo()
{
    // The proxy gets the selection only here, so after selectedSensorInfoChanged() it shows the
    // new sensors once this getter is called again.
    sensorInfoSelected.setSelectedSensors(selectedSensors);
    return &sensorInfoSelected;
}

void SensorModels::fill(const FiffReader& reader, const std::shared_ptr<Vantrel::GeoParser>& geometry)
{
    const QStringList bads = reader.badChannels();
    std::map<QString, ChannelEntry> entries;
    for (const auto& [index, channel] : reader.dataChannels()) {
        const QString dataType = streamTypeName(channel.streamType);
        // try_emplace keeps the first entry of a name, so a second data channel or a stimulus
        // channel called the same does not overwrite it.
        entries.try_emplace(channel.name, ChannelEntry{dataType, bads.contains(channel.name), QString(),
                                                       channel.sensorNum});
        scalingModel.addDataType(dataType);
    }
    for (const auto& [name, stim] : reader.stimChannelTable()) {
        logger()->info("Loading stimChannel {}", name.toStdString());
        const QString dataType = streamTypeName(stim.streamType);
        // Stimulus channels have no sensor, which -1 stands for.
        entries.try_emplace(name, ChannelEntry{dataType, bads.contains(name), QString(), -1});
        scalingModel.addDataType(dataType);
    }
    channelList.setChannels(std::move(entries));
    channelList.refreshChannels();

    for (const auto& [sensorNum, record] : reader.sensorRecords())
        sensorInfo.setSensorInfo(sensorNum, record);

    // Comes after the sensor records are set, because each mark is forwarded to the record model
    // at once. A name that gives no number above 0 gets no mark in the sensor set.
    for (const QString& name : bads) {
        const int sensorNum = reader.getSensorNumForChannel(name);
        if (sensorNum > 0)
            badSensorSet.setSensorBad(sensorNum, true);
    }

    if (!geometry) {
        logger()->warn("Loaded file has no helmet type; sensor layout unavailable.");
        helmetLayout.clear();
    } else {
        logger()->info("Loaded geo file for {}", geometry->GetName());
        helmetLayout.setGeometry(geometry);
        TwoDViewModel::LocationTable table;
        for (const auto& [index, channel] : reader.dataChannels()) {
            Vantrel::LocationInfo location;
            location.sensorNumber = channel.sensorNum;
            location.serial = reader.getSensorInfo(channel.sensorNum).value_or(QString()).toStdString();
            // The first channel at a location decides its sensor and serial; later channels there
            // are ignored.
            table.try_emplace(channel.location, location);
        }
        helmetLayout.updateSerials(table, false);
    }
}

void SensorModels::clear()
{
    sensorInfo.clear();
    {
        // Silences sensorBadChanged while the marks are taken off: the sensor records it feeds
        // were emptied just above. Other listeners hear nothing of it either.
        const QSignalBlocker blocker(&badSensorSet);
        // Looping over a copy, since each call changes the set behind it.
        const std::set<int> marked = badSensorSet.sensors();
        for (int s : marked)
            badSensorSet.setSensorBad(s, false);
    }
    helmetLayout.clear();

    const std::set<int> wasSelected = std::move(selectedSensors);
    // A moved-from set is only guaranteed to be valid, not empty, so it is cleared explicitly
    // before the signals go out.
    selectedSensors.clear();
    for (int s : wasSelected)
        Q_EMIT sensorSelected(s, false);
}

void SensorModels::restoreBadSensors(const std::vector<int>& list)
{
    // Only differences are touched. With 1, 2 and 3 marked and 2, 4, 4 wanted, 1 and 3 are
    // unmarked, 4 is marked once and 2 is left alone.
    const std::set<int> wanted(list.begin(), list.end());
    const std::set<int> current = badSensorSet.sensors();
    for (int s : current)
        if (!wanted.count(s))
            badSensorSet.setSensorBad(s, false);
    for (int s : wanted)
        if (!badSensorSet.isSensorMarkedAsBad(s))
            badSensorSet.setSensorBad(s, true);
}

QString SensorModels::channelDataType(const QString& name) const
{
    const auto it = channelList.channels().find(name);
    return it != channelList.channels().end() ? it->second.dataType : QString();
}

bool SensorModels::channelMarkedBad(const QString& name) const
{
    const auto it = channelList.channels().find(name);
    // A name the list does not know counts as not bad.
    return it != channelList.channels().end() && it->second.bad;
}

void SensorModels::toggleSelected(int sensorNum)
{
    // erase() returns how many entries it removed, so one call both tests and deselects.
    if (selectedSensors.erase(sensorNum) > 0) {
        Q_EMIT sensorSelected(sensorNum, false);
    } else {
        selectedSensors.insert(sensorNum);
        Q_EMIT sensorSelected(sensorNum, true);
    }
    Q_EMIT selectedSensorInfoChanged();
}

void SensorModels::selectOnly(int sensorNum)
{
    const bool wasSelected = selectedSensors.count(sensorNum) > 0;
    // The old selection is copied because the new one is stored before the signals. From {1, 2},
    // selecting only 2 reports 1 as unselected and says nothing about 2, which stays selected.
    const std::set<int> before = selectedSensors;
    selectedSensors = {sensorNum};
    for (int s : before)
        if (s != sensorNum)
            Q_EMIT sensorSelected(s, false);
    if (!wasSelected)
        Q_EMIT sensorSelected(sensorNum, true);
    Q_EMIT selectedSensorInfoChanged();
}

QList<int> SensorModels::selected() const
{
    // Ascending and free of duplicates, as the set holds them.
    return QList<int>(selectedSensors.begin(), selectedSensors.end());
}

bool SensorModels::anySelectedMarkedBad() const
{
    return std::any_of(selectedSensors.begin(), selectedSensors.end(),
                       [this](int s) { return badSensorSet.isSensorMarkedAsBad(s); });
}

bool SensorModels::allSelectedMarkedBad() const
{
    // all_of is true for an empty range, so an empty selection is ruled out first.
    return !selectedSensors.empty()
        && std::all_of(selectedSensors.begin(), selectedSensors.end(),
                       [this](int s) { return badSensorSet.isSensorMarkedAsBad(s); });
}

void SensorModels::setSelectedMarkedBad(bool markedAsBad)
{
    // Marking emits signals, and a slot that changed the selection would invalidate the loop's
    // iterator; the copy prevents that.
    const std::set<int> selection = selectedSensors;
    for (int s : selection)
        badSensorSet.setSensorBad(s, markedAsBad);
}

} // namespace analysis
