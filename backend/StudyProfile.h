#pragma once

// A study's recording settings: run-number width, session labelling, the
// participant fields the recorder requires and the study's tasks. Kept in the
// study folder as ".vantrel-study.json".

#include "app/ConfigFileIo.h"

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

// The content of a file in a study folder, which anyone who can write the folder
// may have put there: nullopt when it is missing, a link (never followed), not a
// regular file (a FIFO is not waited on) or cannot be read as
// configio::readWholeFile reads, with readWholeFile's reason in *failure when given.
std::optional<std::string> readStudyFile(const QString& path, vantrel::configio::ReadFailure* failure = nullptr);

// Reads one JSON document of a study folder; "" on success (out replaced), else
// "open failed" (also for anything readStudyFile refuses but size) or "parse
// failed" (also for nesting deeper than configio::kMaxJsonDepth and a file larger
// than configio::kMaxJsonFileBytes), out untouched. Never throws.
QString readJsonFile(const QString& path, nlohmann::json& out);

QString studyProfilePath(const QString& studyDir);
// The profile of a study folder; defaults for whatever cannot be read.
StudyProfile loadStudyProfile(const QString& studyDir);
// Replaces the profile file as a whole; false (old file kept) when it cannot.
bool saveStudyProfile(const QString& studyDir, const StudyProfile& profile);

StudyProfile profileFromVariantMap(const QVariantMap& map);
QVariantMap profileToVariantMap(const StudyProfile& profile);
