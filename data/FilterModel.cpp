/*
 * Presents the records of a FilterModelBase as list rows, reading them from the base on each
 * query. The base's pre and post signals become Qt's begin and end calls, so they must arrive in
 * pairs with the list changed in between. With no base set the model has no rows.
 */
#include "data/FilterModel.h"

#include "data/FilterModelBase.h"

FilterModel::FilterModel(QObject* parent) : QAbstractListModel(parent) {}

void FilterModel::setFilterModelBase(FilterModelBase* newBase)
{
    beginResetModel();
    base = newBase;
    connect(base, &FilterModelBase::preFilterConfigClear, this, [this] { beginResetModel(); });
    connect(base, &FilterModelBase::postFilterConfigClear, this, [this] { endResetModel(); });
    connect(base, &FilterModelBase::preFilterConfigAdd, this, [this] {
        // This runs before the append, so the current size is the new row: with 3 records, row 3
        // is inserted.
        const int row = static_cast<int>(base->filterConfigs().size());
        beginInsertRows(QModelIndex(), row, row);
    });
    connect(base, &FilterModelBase::postFilterConfigAdd, this, [this] { endInsertRows(); });
    connect(base, &FilterModelBase::preFilterConfigRemove, this,
            [this](int idx) { beginRemoveRows(QModelIndex(), idx, idx); });
    connect(base, &FilterModelBase::postFilterConfigRemove, this, [this] { endRemoveRows(); });
    // No roles are named, so views treat every role of the row as changed.
    connect(base, &FilterModelBase::filterConfigDataChanged, this, [this](int idx) {
        const QModelIndex i = index(idx);
        Q_EMIT dataChanged(i, i);
    });
    endResetModel();
}

int FilterModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and the rows of a flat list have no children.
    if (parent.isValid() || !base)
        return 0;
    return static_cast<int>(base->filterConfigs().size());
}

QVariant FilterModel::data(const QModelIndex& index, int role) const
{
    if (!base || !index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const FilterConfig& c = base->filterConfigs().at(index.row());
    // Type, class and channel leave as names, the rest as stored values.
    switch (role) {
    case OrderRole:
        return c.order;
    case TypeRole:
        return filterTypeName(c.type);
    case FreqRole:
        return c.freq;
    case FilterClassRole:
        return filterClassName(c.filterClass);
    case EnabledRole:
        return c.enabled;
    case NotchDeltaRole:
        return c.notchDelta;
    case ChannelRole:
        return filterChannelName(c.channel);
    default:
        return {};
    }
}

QHash<int, QByteArray> FilterModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {OrderRole, "order"},           {TypeRole, "type"},       {FreqRole, "freq"},
        {FilterClassRole, "filterClass"}, {EnabledRole, "enabled"}, {NotchDeltaRole, "notchDelta"},
        {ChannelRole, "channel"}};
    return names;
}
