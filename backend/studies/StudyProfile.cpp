/*
 * Converts a study's recording settings between the JSON file in the study folder, the
 * StudyProfile struct and the variant maps used by forms. Loading reads the text through an open
 * folder descriptor, parses it and then takes over key by key whatever has the expected type, so a
 * damaged entry costs only its own setting. Saving first checks what stands at the file's name,
 * then builds the document anew from the struct and replaces the file in one step. Both ways into
 * the struct finish by making the task names and the task definitions agree, deriving whichever
 * side the input lacks from the other. Nothing is held between calls.
 */
#include "backend/studies/StudyProfile.h"

#include "app/ShownText.h"

#include "app/ConfigFileIo.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Walk.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <limits>

using nlohmann::json;

namespace {

// Paired by index with kRequireFields: entry i here names the flag that entry i there points to.
// The loops run to this array's size, so a new key needs its member at the same position, or the
// loops read past the other array or set the wrong flag. The strings serve both as JSON keys and
// as map keys.
constexpr const char* kRequireKeys[] = {"requireParticipantAge", "requireParticipantSex", "requireFirstName",
    "requireLastName", "requireBirthday", "requireAccession"};

bool StudyProfile::*const kRequireFields[] = {&StudyProfile::requireParticipantAge,
    &StudyProfile::requireParticipantSex, &StudyProfile::requireFirstName, &StudyProfile::requireLastName,
    &StudyProfile::requireBirthday, &StudyProfile::requireAccession};

// The value must already be known to be a string: get_ref throws a type error for anything else.
QString qs(const json& value)
{
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// Converting a double outside the int32_t range is undefined behaviour, so the limits are tested
// before the cast. For example 2.9 gives 2, -2.9 gives -2, and 1e12 gives 2147483647.
int32_t clampToInt32(double value)
{
    // NaN compares false with both limits below and would reach the cast, so it is taken out
    // first.
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    if (truncated >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (truncated <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(truncated);
}

int32_t clampToInt32(uint64_t value)
{
    // The comparison is made in 64 bits, before narrowing: 4294967297 becomes 2147483647 instead
    // of wrapping to 1.
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// "runPadWidth": any number (cut toward zero) or a boolean.
int32_t readPadWidth(const json& value, int32_t fallback)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // The unsigned test must come before the integer one, because nlohmann's is_number_integer is
    // also true for unsigned values. Read as int64_t, a value above that type's maximum would turn
    // negative and clamp to the wrong end.
    if (value.is_number_unsigned())
        return clampToInt32(value.get<uint64_t>());
    if (value.is_number_integer())
        return clampToInt32(value.get<int64_t>());
    if (value.is_number_float())
        return clampToInt32(value.get<double>());
    // Strings, null, arrays and objects keep the width the caller passed in.
    return fallback;
}

// Task lengths and counts: integers only, never negative, at most INT32_MAX.
int32_t readCount(const json& value)
{
    if (value.is_number_unsigned())
        return clampToInt32(value.get<uint64_t>());
    if (value.is_number_integer())
        return std::max<int32_t>(0, clampToInt32(value.get<int64_t>()));
    // A float counts as no count even when it is whole: 30 is read as 30, but 30.0 and true give
    // 0.
    return 0;
}

QStringList stringElements(const json& array)
{
    QStringList out;
    // Elements of another type are skipped one by one. Empty strings, surrounding spaces and
    // duplicates are kept, unlike in trimmedNonEmpty.
    for (const json& element : array)
        if (element.is_string())
            out.append(qs(element));
    return out;
}

// Gives each listed name a definition with the struct's defaults: enabled, untimed, no length and
// no channels. It appends, so the definitions must still be empty when it is called.
void defineUntimedTasks(StudyProfile& profile)
{
    for (const QString& name : profile.tasks) {
        TaskDefinition task;
        task.name = name;
        profile.taskDefinitions.append(task);
    }
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

json stringArray(const QStringList& list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json array = json::array();
    for (const QString& text : list)
        array.push_back(utf8(text));
    return array;
}

} // namespace

// A variant that does not convert to a list gives an empty result, and duplicates stay in.
QStringList trimmedNonEmpty(const QVariant& list)
{
    QStringList out;
    for (const QVariant& element : list.toList()) {
        const QString text = element.toString().trimmed();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

QString normalizeSessionMode(const QString& mode)
{
    // The match is exact, so "Date" or " date" gives "datetime". The form path trims before
    // calling, the file path passes the text as it stands.
    if (mode == QLatin1String("none") || mode == QLatin1String("numbered") || mode == QLatin1String("date"))
        return mode;
    return QStringLiteral("datetime");
}

QString normalizeRecordingMode(const QString& mode)
{
    if (mode == QLatin1String("timed") || mode == QLatin1String("epoched"))
        return mode;
    return QStringLiteral("untimed");
}

// Replaces the list outright, so a name without an enabled definition disappears from it. Call it
// once the definitions are complete.
void syncTaskNames(StudyProfile& profile)
{
    QStringList names;
    for (const TaskDefinition& task : profile.taskDefinitions)
        if (task.enabled)
            names.append(task.name);
    profile.tasks = names;
}

namespace {

// Returns an empty string on success. `failure` is looked at only when there is no text.
QString parseStudyJson(const std::optional<std::string>& text, vantrel::configio::ReadFailure failure, json& out)
{
    // Study folders may be anyone's: a document too large to hold or nested too
    // deep to copy is refused as unreadable, not as missing.
    if (!text)
        return failure.reason == vantrel::configio::ReadFailure::Reason::TooLarge ? QStringLiteral("parse failed")
                                                                                  : QStringLiteral("open failed");
    try {
        // Parsed into a local first, so that an exception leaves `out` as the caller had it.
        json parsed = vantrel::configio::parseJson(*text);
        out = std::move(parsed);
    } catch (const json::exception&) {
        // Hand-edited files: syntax errors and numbers beyond a double alike.
        return QStringLiteral("parse failed");
    }
    return {};
}

} // namespace

std::optional<std::string> readStudyFileAt(filesafe::FileOps& ops, int dir, const std::string& name,
                                           vantrel::configio::ReadFailure* failure)
{
    // Opened relative to the folder's descriptor and not by path, so the read stays in the folder
    // the caller holds even if its path comes to name another one meanwhile.
    return vantrel::configio::readOpenedFile(
        ops, filesafe::openRegularFileAt(ops, dir, name, O_RDONLY, filesafe::OtherNames::Refused), failure);
}

bool holdsUnknown(const vantrel::configio::ReadFailure& failure)
{
    using Reason = vantrel::configio::ReadFailure::Reason;
    // TooLarge is not among these: an oversized file counts as one in the wrong format, which a
    // save may keep aside and replace.
    return failure.reason == Reason::Unreadable || failure.reason == Reason::Busy || failure.reason == Reason::Folder;
}

QString readJsonFileAt(filesafe::FileOps& ops, int dir, const std::string& name, json& out,
                       vantrel::configio::ReadFailure* failure)
{
    vantrel::configio::ReadFailure why;
    const std::optional<std::string> text = readStudyFileAt(ops, dir, name, &why);
    // Written only when no text was obtained. After text that was read but did not parse, *failure
    // keeps its former value and only the returned string tells of the error.
    if (failure && !text)
        *failure = why;
    return parseStudyJson(text, why, out);
}

QString studyProfilePath(const QString& studyDir)
{
    return studyDir + QLatin1Char('/') + QLatin1String(kStudyProfileName);
}

StudyProfile loadStudyProfileAt(filesafe::FileOps& ops, int studyDir, const QString& shownDir, QString* problem,
                                bool* unknown)
{
    StudyProfile profile;
    json doc;
    const QString path = studyProfilePath(shownDir);
    vantrel::configio::ReadFailure failure;
    // Reading and parsing are separate steps here because the messages below depend on whether
    // text was obtained at all, which readJsonFileAt does not tell.
    const std::optional<std::string> text = readStudyFileAt(ops, studyDir, kStudyProfileName, &failure);
    const QString failed = parseStudyJson(text, failure, doc);
    // Set before any return, so the caller gets an answer for a good profile too. Once text was
    // read, its content is known, however malformed.
    if (unknown)
        *unknown = !text && holdsUnknown(failure);
    // Valid JSON such as [] or 3 parses without an error but is no object, hence the second test.
    if (!failed.isEmpty() || !doc.is_object()) {
        // Missing is the default profile; anything else the operator should hear of, and why.
        const bool there = text || failure.reason != vantrel::configio::ReadFailure::Reason::Missing;
        const std::string why = text ? "it is no JSON object, or one nested too deep" : failure.text();
        // A save writes anew only what it could read, or what it keeps aside.
        const QString until = !text && holdsUnknown(failure)
            ? QStringLiteral("; recording into the study is refused, and saving the study leaves the file as it is, "
                             "until it can be read")
            : QStringLiteral("; recording into the study is refused until the file is mended or the study saved "
                             "again");
        // A missing file leaves *problem untouched, so the caller's string must start out empty to
        // be read as "no problem".
        if (problem && there)
            *problem = quotedOutside(path) + QStringLiteral(" cannot be read as a study profile: ")
                + shownOutsideMessage(why) + until;
        return profile;
    }

    // From here on each key stands alone: one that is absent or of the wrong type leaves the
    // default in place.
    if (const auto it = doc.find("runPadWidth"); it != doc.end())
        profile.runPadWidth = readPadWidth(*it, profile.runPadWidth);
    if (const auto it = doc.find("sessionMode"); it != doc.end() && it->is_string())
        profile.sessionMode = normalizeSessionMode(qs(*it));
    for (std::size_t i = 0; i < std::size(kRequireKeys); ++i)
        if (const auto it = doc.find(kRequireKeys[i]); it != doc.end() && it->is_boolean())
            profile.*kRequireFields[i] = it->get<bool>();
    // Provisional: these names supply definitions when the file has none, and decide `enabled`
    // where a definition does not say. Otherwise syncTaskNames replaces them at the end.
    if (const auto it = doc.find("tasks"); it != doc.end() && it->is_array())
        profile.tasks = stringElements(*it);

    const auto definitions = doc.find("taskDefinitions");
    // An empty array is not this case. With "tasks": ["rest"] and no "taskDefinitions", the study
    // gets one untimed task "rest"; with "taskDefinitions": [] it ends up with no tasks.
    if (definitions == doc.end() || !definitions->is_array()) {
        defineUntimedTasks(profile);
        return profile;
    }
    for (const json& element : *definitions) {
        if (!element.is_object())
            continue;
        const auto name = element.find("name");
        if (name == element.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
            continue;
        TaskDefinition task;
        task.name = qs(*name);
        const auto enabled = element.find("enabled");
        // Without a boolean here, membership in "tasks" decides. With "tasks": ["rest"] and
        // definitions "rest" and "oddball" that lack the key, "rest" is enabled and "oddball" is
        // not.
        task.enabled = enabled != element.end() && enabled->is_boolean() ? enabled->get<bool>()
                                                                         : profile.tasks.contains(task.name);
        if (const auto it = element.find("description"); it != element.end() && it->is_string())
            task.description = qs(*it);
        if (const auto it = element.find("recordingMode"); it != element.end() && it->is_string())
            task.recordingMode = normalizeRecordingMode(qs(*it));
        if (const auto it = element.find("lengthSec"); it != element.end())
            task.lengthSec = readCount(*it);
        if (const auto it = element.find("epochTrigger"); it != element.end() && it->is_string())
            task.epochTrigger = qs(*it);
        if (const auto it = element.find("epochCount"); it != element.end())
            task.epochCount = readCount(*it);
        // "triggers" is consulted only when "channels" is absent. A "channels" of the wrong type
        // still takes precedence and leaves the list empty.
        if (const auto channels = element.find("channels"); channels != element.end()) {
            if (channels->is_array())
                task.channels = stringElements(*channels);
        } else if (const auto triggers = element.find("triggers"); triggers != element.end() && triggers->is_array()) {
            task.channels = stringElements(*triggers);
        }
        profile.taskDefinitions.append(task);
    }
    // Must follow the loop, which still needs the names as read from the file.
    syncTaskNames(profile);
    return profile;
}

bool saveStudyProfileAt(const filesafe::Root& studyDir, const StudyProfile& profile, const filesafe::Notify& notify,
                        QString& error)
{
    // The profile follows the rule of every study table: what was planted at its
    // name is kept aside, what cannot be read fails the save.
    const std::string shown = studyDir.pathOf(kStudyProfileName);
    // Only the success of this read matters: the old content is not merged, so keys this code does
    // not write are gone after a save. It has to precede the write, which would otherwise replace
    // a file that should be kept aside or left alone.
    const filesafe::Result<json> previous =
        filesafe::readJsonObjectForRewriteAt(studyDir.ops(), studyDir.fd(), kStudyProfileName, shown, notify);
    if (!previous) {
        error = QString::fromStdString(previous.error().message({}));
        return false;
    }

    json doc = json::object();
    doc["runPadWidth"] = profile.runPadWidth;
    doc["sessionMode"] = utf8(profile.sessionMode);
    for (std::size_t i = 0; i < std::size(kRequireKeys); ++i)
        doc[kRequireKeys[i]] = profile.*kRequireFields[i];
    // Written as held, not derived again from the definitions, so the caller hands over a profile
    // whose names are already in step.
    doc["tasks"] = stringArray(profile.tasks);
    json definitions = json::array();
    for (const TaskDefinition& task : profile.taskDefinitions) {
        // nlohmann turns a braced list into an object only if every element is a pair starting
        // with a string. An entry that breaks this pattern would make the whole definition an
        // array.
        definitions.push_back({{"name", utf8(task.name)}, {"enabled", task.enabled},
            {"description", utf8(task.description)}, {"recordingMode", utf8(task.recordingMode)},
            {"lengthSec", task.lengthSec}, {"epochTrigger", utf8(task.epochTrigger)},
            {"epochCount", task.epochCount}, {"channels", stringArray(task.channels)}});
    }
    doc["taskDefinitions"] = std::move(definitions);
    // Written aside and renamed into place: a cut write never replaces the
    // study's task definitions with an unreadable file. A profile saved
    // unchanged is left as it is: each write costs two syncs.
    filesafe::WriteOptions unlessSame;
    unlessSame.keepWhenSame = true;
    if (const filesafe::Result<void> written =
            studyDir.writeAtomic(kStudyProfileName, vantrel::configio::formatJson(doc), unlessSame);
        !written) {
        error = QString::fromStdString(written.error().message(studyDir.path()));
        return false;
    }
    return true;
}

StudyProfile profileFromVariantMap(const QVariantMap& map)
{
    StudyProfile profile;
    // The 2 applies only when the key is absent; a value that does not convert to a number gives
    // 0.
    profile.runPadWidth = map.value(QStringLiteral("runPadWidth"), 2).toInt();
    profile.sessionMode
        = normalizeSessionMode(map.value(QStringLiteral("sessionMode"), QStringLiteral("datetime")).toString().trimmed());
    for (std::size_t i = 0; i < std::size(kRequireKeys); ++i)
        profile.*kRequireFields[i] = map.value(QLatin1String(kRequireKeys[i]), false).toBool();
    profile.tasks = trimmedNonEmpty(map.value(QStringLiteral("tasks")));

    // The presence of the key decides, not its content: an empty list from the form means a study
    // without tasks.
    if (!map.contains(QStringLiteral("taskDefinitions"))) {
        defineUntimedTasks(profile);
        return profile;
    }
    // A set: a study may define any number of tasks.
    QSet<QString> taken;
    for (const QVariant& element : map.value(QStringLiteral("taskDefinitions")).toList()) {
        const QVariantMap entry = element.toMap();
        TaskDefinition task;
        task.name = entry.value(QStringLiteral("name")).toString().trimmed();
        // Compared after trimming and with case: of "rest" and " rest " the first is kept and the
        // second dropped, while "Rest" is a task of its own.
        if (task.name.isEmpty() || taken.contains(task.name))
            continue;
        taken.insert(task.name);
        // Enabled when the entry does not say, unlike the file path, which then looks at the task
        // names.
        task.enabled = entry.value(QStringLiteral("enabled"), true).toBool();
        task.description = entry.value(QStringLiteral("description")).toString().trimmed();
        task.recordingMode = normalizeRecordingMode(entry.value(QStringLiteral("recordingMode")).toString().trimmed());
        // Negative and unconvertible values both become 0.
        task.lengthSec = std::max(0, entry.value(QStringLiteral("lengthSec"), 0).toInt());
        task.epochTrigger = entry.value(QStringLiteral("epochTrigger")).toString().trimmed();
        task.epochCount = std::max(0, entry.value(QStringLiteral("epochCount"), 0).toInt());
        task.channels = trimmedNonEmpty(entry.value(QStringLiteral("channels")));
        profile.taskDefinitions.append(task);
    }
    // Overrides the "tasks" taken from the map above, which count only when no definitions were
    // given.
    syncTaskNames(profile);
    return profile;
}

// The keys must stay those profileFromVariantMap reads, or a setting falls back to its default on
// the way back from a form.
QVariantMap profileSettingsToVariantMap(const StudyProfile& profile)
{
    QVariantMap map;
    map.insert(QStringLiteral("runPadWidth"), profile.runPadWidth);
    map.insert(QStringLiteral("sessionMode"), profile.sessionMode);
    for (std::size_t i = 0; i < std::size(kRequireKeys); ++i)
        map.insert(QLatin1String(kRequireKeys[i]), profile.*kRequireFields[i]);
    map.insert(QStringLiteral("tasks"), profile.tasks);
    return map;
}

QVariantMap taskDefinitionToVariantMap(const TaskDefinition& task)
{
    return {{QStringLiteral("name"), task.name}, {QStringLiteral("enabled"), task.enabled},
            {QStringLiteral("description"), task.description}, {QStringLiteral("recordingMode"), task.recordingMode},
            {QStringLiteral("lengthSec"), task.lengthSec}, {QStringLiteral("epochTrigger"), task.epochTrigger},
            {QStringLiteral("epochCount"), task.epochCount}, {QStringLiteral("channels"), task.channels}};
}

QVariantMap profileToVariantMap(const StudyProfile& profile)
{
    QVariantMap map = profileSettingsToVariantMap(profile);
    QVariantList definitions;
    definitions.reserve(static_cast<qsizetype>(profile.taskDefinitions.size()));
    for (const TaskDefinition& task : profile.taskDefinitions)
        definitions.append(taskDefinitionToVariantMap(task));
    // Inserted even when empty, so that profileFromVariantMap takes the definitions as given and
    // does not derive them from "tasks".
    map.insert(QStringLiteral("taskDefinitions"), definitions);
    return map;
}
