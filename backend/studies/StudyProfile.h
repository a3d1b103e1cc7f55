#pragma once

// A study's recording settings: run-number width, session labelling, the
// participant fields the recorder requires and the study's tasks. Kept in the
// study folder as ".vantrel-study.json".

#include "app/ConfigFileIo.h"
#include "filesafe/Root.h"
#include "filesafe/Tables.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

struct TaskDefinition {
    QString name;
    bool enabled = true;
    QString description;
    QStringList channels;
    QString recordingMode = QStringLiteral("untimed");
    int32_t lengthSec = 0;
    QString epochTrigger;
    int32_t epochCount = 0;

    bool operator==(const TaskDefinition&) const = default;
};

struct StudyProfile {
    int32_t runPadWidth = 2;
    QString sessionMode = QStringLiteral("datetime");
    QStringList tasks;
    QList<TaskDefinition> taskDefinitions;
    bool requireParticipantAge = false;
    bool requireParticipantSex = false;
    bool requireFirstName = false;
    bool requireLastName = false;
    bool requireBirthday = false;
    bool requireAccession = false;

    bool operator==(const StudyProfile&) const = default;
};

// The elements of a list from QML as strings, trimmed, empty ones dropped.
QStringList trimmedNonEmpty(const QVariant& list);

// "none", "numbered" and "date" as given, anything else "datetime".
QString normalizeSessionMode(const QString& mode);
// "timed" and "epoched" as given, anything else "untimed".
QString normalizeRecordingMode(const QString& mode);
// tasks = names of the enabled definitions, in order.
void syncTaskNames(StudyProfile& profile);

// The content of the file `name` (one component) in the study folder open at
// `dir`, read through `ops`, which anyone who can write the folder may have put
// there: nullopt when it is missing, a link (never followed), not a regular
// file (a FIFO is not waited on, a device never opened) or cannot be read,
// with the reason in *failure when given (TooLarge above filesafe::kMaxFileBytes).
std::optional<std::string> readStudyFileAt(filesafe::FileOps& ops, int dir, const std::string& name,
                                           vantrel::configio::ReadFailure* failure = nullptr);

// Whether a study file that stands could not be read for a reason that says
// nothing of what it holds (an I/O error, no permission, another program's
// lease, a folder there): unlike one planted or not in its format, which a
// save keeps aside and writes anew, it must not be written over from what
// was not read.
bool holdsUnknown(const vantrel::configio::ReadFailure& failure);

// Reads one JSON document of the study folder open at `dir`, through `ops`; ""
// on success (out replaced), else "open failed" (also for anything
// readStudyFileAt refuses but size) or "parse failed" (also for nesting deeper
// than filesafe::kMaxJsonDepth and a file larger than filesafe::kMaxFileBytes),
// out untouched, and why it was not read ("open failed") in *failure when
// given. Never throws.
QString readJsonFileAt(filesafe::FileOps& ops, int dir, const std::string& name, nlohmann::json& out,
                       vantrel::configio::ReadFailure* failure = nullptr);

QString studyProfilePath(const QString& studyDir);
inline constexpr const char* kStudyProfileName = ".vantrel-study.json";

// The profile of the study folder open at `studyDir`, shown as `shownDir`,
// read through `ops`: defaults when it is missing, or when it cannot be read,
// and then the reason, naming the file, in *problem when given, and in
// *unknown whether what the file holds is not known (holdsUnknown).
StudyProfile loadStudyProfileAt(filesafe::FileOps& ops, int studyDir, const QString& shownDir,
                                QString* problem = nullptr, bool* unknown = nullptr);

// Replaces the profile file of the study folder held as `studyDir` as a whole
// (filesafe::Root::writeAtomic), under the rule of every study table: a
// planted profile (a link, a FIFO, too large, too deep, not JSON) is kept aside
// as "<name>.bad-<time>" and `notify` told; one that cannot be read (no
// permission, an I/O error) is left as it is and the save fails. False with a
// line for the operator naming the file in `error`; the old file is then kept.
bool saveStudyProfileAt(const filesafe::Root& studyDir, const StudyProfile& profile, const filesafe::Notify& notify,
                        QString& error);

StudyProfile profileFromVariantMap(const QVariantMap& map);
QVariantMap profileToVariantMap(const StudyProfile& profile);
// The profile's settings without its task definitions: what is read at each
// key of a form, where converting thousands of definitions every time would show.
QVariantMap profileSettingsToVariantMap(const StudyProfile& profile);
QVariantMap taskDefinitionToVariantMap(const TaskDefinition& task);
