#include "models/EventLogModel.h"

#include "app/ConfigFileIo.h"
#include "app/Logging.h"
#include "app/SharedKeys.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The saved log may hold what only the operator should read. Before the atomic
// write, the path holds a file of the operator's alone (0600): a new empty one,
// or their own file narrowed to it. The write passes that mode on to the file it
// puts in its place, so the log is never readable by others, not even while it
// is written. Anything else at the path (a link, a folder, another user's file,
// whose mode would not pass on) is left as it is and refuses the save.
class PrivateSaveTarget {
public:
    explicit PrivateSaveTarget(const QByteArray& path)
        : path(path)
    {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST)
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
            || ::fchmod(fd, 0600) != 0) {
            discard();
        }
    }
    ~PrivateSaveTarget()
    {
        if (fd >= 0)
            ::close(fd);
    }
    PrivateSaveTarget(const PrivateSaveTarget&) = delete;
    PrivateSaveTarget& operator=(const PrivateSaveTarget&) = delete;

    bool ready() const { return fd >= 0; }

    // After a failed write: the empty file made here goes again, unless
    // something else stands at the path by now.
    void discard()
    {
        struct stat mine {};
        struct stat there {};
        if (created && ::fstat(fd, &mine) == 0 && ::lstat(path.constData(), &there) == 0
            && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
            ::unlink(path.constData());
        ::close(fd);
        fd = -1;
    }

private:
    QByteArray path;
    int fd = -1;
    bool created = false;
};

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
    PrivateSaveTarget target(QFile::encodeName(path));
    const bool saved = target.ready() && vantrel::configio::writeFileAtomically(path, text.toStdString());
    if (!saved && target.ready())
        target.discard();
    if (!saved)
        logError(QStringLiteral("Failed to save event log to ") + path);
    return saved;
}
