#pragma once

// The systems the last network discovery found, one row per system, for the
// connect dialog. Refilled by the backend after every discovery.

#include <QAbstractListModel>
#include <QList>
#include <QString>

class DiscoveredChassisModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Entry {
        int status = 0;     // SystemStatusEnum value
        QString name;       // may be empty
        QString address;    // network address used to connect
        QString serial;     // lower-case hexadecimal, no prefix
        int numChassis = 0;
    };

    enum Roles {
        StatusRole = Qt::UserRole,
        NameRole,
        AddressRole,
        SerialRole,
        NumChassisRole,
    };

    explicit DiscoveredChassisModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One model reset that drops every row.
    void clear();
    // One row inserted at the end.
    void append(const Entry& entry);

private:
    QList<Entry> entries;
};
