/*
 * Keeps one row per sensor, sorted by sensor number, and merges into it what the device reports
 * and what a FIFF record says. Both updates look the row up with findRow, insert it at its sorted
 * place when it is new, and otherwise change only the values that differ. The roles of those
 * values are collected and sent in one dataChanged through notifyRow, so repeated identical
 * reports cause no redraw. Sensor positions come from a FIFF record or from the location table and
 * can be cleared separately.
 */
#include "models/SensorInfoModel.h"

#include "backend/sensors/SensorIdentifiers.h"

#include "vantrel/SensorRecords.h"
#include "vantrel/fiff/FiffReader.h"

#include <algorithm>

namespace {

// The only status for which the failure code is shown.
constexpr int kFailureStatus = 6;

// The code is padded to eight lower-case hex digits: 26 gives "0x0000001a". Any other status gives
// empty text, which also clears an earlier error when the row is updated.
QString errorText(const Vantrel::SensorConfigEntry& record)
{
    if (record.statusCode != kFailureStatus)
        return {};
    return QStringLiteral("0x%1").arg(record.failureCode, 8, 16, QLatin1Char('0'));
}

// Rows store empty text as it is and the substitute appears only on display, so comparisons in the
// update methods work on the real values.
QString orMissing(const QString& text)
{
    return text.isEmpty() ? SensorInfoModel::missingValueText : text;
}

} // namespace

SensorInfoModel::SensorInfoModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SensorInfoModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

QVariant SensorInfoModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
        return {};
    const SensorInfoEntry& entry = entries.at(index.row());
    // Shows one decimal, 12.34 as "12.3". Without valid fields the stored numbers are ignored and
    // the missing-value text is shown.
    const auto field = [&entry](double value) -> QVariant {
        return entry.fieldsValid ? QString::number(value, 'f', 1) : missingValueText;
    };
    switch (role) {
    case SensorNumRole:
        return entry.sensorNum;
    case SensorSerialRole:
        return orMissing(entry.sensorSerial);
    case SensorPositionRole:
        return orMissing(entry.sensorPosition);
    case SensorMarkedAsBadRole:
        return entry.sensorMarkedAsBad;
    case SensorDisabledRole:
        return entry.sensorDisabled;
    case BxCompFieldRole:
        return field(entry.bxCompField);
    case ByCompFieldRole:
        return field(entry.byCompField);
    case BzCompFieldRole:
        return field(entry.bzCompField);
    case ErrorCodeRole:
        return orMissing(entry.errorCode);
    default:
        return {};
    }
}

QHash<int, QByteArray> SensorInfoModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {SensorNumRole, "sensorNum"},
        {SensorSerialRole, "sensorSerial"},
        {SensorPositionRole, "sensorPosition"},
        {SensorMarkedAsBadRole, "sensorMarkedAsBad"},
        {SensorDisabledRole, "sensorDisabled"},
        {BxCompFieldRole, "bxCompField"},
        {ByCompFieldRole, "byCompField"},
        {BzCompFieldRole, "bzCompField"},
        {ErrorCodeRole, "errorCode"},
    };
    return names;
}

// Gives the row, or -1 when the sensor has none; insertRow then receives the place that keeps the
// order. With sensors 2, 5 and 9, looking for 5 gives row 1, while looking for 7 gives -1 and an
// insert row of 2.
int SensorInfoModel::findRow(int sensorNum, int* insertRow) const
{
    // Rows are kept in ascending sensor number.
    const auto it = std::lower_bound(entries.cbegin(), entries.cend(), sensorNum,
        [](const SensorInfoEntry& entry, int number) { return entry.sensorNum < number; });
    const int row = static_cast<int>(it - entries.cbegin());
    if (insertRow)
        *insertRow = row;
    return it != entries.cend() && it->sensorNum == sensorNum ? row : -1;
}

// The row must come from a findRow call with no change to the list in between; any other place
// would break the order the binary search needs.
int SensorInfoModel::insertRow(SensorInfoEntry entry, int row)
{
    beginInsertRows(QModelIndex(), row, row);
    entries.insert(row, std::move(entry));
    endInsertRows();
    return row;
}

void SensorInfoModel::notifyRow(int row, const QList<int>& roles)
{
    // Qt reads an empty role list as "all roles changed", so without this return an update that
    // changed nothing would refresh the whole row.
    if (roles.isEmpty())
        return;
    const QModelIndex changed = index(row, 0);
    Q_EMIT dataChanged(changed, changed, roles);
}

// A new row takes everything the record offers and has no position yet. An existing row keeps its
// serial and position; only error, fields and the two flags follow the record.
void SensorInfoModel::updateSensorStatus(int sensorNum, const Vantrel::SensorConfigEntry& record)
{
    int newRow = 0;
    const int row = findRow(sensorNum, &newRow);
    if (row < 0) {
        SensorInfoEntry entry;
        entry.sensorNum = sensorNum;
        // The text the device knows the sensor by; none when it has none.
        entry.sensorSerial = QString::fromStdString(sensors::sensorIdText(record.sensorId).value_or(std::string()));
        entry.errorCode = errorText(record);
        entry.bxCompField = record.bxField;
        entry.byCompField = record.byField;
        entry.bzCompField = record.bzField;
        entry.fieldsValid = record.fieldsValid;
        entry.sensorMarkedAsBad = record.isMarkedBad;
        entry.sensorDisabled = record.isDisabled;
        // The insertion itself makes views read every role, so no dataChanged is needed.
        insertRow(std::move(entry), newRow);
        return;
    }

    SensorInfoEntry& entry = entries[row];
    QList<int> roles;
    const QString error = errorText(record);
    if (error != entry.errorCode) {
        entry.errorCode = error;
        roles << ErrorCodeRole;
    }
    // Valid values follow the device, so a new field compensation shows at once.
    const bool valuesDiffer = record.bxField != entry.bxCompField || record.byField != entry.byCompField
        || record.bzField != entry.bzCompField;
    // While the fields stay invalid, differing numbers are neither stored nor signalled, since the
    // row shows the missing-value text either way.
    if (record.fieldsValid != entry.fieldsValid || (record.fieldsValid && valuesDiffer)) {
        entry.fieldsValid = record.fieldsValid;
        entry.bxCompField = record.bxField;
        entry.byCompField = record.byField;
        entry.bzCompField = record.bzField;
        // All three go together because validity decides the text of each of them.
        roles << BxCompFieldRole << ByCompFieldRole << BzCompFieldRole;
    }
    if (record.isMarkedBad != entry.sensorMarkedAsBad) {
        entry.sensorMarkedAsBad = record.isMarkedBad;
        roles << SensorMarkedAsBadRole;
    }
    if (record.isDisabled != entry.sensorDisabled) {
        entry.sensorDisabled = record.isDisabled;
        roles << SensorDisabledRole;
    }
    notifyRow(row, roles);
}

// A record without a serial leaves the known one alone, but its position always replaces the old
// one, even when empty. Error code, bad mark and disabled state are not touched here.
void SensorInfoModel::setSensorInfo(int sensorNum, const FiffSensorRecord& record)
{
    const bool hasFields = record.fields.has_value();
    // Absent fields become zeros only to have something to store; hasFields keeps them from being
    // displayed as readings.
    const std::array<float, 3> fields = record.fields.value_or(std::array<float, 3>{});

    int newRow = 0;
    const int row = findRow(sensorNum, &newRow);
    if (row < 0) {
        SensorInfoEntry entry;
        entry.sensorNum = sensorNum;
        entry.sensorSerial = record.serial.value_or(QString());
        entry.sensorPosition = record.position;
        entry.fieldsValid = hasFields;
        entry.bxCompField = fields[0];
        entry.byCompField = fields[1];
        entry.bzCompField = fields[2];
        insertRow(std::move(entry), newRow);
        return;
    }

    SensorInfoEntry& entry = entries[row];
    QList<int> roles;
    if (record.serial && *record.serial != entry.sensorSerial) {
        entry.sensorSerial = *record.serial;
        roles << SensorSerialRole;
    }
    if (record.position != entry.sensorPosition) {
        entry.sensorPosition = record.position;
        roles << SensorPositionRole;
    }
    // Widening a float to double is exact, so a value stored earlier from the same float compares
    // equal and raises no signal.
    const bool sameValues = double(fields[0]) == entry.bxCompField && double(fields[1]) == entry.byCompField
        && double(fields[2]) == entry.bzCompField;
    const bool unchanged = hasFields == entry.fieldsValid && (!hasFields || sameValues);
    if (!unchanged) {
        entry.fieldsValid = hasFields;
        entry.bxCompField = fields[0];
        entry.byCompField = fields[1];
        entry.bzCompField = fields[2];
        roles << BxCompFieldRole << ByCompFieldRole << BzCompFieldRole;
    }
    notifyRow(row, roles);
}

// A sensor without a row is ignored; no row is created for it.
void SensorInfoModel::setSensorMarkedAsBad(int sensorNum, bool markedAsBad)
{
    const int row = findRow(sensorNum);
    if (row < 0 || entries[row].sensorMarkedAsBad == markedAsBad)
        return;
    entries[row].sensorMarkedAsBad = markedAsBad;
    notifyRow(row, {SensorMarkedAsBadRole});
}

// Removing a row leaves the others in ascending order, so findRow keeps working without a new
// sort.
void SensorInfoModel::removeSensor(int sensorNum)
{
    const int row = findRow(sensorNum);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    entries.removeAt(row);
    endRemoveRows();
}

// Replaces all positions with what the table says: a sensor no location names ends up with an
// empty position. Rows are never added, so a location whose sensor has no row has no effect.
void SensorInfoModel::updatePositions(const std::map<std::string, Vantrel::LocationInfo>& locations)
{
    // Walked by ascending location name: of two locations naming the same sensor,
    // the first one wins.
    std::map<int, QString> positionOfSensor;
    // Turning the table round once gives each row a direct lookup by sensor number. try_emplace
    // leaves an existing entry alone: with "A1" and "B2" both naming sensor 3, the result is "A1".
    for (const auto& [name, info] : locations)
        positionOfSensor.try_emplace(info.sensorNumber, QString::fromStdString(name));

    for (int row = 0; row < entries.size(); ++row) {
        SensorInfoEntry& entry = entries[row];
        const auto found = positionOfSensor.find(entry.sensorNum);
        const QString position = found != positionOfSensor.end() ? found->second : QString();
        if (position == entry.sensorPosition)
            continue;
        entry.sensorPosition = position;
        notifyRow(row, {SensorPositionRole});
    }
}

// Only the position goes; the row and its other values stay. An unknown sensor or an already empty
// position sends nothing.
void SensorInfoModel::clearPosition(int sensorNum)
{
    const int row = findRow(sensorNum);
    if (row < 0 || entries[row].sensorPosition.isEmpty())
        return;
    entries[row].sensorPosition.clear();
    notifyRow(row, {SensorPositionRole});
}

// Signals row by row instead of resetting the model, so views keep their selection and scroll
// place.
void SensorInfoModel::clearAllPositions()
{
    for (int row = 0; row < entries.size(); ++row) {
        if (entries[row].sensorPosition.isEmpty())
            continue;
        entries[row].sensorPosition.clear();
        notifyRow(row, {SensorPositionRole});
    }
}

// Drops the rows themselves, unlike clearAllPositions; sensors reappear when the next status or
// record for them arrives.
void SensorInfoModel::clear()
{
    beginResetModel();
    entries.clear();
    endResetModel();
}
