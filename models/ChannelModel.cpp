/*
 * Presents the groups of an AvailableChannels as list rows without keeping a copy: rowCount and
 * data read the source on each call. The source's refresh signals open and close a model reset
 * around its changes, so attached views read the rows again. Without a source the model has no
 * rows.
 */
#include "models/ChannelModel.h"

#include "models/AvailableChannels.h"

ChannelModel::ChannelModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int ChannelModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !source)
        return 0;
    return static_cast<int>(source->groups().size());
}

QVariant ChannelModel::data(const QModelIndex& index, int role) const
{
    if (!source || !index.isValid() || index.row() < 0 || index.row() >= source->groups().size())
        return {};
    const ChannelGroup& group = source->groups().at(index.row());
    switch (role) {
    case ChannelStrRole:
        return group.channelStr;
    case ChannelListRole:
        return group.channelList;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChannelModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {ChannelStrRole, "channelStr"},
        {ChannelListRole, "channelList"},
    };
    return names;
}

void ChannelModel::setSource(AvailableChannels* newSource)
{
    beginResetModel();
    // Otherwise refresh signals of the former source would still open and close resets here.
    if (source)
        disconnect(source, nullptr, this, nullptr);
    source = newSource;
    if (source) {
        connect(source, &AvailableChannels::preRefreshChannels, this, [this] { beginResetModel(); });
        connect(source, &AvailableChannels::postRefreshChannels, this, [this] { endResetModel(); });
    }
    endResetModel();
}
