#pragma once

// The operator's event log: time-stamped lines shown by the console view and
// mirrored to the "EventLog" logger. Rows are only ever appended.

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <memory>
#include <string>

namespace filesafe {
class FileOps;
class Root;
struct Error;
}

struct EventLogEntry {
    QString timestamp; // "yyyy-MM-dd HH:mm:ss", local time
    QString severity;  // "error", "warn", "info" or "cmd"
    QString message;
};

class EventLogModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        TimestampRole = Qt::UserRole,
        SeverityRole,
        MessageRole,
    };

    // Severity codes of addEntry; any other value counts as information.
    enum Severity {
        SeverityError = 0,
        SeverityWarning = 1,
        SeverityInfo = 2,
        SeverityCommand = 3,
    };

    explicit EventLogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `text` is kept as the shown-text rule shows a line (app/ShownText.h).
    void addEntry(int severity, const QString& text);
    void logError(const QString& text) { addEntry(SeverityError, text); }
    void logWarn(const QString& text) { addEntry(SeverityWarning, text); }
    void logInfo(const QString& text) { addEntry(SeverityInfo, text); }

    // Writes the whole log, oldest first, replacing the file atomically, as a
    // file of the operator's alone (0600 from its creation); a link, a FIFO or
    // another user's file at the path is refused. The file replaced is never
    // changed (a hard link to it keeps its mode). On failure nothing at the path
    // changes and an error entry names the path and why.
    bool saveToFile(const QString& path);
    // The same as `name` beneath the held `folder`; with `exclusive` anything
    // standing at the name is refused as well (the export's new file).
    bool saveTo(const filesafe::Root& folder, const std::string& name, bool exclusive);
    // A save whose folder could not be opened (`failure`, its line the
    // operator's): the error entry names `shownPath` and why. Gives false.
    bool saveFailed(const QString& shownPath, const filesafe::Error& failure);
    // The operations the save reaches the disk by: the system's unless a test
    // puts its own.
    void setFileOps(std::shared_ptr<filesafe::FileOps> ops) { fileOps = std::move(ops); }

private:
    bool save(const filesafe::Root& folder, const std::string& name, bool exclusive, const QString& shownPath);

    std::shared_ptr<filesafe::FileOps> fileOps;
    QList<EventLogEntry> entries;
};
