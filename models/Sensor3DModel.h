#pragma once

// Every sensor slot of the helmet in use with its place and orientation in
// space. Rows are built from a helmet geometry; until then the model is empty.

#include <QAbstractListModel>
#include <QList>
#include <QQuaternion>
#include <QString>
#include <QVector3D>

struct Sensor3DSlot {
    QString locationName;
    QVector3D slotPosition;  // relative to the centre of all locations, times 1000
    QQuaternion slotRotation;
    int regionIndex = 0;
    int sensorNumber = -1;
    bool wasLocalized = false;
    bool isSelected = false;
};

class Sensor3DModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        LocationNameRole = Qt::UserRole,
        SlotPositionRole,
        SlotRotationRole,
        SensorNumberRole,
        WasLocalizedRole,
        IsSelectedRole,
        RegionIndexRole,
        PopulatedRole,
    };

    explicit Sensor3DModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Sets isSelected of every row of that sensor whose state differs.
    void setSensorSelected(int sensorNumber, bool selected);
    // One model reset that drops every row.
    void clear();

private:
    QList<Sensor3DSlot> rows;
};
