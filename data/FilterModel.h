#pragma once

// List-model view of a FilterModelBase's records, one row per record, for the
// QML filter dialog. It holds no data of its own.

#include <QAbstractListModel>

class FilterModelBase;

class FilterModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        OrderRole = Qt::UserRole,
        TypeRole,
        FreqRole,
        FilterClassRole,
        EnabledRole,
        NotchDeltaRole,
        ChannelRole
    };

    explicit FilterModel(QObject* parent = nullptr);

    // Called once by the base's constructor.
    void setFilterModelBase(FilterModelBase* base);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    FilterModelBase* base = nullptr;
};
