#include "backend/studies/StudyManager.h"

#include "app/AppPaths.h"
#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/PoolHandoff.h"
#include "app/ShownText.h"
#include "backend/studies/StudyEntries.h"
#include "backend/studies/StudyReads.h"
#include "backend/studies/StudyScan.h"
#include "filesafe/FolderSyncBatch.h"
#include "filesafe/Walk.h"
#include "models/EventLogModel.h"

#include <vantrel/fiff/BidsWriter.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using vantrel::log::logger;

namespace {


std::vector<std::string> utf8List(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& text : list)
        out.push_back(text.toStdString());
    return out;
}

// Whether the folder `name` beneath the BIDS root open at `root` already holds
// a dataset: its description is there, whatever it is. A link at the folder's
// name is no free name either; creating the study there stops on it and says so.
bool holdsDataset(const filesafe::Root& root, const QString& name)
{
    // Opening the folder already refuses a link or anything but a folder there.
    const filesafe::Result<filesafe::Root> dir = root.beneath(QFile::encodeName(name).toStdString(), false);
    if (!dir)
        return false;
    return dir->status(kStudyDescriptionFile.toStdString()).ok();
}

} // namespace

StudyManager::StudyManager(QObject* parent)
    : QObject(parent)
    , scanWatcher(new QFutureWatcher<StudyScan>(this))
    , saveWatcher(new QFutureWatcher<StudySave>(this))
    , descriptionLookup(this, quitting,
          [this](const QString& key, const DescriptionRead& read) {
              noticeAll(read.notices);
              // The editor's form is filled now, from this and the profile as listed.
              const QString directory = key.section(QChar(0), 1, 1);
              const StudyEntry* entry = findStudy(directory);
              const StudyFormUnread unread{!read.problem.isEmpty(), entry && entry->profileUnknown};
              if (unread.description || unread.profile)
                  unreadForms.insert(directory, unread);
              else
                  unreadForms.remove(directory);
              Q_EMIT studyDescriptionRead(key.section(QChar(0), 0, 0), read.description);
          })
    , participantsLookup(this, quitting,
          [this](const QString& key, const ParticipantsRead& read) {
              noticeAll(read.notices);
              const QString study = key.section(QChar(0), 0, 0);
              Q_EMIT studyParticipantsProblem(study, read.problem);
              Q_EMIT studyParticipantsRead(study, read.participants);
          },
          PooledLookup<ParticipantsRead>::Reads::Large)
    , participantInfoLookup(this, quitting,
          [this](const QString& key, const ParticipantInfoRead& read) {
              noticeAll(read.notices);
              Q_EMIT participantInfoRead(key.section(QChar(0), 0, 0), key.section(QChar(0), 2), read.listed, read.info);
          },
          PooledLookup<ParticipantInfoRead>::Reads::Large) // it goes through the whole table
    , sessionLookup(this, quitting,
          [this](const QString& key, const SessionRead& read) {
              noticeAll(read.notices);
              Q_EMIT nextSessionNumberRead(key.section(QChar(0), 0, 0), key.section(QChar(0), 2), read.next);
          })
{
    connect(scanWatcher, &QFutureWatcherBase::finished, this, [this] { onScanFinished(); });
    connect(saveWatcher, &QFutureWatcherBase::finished, this, [this] { onSaveFinished(); });
    // Quitting abandons what is being read: the pool is waited for on the way out.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { quitting->store(true); });
}

StudyManager::~StudyManager()
{
    quitting->store(true);
}

const StudyEntry* StudyManager::findStudy(const QString& study) const
{
    // Entries and folders never share a text (see listChanged): either finds one study.
    for (const StudyEntry& entry : studies)
        if (entry.directory == study)
            return &entry;
    const qsizetype shown = shownNames.indexOf(study);
    return shown >= 0 && shown < studies.size() ? &studies.at(shown) : nullptr;
}

void StudyManager::listChanged()
{
    shownNames = studyEntriesShown(studies);
    Q_EMIT studiesChanged();
}

QString StudyManager::storedBidsRoot()
{
    if (auto* config = ConfigSingleton<VantrelConfig>::instance()) {
        if (const auto stored = config->getBidsRecordingDir(); stored && !stored->empty())
            return QString::fromStdString(*stored);
    }
    return {};
}

QString StudyManager::bidsRoot() const
{
    // Read by every binding that shows the root: nothing is examined or made
    // here, on the GUI thread; the save that writes beneath the root makes it.
    const QString stored = storedBidsRoot();
    return stored.isEmpty() ? QString::fromStdString(vantrel::paths::defaultRecordingsDirPath()) : stored;
}

void StudyManager::setBidsRoot(QString path)
{
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->setBidsRecordingDir(path.trimmed().toStdString());
    // The studies of the old root are not the new root's: QML sees the new root
    // and an empty list at once, and the new root's studies once they are read.
    // A scan of the old root still running is abandoned.
    if (scanCancelled)
        scanCancelled->store(true);
    ++rootGeneration;
    studies.clear();
    linkedFolders.clear();
    listChanged();
    refresh();
}

void StudyManager::refresh()
{
    // Shared study folders may hold descriptions and profiles of any size, on a
    // disk of any speed: they are read on the pool, never on the GUI thread. The
    // list shown stays until the new one is read; refreshes asked meanwhile are
    // served by one scan started when the running one ends.
    if (scanRunning) {
        rescanWanted = true;
        return;
    }
    startScan();
}

void StudyManager::startScan()
{
    scanRunning = true;
    // The root as the settings hold it now; the pool task gets only the path.
    const QString root = bidsRoot();
    const bool recordingsFolder = storedBidsRoot().isEmpty();
    scanCancelled = std::make_shared<std::atomic_bool>(false);
    scanWatcher->setFuture(vantrel::pool::run([root, recordingsFolder, cancelled = scanCancelled, quit = quitting,
                                               ops = fileOps] {
        // Still the root: listing and writing there fail on their own and say
        // so; the recordings folder standing in for it is the application's
        // own, so what stands in its way is told.
        if (recordingsFolder) {
            const vantrel::paths::FolderResult usable = vantrel::paths::usableFolder(QFile::encodeName(root).toStdString());
            if (!usable.ok())
                logger()->error("Recordings folder unavailable: {}", usable.error());
        }
        return scanStudies(root, [&] { return cancelled->load() || quit->load(); }, ops);
    }));
}

void StudyManager::onScanFinished()
{
    scanRunning = false;
    if (rescanWanted) {
        rescanWanted = false;
        startScan(); // the root or the folders may have changed since this scan began
        return;
    }
    if (quitting->load())
        return;
    const QFuture<StudyScan> scan = scanWatcher->future();
    try {
        const StudyScan read = scan.resultCount() > 0 ? scan.result() : StudyScan();
        // A link at a study's folder keeps the Name last listed there, so that
        // the operator who still has it chosen is told why it is gone.
        // Its entry as last shown too: the Study box still holds that text.
        QList<LinkedFolder> linked;
        for (const StudyScan::LinkedFolder& link : read.linkedFolders) {
            QString name = link.folder;
            QString shown;
            for (qsizetype i = 0; i < studies.size(); ++i) {
                if (QFileInfo(studies.at(i).directory).fileName() == link.folder) {
                    name = studies.at(i).name;
                    shown = shownNames.value(i);
                }
            }
            for (const LinkedFolder& known : std::as_const(linkedFolders)) {
                if (known.folder == link.folder) {
                    name = known.name;
                    shown = known.shown;
                }
            }
            linked.append({link.folder, name, shown, link.message});
            // Left out of the list: said once, not only when its name is typed.
            const bool known = std::any_of(linkedFolders.cbegin(), linkedFolders.cend(),
                                           [&](const LinkedFolder& k) { return k.folder == link.folder; });
            if (!known)
                notice(EventLogModel::SeverityWarning,
                       link.message + QStringLiteral("; the study %1 there is left out of the Study list")
                                          .arg(quotedOutside(name)));
        }
        studies = read.studies;
        linkedFolders = linked;
    } catch (const std::exception& e) {
        notice(EventLogModel::SeverityError, QStringLiteral("The study list could not be read: %1").arg(e.what()));
        studies.clear();
    } catch (...) {
        notice(EventLogModel::SeverityError, QStringLiteral("The study list could not be read"));
        studies.clear();
    }
    // The participants kept are checked against their tables again on the next ask.
    participantsLookup.forget();
    participantInfoLookup.forget();
    tellUnreadableProfiles();
    listChanged();
}

void StudyManager::tellUnreadableProfiles()
{
    QStringList told;
    for (const StudyEntry& entry : std::as_const(studies)) {
        if (entry.profileProblem.isEmpty())
            continue;
        const FileStamp& stamp = entry.profileStamp;
        const QString key = QStringLiteral("%1|%2|%3|%4|%5.%6|%7.%8|%9")
                                .arg(entry.directory)
                                .arg(stamp.device)
                                .arg(stamp.inode)
                                .arg(stamp.size)
                                .arg(stamp.modified.tv_sec)
                                .arg(stamp.modified.tv_nsec)
                                .arg(stamp.changed.tv_sec)
                                .arg(stamp.changed.tv_nsec)
                                .arg(entry.profileProblem);
        if (!toldProfileProblems.contains(key))
            notice(EventLogModel::SeverityWarning, entry.profileProblem);
        told.append(key);
    }
    // A profile mended is forgotten, so that it is told again should it break again.
    toldProfileProblems = told;
}

void StudyManager::listSavedStudy(const StudyEntry& entry)
{
    const QString folder = QFileInfo(entry.directory).fileName();
    auto at = std::find_if(studies.begin(), studies.end(),
                           [&](const StudyEntry& e) { return e.directory == entry.directory; });
    if (at != studies.end()) {
        *at = entry;
    } else {
        at = std::find_if(studies.begin(), studies.end(), [&](const StudyEntry& e) {
            return studyFolderBefore(folder, QFileInfo(e.directory).fileName());
        });
        studies.insert(at, entry);
    }
    listChanged();
}

QStringList StudyManager::studyFolders() const
{
    QStringList folders;
    folders.reserve(studies.size());
    for (const StudyEntry& entry : studies)
        folders.append(entry.directory);
    return folders;
}

QString StudyManager::studyDir(QString study) const
{
    const StudyEntry* entry = findStudy(study);
    return entry ? entry->directory : QString();
}

QString StudyManager::studyName(QString study) const
{
    const StudyEntry* entry = findStudy(study);
    return entry ? entry->name : QString();
}

QString StudyManager::studyProblem(QString study) const
{
    if (study.isEmpty() || findStudy(study))
        return {};
    for (const LinkedFolder& link : linkedFolders)
        if (link.name == study || link.folder == study || (!link.shown.isEmpty() && link.shown == study))
            return link.message;
    return {};
}

QString StudyManager::linkedStudiesNotice() const
{
    if (linkedFolders.isEmpty())
        return {};
    // In the list's order; a root may hold any number of links: a few are
    // named, the rest counted.
    QList<LinkedFolder> links = linkedFolders;
    std::sort(links.begin(), links.end(),
              [](const LinkedFolder& a, const LinkedFolder& b) { return studyFolderBefore(a.folder, b.folder); });
    constexpr qsizetype kNamed = 5;
    QStringList names;
    for (qsizetype i = 0; i < links.size() && i < kNamed; ++i)
        names.append(quotedOutside(links.at(i).name));
    QString list = names.join(QStringLiteral(", "));
    if (linkedFolders.size() > kNamed)
        list += QStringLiteral(" and %1 more").arg(linkedFolders.size() - kNamed);
    return linkedFolders.size() == 1
        ? QStringLiteral("Left out of the Study list, as its folder below the BIDS root is a link: %1").arg(list)
        : QStringLiteral("Left out of the Study list, as their folders below the BIDS root are links: %1").arg(list);
}

// A profile that could not be read is no profile: its map holds only why.
QVariantMap StudyManager::profileMap(const QString& study, QVariantMap (*convert)(const StudyProfile&)) const
{
    const StudyEntry* entry = findStudy(study);
    if (!entry)
        return {};
    if (!entry->profileProblem.isEmpty())
        return {{QStringLiteral("unreadable"), true}, {QStringLiteral("problem"), entry->profileProblem},
                {QStringLiteral("kept"), entry->profileUnknown}};
    return convert(entry->profile);
}

QVariantMap StudyManager::studyProfile(QString study) const
{
    return profileMap(study, profileToVariantMap);
}

QVariantMap StudyManager::studySettings(QString study) const
{
    return profileMap(study, profileSettingsToVariantMap);
}

QVariantMap StudyManager::studyTaskDefinition(QString study, QString task) const
{
    const StudyEntry* entry = findStudy(study);
    if (!entry || !entry->profileProblem.isEmpty() || task.isEmpty())
        return {};
    for (const TaskDefinition& definition : entry->profile.taskDefinitions)
        if (definition.name == task)
            return taskDefinitionToVariantMap(definition);
    return {};
}

QString StudyManager::studyFolderName(const QString& name)
{
    QString folder;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 128) {
            if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
                folder.append(c);
            else if (u == ' ' || u == '-' || u == '_')
                folder.append(QLatin1Char('_'));
            continue;
        }
        if (c.isSurrogate())
            continue;
        switch (c.category()) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            folder.append(c);
            break;
        default:
            break;
        }
    }
    while (folder.contains(QStringLiteral("__")))
        folder.replace(QStringLiteral("__"), QStringLiteral("_"));
    if (folder.startsWith(QLatin1Char('_')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('_')))
        folder.chop(1);
    return folder.isEmpty() ? QStringLiteral("study") : folder;
}

void StudyManager::notice(int severity, const QString& text) const
{
    if (severity == EventLogModel::SeverityError)
        logger()->error("{}", text.toStdString());
    else
        logger()->warn("{}", text.toStdString());
    if (eventLog)
        eventLog->addEntry(severity, text);
}

void StudyManager::noticeAll(const QStringList& lines) const
{
    for (const QString& line : lines)
        notice(EventLogModel::SeverityWarning, line);
}

namespace {

// The study's files written, each synced before it takes its name; the
// folders' syncs are left to the caller (`ops` gathers them). What the form
// was filled without (`unread`) is left as `listed` has it.
StudySave writeStudy(const QString& studyName, const QString& root, const QString& existingFolder,
                     const QVariantMap& description, const QVariantMap& profile, const StudyFormUnread& unread,
                     const StudyEntry& listed, const std::shared_ptr<filesafe::FolderSyncBatch>& ops)
{
    StudySave save;
    const auto failed = [&save](const QString& why) {
        save.failure = why;
        return save;
    };
    const auto keep = [&save](const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            save.warnings.append(QString::fromStdString(line));
    };

    // The BIDS root is the operator's choice and may be a link; the study folder
    // beneath it is anyone's who can write the root, and is never entered
    // through a link.
    const std::string rootPath = QFile::encodeName(root).toStdString();
    // Made here when missing: the root is only named until a study is saved in it.
    const filesafe::Result<filesafe::Root> chosenRoot = filesafe::Root::open(rootPath, true, ops);
    if (!chosenRoot)
        return failed(QString::fromStdString(chosenRoot.error().message(rootPath)));
    const filesafe::Root& chosen = *chosenRoot;

    QString folder;
    if (!existingFolder.isEmpty()) {
        folder = existingFolder;
    } else {
        const QString base = StudyManager::studyFolderName(studyName);
        folder = base;
        for (qint64 number = 2; holdsDataset(chosen, folder); ++number)
            folder = base + QString::number(number);
    }
    const std::string folderName = QFile::encodeName(folder).toStdString();
    const QString target = root + QLatin1Char('/') + folder;

    Vantrel::BidsDatasetDescription record;
    record.name = studyName.toStdString();
    record.bidsVersion = "1.9.0";
    const QString datasetType = description.value(QStringLiteral("datasetType")).toString().trimmed();
    record.datasetType = datasetType.isEmpty() ? std::string("raw") : datasetType.toStdString();
    record.authors = utf8List(trimmedNonEmpty(description.value(QStringLiteral("authors"))));
    record.license = description.value(QStringLiteral("license")).toString().trimmed().toStdString();
    record.keywords = utf8List(trimmedNonEmpty(description.value(QStringLiteral("keywords"))));
    record.readme = description.value(QStringLiteral("readme")).toString().toStdString();
    std::vector<std::string> kept;
    // Every file of the save is written beneath the root opened above: a root
    // link changed meanwhile never splits the study across two folders. The
    // dataset description, which makes the folder a study, is written last, so
    // that a save cut short never lists a new study without its profile.
    filesafe::Result<filesafe::Root> opened = chosen.beneath(folderName, true);
    if (!opened)
        return failed(QString::fromStdString(opened.error().message(rootPath)));
    const filesafe::Root studyDir = std::move(opened).value();
    const StudyProfile studyProfile = profileFromVariantMap(profile);
    QString profileError;
    const filesafe::Notify keptProfile = [&keep](const std::string& line) { keep({line}); };
    if (unread.profile)
        save.warnings.append(QStringLiteral("The settings file of the study %1 is left as it is: it could not be read "
                                            "when the study was opened")
                                 .arg(quotedOutside(studyName)));
    else if (!saveStudyProfileAt(studyDir, studyProfile, keptProfile, profileError))
        return failed(profileError);

    std::map<std::string, std::string> columns;
    if (studyProfile.requireFirstName)
        columns["first_name"] = "First name of the participant";
    if (studyProfile.requireLastName)
        columns["last_name"] = "Last name of the participant";
    if (studyProfile.requireBirthday)
        columns["birthday"] = "Date of birth of the participant (YYYY/MM/DD)";
    if (studyProfile.requireAccession)
        columns["accession_number"] = "Accession number for the participant";
    if (!columns.empty()) {
        const filesafe::Result<void> sidecarWritten =
            Vantrel::BidsWriter::WriteParticipantsSidecarAt(studyDir.fd(), studyDir.path(), {}, columns, &kept, ops);
        keep(kept);
        if (!sidecarWritten)
            save.errors.append(
                QStringLiteral("Cannot write the participants sidecar of %1: %2")
                    .arg(quotedOutside(studyName),
                         shownOutsideMessage(sidecarWritten.error().message({}))));
    }

    if (unread.description) {
        save.warnings.append(QStringLiteral("The description and README of the study %1 are left as they are: they "
                                            "could not be read when the study was opened")
                                 .arg(quotedOutside(studyName)));
    } else {
        kept.clear();
        const filesafe::Result<void> datasetWritten =
            Vantrel::BidsWriter::EnsureDatasetAt(studyDir.fd(), studyDir.path(), {}, record, &kept, ops);
        keep(kept);
        if (!datasetWritten)
            return failed(QString::fromStdString(datasetWritten.error().message({})));
    }

    save.saved = true;
    save.entry = {unread.description ? listed.name : studyName, QFileInfo(target).absoluteFilePath(), studyProfile,
                  {}, {}, {}};
    if (unread.profile) {
        save.entry.profile = listed.profile;
        save.entry.profileProblem = listed.profileProblem;
        save.entry.profileUnknown = listed.profileUnknown;
        save.entry.profileStamp = listed.profileStamp;
    }
    return save;
}

// The save itself, run on the pool. `existingFolder` is the folder of the listed
// study of this name, "" for a new study. A save writes up to five files in one
// folder: on a slow shared disk its time is its syncs, and a folder synced after
// each file cost as much again as the files. So each folder is synced once, after
// the last rename and before the outcome is told: a save told done is on the disk
// whole, and a power cut before takes back all its new names together (the
// description, which lists a new study, is still renamed last).
StudySave saveStudy(const QString& studyName, const QString& root, const QString& existingFolder,
                    const QVariantMap& description, const QVariantMap& profile, const StudyFormUnread& unread,
                    const StudyEntry& listed, const std::shared_ptr<filesafe::FileOps>& ops)
{
    const auto batch = std::make_shared<filesafe::FolderSyncBatch>(ops);
    StudySave save = writeStudy(studyName, root, existingFolder, description, profile, unread, listed, batch);
    // Also after a failed step: what it wrote before is made to stand as well.
    const filesafe::Result<void> unsynced = batch->syncFolders();
    if (!unsynced && save.saved) {
        save.saved = false;
        save.failure = QString::fromStdString(unsynced.error().message(QFile::encodeName(save.entry.directory).toStdString()));
    }
    return save;
}

} // namespace

bool StudyManager::createStudy(QString name, QVariantMap description, QVariantMap profile, QString study)
{
    if (name.trimmed().isEmpty())
        return false;
    // A shared study's files may be of any size on a disk of any speed: the save
    // runs on the pool. One at a time, so that a study saved twice in a row is
    // found listed by the second save, and two new studies never number the
    // same folder.
    pendingSaves.append({name, study, description, profile});
    startNextSave();
    return true;
}

void StudyManager::startNextSave()
{
    if (!runningSave.isEmpty() || pendingSaves.isEmpty() || quitting->load())
        return;
    const SaveAsk ask = pendingSaves.takeFirst();
    runningSave = ask.name;
    const QString studyName = ask.name.trimmed();
    // The study being edited is its folder, whatever name it is saved under.
    const StudyEntry* existing = ask.study.isEmpty() ? nullptr : findStudy(ask.study);
    if (!existing)
        existing = findStudy(studyName);
    const QString existingFolder = existing ? QFileInfo(existing->directory).fileName() : QString();
    // What the editor's form of the study was filled without is not the form's to write.
    const StudyFormUnread unread = existing ? unreadForms.value(existing->directory) : StudyFormUnread{};
    const StudyEntry listed = existing ? *existing : StudyEntry{};
    // The root as the settings hold it now; the pool task gets only the path.
    const QString root = bidsRoot();
    saveRootGeneration = rootGeneration;
    saveWatcher->setFuture(vantrel::pool::run([studyName, root, existingFolder, ask, unread, listed, ops = fileOps] {
        try {
            return saveStudy(studyName, root, existingFolder, ask.description, ask.profile, unread, listed, ops);
        } catch (const std::exception& e) {
            StudySave failed;
            failed.failure = QString::fromUtf8(e.what());
            return failed;
        } catch (...) {
            StudySave failed;
            failed.failure = QStringLiteral("an unexpected error");
            return failed;
        }
    }));
}

void StudyManager::onSaveFinished()
{
    const QString asked = runningSave;
    runningSave.clear();
    if (quitting->load())
        return;
    const QFuture<StudySave> future = saveWatcher->future();
    StudySave save;
    if (future.resultCount() > 0)
        save = future.result();
    else
        save.failure = QStringLiteral("the save did not run");
    const QString studyName = asked.trimmed();
    noticeAll(save.warnings);
    for (const QString& line : std::as_const(save.errors))
        notice(EventLogModel::SeverityError, line);
    if (!save.saved) {
        notice(EventLogModel::SeverityError, QStringLiteral("Cannot save the study %1: %2")
                                                 .arg(quotedOutside(studyName), shownOutsideMessage(save.failure)));
        Q_EMIT studySaved(asked, false, QStringLiteral("Failed to save study: %1").arg(shownOutsideMessage(save.failure)));
        startNextSave();
        return;
    }
    // The editor hears first and closes at once; every view of the list then
    // follows the one change below, not the editor's wait.
    Q_EMIT studySaved(asked, true, QStringLiteral("Saved study %1").arg(quotedOutside(asked)));
    // Not listed under a root chosen since the save began: it is not that root's.
    if (saveRootGeneration == rootGeneration)
        listSavedStudy(save.entry);
    refresh();
    startNextSave();
}

namespace {

// The answer to an ask for a study not listed: through the event loop all the
// same, so that QML sees one order whatever the study.
template <typename Emit>
void answerLater(StudyManager* manager, Emit emitAnswer)
{
    QMetaObject::invokeMethod(manager, emitAnswer, Qt::QueuedConnection);
}

} // namespace

void StudyManager::studyDescription(QString name)
{
    const StudyEntry* entry = findStudy(name);
    if (!entry) {
        answerLater(this, [this, name] { Q_EMIT studyDescriptionRead(name, {}); });
        return;
    }
    descriptionLookup.ask(name + QChar(0) + entry->directory,
        [directory = entry->directory, ops = fileOps](const DescriptionRead*, const std::function<bool()>& cancelled) {
            return readStudyDescription(directory, cancelled, ops);
        });
}

void StudyManager::studyParticipants(QString name)
{
    const StudyEntry* entry = findStudy(name);
    if (!entry) {
        answerLater(this, [this, name] { Q_EMIT studyParticipantsRead(name, {}); });
        return;
    }
    participantsLookup.ask(name + QChar(0) + entry->directory,
        [directory = entry->directory](const ParticipantsRead* previous, const std::function<bool()>& cancelled) {
            return readStudyParticipants(directory, previous, cancelled);
        });
}

void StudyManager::participantInfo(QString name, QString subject)
{
    const StudyEntry* entry = findStudy(name);
    if (!entry || subject.isEmpty()) {
        answerLater(this, [this, name, subject] { Q_EMIT participantInfoRead(name, subject, false, {}); });
        return;
    }
    participantInfoLookup.ask(name + QChar(0) + entry->directory + QChar(0) + subject,
        [directory = entry->directory, subject](const ParticipantInfoRead* previous,
                                                const std::function<bool()>& cancelled) {
            return readParticipantInfo(directory, subject, previous, cancelled);
        });
}

QString StudyManager::nextSessionNumber(QString name, QString subject)
{
    const StudyEntry* entry = findStudy(name);
    if (!entry || subject.trimmed().isEmpty()) {
        const QString first = QStringLiteral("01");
        answerLater(this, [this, name, subject, first] { Q_EMIT nextSessionNumberRead(name, subject, first); });
        return first;
    }
    const QString key = name + QChar(0) + entry->directory + QChar(0) + subject;
    // The subject's folder is listed on the pool; meanwhile the last answer
    // for this study and subject stands, so the field does not flicker.
    const SessionRead* known = sessionLookup.keptFor(key);
    const QString meanwhile = known ? known->next : QString();
    sessionLookup.ask(key, [directory = entry->directory, subject, ops = fileOps](const SessionRead*,
                                                                                  const CancelCheck& cancelled) {
        return readNextSessionNumber(directory, subject, cancelled, ops);
    });
    return meanwhile;
}
