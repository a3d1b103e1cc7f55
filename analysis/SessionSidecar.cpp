/*
 * Turns a session (filters, bad sensors, HFC mode, events, epoch settings) into JSON text and
 * back, and reads, writes, sets aside or removes the sidecar file that holds it. Parsing judges
 * each key alone: a missing or mistyped one leaves its part of the restore untouched while the
 * rest still loads. The file functions first ask sidecarFolder() for the folder and the name in
 * it, then work on that name inside that folder. A caller of readSessionFile() has to tell three
 * outcomes apart: nothing, a sidecar that failed with an error text, and a parsed one.
 */
#include "analysis/SessionSidecar.h"

#include "analysis/EventConfigJson.h"
#include "app/ConfigFileIo.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"
#include "filesafe/Root.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string_view>

// The suffix goes after the full file name, so "run1.fif" and "run1_raw.fif" keep separate
// sidecars; the latter's is "run1_raw.fif.vgview.json".
QString sessionSidecarPath(const QString& recordingPath)
{
    return recordingPath + QStringLiteral(".vgview.json");
}

namespace {

nlohmann::json indexArray(const std::set<uint32_t>& values)
{
    // Created as an array up front, so an empty set is written as [] and not as null, which the
    // reader would not accept as a list. The set's order makes the entries ascending.
    nlohmann::json array = nlohmann::json::array();
    for (uint32_t v : values)
        array.push_back(v);
    return array;
}

std::optional<int> intValue(const nlohmann::json& object, const char* key)
{
    // A missing key, a string and a fraction such as 2.5 all end here without a value.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The JSON library keeps a parsed non-negative integer as unsigned and a negative one as
    // signed, and each needs its own range check. Read as signed, a value past the 64-bit signed
    // range would wrap to a negative number. 250 is returned, 3000000000 is refused because int
    // ends at 2147483647.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(v);
    }
    const auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

// Unsigned integer entries below the sample count; other numbers and values are
// ignored without counting, entries at or past the count are dropped and counted.
int readIndexList(const nlohmann::json& array, int64_t sampleCount, std::set<uint32_t>& out)
{
    // With a sample count of 1000, the list 5, 999, 1000, -3, "7" stores 5 and 999 and returns 1:
    // 1000 is counted as dropped, while -3 and "7" are passed over.
    int dropped = 0;
    for (const auto& entry : array) {
        if (!entry.is_number_unsigned())
            continue;
        const uint64_t v = entry.get<uint64_t>();
        // The count is tested for being positive before its cast, as a negative one would become a
        // huge limit; at 0 or below, each unsigned entry is dropped. The 32-bit test keeps the
        // cast below from wrapping, for example 4294967296 to 0.
        if (sampleCount > 0 && v < static_cast<uint64_t>(sampleCount) && v <= std::numeric_limits<uint32_t>::max())
            out.insert(static_cast<uint32_t>(v));
        else
            ++dropped;
    }
    return dropped;
}

} // namespace

std::string sessionToText(const SessionState& state)
{
    nlohmann::json root = nlohmann::json::object();
    nlohmann::json filters = nlohmann::json::array();
    for (const FilterConfig& f : state.filters)
        filters.push_back(filterConfigToJson(f));
    root["filters"] = std::move(filters);
    nlohmann::json bads = nlohmann::json::array();
    for (int s : state.badSensors)
        bads.push_back(s);
    root["bad_sensors"] = std::move(bads);
    root["hfc_mode"] = state.hfcMode;

    nlohmann::json events = nlohmann::json::object();
    nlohmann::json detectors = nlohmann::json::array();
    for (const EventConfig& e : state.detectors)
        detectors.push_back(eventConfigToJson(e));
    events["detectors"] = std::move(detectors);
    events["manual_added"] = indexArray(state.manualAdded);
    events["manual_removed"] = indexArray(state.manualRemoved);
    root["events"] = std::move(events);

    // Without a post-stimulus window the whole key is left out, the excluded epochs with it, and a
    // later read does not set hasEpoch.
    if (state.epoch.postStimMs > 0) {
        nlohmann::json epoch = nlohmann::json::object();
        epoch["pre_stim_ms"] = state.epoch.preStimMs;
        epoch["post_stim_ms"] = state.epoch.postStimMs;
        epoch["baseline_correction"] = state.epoch.baselineCorrection;
        epoch["baseline_min"] = state.epoch.baselineMin;
        epoch["baseline_max"] = state.epoch.baselineMax;
        epoch["excluded_epochs"] = indexArray(state.excludedEpochs);
        root["epoch"] = std::move(epoch);
    }
    // Invalid UTF-8 in a string, such as a channel name, is written as the replacement character;
    // the library's default handling would throw and no text would come out. Valid non-ASCII text
    // is kept unescaped.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// What a parsed sidecar restores; empty unless the top level is an object.
SessionRestore restoreFrom(const nlohmann::json& root, int64_t sampleCount)
{
    SessionRestore r;
    if (!root.is_object())
        return r;

    if (const auto it = root.find("bad_sensors"); it != root.end() && it->is_array()) {
        // From 3, 0, -1, 2.5, 3 this collects 3 and 3: 0 is below the range, -1 is not unsigned
        // and 2.5 is no integer. Duplicates stay in the list.
        std::vector<int> wanted;
        for (const auto& entry : *it) {
            if (!entry.is_number_integer())
                continue;
            // Sensor numbers are above 0; -1 would match every channel without a sensor.
            if (entry.is_number_unsigned() && entry.get<uint64_t>() >= 1
                && entry.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
                wanted.push_back(static_cast<int>(entry.get<uint64_t>()));
        }
        r.badSensors = std::move(wanted);
    }

    if (const auto it = root.find("filters"); it != root.end() && it->is_array()) {
        QList<FilterConfig> filters;
        for (const auto& entry : *it) {
            // Caught per entry, so one unusable filter adds its error text and the others are
            // still restored in their order. The enabled flag is read only after the entry has
            // parsed.
            try {
                FilterConfig f = filterConfigFromJson(entry);
                r.anyFilterEnabled = r.anyFilterEnabled || f.enabled;
                filters.append(f);
            } catch (const nlohmann::json::exception& e) {
                r.filterErrors.emplace_back(e.what());
            }
        }
        r.filters = std::move(filters);
    }

    // The mode is kept as 64 bits without judging its meaning. An unsigned value beyond the signed
    // range is capped at the maximum, so it stays a large number and does not turn negative.
    if (const auto it = root.find("hfc_mode"); it != root.end() && it->is_number_integer())
        r.hfcMode = it->is_number_unsigned()
            ? static_cast<int64_t>(std::min<uint64_t>(it->get<uint64_t>(), std::numeric_limits<int64_t>::max()))
            : it->get<int64_t>();

    if (const auto it = root.find("events"); it != root.end() && it->is_object()) {
        r.hasEvents = true;
        const nlohmann::json& events = *it;
        if (const auto d = events.find("detectors"); d != events.end() && d->is_array()) {
            QList<EventConfig> detectors;
            for (const auto& entry : *d) {
                // Same rule as for the filters: a detector that fails to parse costs only itself.
                try {
                    detectors.append(eventConfigFromJson(entry));
                } catch (const nlohmann::json::exception& e) {
                    r.detectorErrors.emplace_back(e.what());
                }
            }
            r.detectors = std::move(detectors);
        }
        // Both manual lists add to one count of dropped indices, so the total does not tell which
        // list they came from.
        if (const auto a = events.find("manual_added"); a != events.end() && a->is_array())
            r.droppedEventIndices += readIndexList(*a, sampleCount, r.manualAdded);
        if (const auto m = events.find("manual_removed"); m != events.end() && m->is_array())
            r.droppedEventIndices += readIndexList(*m, sampleCount, r.manualRemoved);
        // A sample is never in both sets; the later removal wins.
        for (uint32_t s : r.manualRemoved)
            r.manualAdded.erase(s);
    }

    if (const auto it = root.find("epoch"); it != root.end() && it->is_object()) {
        // Set as soon as the object exists, even when none of its fields is usable; each field
        // below then has to be checked on its own.
        r.hasEpoch = true;
        const nlohmann::json& epoch = *it;
        r.preStimMs = intValue(epoch, "pre_stim_ms");
        r.postStimMs = intValue(epoch, "post_stim_ms");
        r.baselineMin = intValue(epoch, "baseline_min");
        r.baselineMax = intValue(epoch, "baseline_max");
        if (const auto b = epoch.find("baseline_correction"); b != epoch.end() && b->is_boolean())
            r.baselineCorrection = b->get<bool>();
        if (const auto x = epoch.find("excluded_epochs"); x != epoch.end() && x->is_array()) {
            // An empty array sets this too, which tells "none excluded" from a missing list.
            r.hasExcludedEpochs = true;
            // The entries are held to the sample count, not to a number of epochs.
            r.droppedExcludedEpochs = readIndexList(*x, sampleCount, r.excludedEpochs);
        }
    }
    return r;
}

} // namespace

SessionParse parseSession(const QByteArray& bytes, int64_t sampleCount)
{
    SessionParse result;
    nlohmann::json root;
    try {
        root = vantrel::configio::parseJson(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const nlohmann::json::exception& e) {
        result.error = e.what();
        return result;
    }
    // Valid JSON counts as parsed whatever its top level is; for an array or a number the restore
    // simply stays empty.
    result.parsed = true;
    result.restore = restoreFrom(root, sampleCount);
    return result;
}

namespace {

// How the operator knows the folder of the sidecar at `path`.
std::string shownFolderOf(const filesafe::SharedRoot& heldFolder, const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    return heldFolder ? QFile::encodeName(QFileInfo(path).path()).toStdString() : filesafe::folderOfPath(native);
}

// The folder the sidecar at `path` is reached through, and its name there: `heldFolder`, the recording's folder held since its load (its
// path only names it in messages), or when none is held the folder of `path`
// opened once. A failure is told as the operator's line.
filesafe::Result<filesafe::FolderOfFile> sidecarFolder(const filesafe::SharedRoot& heldFolder, const QString& path,
                                                       std::shared_ptr<filesafe::FileOps> ops)
{
    const auto told = [&](const filesafe::Error& failure) {
        return failure.toldAs(failure.message(shownFolderOf(heldFolder, path)));
    };
    if (!heldFolder) {
        // The file name comes back together with the opened folder, so both stem from the same
        // path.
        filesafe::Result<filesafe::FolderOfFile> opened
            = filesafe::Root::openFolderOf(QFile::encodeName(path).toStdString(), std::move(ops));
        return opened ? std::move(opened) : filesafe::Result<filesafe::FolderOfFile>(told(opened.error()));
    }
    const QFileInfo shown(path);
    filesafe::Result<filesafe::Root> same
        = filesafe::Root::sameFolderAs(heldFolder, QFile::encodeName(shown.path()).toStdString(), std::move(ops));
    if (!same)
        return told(same.error());
    return filesafe::FolderOfFile{std::move(*same), QFile::encodeName(shown.fileName()).toStdString()};
}

} // namespace

std::optional<SessionParse> readSessionFile(const filesafe::SharedRoot& heldFolder, const QString& path,
                                            int64_t sampleCount)
{
    // The sidecar's name is beneath the folder of the recording the operator
    // chose: a link, a file with other names (a hard link there may be to any
    // file of the operator's) or anything but a regular file there is not
    // followed or read, but reported as a sidecar that failed, so that it is
    // kept aside and the next save writes a file of its own.
    const filesafe::Result<filesafe::FolderOfFile> sidecar = sidecarFolder(heldFolder, path, {});
    if (!sidecar)
        return std::nullopt;
    const auto& [folder, name] = *sidecar;
    const filesafe::Result<filesafe::RegularFile> file = folder.openFile(name, O_RDONLY);
    // Bound before success is known; the tests below use it only together with `!file`.
    const filesafe::Error& opened = file.error();
    SessionParse result;
    if (!file && filesafe::isNotRegular(opened)) {
        // ELOOP is what an open that must not follow links reports when the name is one.
        result.error = opened.error == ELOOP ? "it is a link" : "it is not a regular file";
        return result;
    }
    // EMLINK marks the file with other names described above. It is reported as a failed sidecar,
    // not as a missing one.
    if (!file && opened.error == EMLINK) {
        result.error = opened.message(folder.path());
        return result;
    }
    // Other failures to open, a file that does not exist among them, count as no sidecar and carry
    // no error text.
    if (!file)
        return std::nullopt;
    const filesafe::Result<std::string> text
        = filesafe::readWhole(folder.ops(), file->fd.get(), file->st, filesafe::kMaxFileBytes);
    if (!text && text.error().error == EFBIG) {
        // The shift turns bytes into whole MiB: 4194304 >> 20 is 4. An oversized file has to be
        // reported as failed, since returning nothing would pass for no sidecar.
        result.error = path.toStdString() + " is larger than " + std::to_string(filesafe::kMaxFileBytes >> 20) + " MiB";
        return result;
    }
    // A read that fails for another reason gives nothing, just like a file that could not be
    // opened.
    if (!text)
        return std::nullopt;
    return parseSession(QByteArray::fromStdString(*text), sampleCount);
}

bool sessionFileStands(const filesafe::SharedRoot& heldFolder, const QString& path)
{
    const filesafe::Result<filesafe::FolderOfFile> sidecar = sidecarFolder(heldFolder, path, {});
    // False also when the folder cannot be reached, so a false result does not prove that the name
    // is free.
    if (!sidecar)
        return false;
    const filesafe::Result<struct stat> st = sidecar->root.status(sidecar->name);
    return st && S_ISREG(st->st_mode);
}

std::string saveSessionFile(const filesafe::SharedRoot& heldFolder, const QString& path, const std::string& text,
                            std::shared_ptr<filesafe::FileOps> ops)
{
    const filesafe::Result<filesafe::FolderOfFile> sidecar = sidecarFolder(heldFolder, path, std::move(ops));
    if (!sidecar)
        return sidecar.error().line;
    // The error is taken without testing the result first: failed() is false after a successful
    // write, and the returned empty string then means saved.
    const filesafe::Error error = sidecar->root.writeAtomic(sidecar->name, text).error();
    return error.failed() ? error.message(sidecar->root.path()) : std::string();
}

bool keepSessionFileAside(const filesafe::SharedRoot& heldFolder, const QString& path, std::shared_ptr<filesafe::FileOps> ops)
{
    const filesafe::Result<filesafe::FolderOfFile> sidecar = sidecarFolder(heldFolder, path, std::move(ops));
    // With no folder reached there is no root to take a path from, so the path for the message is
    // put together from the shown folder and the file name.
    if (!sidecar)
        return vantrel::configio::cannotKeep(
            "persistSession:",
            filesafe::pathBeneath(shownFolderOf(heldFolder, path), QFile::encodeName(QFileInfo(path).fileName()).toStdString()),
            sidecar.error().error);
    return vantrel::configio::keepUnreadableFile(sidecar->root, sidecar->name, "persistSession:");
}

std::string removeSessionFile(const filesafe::SharedRoot& heldFolder, const QString& path, std::shared_ptr<filesafe::FileOps> ops)
{
    const filesafe::Result<filesafe::FolderOfFile> sidecar = sidecarFolder(heldFolder, path, std::move(ops));
    const filesafe::Error error = sidecar ? sidecar->root.remove(sidecar->name).error() : sidecar.error();
    // ENOENT counts as success, because a sidecar that is already gone is the state asked for. The
    // same holds when opening the folder gave ENOENT.
    return error.failed() && error.error != ENOENT ? error.message(sidecar ? sidecar->root.path() : std::string())
                                                   : std::string();
}
