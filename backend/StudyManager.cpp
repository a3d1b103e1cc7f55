#include "backend/StudyManager.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/PoolHandoff.h"
#include "backend/StudyScan.h"
#include "backend/SystemBackend.h"
#include "filesafe/Walk.h"
#include "models/EventLogModel.h"

#include <vantrel/fiff/BidsWriter.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using vantrel::log::logger;

using nlohmann::json;

namespace {

const QString kDescriptionFile = QStringLiteral("dataset_description.json");
const QString kParticipantsFile = QStringLiteral("participants.tsv");

std::vector<std::string> utf8List(const QStringList& list)
{
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& text : list)
        out.push_back(text.toStdString());
    return out;
}

QStringList stringElementsOf(const json& doc, const char* key)
{
    QStringList out;
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_array())
        return out;
    for (const json& element : *it)
        if (element.is_string())
            out.append(QString::fromStdString(element.get_ref<const std::string&>()));
    return out;
}

// The content of the file `name` in the study folder open at `dir`, shown as
// `shownDir`; a file that is there but cannot be read (a link, a FIFO, too
// large) is named in a warning and reads as missing.
std::optional<std::string> readStudyText(int dir, const QString& shownDir, const QString& name)
{
    const std::string fileName = QFile::encodeName(name).toStdString();
    std::optional<std::string> text = readStudyFileAt(dir, fileName);
    struct stat st {};
    if (!text && ::fstatat(dir, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        logger()
            ->warn("{} cannot be read (a link, not a regular file, too large or not readable); it is left out",
                   (shownDir + QLatin1Char('/') + name).toStdString());
    return text;
}

// Whether the folder `name` beneath the BIDS root open at `root` already holds
// a dataset: its description is there, whatever it is. A link at the folder's
// name is no free name either; creating the study there stops on it and says so.
bool holdsDataset(int root, const QString& name)
{
    const std::string folder = QFile::encodeName(name).toStdString();
    struct stat st {};
    if (::fstatat(root, folder.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return false;
    filesafe::BeneathFailure failure;
    const filesafe::OwnedFd dir = filesafe::openFolderBeneath(root, folder, false, failure);
    return dir.valid() && ::fstatat(dir.get(), kDescriptionFile.toUtf8().constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Reads participants.tsv after its header: blank lines are skipped anywhere,
// the id column is "participant_id" or else the first. `row` gets the row's
// trimmed id and its bytes (a caller that needs the other columns splits them)
// and returns false to stop. A study can list thousands of participants and the
// recorder asks on every commit, so the table is read in one go and only the id
// of each row is decoded. False when the table cannot be read.
bool forEachParticipantRow(int studyDir, const QString& shownDir,
    const std::function<bool(const QStringList& header, int idColumn, const QString& id, QByteArrayView line)>& row)
{
    const std::optional<std::string> bytes = readStudyText(studyDir, shownDir, kParticipantsFile);
    if (!bytes)
        return false;
    QByteArrayView rest(*bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    QStringList header;
    int idColumn = 0;
    bool haveHeader = false;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (!haveHeader) {
            header = QString::fromUtf8(line).split(QLatin1Char('\t'));
            idColumn = std::max(0, static_cast<int>(header.indexOf(QStringLiteral("participant_id"))));
            haveHeader = true;
            continue;
        }
        qsizetype start = 0;
        for (int column = 0; column < idColumn && start >= 0; ++column) {
            const qsizetype tab = line.indexOf('\t', start);
            start = tab < 0 ? -1 : tab + 1;
        }
        if (start < 0)
            continue;
        const qsizetype tab = line.indexOf('\t', start);
        const QString id = QString::fromUtf8(line.sliced(start, (tab < 0 ? line.size() : tab) - start)).trimmed();
        if (!row(header, idColumn, id, line))
            break;
    }
    return true;
}

} // namespace

StudyManager::StudyManager(QObject* parent)
    : QObject(parent)
    , scanWatcher(new QFutureWatcher<QList<StudyEntry>>(this))
{
    connect(scanWatcher, &QFutureWatcherBase::finished, this, [this] { onScanFinished(); });
}

const StudyEntry* StudyManager::findStudy(const QString& name) const
{
    for (const StudyEntry& entry : studies)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

QString StudyManager::bidsRoot() const
{
    if (auto* config = ConfigSingleton<VantrelConfig>::instance()) {
        if (const auto stored = config->getBidsRecordingDir(); stored && !stored->empty()) {
            std::error_code ignored;
            std::filesystem::create_directories(std::filesystem::path(*stored), ignored);
            return QString::fromStdString(*stored);
        }
    }
    const vantrel::paths::FolderResult recordings = SystemBackend::defaultRecordingsDir();
    // Still the root: listing and writing there fail on their own and say so.
    if (!recordings.ok())
        logger()->error("Recordings folder unavailable: {}", recordings.error());
    return QString::fromStdString(recordings.path());
}

void StudyManager::setBidsRoot(QString path)
{
    if (auto* config = ConfigSingleton<VantrelConfig>::instance())
        config->setBidsRecordingDir(path.trimmed().toStdString());
    // The studies of the old root are not the new root's: QML sees the new root
    // and an empty list at once, and the new root's studies once they are read.
    studies.clear();
    Q_EMIT studiesChanged();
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
    scanWatcher->setFuture(vantrel::pool::run([root] { return scanStudies(root); }));
}

void StudyManager::onScanFinished()
{
    scanRunning = false;
    if (rescanWanted) {
        rescanWanted = false;
        startScan(); // the root or the folders may have changed since this scan began
        return;
    }
    const QFuture<QList<StudyEntry>> scan = scanWatcher->future();
    try {
        studies = scan.resultCount() > 0 ? scan.result() : QList<StudyEntry>();
    } catch (const std::exception& e) {
        logger()->error("The study list could not be read: {}", e.what());
        studies.clear();
    } catch (...) {
        logger()->error("The study list could not be read");
        studies.clear();
    }
    Q_EMIT studiesChanged();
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
    Q_EMIT studiesChanged();
}

QStringList StudyManager::studyNames() const
{
    QStringList names;
    names.reserve(studies.size());
    for (const StudyEntry& entry : studies)
        names.append(entry.name);
    return names;
}

QString StudyManager::studyDir(QString name) const
{
    const StudyEntry* entry = findStudy(name);
    return entry ? entry->directory : QString();
}

QVariantMap StudyManager::studyProfile(QString name) const
{
    const StudyEntry* entry = findStudy(name);
    return entry ? profileToVariantMap(entry->profile) : QVariantMap();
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

filesafe::OwnedFd StudyManager::openStudyFolder(const StudyEntry& entry, const std::string& beneath) const
{
    // The root the study was listed under is the operator's choice, followed
    // once; the study folder and what is beneath it are not entered through a
    // link, also when one was put in its place since the list was read.
    const QFileInfo info(entry.directory);
    const std::string root = QFile::encodeName(info.path()).toStdString();
    std::string relative = QFile::encodeName(info.fileName()).toStdString();
    if (!beneath.empty())
        relative += "/" + beneath;
    const filesafe::ChosenFolder chosen = filesafe::ChosenFolder::open(root);
    if (!chosen.valid()) {
        logger()->warn("Cannot open the folder {}: {}", root, std::strerror(chosen.err()));
        return {};
    }
    filesafe::BeneathFailure failure;
    filesafe::OwnedFd folder = filesafe::openFolderBeneath(chosen.fd(), relative, false, failure);
    // A subject without a folder yet is no problem; anything else stands where a
    // folder belongs, and the operator is told what.
    if (!folder.valid() && failure.error != ENOENT)
        notice(EventLogModel::SeverityWarning, QString::fromStdString(failure.message(root)));
    return folder;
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

void StudyManager::notices(const std::vector<std::string>& lines) const
{
    for (const std::string& line : lines)
        notice(EventLogModel::SeverityWarning, QString::fromStdString(line));
}

bool StudyManager::createStudy(QString name, QVariantMap description, QVariantMap profile)
{
    const QString studyName = name.trimmed();
    if (studyName.isEmpty())
        return false;
    const auto failed = [this, &studyName](const QString& why) {
        notice(EventLogModel::SeverityError, QStringLiteral("Cannot save the study %1: %2").arg(studyName, why));
        return false;
    };

    // The BIDS root is the operator's choice and may be a link; the study folder
    // beneath it is anyone's who can write the root, and is never entered
    // through a link.
    const QString root = bidsRoot();
    const std::string rootPath = QFile::encodeName(root).toStdString();
    const filesafe::ChosenFolder chosen = filesafe::ChosenFolder::open(rootPath, true);
    if (!chosen.valid())
        return failed(QStringLiteral("cannot open %1: %2").arg(root, QString::fromLocal8Bit(std::strerror(chosen.err()))));

    QString folder;
    if (const StudyEntry* existing = findStudy(studyName)) {
        folder = QFileInfo(existing->directory).fileName();
    } else {
        const QString base = studyFolderName(studyName);
        folder = base;
        for (qint64 number = 2; holdsDataset(chosen.fd(), folder); ++number)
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
    std::string error;
    const bool datasetWritten = Vantrel::BidsWriter::EnsureDatasetIn(rootPath, folderName, record, &kept, &error);
    notices(kept);
    if (!datasetWritten)
        return failed(QString::fromStdString(error));

    filesafe::BeneathFailure beneath;
    const filesafe::OwnedFd studyDir = filesafe::openFolderBeneath(chosen.fd(), folderName, false, beneath);
    if (!studyDir.valid())
        return failed(QString::fromStdString(beneath.message(rootPath)));
    const StudyProfile studyProfile = profileFromVariantMap(profile);
    QString profileError;
    const filesafe::Notify keptProfile = [this](const std::string& line) {
        notice(EventLogModel::SeverityWarning, QString::fromStdString(line));
    };
    if (!saveStudyProfileAt(studyDir.get(), target, studyProfile, keptProfile, profileError))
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
        kept.clear();
        const bool sidecarWritten =
            Vantrel::BidsWriter::WriteParticipantsSidecarIn(rootPath, folderName, columns, &kept, &error);
        notices(kept);
        if (!sidecarWritten)
            notice(EventLogModel::SeverityError,
                   QStringLiteral("Cannot write the participants sidecar of %1: %2")
                       .arg(studyName, QString::fromStdString(error)));
    }

    listSavedStudy({studyName, QFileInfo(target).absoluteFilePath(), studyProfile});
    refresh();
    return true;
}

QVariantMap StudyManager::studyDescription(QString name) const
{
    QVariantMap out;
    const StudyEntry* entry = findStudy(name);
    if (!entry)
        return out;
    const filesafe::OwnedFd dir = openStudyFolder(*entry);
    if (!dir.valid())
        return out;
    json doc;
    if (readJsonFileAt(dir.get(), kDescriptionFile.toStdString(), doc).isEmpty()) {
        const json object = doc.is_object() ? doc : json::object();
        out.insert(QStringLiteral("authors"), stringElementsOf(object, "Authors"));
        out.insert(QStringLiteral("keywords"), stringElementsOf(object, "Keywords"));
        const auto license = object.find("License");
        out.insert(QStringLiteral("license"), license != object.end() && license->is_string()
                ? QString::fromStdString(license->get_ref<const std::string&>())
                : QString());
        const auto type = object.find("DatasetType");
        out.insert(QStringLiteral("datasetType"), type != object.end() && type->is_string()
                ? QString::fromStdString(type->get_ref<const std::string&>())
                : QStringLiteral("raw"));
    }
    if (const std::optional<std::string> readme = readStudyText(dir.get(), entry->directory, QStringLiteral("README")))
        out.insert(QStringLiteral("readme"), QString::fromStdString(*readme));
    return out;
}

QStringList StudyManager::studyParticipants(QString name) const
{
    QStringList participants;
    const StudyEntry* entry = findStudy(name);
    if (!entry)
        return participants;
    const filesafe::OwnedFd dir = openStudyFolder(*entry);
    if (!dir.valid())
        return participants;
    QSet<QString> listed;
    forEachParticipantRow(dir.get(), entry->directory,
        [&](const QStringList&, int, QString id, QByteArrayView) {
            if (id.startsWith(QLatin1String("sub-")))
                id.remove(0, 4);
            if (!id.isEmpty() && id != QLatin1String("n/a") && !listed.contains(id)) {
                listed.insert(id);
                participants.append(id);
            }
            return true;
        });
    return participants;
}

QVariantMap StudyManager::participantInfo(QString name, QString subject) const
{
    QVariantMap info;
    const StudyEntry* entry = findStudy(name);
    if (!entry || subject.isEmpty())
        return info;
    const filesafe::OwnedFd dir = openStudyFolder(*entry);
    if (!dir.valid())
        return info;
    const QString wanted = QStringLiteral("sub-") + subject;
    forEachParticipantRow(dir.get(), entry->directory,
        [&](const QStringList& header, int idColumn, const QString& id, QByteArrayView line) {
            if (id != wanted)
                return true;
            const QStringList row = QString::fromUtf8(line).split(QLatin1Char('\t'));
            const qsizetype columns = std::min(header.size(), row.size());
            for (qsizetype i = 0; i < columns; ++i)
                if (i != idColumn)
                    info.insert(header.at(i).trimmed(), row.at(i).trimmed());
            return false;
        });
    return info;
}

QString StudyManager::nextSessionNumber(QString name, QString subject) const
{
    // 64 bits: the successor of the largest 32-bit session number still counts.
    qint64 next = 1;
    const QString trimmed = subject.trimmed();
    const StudyEntry* entry = findStudy(name);
    const std::string subjectFolder = QFile::encodeName(QStringLiteral("sub-") + trimmed).toStdString();
    if (entry && !trimmed.isEmpty() && filesafe::isSingleComponent(subjectFolder)) {
        const filesafe::OwnedFd subjectDir = openStudyFolder(*entry, subjectFolder);
        const std::vector<std::string> sessions =
            subjectDir.valid() ? folderNamesIn(subjectDir.get()) : std::vector<std::string>{};
        for (const std::string& session : sessions) {
            // Matched without regard to case, as the sessions were always found.
            if (::strncasecmp(session.c_str(), "ses-", 4) != 0)
                continue;
            const std::string label = session.substr(4);
            int value = 0;
            const auto [end, error] = std::from_chars(label.data(), label.data() + label.size(), value, 10);
            if (label.empty() || error != std::errc() || end != label.data() + label.size())
                continue;
            if (value >= next)
                next = qint64{value} + 1;
        }
    }
    return QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0'));
}
