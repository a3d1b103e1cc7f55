#pragma once

// The connected system for the control centre: one row per chassis with its
// slots. Rebuilt by the backend whenever the chassis configuration arrives.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

struct SystemModelEntry {
    QString modelStr;
    QString serialNum;          // lower-case hexadecimal, no prefix
    QStringList slotList;       // card kind per slot, in slot order
    QStringList slotStatusList; // slot state per slot, same length and order
    QString versionStr;
    quint32 chassisNum = 0;     // from 1, in configuration order
    bool databaseReadOnly = false;
};

class SystemModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        ModelStrRole = Qt::UserRole,
        SerialNumRole,
        SlotListRole,
        SlotStatusListRole,
        VersionStrRole,
        ChassisNumRole,
        DatabaseReadOnlyRole,
    };

    explicit SystemModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One model reset that drops every row.
    void clear();
    // One row inserted at the end.
    void append(const SystemModelEntry& entry);

private:
    QList<SystemModelEntry> entries;
};
