#include "models/Sensor3DModel.h"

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

void Sensor3DModel::setSensorSelected(int sensorNumber, bool selected)
{
    for (int row = 0; row < rows.size(); ++row) {
        Sensor3DSlot& slot = rows[row];
        if (slot.sensorNumber != sensorNumber || slot.isSelected == selected)
            continue;
        slot.isSelected = selected;
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, {IsSelectedRole});
    }
}

void Sensor3DModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}
