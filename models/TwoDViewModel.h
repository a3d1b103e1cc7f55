#pragma once

// The flat map of the helmet: one row per sensor location with a place on the
// helmet picture. Rows are built from a helmet geometry; until then the model is
// empty.

#include <QAbstractListModel>
#include <QList>
#include <QString>

struct TwoDViewLocation {
    QString locationName;
    float offsetX = 0.0f; // percent of the picture's width
    float offsetY = 0.0f; // percent of the picture's height
    int regionIndex = 0;
    int sensorNumber = -1;
    bool wasLocalized = false;
    QString serialNumber;
    bool isHighlighted = false;
};

class TwoDViewModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        LocationNameRole = Qt::UserRole,
        OffsetXRole,
        OffsetYRole,
        SensorNumberRole,
        WasLocalizedRole,
        SerialNumberRole,
        IsHighlightedRole,
    };

    explicit TwoDViewModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One model reset that drops every row.
    void clear();

Q_SIGNALS:
    void sensorMoved(const QString& serial, const QString& from, const QString& to);
    void serialAtPositionChanged(const QString& position, const QString& from, const QString& to);

private:
    QList<TwoDViewLocation> rows;
};
