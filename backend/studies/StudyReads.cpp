#include "backend/studies/StudyReads.h"

#include "app/ShownText.h"
#include "backend/studies/StudyProfile.h"
#include "backend/studies/StudyScan.h"
#include "filesafe/TsvTable.h"
#include "filesafe/Walk.h"

#include <vantrel/fiff/BidsWriter.h>

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

using nlohmann::json;

namespace {

const std::string kParticipantsFile = "participants.tsv";
const std::string kParticipantIdColumn = "participant_id";

// How many table rows are read between two looks at the cancel flag.
constexpr int kRowsPerCancelCheck = 4096;

// The content of `name` in the study folder open at `dir`, read through `ops`;
// a file that is there but cannot be read (a link, a FIFO, too large) is told
// and reads as missing. A caller that asks `why` tells itself of a file whose
// content is not known (holdsUnknown).
std::optional<std::string> readStudyText(filesafe::FileOps& ops, int dir, const QString& shownDir,
                                         const std::string& name, QStringList& notices,
                                         vantrel::configio::ReadFailure* why = nullptr)
{
    vantrel::configio::ReadFailure failure;
    std::optional<std::string> text = readStudyFileAt(ops, dir, name, &failure);
    if (why)
        *why = failure;
    if (!text && failure.reason != vantrel::configio::ReadFailure::Reason::Missing && !(why && holdsUnknown(failure)))
        notices.append(QStringLiteral("%1 cannot be read: %2; it is left out")
                           .arg(quotedOutside(shownDir + QLatin1Char('/') + QFile::decodeName(name.c_str())),
                                shownOutsideMessage(failure.text())));
    return text;
}

// The line of a description file that stands but could not be read: the
// editor shows nothing of it, and a save writes neither it nor its companion.
QString descriptionUnread(const QString& shownDir, const std::string& name, const vantrel::configio::ReadFailure& failure)
{
    const bool readme = name == "README";
    const bool byError = failure.reason == vantrel::configio::ReadFailure::Reason::Unreadable && failure.error != 0;
    return QStringLiteral("%1 cannot be read: %2; %3")
        .arg(quotedOutside(shownDir + QLatin1Char('/') + QFile::decodeName(name.c_str())),
             byError ? QString::fromLocal8Bit(std::strerror(failure.error))
                     : shownOutsideMessage(failure.text()),
             readme ? QStringLiteral("it is not shown, and saving the study leaves it and the study's description "
                                     "as they are")
                    : QStringLiteral("the study's description is not shown, and saving the study leaves it and the "
                                     "README as they are"));
}

// Goes through the rows of participants.tsv, read as the next recording reads
// it before adding its row: a file that is no such table (the parser refuses
// it, or its first column is not participant_id) lists nobody and is told now,
// not first when that recording keeps it aside. `row` gets the header, the
// row's trimmed id and its cells, and returns false to stop. False when the
// table cannot be read, is no table or the read was cancelled.
bool forEachParticipantRow(int studyDir, const QString& shownDir, QStringList& notices, const CancelCheck& cancelled,
    bool& wasCancelled,
    const std::function<bool(const std::vector<std::string>& header, const QString& id,
                             const std::vector<std::string>& cells)>& row)
{
    const std::optional<std::string> bytes
        = readStudyText(*filesafe::systemFileOps(), studyDir, shownDir, kParticipantsFile, notices);
    if (!bytes)
        return false;
    if (cancelled()) {
        wasCancelled = true;
        return false;
    }
    // Row by row: a table of half a million rows held whole would take some
    // hundred bytes a row, in small blocks the pool thread's heap keeps.
    std::size_t rows = 0;
    const filesafe::Result<void> table = filesafe::forEachTsvRow(*bytes, kParticipantIdColumn,
        [&](const std::vector<std::string>& header, const std::vector<std::string>& cells) {
            if (rows++ % kRowsPerCancelCheck == 0 && cancelled()) {
                wasCancelled = true;
                return false;
            }
            return row(header, QString::fromStdString(cells.front()).trimmed(), cells);
        });
    if (!table) {
        notices.append(QStringLiteral("%1 is not a participants table (%2); nobody is listed from it until it is "
                                      "mended, and the next recording keeps it aside")
                           // The parser's reason quotes what it cites of the file itself.
                           .arg(quotedOutside(shownDir + QLatin1Char('/') + QFile::decodeName(kParticipantsFile.c_str())),
                                QString::fromStdString(table.error().reason)));
        return false;
    }
    return !wasCancelled;
}

// Appends to a list the texts not in it yet. The texts seen are slots of one
// table (open addressing) over the list itself, not a set of copies: a set of
// half a million texts takes tens of bytes a text in small blocks, which the
// heap of the thread that read them keeps.
class FirstOfEach {
public:
    explicit FirstOfEach(QStringList& into)
        : into(into)
    {
    }

    void add(const QString& text)
    {
        if (2 * (static_cast<std::size_t>(into.size()) + 1) > slots.size())
            grow();
        const std::size_t at = slotOf(text);
        if (slots[at] < 0) {
            slots[at] = into.size();
            into.append(text);
        }
    }

private:
    std::size_t slotOf(const QString& text) const
    {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = qHash(text) & mask;
        while (slots[at] >= 0 && into[slots[at]] != text)
            at = (at + 1) & mask;
        return at;
    }

    void grow()
    {
        slots.assign(std::max<std::size_t>(64, 2 * slots.size()), -1);
        for (qsizetype i = 0; i < into.size(); ++i)
            slots[slotOf(into[i])] = i;
    }

    QStringList& into;
    std::vector<qsizetype> slots;
};

// A participant id as the recorder lists it: without "sub-"; empty for none.
QString listedId(QString id)
{
    if (id.startsWith(QLatin1String("sub-")))
        id.remove(0, 4);
    return id == QLatin1String("n/a") ? QString() : id;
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

QString stringOf(const json& doc, const char* key, const QString& fallback)
{
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string&>()) : fallback;
}

// The table's folder open and its stamp taken; `previous` handed back (without
// its notices) when that stamp is the one it was read with.
template <typename Read>
std::optional<Read> unchangedOrOpen(const QString& studyDir, const Read* previous, std::optional<filesafe::Root>& dir,
                                    Read& read)
{
    filesafe::Result<filesafe::Root> opened = openStudyFolder(studyDir, {}, read.notices);
    read.stamp.folderError = opened.error().error;
    if (opened) {
        dir = std::move(*opened);
        read.stamp = fileStampAt(*dir, kParticipantsFile);
    }
    if (previous && previous->stamp == read.stamp) {
        Read again = *previous;
        again.notices.clear();
        return again;
    }
    return std::nullopt;
}

} // namespace

filesafe::Result<filesafe::Root> openStudyFolder(const QString& studyDir, const std::string& beneath,
                                                 QStringList& notices, std::shared_ptr<filesafe::FileOps> ops)
{
    const QFileInfo info(studyDir);
    const std::string root = QFile::encodeName(info.path()).toStdString();
    std::string relative = QFile::encodeName(info.fileName()).toStdString();
    if (!beneath.empty())
        relative += "/" + beneath;
    const filesafe::Result<filesafe::Root> opened = filesafe::Root::open(root, false, std::move(ops));
    if (!opened) {
        const filesafe::Error failure = opened.error();
        notices.append(QStringLiteral("Cannot open the folder %1: %2")
                           .arg(quotedOutside(QString::fromStdString(root)),
                                QString::fromLocal8Bit(std::strerror(failure.error))));
        return failure;
    }
    filesafe::Result<filesafe::Root> folder = opened->beneath(relative, false);
    // A study or subject folder not there (yet) is no problem; anything
    // else standing where a folder belongs, the operator is told of.
    if (!folder && folder.error().error != ENOENT)
        notices.append(shownOutsideMessage(folder.error().message(root)));
    return folder;
}

bool FileStamp::operator==(const FileStamp& other) const
{
    return folderError == other.folderError && present == other.present && device == other.device
        && inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec
        && modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec
        && changed.tv_nsec == other.changed.tv_nsec;
}

FileStamp fileStampAt(const filesafe::Root& folder, const std::string& name)
{
    FileStamp stamp;
    const filesafe::Result<struct stat> status = folder.status(name);
    if (!status)
        return stamp;
    const struct stat& st = *status;
    stamp.present = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

DescriptionRead readStudyDescription(const QString& studyDir, const CancelCheck& cancelled,
                                     std::shared_ptr<filesafe::FileOps> ops)
{
    DescriptionRead read;
    filesafe::FileOps& io = ops ? *ops : *filesafe::systemFileOps();
    const filesafe::Result<filesafe::Root> dir = openStudyFolder(studyDir, {}, read.notices, ops);
    if (!dir)
        return read;
    json doc;
    QString name;
    QStringList unread;
    vantrel::configio::ReadFailure failure;
    const std::string descriptionFile = kStudyDescriptionFile.toStdString();
    const QString failed = readJsonFileAt(io, dir->fd(), descriptionFile, doc, &failure);
    if (failed.isEmpty()) {
        const json object = doc.is_object() ? doc : json::object();
        name = stringOf(object, "Name", QString());
        // The Name as the file holds it now, not the list's: the editor saves what it shows.
        if (const auto it = object.find("Name"); it != object.end() && it->is_string())
            read.description.insert(QStringLiteral("name"), name);
        read.description.insert(QStringLiteral("authors"), stringElementsOf(object, "Authors"));
        read.description.insert(QStringLiteral("keywords"), stringElementsOf(object, "Keywords"));
        read.description.insert(QStringLiteral("license"), stringOf(object, "License", QString()));
        read.description.insert(QStringLiteral("datasetType"), stringOf(object, "DatasetType", QStringLiteral("raw")));
    } else if (failed == QLatin1String("open failed") && holdsUnknown(failure)) {
        unread.append(descriptionUnread(studyDir, descriptionFile, failure));
    }
    if (cancelled()) {
        read.cancelled = true;
        return read;
    }
    // The editor shows the operator's text, not the title the save puts above it.
    if (const std::optional<std::string> readme = readStudyText(io, dir->fd(), studyDir, "README", read.notices, &failure))
        read.description.insert(QStringLiteral("readme"), QString::fromStdString(
            Vantrel::BidsWriter::ReadmeTextOf(name.toStdString(), *readme)));
    else if (holdsUnknown(failure))
        unread.append(descriptionUnread(studyDir, "README", failure));
    // Nothing is shown of either: what the form then holds is no description to save.
    if (!unread.isEmpty()) {
        read.description = {};
        read.problem = unread.join(QLatin1Char(' '));
        read.description.insert(QStringLiteral("problem"), read.problem);
        read.notices.append(unread);
    }
    return read;
}

ParticipantsRead readStudyParticipants(const QString& studyDir, const ParticipantsRead* previous,
                                       const CancelCheck& cancelled)
{
    ParticipantsRead read;
    std::optional<filesafe::Root> dir;
    if (std::optional<ParticipantsRead> unchanged = unchangedOrOpen(studyDir, previous, dir, read))
        return *unchanged;
    if (!dir) {
        read.problem = read.notices.join(QLatin1Char(' '));
        return read;
    }
    FirstOfEach listed(read.participants);
    forEachParticipantRow(dir->fd(), studyDir, read.notices, cancelled, read.cancelled,
        [&](const std::vector<std::string>&, const QString& id, const std::vector<std::string>&) {
            const QString shown = listedId(id);
            if (!shown.isEmpty())
                listed.add(shown);
            return true;
        });
    // A table rewritten with the same people (a recording of a subject listed
    // already) hands back the list the receivers hold: they keep one list, not
    // two equal ones, and find it unchanged at once.
    if (previous && !read.cancelled && read.participants == previous->participants)
        read.participants = previous->participants;
    read.problem = read.notices.join(QLatin1Char(' '));
    return read;
}

ParticipantInfoRead readParticipantInfo(const QString& studyDir, const QString& subject,
                                        const ParticipantInfoRead* previous, const CancelCheck& cancelled)
{
    ParticipantInfoRead read;
    if (subject.isEmpty())
        return read;
    std::optional<filesafe::Root> dir;
    if (std::optional<ParticipantInfoRead> unchanged = unchangedOrOpen(studyDir, previous, dir, read))
        return *unchanged;
    if (!dir)
        return read;
    const QString wanted = QStringLiteral("sub-") + subject;
    bool rowFound = false;
    forEachParticipantRow(dir->fd(), studyDir, read.notices, cancelled, read.cancelled,
        [&](const std::vector<std::string>& header, const QString& id, const std::vector<std::string>& cells) {
            read.listed = read.listed || listedId(id) == subject;
            if (id == wanted && !rowFound) {
                rowFound = true;
                for (std::size_t i = 1; i < header.size(); ++i)
                    read.info.insert(QString::fromStdString(header[i]).trimmed(),
                                     QString::fromStdString(cells[i]).trimmed());
            }
            return !(rowFound && read.listed);
        });
    return read;
}

SessionRead readNextSessionNumber(const QString& studyDir, const QString& subject, const CancelCheck& cancelled,
                                  std::shared_ptr<filesafe::FileOps> ops)
{
    SessionRead read;
    // 64 bits: the successor of the largest 32-bit session number still counts.
    qint64 next = 1;
    const QString trimmed = subject.trimmed();
    const std::string subjectFolder = QFile::encodeName(QStringLiteral("sub-") + trimmed).toStdString();
    if (!trimmed.isEmpty() && filesafe::isSingleComponent(subjectFolder)) {
        const filesafe::Result<filesafe::Root> subjectDir
            = openStudyFolder(studyDir, subjectFolder, read.notices, ops);
        int listError = 0;
        const std::vector<std::string> sessions = subjectDir
            ? folderNamesIn(*subjectDir, nullptr, &listError)
            : std::vector<std::string>{};
        // Its sessions are not known: the number offered may be one it has.
        if (listError != 0)
            read.notices.append(QStringLiteral("Cannot list %1: %2; the next session number of the subject is not "
                                               "known")
                                    .arg(quotedOutside(studyDir + QLatin1Char('/') + QFile::decodeName(subjectFolder.c_str())),
                                         QString::fromLocal8Bit(std::strerror(listError))));
        if (cancelled()) {
            read.cancelled = true;
            return read;
        }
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
    read.next = QStringLiteral("%1").arg(next, 2, 10, QLatin1Char('0'));
    return read;
}
