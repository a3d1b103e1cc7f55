#pragma once

// The pieces of a recording start that need no device: the free-space verdict,
// the epoch countdown, the BIDS request read from the recorder's map and the
// names of exported files.

#include "backend/recording/DiskUsage.h"

#include <vantrel/RecordingParams.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace filesafe {
class FileOps;
}

namespace recording {

// The event-log error for a start that cannot go on for lack of space, nothing
// when the space suffices (equal is enough). `shortText` opens the message for
// a readable disk that is too small ("Not enough disk space to start recording").
std::optional<QString> diskShortage(const QString& directory, uint64_t needed, const DiskUsage& usage,
    const QString& shortText);

// The application's part of a recording's description (a recording's, an HPI
// scan's): the source and the metadata text.
void addGuiInfo(Vantrel::RecordingParams& params, std::string guiMetadata);

// Rising edges to await: epochs + 1, or 0 when no epochs are asked for. Counted
// in 64 bits and clamped, so the largest count still ends.
int epochCountdownFor(uint32_t epochs);

// The recording parameter of the "line_freq" setting: its whole part, 0 (the
// parameter's preset) when that does not fit an int, with the settings warning.
int32_t lineFreqParameter(double lineFreq);

// The BIDS request of the recorder's parameter map. Only the members that come
// from the map and the line frequency are set; lineFreq is the setting, if any.
struct BidsRequest {
    QString datasetRoot;
    uint32_t lengthSec = 0;
    uint32_t epochs = 0;
    Vantrel::RecordingParams params;
};
BidsRequest bidsRequestFrom(const QVariantMap& map, std::optional<double> lineFreq);
// A BIDS label: a non-empty run of ASCII letters and digits.
bool isBidsLabel(const QString& text);
// Subject and task labels, session empty or a label: they become path parts.
bool hasValidBidsLabels(const Vantrel::BidsEntities& entities);

// The name of the study folder `datasetRoot` beneath the BIDS root `bidsRoot`:
// one name directly beneath it, nothing for any other path.
std::optional<QString> studyFolderBeneath(const QString& datasetRoot, const QString& bidsRoot);

// The folder the operator chose at `path`, opened once (a link there followed,
// once; made with its parents when `create`) and held for the device library,
// which works beneath it by relative names only. Null with the event log's
// line in `error` when it cannot be opened.
filesafe::SharedRoot holdChosenFolder(const QString& path, bool create, QString& error);

// Hands a BIDS start the BIDS root `bidsRoot`, held, and the study folder
// `datasetRoot` as a name beneath it (RecordingParams::folder, datasetFolder).
// The event log's line when `datasetRoot` is no study folder of the root or
// the root cannot be opened.
std::optional<QString> holdStudyFolder(Vantrel::RecordingParams& params, const QString& datasetRoot,
    const QString& bidsRoot);

// The reason in the library's line about a start it refused, as the operator
// reads it: without the name of the library's call that opens the line
// ("StartRecording refused: "). Any other line is the reason as it is.
QString startRefusalReason(const QString& libraryLine);

// The folder the operator chose for a recording into `subDir` beneath it, as
// RecordingParams::directory: recordingDir, or recordingDir + "/" without a
// sub-folder, so that the recording's path reads recordingDir + "/" + subDir
// + "/" + its file name either way.
QString chosenRecordingFolder(const QString& recordingDir, const QString& subDir);

// The names of what stands where a free-form recording with these values writes
// its parts ("<name>_raw.fif", "<name>_raw-1.fif", ...), in part order, found as
// the recorder finds them (filesafe/FreeFormParts.h, no link followed beneath
// the chosen folder); every one of them is replaced by such a recording. The
// folders are reached through `ops` (the system's when null).
QStringList existingRecordingParts(const QString& recordingDir, const QString& subDir, const QString& filename,
    std::shared_ptr<filesafe::FileOps> ops = {});
// Whether any part of such a recording is there already.
bool recordingFileExists(const QString& recordingDir, const QString& subDir, const QString& filename);

} // namespace recording
