#pragma once

// The per-sensor property table: one row per sensor number, ascending, filled in
// live mode from the device's sensor configuration and the helmet's location
// table, in analysis mode from a loaded recording. Updates notify only the roles
// that changed, so repeated re-reads of an unchanged configuration are silent.

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <map>
#include <string>

namespace Vantrel {
struct SensorConfigEntry;
struct LocationInfo;
}
struct FiffSensorRecord;

struct SensorInfoEntry {
    int sensorNum = 0;
    QString sensorSerial;
    QString errorCode;
    double bxCompField = 0.0;
    double byCompField = 0.0;
    double bzCompField = 0.0;
    bool fieldsValid = false;
    bool sensorMarkedAsBad = false;
    bool sensorDisabled = false;
    QString sensorPosition; // helmet location name, empty when none
};

class SensorInfoModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        SensorNumRole = Qt::UserRole,
        SensorSerialRole,
        SensorPositionRole,
        SensorMarkedAsBadRole,
        SensorDisabledRole,
        BxCompFieldRole,
        ByCompFieldRole,
        BzCompFieldRole,
        ErrorCodeRole,
    };

    // Shown for a missing value; the sorting proxy recognises it and sorts it last.
    static inline const QString missingValueText = QStringLiteral("--");

    explicit SensorInfoModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Live mode: inserts or updates the sensor's row from the device's record.
    void updateSensorStatus(int sensorNum, const Vantrel::SensorConfigEntry& record);
    // Analysis mode: inserts or updates the sensor's row from a recording.
    void setSensorInfo(int sensorNum, const FiffSensorRecord& record);
    void setSensorMarkedAsBad(int sensorNum, bool markedAsBad);
    void removeSensor(int sensorNum);
    // Sets every row's position from the location table (location name -> sensor).
    void updatePositions(const std::map<std::string, Vantrel::LocationInfo>& locations);
    void clearPosition(int sensorNum);
    void clearAllPositions();
    void clear();

    // Six base-36 digits, most significant first: the ids' six lowest digits.

private:
    // The row of that sensor, or -1 and the row a new one goes to.
    int findRow(int sensorNum, int* insertRow = nullptr) const;
    int insertRow(SensorInfoEntry entry, int row);
    void notifyRow(int row, const QList<int>& roles);

    QList<SensorInfoEntry> entries;
};
