#include "models/EventLogModel.h"

#include "app/ConfigFileIo.h"
#include "app/Logging.h"
#include "app/SharedKeys.h"

#include <QDateTime>

namespace {

QString severityWord(int severity)
{
    switch (severity) {
    case EventLogModel::SeverityError:
        return QStringLiteral("error");
    case EventLogModel::SeverityWarning:
        return QStringLiteral("warn");
    case EventLogModel::SeverityCommand:
        return QStringLiteral("cmd");
    default:
        return QStringLiteral("info");
    }
}

spdlog::level::level_enum loggerLevel(int severity)
{
    switch (severity) {
    case EventLogModel::SeverityError:
        return spdlog::level::err;
    case EventLogModel::SeverityWarning:
        return spdlog::level::warn;
    default:
        return spdlog::level::info;
    }
}

} // namespace

EventLogModel::EventLogModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int EventLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

QVariant EventLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= entries.size())
        return {};
    const EventLogEntry& entry = entries.at(index.row());
    switch (role) {
    case TimestampRole:
        return entry.timestamp;
    case SeverityRole:
        return entry.severity;
    case MessageRole:
        return entry.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> EventLogModel::roleNames() const
{
    return {
        {TimestampRole, "timestamp"},
        {SeverityRole, "severity"},
        {MessageRole, "message"},
    };
}

void EventLogModel::addEntry(int severity, const QString& text)
{
    const QString logged = severity == SeverityCommand ? QStringLiteral("Cmd: ") + text : text;
    // The operator's text is data, never a format string.
    vantrel::log::get(vantrel::loggers::kEventLog)->log(loggerLevel(severity), "{}", logged.toStdString());

    EventLogEntry entry{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        severityWord(severity),
        text,
    };
    const int row = static_cast<int>(entries.size());
    beginInsertRows(QModelIndex(), row, row);
    entries.append(std::move(entry));
    endInsertRows();
}

bool EventLogModel::saveToFile(const QString& path)
{
    QString text;
    for (const EventLogEntry& entry : entries) {
        text += entry.timestamp + QStringLiteral(" | ") + entry.severity.leftJustified(5, QLatin1Char(' '))
            + QStringLiteral(" | ") + entry.message + QLatin1Char('\n');
    }
    // The default folder is /tmp, where anyone may plant a link at the next name:
    // the write never opens the path itself, and a link there is refused.
    const bool saved = vantrel::configio::writeFileAtomically(path, text.toStdString());
    if (!saved)
        logError(QStringLiteral("Failed to save event log to ") + path);
    return saved;
}
