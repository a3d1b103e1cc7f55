#include "models/EventLogModel.h"

#include "app/Logging.h"
#include "app/ShownText.h"
#include "filesafe/Root.h"
#include "app/SharedKeys.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Why the saved log cannot take the place of what is at `name` in `folder`:
// the write replaces only the operator's own regular file (a link, a FIFO, a
// folder or another user's file there is refused), and nothing when it must be
// a new file; empty when it can.
QString refusalAt(const filesafe::Root& folder, const std::string& name, bool exclusive)
{
    const filesafe::Result<struct stat> standing = folder.status(name);
    if (!standing) {
        const int err = standing.error().error;
        return err == ENOENT ? QString() : QString::fromLocal8Bit(std::strerror(err));
    }
    const struct stat& there = *standing;
    if (exclusive)
        return QStringLiteral("the name is taken");
    if (S_ISLNK(there.st_mode))
        return QStringLiteral("it is a link");
    if (!S_ISREG(there.st_mode))
        return QStringLiteral("it is not a regular file");
    if (there.st_uid != ::geteuid())
        return QStringLiteral("it is another user's file");
    return {};
}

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
    // Every row is one bounded line that shows what it carries (a chassis's
    // name, a file's, a script's command): nothing in it breaks the row, turns
    // it around or hides, in the view or in the saved log.
    const QString shown = shownMessage(text);
    const QString logged = severity == SeverityCommand ? QStringLiteral("Cmd: ") + shown : shown;
    // The operator's text is data, never a format string.
    vantrel::log::get(vantrel::loggers::kEventLog)->log(loggerLevel(severity), "{}", logged.toStdString());

    EventLogEntry entry{
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
        severityWord(severity),
        shown,
    };
    const int row = static_cast<int>(entries.size());
    beginInsertRows(QModelIndex(), row, row);
    entries.append(std::move(entry));
    endInsertRows();
}

bool EventLogModel::saveToFile(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    const filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(native, fileOps);
    if (!opened)
        return saveFailed(path, opened.error().toldAs(opened.error().message(filesafe::folderOfPath(native))));
    return save(opened->root, opened->name, false, path);
}

bool EventLogModel::saveTo(const filesafe::Root& folder, const std::string& name, bool exclusive)
{
    return save(folder, name, exclusive, QString::fromStdString(folder.pathOf(name)));
}

bool EventLogModel::save(const filesafe::Root& folder, const std::string& name, bool exclusive,
                         const QString& shownPath)
{
    QString text;
    for (const EventLogEntry& entry : entries) {
        text += entry.timestamp + QStringLiteral(" | ") + entry.severity.leftJustified(5, QLatin1Char(' '))
            + QStringLiteral(" | ") + entry.message + QLatin1Char('\n');
    }
    // The folder is the operator's choice, /tmp by default, where anyone may
    // plant a name: the log is written as a new file of the operator's alone
    // (0600 from its creation) and renamed into place, replacing their own file
    // there without changing it, so a hard link to another file of theirs keeps
    // its mode and content.
    filesafe::Error error;
    QString refusal = refusalAt(folder, name, exclusive);
    if (refusal.isEmpty()) {
        filesafe::WriteOptions privateFile;
        privateFile.mode = 0600;
        error = folder.writeAtomic(name, text.toStdString(), privateFile).error();
    }
    if (error.failed())
        refusal = QString::fromStdString(error.message(folder.path()));
    const bool saved = refusal.isEmpty();
    if (!saved)
        logError(QStringLiteral("Failed to save event log to ") + shownPath + QStringLiteral(": ") + refusal);
    return saved;
}

bool EventLogModel::saveFailed(const QString& shownPath, const filesafe::Error& failure)
{
    logError(QStringLiteral("Failed to save event log to ") + shownPath + QStringLiteral(": ")
             + QString::fromStdString(failure.message({})));
    return false;
}
