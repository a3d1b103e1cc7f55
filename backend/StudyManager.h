#pragma once

// BIDS studies below the BIDS root: the study list with each study's profile,
// creating and re-saving studies, their descriptions, participants and sessions.
// GUI thread only; everything but the study list is read from disk when asked.
// The study list is read on the pool and replaces the list when it is done.

#include "backend/StudyProfile.h"
#include "filesafe/OwnedFd.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

class EventLogModel;

struct StudyEntry {
    QString name;
    QString directory; // absolute
    StudyProfile profile;
};

class StudyManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList studyNames READ studyNames NOTIFY studiesChanged)
    Q_PROPERTY(QString bidsRoot READ bidsRoot NOTIFY studiesChanged)

public:
    explicit StudyManager(QObject* parent = nullptr);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE bool createStudy(QString name, QVariantMap description, QVariantMap profile);
    Q_INVOKABLE QString studyDir(QString name) const;
    Q_INVOKABLE QString bidsRoot() const;
    Q_INVOKABLE void setBidsRoot(QString path);
    Q_INVOKABLE QStringList studyParticipants(QString name) const;
    Q_INVOKABLE QVariantMap participantInfo(QString name, QString subject) const;
    Q_INVOKABLE QString nextSessionNumber(QString name, QString subject) const;
    Q_INVOKABLE QVariantMap studyProfile(QString name) const;
    Q_INVOKABLE QVariantMap studyDescription(QString name) const;

    QStringList studyNames() const;

    // Where what the operator should act on is told besides the log file: what
    // a save kept aside, why a save failed.
    void setEventLog(EventLogModel* log) { eventLog = log; }

    // The folder a new study of this (trimmed) name is given before numbering.
    static QString studyFolderName(const QString& name);

Q_SIGNALS:
    void studiesChanged();

private:
    const StudyEntry* findStudy(const QString& name) const;
    // The folder of a listed study (or `beneath` it), walked to from its BIDS
    // root without following a link; invalid, and a stop other than a missing
    // folder told to the operator, when it cannot be opened.
    filesafe::OwnedFd openStudyFolder(const StudyEntry& entry, const std::string& beneath = {}) const;
    void startScan();
    void onScanFinished();
    // A study just saved, listed at once: the list read before it may not hold it.
    void listSavedStudy(const StudyEntry& entry);
    void notice(int severity, const QString& text) const;
    void notices(const std::vector<std::string>& lines) const;

    EventLogModel* eventLog = nullptr;

    QList<StudyEntry> studies;
    QFutureWatcher<QList<StudyEntry>>* scanWatcher = nullptr;
    bool scanRunning = false;
    bool rescanWanted = false; // a refresh asked while a scan ran
};
