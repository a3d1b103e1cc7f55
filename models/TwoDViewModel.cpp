/*
 * Keeps the helmet's flat map: which sensor sits at each drawn location, whether it was localized
 * and whether it is highlighted. setGeometry() must come first, because it alone creates rows; the
 * other methods only fill in, read or drop them. updateSerials() merges a location table into the
 * rows and reports sensors that changed place. A sensor number below 0 means that the location has
 * no sensor. Changes to single rows are announced through notifyRow(), naming just the roles
 * concerned.
 */
#include "models/TwoDViewModel.h"

#include "app/Logging.h"

#include <vantrel/GeoParser.h>
#include <vantrel/SensorRecords.h>

namespace {

// The roles updateSerials() writes together, both when it fills a row and when it empties one.
const QList<int> kSensorRoles{TwoDViewModel::SensorNumberRole, TwoDViewModel::WasLocalizedRole,
    TwoDViewModel::SerialNumberRole};

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

TwoDViewModel::TwoDViewModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

TwoDViewModel::~TwoDViewModel() = default;

int TwoDViewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

QVariant TwoDViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return {};
    const TwoDViewLocation& location = rows.at(index.row());
    switch (role) {
    case LocationNameRole:
        return location.locationName;
    case OffsetXRole:
        return location.offsetX;
    case OffsetYRole:
        return location.offsetY;
    case SensorNumberRole:
        return location.sensorNumber;
    case WasLocalizedRole:
        return location.wasLocalized;
    case SerialNumberRole:
        return location.serialNumber;
    case IsHighlightedRole:
        return location.isHighlighted;
    default:
        return {};
    }
}

QHash<int, QByteArray> TwoDViewModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {LocationNameRole, "locationName"},
        {OffsetXRole, "offsetX"},
        {OffsetYRole, "offsetY"},
        {SensorNumberRole, "sensorNumber"},
        {WasLocalizedRole, "wasLocalized"},
        {SerialNumberRole, "serialNumber"},
        {IsHighlightedRole, "isHighlighted"},
    };
    return names;
}

// An unknown name gives (-1, -1), which no row can hold, since setGeometry() keeps only offsets
// above zero.
QPointF TwoDViewModel::getOffsetForLocation(const QString& locationName) const
{
    for (const TwoDViewLocation& location : rows) {
        if (location.locationName == locationName)
            return {location.offsetX, location.offsetY};
    }
    return {-1.0, -1.0};
}

void TwoDViewModel::setGeometry(std::shared_ptr<Vantrel::GeoParser> newGeometry)
{
    beginResetModel();
    // Rows start afresh, so sensors, localized marks and highlights from the earlier geometry are
    // gone. A null geometry leaves the model empty.
    rows.clear();
    regionIndexByName.clear();
    geometry = std::move(newGeometry);
    if (geometry) {
        const auto& regions = geometry->GetRegions();
        for (int i = 0; i < static_cast<int>(regions.size()); ++i)
            regionIndexByName.emplace(QString::fromStdString(regions[i]), i); // the first index of a name stays
        for (const Vantrel::HelmetLocation& location : geometry->GetLocations()) {
            // Both coordinates must be above zero: a location at (0, 40) has no place on the
            // picture. Written as a negation, the test also drops NaN.
            if (!(location.x2d > 0.0f && location.y2d > 0.0f))
                continue;
            TwoDViewLocation row;
            row.locationName = QString::fromStdString(location.name);
            row.offsetX = location.x2d;
            row.offsetY = location.y2d;
            row.regionIndex = location.region;
            rows.append(row);
        }
    }
    endResetModel();
}

// Works in two passes. The first writes the table into the rows and notes where each serial now
// is; the second looks for rows still holding a serial that has gone elsewhere. One pass would not
// do, because the new place may come after the old one.
void TwoDViewModel::updateSerials(const LocationTable& table, bool wasLocalized)
{
    auto logger = vantrel::log::get("GUIBackend");
    // The row the table gives each serial; if a serial is listed at two locations, the later row
    // wins and the second pass empties the earlier one.
    std::map<QString, int> rowBySerial;

    for (int row = 0; row < rows.size(); ++row) {
        TwoDViewLocation& location = rows[row];
        const auto entry = table.find(utf8(location.locationName));
        // A location the table does not mention keeps its old sensor for now; the second pass
        // decides about it.
        if (entry == table.end())
            continue;
        const QString serial = QString::fromStdString(entry->second.serial);
        // Only one serial replacing another is reported; a first fill or a serial going empty is
        // silent. The signal leaves before the row is updated, so a directly connected slot still
        // finds the old values in the model.
        if (!location.serialNumber.isEmpty() && !serial.isEmpty() && location.serialNumber != serial) {
            const QString previous = location.serialNumber;
            logger->info("Sensor serial at {} changed from {} to {}", utf8(location.locationName), utf8(previous),
                utf8(serial));
            Q_EMIT serialAtPositionChanged(location.locationName, previous, serial);
        }
        location.sensorNumber = entry->second.sensorNumber;
        location.serialNumber = serial;
        location.wasLocalized = wasLocalized;
        logger->debug("Sensor serial {} at location {}", utf8(serial), utf8(location.locationName));
        // An empty serial names no sensor: matching it would report every empty row.
        if (!serial.isEmpty())
            rowBySerial[serial] = row;
        notifyRow(row, kSensorRoles);
    }

    for (int row = 0; row < rows.size(); ++row) {
        TwoDViewLocation& location = rows[row];
        const QString serial = location.serialNumber;
        if (serial.isEmpty())
            continue;
        const auto match = rowBySerial.find(serial);
        // Say row 0 holds "S1" and the table names only row 3, with "S1". The first pass maps "S1"
        // to 3; here row 0 finds 3 instead of itself, reports the move and is emptied.
        if (match != rowBySerial.end()) {
            if (match->second == row)
                continue;
            const QString to = rows.at(match->second).locationName;
            logger->info("Sensor serial {} moved from {} to {}", utf8(serial), utf8(location.locationName), utf8(to));
            Q_EMIT sensorMoved(serial, location.locationName, to);
            location.sensorNumber = -1;
            location.wasLocalized = false;
            location.serialNumber.clear();
            notifyRow(row, kSensorRoles);
            continue;
        }
        // Serials written by the first pass are all in the map, so only locations absent from the
        // table get this far. They are logged but keep their sensor, so the warning returns with
        // each update that still lacks them.
        if (location.sensorNumber < 0)
            continue;
        logger->warn("Sensor serial {} previously in {} no longer detected", utf8(serial), utf8(location.locationName));
    }
}

// Only the rows go; the geometry and the region index stay. New rows need another setGeometry().
void TwoDViewModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}

std::set<int> TwoDViewModel::placedSensorNumbers() const
{
    std::set<int> placed;
    for (const TwoDViewLocation& location : rows) {
        // 0 is a valid sensor number; only negative ones mean an empty location.
        if (location.sensorNumber >= 0)
            placed.insert(location.sensorNumber);
    }
    return placed;
}

// Names without a row, or whose row has no sensor, add nothing, so the result can be smaller than
// the set of names.
std::set<int> TwoDViewModel::sensorsInLocations(const std::set<std::string>& locationNames) const
{
    std::set<int> sensors;
    for (const TwoDViewLocation& location : rows) {
        if (location.sensorNumber >= 0 && locationNames.count(utf8(location.locationName)) > 0)
            sensors.insert(location.sensorNumber);
    }
    return sensors;
}

void TwoDViewModel::markAllWasLocalized()
{
    for (int row = 0; row < rows.size(); ++row) {
        TwoDViewLocation& location = rows[row];
        // Empty locations are never marked, and rows already marked send no needless notice.
        if (location.sensorNumber < 0 || location.wasLocalized)
            continue;
        location.wasLocalized = true;
        notifyRow(row, {WasLocalizedRole});
    }
}

// Expects a real sensor number, as -1 would match an empty location. The search ends at the first
// row with that number, marked or not.
void TwoDViewModel::markWasLocalized(int sensorNumber)
{
    for (int row = 0; row < rows.size(); ++row) {
        TwoDViewLocation& location = rows[row];
        if (location.sensorNumber != sensorNumber)
            continue;
        if (!location.wasLocalized) {
            location.wasLocalized = true;
            notifyRow(row, {WasLocalizedRole});
        }
        return;
    }
}

// Switches a whole region, since rows carry their region's index and not its name. Other regions
// keep their state, so moving a highlight takes one call to turn the old region off and one to
// turn the new one on. An unknown region changes nothing.
void TwoDViewModel::setSensorHighlighted(const QString& region, bool on)
{
    const auto found = regionIndexByName.find(region);
    if (found == regionIndexByName.end())
        return;
    for (int row = 0; row < rows.size(); ++row) {
        TwoDViewLocation& location = rows[row];
        if (location.regionIndex != found->second)
            continue;
        location.isHighlighted = on;
        notifyRow(row, {IsHighlightedRole});
    }
}

void TwoDViewModel::notifyRow(int row, const QList<int>& roles)
{
    const QModelIndex changed = index(row, 0);
    Q_EMIT dataChanged(changed, changed, roles);
}
