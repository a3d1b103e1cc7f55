#include "models/TwoDViewModel.h"

TwoDViewModel::TwoDViewModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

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

void TwoDViewModel::clear()
{
    beginResetModel();
    rows.clear();
    endResetModel();
}
