#pragma once

// A list model whose rows mirror a list owned by a configuration object. It
// holds no rows of its own: every row is read from the bound object, which
// announces each change with a signal pair around every add and remove and, for
// some lists, a per-row data-changed signal. A model is its list, its roles and
// the signals it follows.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>

#include <utility>
#include <vector>

// One role of a row: its number, the name the views use and the value an entry
// gives it.
template <typename Entry>
struct ListRole {
    int role;
    QByteArray name;
    QVariant (*value)(const Entry&);
};

namespace list_model_detail {
template <typename Field>
struct FieldOf;
template <typename Entry, typename Value>
struct FieldOf<Value Entry::*> {
    using Owner = Entry;
};
} // namespace list_model_detail

// The value of a role that is one field of the entry.
template <auto Field>
QVariant fieldValue(const typename list_model_detail::FieldOf<decltype(Field)>::Owner& entry)
{
    return QVariant::fromValue(entry.*Field);
}

template <typename Config, typename Entry>
class ListFollowingModel : public QAbstractListModel {
public:
    // The owner's signals the rows follow: the four add and remove signals
    // together (appends arrive at the end of the list, removals name their
    // row), the row changes, both or neither.
    struct Follows {
        void (Config::*preAdd)() = nullptr;
        void (Config::*postAdd)() = nullptr;
        void (Config::*preRemove)(int) = nullptr;
        void (Config::*postRemove)() = nullptr;
        void (Config::*rowChanged)(int) = nullptr;
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() || !config ? 0 : static_cast<int>((config->*list).size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!config || !index.isValid() || index.row() < 0 || index.row() >= (config->*list).size())
            return {};
        for (const ListRole<Entry>& r : roles)
            if (r.role == role)
                return r.value((config->*list).at(index.row()));
        return {};
    }

    QHash<int, QByteArray> roleNames() const override { return names; }

    // Binds the model once; the owner's constructor calls it.
    void setConfig(Config* newConfig)
    {
        beginResetModel();
        config = newConfig;
        if (config)
            follow();
        endResetModel();
    }

protected:
    ListFollowingModel(QObject* parent, const QList<Entry> Config::*list, std::vector<ListRole<Entry>> roles,
                       Follows follows = {})
        : QAbstractListModel(parent), list(list), roles(std::move(roles)), follows(follows)
    {
        for (const ListRole<Entry>& r : this->roles)
            names.insert(r.role, r.name);
    }

private:
    // The owner resets the model around its bulk changes.
    friend Config;

    void follow()
    {
        if (follows.preAdd) {
            connect(config, follows.preAdd, this, [this] {
                const int row = rowCount();
                beginInsertRows(QModelIndex(), row, row);
            });
            connect(config, follows.postAdd, this, [this] { endInsertRows(); });
            connect(config, follows.preRemove, this, [this](int idx) { beginRemoveRows(QModelIndex(), idx, idx); });
            connect(config, follows.postRemove, this, [this] { endRemoveRows(); });
        }
        if (follows.rowChanged) {
            connect(config, follows.rowChanged, this, [this](int idx) {
                const QModelIndex changed = index(idx, 0);
                Q_EMIT dataChanged(changed, changed);
            });
        }
    }

    Config* config = nullptr;
    const QList<Entry> Config::*list;
    std::vector<ListRole<Entry>> roles;
    QHash<int, QByteArray> names;
    Follows follows;
};
