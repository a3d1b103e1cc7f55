#pragma once

// BIDS studies below the BIDS root: the study list with each study's profile,
// creating and re-saving studies, their descriptions, participants and sessions.
// GUI thread only. The files of shared studies are read and written on the
// pool: the list replaces the list when it is done; a description, the
// participants, a participant's row and a subject's next session are asked for
// and arrive by a signal; a save is queued and its outcome arrives by a signal.

#include "backend/studies/StudyReads.h"
#include "backend/studies/StudyScan.h"
#include "backend/studies/internal/PooledLookup.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class EventLogModel;

namespace filesafe {
class FileOps;
}

// The files of a study whose read failed when its editor's form was filled
// (what they hold is not known, and the form shows none of it): a save from
// that form leaves them as they are.
struct StudyFormUnread {
    bool description = false; // dataset_description.json and README
    bool profile = false;
};

// What a save on the pool did: the study as written when `saved`, else why
// not; and the lines the operator should read besides.
struct StudySave {
    bool saved = false;
    QString failure;
    StudyEntry entry;
    QStringList warnings;
    QStringList errors;
};

class StudyManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The list's entries as shown: a study's Name, with its folder beside it
    // where two studies share one, so that every entry can be told apart.
    Q_PROPERTY(QStringList studyNames READ studyNames NOTIFY studiesChanged)
    // Each entry's folder (absolute), in the same order: what a study is.
    Q_PROPERTY(QStringList studyFolders READ studyFolders NOTIFY studiesChanged)
    Q_PROPERTY(QString bidsRoot READ bidsRoot NOTIFY studiesChanged)
    // The studies left out of the list because their folders are links, in
    // one line for the operator: "" when there are none.
    Q_PROPERTY(QString linkedStudiesNotice READ linkedStudiesNotice NOTIFY studiesChanged)

public:
    explicit StudyManager(QObject* parent = nullptr);
    ~StudyManager() override;

    // Every ask below that takes a `study` finds it by its folder (as in
    // studyFolders) or by its entry as shown (as in studyNames).

    Q_INVOKABLE void refresh();
    // Queues the save of a study named `name`: into the listed study `study`
    // when given, else into the listed study shown as `name`, else into a new
    // folder. False (and nothing queued) for a blank name, else true and
    // studySaved tells whether it was written. Saves run one after the other in
    // the order asked.
    Q_INVOKABLE bool createStudy(QString name, QVariantMap description, QVariantMap profile, QString study = {});
    // The study's folder, "" when it is not listed.
    Q_INVOKABLE QString studyDir(QString study) const;
    // The Name in the study's description (the folder's name when it has none).
    Q_INVOKABLE QString studyName(QString study) const;
    // Why `study` (an entry as last shown, a Name, or a folder name below the
    // root) is not listed although something stands at its folder: "" when it
    // is listed or nothing is known of it.
    Q_INVOKABLE QString studyProblem(QString study) const;
    // The root as set, only named: the save that needs it makes it.
    Q_INVOKABLE QString bidsRoot() const;
    Q_INVOKABLE void setBidsRoot(QString path);
    // Asks for the study's participants: studyParticipantsRead answers, at once
    // (still through the event loop) for a study not listed.
    Q_INVOKABLE void studyParticipants(QString name);
    // Asks for a participant's row: participantInfoRead answers.
    Q_INVOKABLE void participantInfo(QString name, QString subject);
    // Asks for the subject's next numbered session: nextSessionNumberRead
    // answers. Returns what is known without reading: "01" for a study not
    // listed or a blank subject, the last answer for this study and subject,
    // else "" until the answer is in.
    Q_INVOKABLE QString nextSessionNumber(QString name, QString subject);
    // The profile as listed; a profile that could not be read is no profile: its
    // map holds only "unreadable" (true), "problem" (why) and "kept" (true
    // where what the file holds is not known: a save leaves it as it is).
    Q_INVOKABLE QVariantMap studyProfile(QString name) const;
    // studyProfile without the task definitions, for what a form reads at each
    // key: a study may define thousands of tasks.
    Q_INVOKABLE QVariantMap studySettings(QString name) const;
    // The definition of the study's task named `task`; empty when there is none
    // (or the profile could not be read).
    Q_INVOKABLE QVariantMap studyTaskDefinition(QString name, QString task) const;
    // Asks for the study's description for the editor: studyDescriptionRead
    // answers, and the editor's form is filled from it and the listed profile.
    // Whatever of them could not be read then, a save of the study leaves as it is.
    Q_INVOKABLE void studyDescription(QString name);

    QStringList studyNames() const { return shownNames; }
    QString linkedStudiesNotice() const;
    QStringList studyFolders() const;

    // Where what the operator should act on is told besides the log file: what
    // a save kept aside, why a save failed.
    void setEventLog(EventLogModel* log) { eventLog = log; }
    // The operations a save reaches the disk by, and the list, the descriptions
    // and the sessions are read through: the system's unless a test puts its own.
    void setFileOps(std::shared_ptr<filesafe::FileOps> ops) { fileOps = std::move(ops); }

    // The folder a new study of this (trimmed) name is given before numbering.
    static QString studyFolderName(const QString& name);

Q_SIGNALS:
    void studiesChanged();
    // The answers to the asks above, for the study `name` as asked; empty when
    // the study is not listed or its file cannot be read (the operator is told).
    void studyParticipantsRead(QString name, QStringList participants);
    // Why the study's participants table lists nobody ("" when it was read);
    // comes just before studyParticipantsRead.
    void studyParticipantsProblem(QString name, QString problem);
    // `listed`: the subject is among the study's participants.
    void participantInfoRead(QString name, QString subject, bool listed, QVariantMap info);
    void studyDescriptionRead(QString name, QVariantMap description);
    void nextSessionNumberRead(QString name, QString subject, QString session);
    // The outcome of a save, for the name as asked, with the operator's line.
    void studySaved(QString name, bool saved, QString message);

private:
    // The BIDS root the settings hold, "" when none: the recordings folder
    // stands in for it then.
    static QString storedBidsRoot();

    struct SaveAsk {
        QString name; // as asked
        QString study; // the listed study to save into, "" for the one shown as `name`
        QVariantMap description;
        QVariantMap profile;
    };
    // By study folder: what its editor's form was last filled without.
    QHash<QString, StudyFormUnread> unreadForms;

    const StudyEntry* findStudy(const QString& study) const;
    QVariantMap profileMap(const QString& study, QVariantMap (*convert)(const StudyProfile&)) const;
    // The list changed: its entries as shown told apart again, QML told.
    void listChanged();
    void startNextSave();
    void onSaveFinished();
    void startScan();
    void onScanFinished();
    // Each unreadable profile told once, and again when its file changes.
    void tellUnreadableProfiles();
    // A study just saved, listed at once: the list read before it may not hold it.
    void listSavedStudy(const StudyEntry& entry);
    void notice(int severity, const QString& text) const;
    void noticeAll(const QStringList& lines) const;

    EventLogModel* eventLog = nullptr;
    std::shared_ptr<filesafe::FileOps> fileOps;

    // Set when the application quits: every read on the pool gives up.
    const std::shared_ptr<std::atomic_bool> quitting = std::make_shared<std::atomic_bool>(false);

    QList<StudyEntry> studies;
    QStringList shownNames; // one per study, told apart
    // The links at study names below the root, each with the Name last listed
    // at that folder (the folder name when none), its entry as then shown ("" when
    // never listed) and the operator's line.
    struct LinkedFolder {
        QString folder;
        QString name;
        QString shown;
        QString message;
    };
    QList<LinkedFolder> linkedFolders;
    QFutureWatcher<StudyScan>* scanWatcher = nullptr;
    std::shared_ptr<std::atomic_bool> scanCancelled;
    bool scanRunning = false;
    bool rescanWanted = false; // a refresh asked while a scan ran
    QStringList toldProfileProblems; // directory, stamp and problem of each told

    QList<SaveAsk> pendingSaves;
    QString runningSave; // the name as asked of the save on the pool; "" for none
    QFutureWatcher<StudySave>* saveWatcher = nullptr;
    quint64 rootGeneration = 0; // counts the roots set, so a save into an old root is not listed in the new one
    quint64 saveRootGeneration = 0;

    PooledLookup<DescriptionRead> descriptionLookup;
    PooledLookup<ParticipantsRead> participantsLookup;
    PooledLookup<ParticipantInfoRead> participantInfoLookup;
    PooledLookup<SessionRead> sessionLookup;
};
