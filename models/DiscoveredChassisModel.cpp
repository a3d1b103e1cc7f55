/*
 * Holds a list of entries and serves their fields to item views by role. clear and append wrap
 * their change of the list in the matching begin and end calls, so attached views stay in step. A
 * refill is one clear followed by an append per system.
 */
#include "models/DiscoveredChassisModel.h"

DiscoveredChassisModel::DiscoveredChassisModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int DiscoveredChassisModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

QVariant DiscoveredChassisModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
        return {};
    const Entry& entry = entries.at(index.row());
    switch (role) {
    case StatusRole:
        return entry.status;
    case NameRole:
        return entry.name;
    case AddressRole:
        return entry.address;
    case SerialRole:
        return entry.serial;
    case NumChassisRole:
        return entry.numChassis;
    default:
        return {};
    }
}

QHash<int, QByteArray> DiscoveredChassisModel::roleNames() const
{
    return {
        {StatusRole, "devicestatus"},
        {NameRole, "devicename"},
        {AddressRole, "deviceip"},
        {SerialRole, "deviceserial"},
        {NumChassisRole, "devicenumchassis"},
    };
}

void DiscoveredChassisModel::clear()
{
    beginResetModel();
    entries.clear();
    endResetModel();
}

void DiscoveredChassisModel::append(const Entry& entry)
{
    // The new row's index is the size before the append: with three rows present, row 3 is
    // announced as both first and last.
    const int row = static_cast<int>(entries.size());
    beginInsertRows(QModelIndex(), row, row);
    entries.append(entry);
    endInsertRows();
}
