/*
 * Exports an item model as CSV into a new file. The caller takes a name from
 * sensorPropertiesFileName and the bytes from sensorPropertiesCsv, then hands both to
 * writeNewCsvFile, which tries numbered variants of the name until one can be created. The whole
 * text is built in memory before a file is touched.
 */
#include "backend/sensors/SensorPropertiesExport.h"

#include "filesafe/Root.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QVariant>

#include <fcntl.h>

#include <cerrno>

#include <map>

namespace sensors {

namespace {

// Goes by the type stored in the variant and does not try to convert others. An invalid QVariant,
// the usual answer of a model that has no data for a role, therefore becomes ERR.
QByteArray csvField(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toString().toUtf8();
    case QMetaType::Double:
    case QMetaType::Float:
        return QByteArray::number(value.toDouble(), 'f', 2);
    case QMetaType::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::QString: {
        QByteArray text = value.toString().toUtf8();
        // Inner quotes are doubled before the outer ones are added, otherwise the outer ones would
        // be doubled too: a"b becomes "a""b".
        if (text.contains(',') || text.contains('"') || text.contains('\r') || text.contains('\n'))
            text = '"' + text.replace("\"", "\"\"") + '"';
        return text;
    }
    default:
        return QByteArrayLiteral("ERR");
    }
}

} // namespace

QString sensorPropertiesFileName(const QDateTime& localTime)
{
    QString stamp = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    return stamp + QStringLiteral("-sensor_properties.csv");
}

QByteArray sensorPropertiesCsv(const QAbstractItemModel& model)
{
    const QHash<int, QByteArray> names = model.roleNames();
    // roleNames() returns a hash, whose order is not fixed. The map sorts by role number, and both
    // the header and the value lines walk it, which keeps values under their names.
    const std::map<int, QByteArray> roles(names.keyValueBegin(), names.keyValueEnd());

    QByteArray csv;
    bool firstName = true;
    for (const auto& [role, name] : roles) {
        if (!firstName)
            csv += ',';
        csv += name;
        firstName = false;
    }
    csv += '\n';

    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex cell = model.index(row, column);
            bool firstValue = true;
            for (const auto& [role, name] : roles) {
                if (!firstValue)
                    csv += ',';
                csv += csvField(model.data(cell, role));
                firstValue = false;
            }
            csv += '\n';
        }
    }
    return csv;
}

QString numberedFileName(const QString& fileName, int attempt)
{
    if (attempt <= 1)
        return fileName;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('-') + QString::number(attempt);
    // Position 0 is treated like no dot at all, so ".csv" becomes ".csv-2", while "a.csv" becomes
    // "a-2.csv".
    return dot <= 0 ? fileName + suffix : fileName.left(dot) + suffix + fileName.mid(dot);
}

std::optional<QString> writeNewCsvFile(const QString& directory, const QString& fileName, const QByteArray& contents,
                                       std::shared_ptr<filesafe::FileOps> ops)
{
    // ops is moved away here, so the writing below has to reach it through folder.ops().
    const filesafe::Result<filesafe::Root> opened
        = filesafe::Root::open(QFile::encodeName(directory).toStdString(), false, std::move(ops));
    if (!opened)
        return std::nullopt;
    const filesafe::Root& folder = *opened;
    const QDir dir(directory);
    // Only EEXIST leads to the next number; another creation error ends the search at once. If the
    // plain name and "-2" to "-1000" are all taken, the result is nothing.
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString name = numberedFileName(fileName, attempt);
        const std::string native = QFile::encodeName(name).toStdString();
        // Created exclusively: never through a planted link, nothing there replaced.
        filesafe::Result<filesafe::OwnedFd> created = folder.createFile(native, O_WRONLY, 0666);
        if (!created) {
            if (created.error().error == EEXIST)
                continue;
            return std::nullopt;
        }
        filesafe::OwnedFd& file = *created;
        const bool written =
            filesafe::writeAll(folder.ops(), file.get(), contents.constData(), static_cast<size_t>(contents.size()))
                .ok();
        // close() stands first in the condition so that it runs even after a failed write. An
        // error that shows up only on closing also counts as failure, and the file is then removed
        // through the same folder handle that created it.
        if (!file.close() || !written) {
            (void)folder.remove(native);
            return std::nullopt;
        }
        return dir.filePath(name);
    }
    return std::nullopt;
}

} // namespace sensors
