#pragma once

// The left pane of the channel-selection dialog: one row per data type with the
// display names of its channels that are not selected. The rows belong to the
// source AvailableChannels; every change there shows as one model reset here.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

class AvailableChannels;

class ChannelModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        ChannelStrRole = Qt::UserRole,
        ChannelListRole,
    };

    explicit ChannelModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Follows the source's refresh signals as begin/end of a model reset.
    void setSource(AvailableChannels* source);

private:
    AvailableChannels* source = nullptr;
};
