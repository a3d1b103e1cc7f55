#pragma once

// A list model whose rows mirror a list owned by a configuration object, which
// announces each change with a signal pair around every add and remove and, for
// some lists, a per-row data-changed signal.

#include <QAbstractListModel>
#include <QList>

class ListFollowingModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <typename Entry>
    static const Entry* entryAt(const QList<Entry>& entries, const QModelIndex& index)
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
            return nullptr;
        return &entries.at(index.row());
    }

    // Appends arrive at the end of the list; removals name their row.
    template <typename Owner>
    void followAddsAndRemoves(Owner* owner, void (Owner::*preAdd)(), void (Owner::*postAdd)(),
                              void (Owner::*preRemove)(int), void (Owner::*postRemove)())
    {
        connect(owner, preAdd, this, [this] {
            const int row = rowCount();
            beginInsertRows(QModelIndex(), row, row);
        });
        connect(owner, postAdd, this, [this] { endInsertRows(); });
        connect(owner, preRemove, this, [this](int idx) { beginRemoveRows(QModelIndex(), idx, idx); });
        connect(owner, postRemove, this, [this] { endRemoveRows(); });
    }

    template <typename Owner>
    void followRowChanges(Owner* owner, void (Owner::*rowChanged)(int))
    {
        connect(owner, rowChanged, this, [this](int idx) {
            const QModelIndex changed = index(idx, 0);
            Q_EMIT dataChanged(changed, changed);
        });
    }
};
