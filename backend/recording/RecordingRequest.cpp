/*
 * Turns the operator's choices into the parameters of a recording start and settles the checks
 * that can refuse one, with no state kept between calls. A free-form start holds its chosen folder
 * here; a BIDS start builds a request from the window's map, has its labels checked, then has its
 * study folder held in the same parameters. Both then get the GUI's details just before the
 * library is called. Refusals come back as text or an empty result, and the caller does the
 * reporting. The look-up of existing parts at the end only reads folders.
 */
#include "backend/recording/RecordingRequest.h"

#include "app/CheckedConversion.h"
#include "app/SharedKeys.h"

#include "filesafe/FreeFormParts.h"
#include "filesafe/Root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace recording {

// An empty result means the space suffices, and an exact fit counts: 1000 needed with 1000
// available passes.
std::optional<QString> diskShortage(const QString& directory, uint64_t needed, const DiskUsage& usage,
    const QString& shortText)
{
    if (usage.ok && usage.available >= needed)
        return std::nullopt;
    // A total of zero is taken as a query that brought no figures, so the text carries the
    // system's error instead of a need and an available amount that would mislead.
    if (usage.total == 0)
        return QStringLiteral("DiskUsage: ") + directory + QStringLiteral(" Errno: ")
            + QString::fromStdString(usage.errorText);
    return shortText + QStringLiteral("; need: ") + QString::number(needed) + QStringLiteral(" avail: ")
        + QString::number(usage.available);
}

void addGuiInfo(Vantrel::RecordingParams& params, std::string guiMetadata)
{
    params.source = "gui";
    params.guiMetadata = std::move(guiMetadata);
}

// Zero stays zero, which triggerEdge() reads as no countdown, so the recording isn't ended by
// epochs.
int epochCountdownFor(uint32_t epochs)
{
    if (epochs == 0)
        return 0;
    // The countdown stops on reaching zero, so 10 epochs give 11 and the eleventh rising edge ends
    // the recording, after the tenth epoch has run its length. The sum is made in 64 bits because
    // 4294967295 + 1 would wrap to 0 in 32 bits and switch the countdown off; the result is then
    // capped at the largest int.
    const int64_t countdown = int64_t{epochs} + 1;
    return static_cast<int>(std::min<int64_t>(countdown, std::numeric_limits<int>::max()));
}

int32_t lineFreqParameter(double lineFreq)
{
    return vantrel::numbers::storedWholeNumber(vantrel::settingsKeys::kLineFreq, lineFreq).value_or(0);
}

// Checks nothing itself: a missing key reads as empty text or 0, so the caller must test the
// dataset root and the labels before using the request.
BidsRequest bidsRequestFrom(const QVariantMap& map, std::optional<double> lineFreq)
{
    const auto text = [&map](const char* key) { return map.value(QLatin1String(key)).toString().toStdString(); };
    BidsRequest request;
    request.datasetRoot = map.value(QStringLiteral("datasetRoot")).toString();
    request.lengthSec = map.value(QStringLiteral("recordingLengthSec")).toUInt();
    request.epochs = map.value(QStringLiteral("epochs")).toUInt();

    Vantrel::RecordingParams& params = request.params;
    params.bids = true;
    params.datasetRoot = request.datasetRoot.toStdString();
    params.lengthSec = request.lengthSec;
    params.epochCount = request.epochs;
    params.entities.subject = text("subject");
    params.entities.session = text("session");
    params.entities.task = text("task");
    // The default of 2 applies only when the key is absent; a value that is no number reads as 0.
    params.runPadWidth = map.value(QStringLiteral("runPadWidth"), 2).toInt();
    params.operatorName = text("operator");
    params.project = text("study");
    params.taskDescription = text("taskDescription");
    // Empty text is skipped so that these members stay as they were, rather than being set to an
    // empty value.
    for (const auto& [key, member] : {std::pair{"participantAge", &params.participantAge},
             std::pair{"participantSex", &params.participantSex}}) {
        if (std::string value = text(key); !value.empty())
            *member = std::move(value);
    }
    // Each pair maps the window's key to the participants column it fills; an empty field adds no
    // column.
    for (const auto& [key, column] : {std::pair{"firstName", "first_name"}, std::pair{"lastName", "last_name"},
             std::pair{"birthday", "birthday"}, std::pair{"accessionNumber", "accession_number"}}) {
        if (std::string value = text(key); !value.empty())
            params.participantColumns[column] = std::move(value);
    }
    if (lineFreq)
        params.lineFreq = lineFreqParameter(*lineFreq);
    return request;
}

// Only ASCII letters and digits pass, so "01" is a label but "sub-01" is not: BIDS names use "-"
// and "_" as separators, and path characters must not get in.
bool isBidsLabel(const QString& text)
{
    if (text.isEmpty())
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

bool hasValidBidsLabels(const Vantrel::BidsEntities& entities)
{
    const auto label = [](const std::string& s) { return isBidsLabel(QString::fromStdString(s)); };
    return label(entities.subject) && label(entities.task) && (entities.session.empty() || label(entities.session));
}

// Gives the study's bare name when it lies directly beneath the root: "/data/bids/a" under
// "/data/bids" gives "a", while "/data/bids/a/b" and the root itself give nothing. The comparison
// is on path text and resolves no links.
std::optional<QString> studyFolderBeneath(const QString& datasetRoot, const QString& bidsRoot)
{
    if (datasetRoot.isEmpty() || bidsRoot.isEmpty())
        return std::nullopt;
    // The study list holds absolute folders; a root kept as a relative path is
    // taken from the working folder as that list takes it.
    const auto absolute = [](const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); };
    const QString root = absolute(bidsRoot);
    // The closing slash keeps "/data/bids2/a" from matching the root "/data/bids".
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    const QString study = absolute(datasetRoot);
    if (!study.startsWith(prefix))
        return std::nullopt;
    const QString name = study.mid(prefix.size());
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return name;
}

// Returns null with `error` filled when the folder can't be opened; on success `error` is left
// untouched.
filesafe::SharedRoot holdChosenFolder(const QString& path, bool create, QString& error)
{
    const std::string shown = QFile::encodeName(path).toStdString();
    filesafe::Result<filesafe::Root> root = filesafe::Root::open(shown, create);
    if (!root) {
        error = QString::fromStdString(root.error().message(shown));
        return nullptr;
    }
    return std::make_shared<const filesafe::Root>(std::move(*root));
}

// An empty result is success here; text is the reason for refusal. The BIDS root must already
// exist, as it is not created.
std::optional<QString> holdStudyFolder(Vantrel::RecordingParams& params, const QString& datasetRoot,
    const QString& bidsRoot)
{
    const std::optional<QString> study = studyFolderBeneath(datasetRoot, bidsRoot);
    if (!study)
        return datasetRoot + QStringLiteral(" is not a study folder of the BIDS root ") + bidsRoot
            + QStringLiteral("; nothing is recorded there");
    QString error;
    params.folder = holdChosenFolder(bidsRoot, false, error);
    if (!params.folder)
        return error;
    params.datasetFolder = QFile::encodeName(*study).toStdString();
    return std::nullopt;
}

QString startRefusalReason(const QString& libraryLine)
{
    // The refusal of the call, or the recorder's line for a start whose files could not be made.
    static const QRegularExpression callName(
        QStringLiteral("^(?:StartRecording(?: refused)?|Recording not started):\\s*"));
    QString reason = libraryLine;
    reason.remove(callName);
    // A line that is nothing but the prefix is returned whole, so the operator never sees a blank
    // reason in its place.
    return reason.isEmpty() ? libraryLine : reason;
}

// Without a sub-folder the path ends in a slash, "/data/x/", as joining the two parts would give;
// with one, the sub-folder stays out and is passed on separately.
QString chosenRecordingFolder(const QString& recordingDir, const QString& subDir)
{
    return subDir.isEmpty() ? recordingDir + QLatin1Char('/') : recordingDir;
}

// Asking creates no folder. An empty list means either no parts or a folder that could not be
// reached.
QStringList existingRecordingParts(const QString& recordingDir, const QString& subDir, const QString& filename,
    std::shared_ptr<filesafe::FileOps> ops)
{
    // The folders as the recorder reaches them: the chosen one, a link there
    // followed once, and the sub-folder walked beneath it following no link.
    // Where it cannot be reached the recorder writes nothing and replaces nothing.
    const filesafe::Result<filesafe::Root> opened
        = filesafe::Root::open(chosenRecordingFolder(recordingDir, subDir).toStdString(), false, std::move(ops));
    if (!opened)
        return {};
    const filesafe::Root& chosen = *opened;
    // One listing answers both whether the name is taken and which parts are
    // there; the chosen folder itself is listed as it is held, not opened again.
    filesafe::Result<std::vector<std::string>> listed = chosen.list(subDir.toStdString());
    if (!listed)
        return {};
    std::vector<std::string> names = std::move(*listed);
    QStringList parts;
    for (const std::string& name : filesafe::freeFormPartsAmong(std::move(names), filename.toStdString()))
        parts << QString::fromStdString(name);
    return parts;
}

// True when any part of the recording is there, even if its first file is gone.
bool recordingFileExists(const QString& recordingDir, const QString& subDir, const QString& filename)
{
    return !existingRecordingParts(recordingDir, subDir, filename).isEmpty();
}

} // namespace recording
