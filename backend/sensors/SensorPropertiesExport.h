#pragma once

// The sensor-properties export: the rows of the selected-sensor table as CSV,
// written to a new file that nothing existing is replaced by.

#include "filesafe/FileOps.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

class QAbstractItemModel;

namespace sensors {

// "<local time %FT%T with ':' as '-'>-sensor_properties.csv".
QString sensorPropertiesFileName(const QDateTime& localTime);

// Header of the role names in role order, then one line per row and column of
// the model. Integers in decimal, reals with two decimals, booleans as
// true/false, texts as UTF-8 (RFC 4180 quoted only when they hold a comma, a
// double quote, CR or LF), anything else "ERR".
QByteArray sensorPropertiesCsv(const QAbstractItemModel& model);

// The export files' rule for a name that is taken: attempt 1 is the name
// itself, attempt 2 "name-2.ext", and so on ("-n" goes before the last ".").
QString numberedFileName(const QString& fileName, int attempt);

// Writes the contents to a file of that name in the directory that did not
// exist before; "-2", "-3", ... go before ".csv" while the name is taken (by
// anything, a link too). The directory is the operator's choice, held once (a
// link there followed once); the file is created beneath it through `ops` (the
// system's when none). The path written on success; nothing when the file
// cannot be created, written or closed (a partly written file is removed).
std::optional<QString> writeNewCsvFile(const QString& directory, const QString& fileName, const QByteArray& contents,
                                       std::shared_ptr<filesafe::FileOps> ops = {});

} // namespace sensors
