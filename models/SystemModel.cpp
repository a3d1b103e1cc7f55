/*
 * Holds the chassis rows in a list and serves each field under its own role. The rows are changed
 * only by clear() and append(), so a rebuild is one clear() followed by an append() per chassis,
 * and row order is the order of those calls. An existing row is never edited in place, which is
 * why dataChanged is not emitted here.
 */
#include "models/SystemModel.h"

SystemModel::SystemModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SystemModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

QVariant SystemModel::data(const QModelIndex& index, int role) const
{
    // A stale or foreign row number yields an empty value instead of reading past the list.
    if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
        return {};
    const SystemModelEntry& entry = entries.at(index.row());
    switch (role) {
    case ModelStrRole:
        return entry.modelStr;
    case SerialNumRole:
        return entry.serialNum;
    case SlotListRole:
        return entry.slotList;
    case SlotStatusListRole:
        return entry.slotStatusList;
    case VersionStrRole:
        return entry.versionStr;
    case ChassisNumRole:
        return QVariant::fromValue(entry.chassisNum);
    case DatabaseReadOnlyRole:
        return entry.databaseReadOnly;
    default:
        return {};
    }
}

QHash<int, QByteArray> SystemModel::roleNames() const
{
    return {
        {ModelStrRole, "modelStr"},
        {SerialNumRole, "serialNum"},
        {SlotListRole, "slotList"},
        {SlotStatusListRole, "slotStatusList"},
        {VersionStrRole, "versionStr"},
        {ChassisNumRole, "chassisNum"},
        {DatabaseReadOnlyRole, "databaseReadOnly"},
    };
}

void SystemModel::clear()
{
    beginResetModel();
    entries.clear();
    endResetModel();
}

void SystemModel::append(const SystemModelEntry& entry)
{
    // Taken before the append, as views must be told the new row's number beforehand.
    const int row = static_cast<int>(entries.size());
    beginInsertRows(QModelIndex(), row, row);
    entries.append(entry);
    endInsertRows();
}
