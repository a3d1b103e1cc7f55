#pragma once

// The flat map of the helmet: one row per sensor location with a place on the
// helmet picture. Rows are built from a helmet geometry; location tables then
// place sensors and serials on them, and the model reports serials that changed
// at a location or moved to another one.

#include <QAbstractListModel>
#include <QList>
#include <QPointF>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace Vantrel {
class GeoParser;
struct LocationInfo;
}

struct TwoDViewLocation {
    QString locationName;
    float offsetX = 0.0f; // percent of the picture's width
    float offsetY = 0.0f; // percent of the picture's height
    int regionIndex = 0;
    int sensorNumber = -1;
    bool wasLocalized = false; // the assignment is stale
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

    using LocationTable = std::map<std::string, Vantrel::LocationInfo>;

    explicit TwoDViewModel(QObject* parent = nullptr);
    ~TwoDViewModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Offsets of the first row of that name; (-1, -1) when there is none.
    Q_INVOKABLE QPointF getOffsetForLocation(const QString& locationName) const;

    // Rebuilds the rows (locations with a 2D place only) and the region map in
    // one model reset; a null geometry gives an empty model.
    void setGeometry(std::shared_ptr<Vantrel::GeoParser> geometry);
    // Places the table's sensors and serials on their rows and reports changed
    // and moved serials. Empty serials take no part in the matching.
    void updateSerials(const LocationTable& table, bool wasLocalized);
    // One model reset that drops every row; geometry and region map stay.
    void clear();

    std::set<int> placedSensorNumbers() const;
    std::set<int> sensorsInLocations(const std::set<std::string>& locationNames) const;
    void markAllWasLocalized();
    void markWasLocalized(int sensorNumber);
    void setSensorHighlighted(const QString& region, bool on);

Q_SIGNALS:
    void sensorMoved(const QString& serial, const QString& from, const QString& to);
    void serialAtPositionChanged(const QString& position, const QString& from, const QString& to);

private:
    void notifyRow(int row, const QList<int>& roles);

    QList<TwoDViewLocation> rows;
    std::shared_ptr<Vantrel::GeoParser> geometry;
    std::map<QString, int> regionIndexByName;
};
