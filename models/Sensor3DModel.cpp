/*
 * Turns a helmet geometry into one row per location, centred on the mean of all locations, and
 * then attaches sensors to those rows. The calls build on each other: setGeometry creates the
 * rows, setPopulated finds them by location name to give them sensor numbers, and
 * setSensorSelected finds them by that number. A new geometry discards sensor numbers and
 * selection along with the old rows, so both must be supplied again.
 */
#include "models/Sensor3DModel.h"

#include <vantrel/GeoParser.h>
#include <vantrel/SensorRecords.h>

namespace {

QVector3D toVector(const std::array<double, 3>& axis)
{
    return {static_cast<float>(axis[0]), static_cast<float>(axis[1]), static_cast<float>(axis[2])};
}

} // namespace

Sensor3DModel::Sensor3DModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int Sensor3DModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

QVariant Sensor3DModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows.size())
        return {};
    const Sensor3DSlot& slot = rows.at(index.row());
    switch (role) {
    case LocationNameRole:
        return slot.locationName;
    case SlotPositionRole:
        return slot.slotPosition;
    case SlotRotationRole:
        return slot.slotRotation;
    case SensorNumberRole:
        return slot.sensorNumber;
    case WasLocalizedRole:
        return slot.wasLocalized;
    case IsSelectedRole:
        return slot.isSelected;
    case RegionIndexRole:
        return slot.regionIndex;
    case PopulatedRole:
        // Derived from the sensor number, whose default of -1 means no sensor. Any change of the
        // number must therefore signal this role too, as setPopulated does.
        return slot.sensorNumber >= 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> Sensor3DModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {LocationNameRole, "locationName"},
        {SlotPositionRole, "slotPosition"},
        {SlotRotationRole, "slotRotation"},
        {SensorNumberRole, "sensorNumber"},
        {WasLocalizedRole, "wasLocalized"},
        {IsSelectedRole, "isSelected"},
        {RegionIndexRole, "regionIndex"},
        {PopulatedRole, "populated"},
    };
    return names;
}

void Sensor3DModel::setGeometry(const std::shared_ptr<Vantrel::GeoParser>& geometry)
{
    // The reset spans both outcomes, so views also learn of it when a null or empty geometry
    // leaves the model without rows.
    beginResetModel();
    rows.clear();
    if (geometry && !geometry->GetLocations().empty()) {
        const auto& locations = geometry->GetLocations();
        float sumX = 0.0f;
        float sumY = 0.0f;
        float sumZ = 0.0f;
        for (const Vantrel::HelmetLocation& location : locations) {
            sumX += static_cast<float>(location.x);
            sumY += static_cast<float>(location.y);
            sumZ += static_cast<float>(location.z);
        }
        // Cannot be zero, because the enclosing condition requires at least one location.
        const float count = static_cast<float>(locations.size());
        const float centreX = sumX / count;
        const float centreY = sumY / count;
        const float centreZ = sumZ / count;
        for (const Vantrel::HelmetLocation& location : locations) {
            Sensor3DSlot slot;
            slot.locationName = QString::fromStdString(location.name);
            // With two locations at x 0.10 and 0.20 the centre is 0.15, and the slots come out at
            // about -50 and 50.
            slot.slotPosition = QVector3D((static_cast<float>(location.x) - centreX) * 1000.0f,
                (static_cast<float>(location.y) - centreY) * 1000.0f,
                (static_cast<float>(location.z) - centreZ) * 1000.0f);
            // fromAxes assumes the three axes are orthonormal; nothing here normalises them.
            slot.slotRotation
                = QQuaternion::fromAxes(toVector(location.xAxis), toVector(location.yAxis), toVector(location.zAxis));
            slot.regionIndex = location.region;
            rows.append(slot);
        }
    }
    endResetModel();
}

// The one flag applies to every row matched in this call. A row whose location is not in the table
// keeps the sensor number and flag it had.
void Sensor3DModel::setPopulated(const LocationTable& table, bool wasLocalized)
{
    for (int row = 0; row < rows.size(); ++row) {
        Sensor3DSlot& slot = rows[row];
        // The match is by exact location name, so geometry and table must spell names alike.
        const auto entry = table.find(slot.locationName.toStdString());
        if (entry == table.end())
            continue;
        slot.sensorNumber = entry->second.sensorNumber;
        slot.wasLocalized = wasLocalized;
        const QModelIndex changed = index(row, 0);
        Q_EMIT dataChanged(changed, changed, {SensorNumberRole, WasLocalizedRole, PopulatedRole});
    }
}

// The scan does not stop at the first match, since more than one row can carry the same number.
// Rows already in the wanted state send no signal.
void Sensor3DModel::setSensorSelected(int sensorNumber, bool selected)
{
    for (int row = 0; row < rows.size(); ++row) {
        Sensor3DSlot& slot = rows[row];
        if (slot.sensorNumber != sensorNumber || slot.isSelected == selected)
            continue;
        slot.isSelected = selected;
        const QModelIndex changed = index(row, 0);
        Q_EMIT dataChanged(changed, changed, {IsSelectedRole});
    }
}

// Afterwards setPopulated has no rows to fill until a geometry is set again.
void Sensor3DModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}
