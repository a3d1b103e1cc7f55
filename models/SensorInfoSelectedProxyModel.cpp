/*
 * Narrows a sensor table to a chosen set of sensor numbers and sorts what is left by a role picked
 * by name. The set is the filter's only state: setSelectedSensors() replaces it and has each
 * source row judged again, and an empty set shows no rows. updateSort() picks role and direction,
 * and lessThan() then reads that role from both rows. The source model must answer
 * SensorInfoModel's roles.
 */
#include "models/SensorInfoSelectedProxyModel.h"

#include "models/SensorInfoModel.h"

#include <QDebug>

SensorInfoSelectedProxyModel::SensorInfoSelectedProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void SensorInfoSelectedProxyModel::setSelectedSensors(const std::set<int>& sensors)
{
    if (sensors == selected)
        return;
    // Stored before the filter is invalidated, because filterAcceptsRow() reads it.
    selected = sensors;
    invalidateFilter();
}

void SensorInfoSelectedProxyModel::updateSort(const QString& sortStr, bool asc)
{
    const QByteArray name = sortStr.toUtf8();
    const QHash<int, QByteArray> roles = roleNames();
    for (auto it = roles.cbegin(); it != roles.cend(); ++it) {
        if (it.value() == name) {
            setSortRole(it.key());
            sort(0, asc ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
    }
    qDebug() << "Unable to sort by " << sortStr;
}

bool SensorInfoSelectedProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex cell = sourceModel()->index(sourceRow, 0, sourceParent);
    return selected.contains(cell.data(SensorInfoModel::SensorNumRole).toInt());
}

bool SensorInfoSelectedProxyModel::lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const
{
    const int role = sortRole();
    const QVariant left = sourceLeft.data(role);
    const QVariant right = sourceRight.data(role);
    const QString leftText = left.toString();
    const QString rightText = right.toString();

    // Two missing values also end here, so below at most one side is missing and the two answers
    // cannot contradict each other.
    if (leftText == rightText) {
        return sourceLeft.data(SensorInfoModel::SensorNumRole).toInt()
            < sourceRight.data(SensorInfoModel::SensorNumRole).toInt();
    }
    // The base class swaps the sides for a descending sort; answering by the
    // order keeps missing values last either way.
    if (leftText == SensorInfoModel::missingValueText)
        return sortOrder() == Qt::DescendingOrder;
    if (rightText == SensorInfoModel::missingValueText)
        return sortOrder() == Qt::AscendingOrder;
    // Compared as numbers: as text, "10.5" would sort before "9.5".
    if (role == SensorInfoModel::BxCompFieldRole || role == SensorInfoModel::ByCompFieldRole
        || role == SensorInfoModel::BzCompFieldRole) {
        return left.toDouble() < right.toDouble();
    }
    return QSortFilterProxyModel::lessThan(sourceLeft, sourceRight);
}
