#include "fiff/BidsRecordingFiles.h"

#include "fiff/BidsRunFiles.h"
#include "fiff/BidsStartTakeBack.h"

#include "filesafe/Root.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vantrel::detail {

using nlohmann::json;

bool isBidsLabel(const std::string& label)
{
    return !label.empty() && std::all_of(label.begin(), label.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

namespace {

using Op = filesafe::Error::Operation;

// Whether anything stands at `name` in `folder` (shown as `shown`), a link
// too (dangling or not): a file the dataset already has is left as it is, and
// a link is never written over. Also used for a run's names: one taken is
// never reused. A look that fails otherwise than on a missing name is an
// error: what stands there is not known.
filesafe::Result<bool> standsInFolder(const filesafe::Root& folder, const std::string& name, const std::string& shown)
{
    const filesafe::Result<struct stat> looked = folder.status(name);
    if (looked)
        return true;
    const int err = looked.error().error;
    if (err == ENOENT)
        return false;
    return filesafe::Error(err, name, Op::Examine).toldAs("Cannot examine " + shown + ": " + std::strerror(err));
}

std::string formatNumber(double v)
{
    std::ostringstream ss;
    ss.precision(10);
    ss << v;
    return ss.str();
}

// The participants table as a start reads it before it makes anything, and
// what the start is to add to the dataset for its subject.
struct ParticipantsRead {
    filesafe::TsvTable table;
    bool rowAdded = false;
    bool tableMade = false;
    bool sidecarMade = false;
};

filesafe::Result<ParticipantsRead> readParticipants(filesafe::FileOps& ops, const filesafe::Root& root,
                                                    const std::string& id, const filesafe::Notify& notify)
{
    ParticipantsRead read;
    const std::string table = kParticipantsTable, sidecar = kParticipantsSidecar;
    const filesafe::Result<bool> tableStood = standsInFolder(root, table, root.pathOf(table));
    if (!tableStood)
        return tableStood.error();
    const filesafe::Result<bool> sidecarStood = standsInFolder(root, sidecar, root.pathOf(sidecar));
    if (!sidecarStood)
        return sidecarStood.error();
    filesafe::Result<filesafe::TsvTable> found =
        filesafe::readTsvTableForRewriteAt(ops, root.fd(), table, root.pathOf(table), "participant_id", notify);
    if (!found)
        return found.error();
    read.table = std::move(found).value();
    constexpr size_t idCol = 0; // the table's rule
    read.rowAdded = std::none_of(read.table.rows.begin(), read.table.rows.end(),
                                 [&](const std::vector<std::string>& r) { return r[idCol] == id; });
    read.tableMade = !*tableStood;
    read.sidecarMade = !*sidecarStood;
    return read;
}

// Adds or updates the participant's row in `participants` as read; "n/a" never erases a known value.
filesafe::Result<void> updateParticipants(filesafe::FileOps& ops, const filesafe::Root& root,
                                          const recording::RecordingParams& p, filesafe::TsvTable participants,
                                          const filesafe::Notify& notify)
{
    const std::string table = kParticipantsTable;
    std::vector<std::string>& header = participants.header;
    if (header.empty())
        header.push_back("participant_id");
    std::vector<std::pair<std::string, std::string>> values = {{"age", p.participantAge},
                                                               {"sex", p.participantSex},
                                                               {"handedness", p.participantHandedness}};
    // Names that would make the header no table's are not columns.
    for (const auto& [k, v] : p.participantColumns)
        if (const std::string name = filesafe::tsvCell(k); name.find_first_not_of(' ') != std::string::npos)
            values.emplace_back(name, v);
    auto column = [&](const std::string& name) {
        auto it = std::find(header.begin(), header.end(), name);
        if (it != header.end())
            return static_cast<size_t>(it - header.begin());
        header.push_back(name);
        return header.size() - 1;
    };
    constexpr size_t idCol = 0; // the table's rule
    for (const auto& kv : values)
        column(kv.first);
    auto& rows = participants.rows;
    for (auto& row : rows)
        row.resize(header.size(), "n/a");
    const std::string id = "sub-" + p.entities.subject;
    auto rowIt = std::find_if(rows.begin(), rows.end(), [&](const std::vector<std::string>& r) { return r[idCol] == id; });
    if (rowIt == rows.end()) {
        rows.push_back(std::vector<std::string>(header.size(), "n/a"));
        rowIt = rows.end() - 1;
        (*rowIt)[idCol] = id;
    }
    for (const auto& [k, v] : values) {
        std::string cell = filesafe::tsvCell(v);
        if (cell.empty() || cell == "n/a")
            continue;
        (*rowIt)[column(k)] = cell;
    }
    const std::string out = filesafe::tsvText(participants);
    if (filesafe::Result<void> written = writeSideFile(ops, root.fd(), table, root.pathOf(table), out); !written)
        return written;

    // Describe the standard columns so that the sidecar covers the table.
    const std::string sidecar = kParticipantsSidecar;
    filesafe::Result<json> described =
        filesafe::readJsonObjectForRewriteAt(ops, root.fd(), sidecar, root.pathOf(sidecar), notify);
    if (!described)
        return described.error();
    json j = std::move(described).value();
    bool changed = false;
    if (!j.contains("age")) {
        j["age"] = {{"Description", "Age of the participant"}, {"Units", "years"}};
        changed = true;
    }
    if (!j.contains("sex")) {
        j["sex"] = {{"Description", "Sex of the participant"}};
        changed = true;
    }
    if (!j.contains("handedness")) {
        j["handedness"] = {{"Description", "Handedness of the participant"},
                           {"Levels", {{"R", "right"}, {"L", "left"}, {"A", "ambidextrous"}}}};
        changed = true;
    }
    if (!changed)
        return {};
    return writeSideFile(ops, root.fd(), sidecar, root.pathOf(sidecar), j.dump(4) + "\n");
}

// The run after the highest one of these entities in `folder` (shown as
// `shown`). A folder that cannot be listed is an error, not an empty folder:
// its runs are unknown. A run number that does not fit, or whose successor
// does not, is not a run of ours.
filesafe::Result<int> nextRun(const filesafe::Root& folder, const std::string& shown, const std::string& prefix)
{
    const filesafe::Result<std::vector<std::string>> names = folder.list("");
    if (!names) {
        const int err = names.error().error;
        return filesafe::Error{err, shown, filesafe::Error::Operation::List}.toldAs("Cannot list " + shown + ": "
                                                                                    + std::strerror(err));
    }
    int maxRun = 0;
    const std::regex re("^" + prefix + "_run-([0-9]+)_.*");
    for (const std::string& name : *names) {
        std::smatch m;
        if (!std::regex_match(name, m, re))
            continue;
        const std::string digits = m[1].str();
        int run = 0;
        const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), run);
        if (parsed == std::errc() && end == digits.data() + digits.size()
            && run < std::numeric_limits<int>::max())
            maxRun = std::max(maxRun, run);
    }
    return maxRun + 1;
}

} // namespace

filesafe::Result<void> BidsRecordingFiles::start(const std::shared_ptr<filesafe::FileOps>& sharedOps,
                                                 const recording::RecordingParams& params,
                                                 const std::vector<BidsChannelRow>& channels, double sampleRate,
                                                 double highpass, double lowpass, int64_t startUtcSecs,
                                                 const NoteRun& noteRun)
{
    params_ = params;
    channels_ = channels;
    sampleRate_ = sampleRate;
    highpass_ = highpass;
    lowpass_ = lowpass;
    filesafe::FileOps& ops = *sharedOps;
    const auto& e = params.entities;
    // The dataset is the folder `datasetFolder` beneath the BIDS root the
    // caller holds, walked without following a link: a study folder swapped
    // for a link stops the start, named.
    const filesafe::Result<filesafe::Root> held
        = filesafe::Root::sameFolderAs(params.folder, params.folder ? std::string() : params.datasetRoot, sharedOps);
    if (!held)
        return held.error().toldAs(held.error().message(params.folder ? params.folder->path() : params.datasetRoot));
    filesafe::Result<filesafe::Root> dataset = held->beneath(params.datasetFolder, true);
    if (!dataset)
        return dataset.error().toldAs(dataset.error().message(held->path()));
    root_ = std::move(dataset).value();
    subjectRel_ = "sub-" + e.subject + (e.session.empty() ? "" : "/ses-" + e.session);
    megRel_ = subjectRel_ + "/meg";
    // The folders the subject has not yet: made only once the note says so.
    made_ = {};
    made_.dataset = params.datasetFolder;
    std::vector<std::string> folders{"sub-" + e.subject};
    if (!e.session.empty())
        folders.push_back(subjectRel_);
    folders.push_back(megRel_);
    for (const std::string& folder : folders)
        if (root_->status(folder).error().error == ENOENT)
            made_.folders.push_back(folder);
    const std::string prefix =
        "sub-" + e.subject + (e.session.empty() ? "" : "_ses-" + e.session) + "_task-" + e.task;
    if (filesafe::Result<void> picked = pickRun(prefix, std::clamp(params.runPadWidth, 1, 9)); !picked)
        return picked;
    filesafe::Result<filesafe::TsvTable> participants = planSubject(ops);
    if (!participants)
        return participants.error();

    // Noted before anything of the start is made: a kill in one of its steps
    // leaves what the repair of the note takes back, and a temporary of the
    // dataset's own files that it clears.
    if (noteRun)
        if (filesafe::Result<void> noted = noteRun(fifPath_, made_); !noted)
            return noted;
    // Everything beneath the root is walked without following a link: the
    // subject (and session) folder, then meg beneath the one held.
    filesafe::Result<filesafe::Root> subject = root_->beneath(subjectRel_, true);
    if (!subject)
        return subject.error().toldAs(subject.error().message(root_->path()));
    subject_ = std::move(subject).value();
    filesafe::Result<filesafe::Root> meg = subject_->beneath("meg", true);
    if (!meg) {
        filesafe::Error failure = meg.error();
        failure.component = subjectRel_ + "/" + failure.component;
        return failure.toldAs(failure.message(root_->path()));
    }
    meg_ = std::move(meg).value();
    const std::string description = "dataset_description.json";
    const filesafe::Result<bool> described = standsInFolder(*root_, description, root_->pathOf(description));
    if (!described)
        return described.error();
    if (!*described) {
        std::string name = std::filesystem::path(params.datasetRoot).filename().string();
        if (name.empty())
            name = std::filesystem::path(params.datasetRoot).parent_path().filename().string();
        json d = {{"Name", name}, {"BIDSVersion", "1.9.0"}, {"DatasetType", "raw"}};
        if (filesafe::Result<void> written
            = writeSideFile(ops, root_->fd(), description, root_->pathOf(description), d.dump(4) + "\n");
            !written)
            return written;
    }
    std::time_t t = static_cast<std::time_t>(startUtcSecs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    startTime_ = stamp;
    return updateParticipants(ops, *root_, params, std::move(participants).value(), notify_);
}

filesafe::Result<void> BidsRecordingFiles::pickRun(const std::string& prefix, int pad)
{
    // A meg folder that stands names the runs taken; one to be made holds none.
    std::optional<filesafe::Root> meg;
    int firstFree = 1;
    if (std::find(made_.folders.begin(), made_.folders.end(), megRel_) == made_.folders.end()) {
        filesafe::Result<filesafe::Root> standing = root_->beneath(megRel_, false);
        if (!standing)
            return standing.error().toldAs(standing.error().message(root_->path()));
        meg = std::move(standing).value();
        const filesafe::Result<int> next = nextRun(*meg, root_->pathOf(megRel_), prefix);
        if (!next)
            return next.error();
        firstFree = *next;
    }
    // A run whose file name is taken is never reused; the exclusive create of
    // the file is the final guarantee.
    for (int run = firstFree;; ++run) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*d", pad, run);
        base_ = prefix + "_run-" + digits;
        fifPath_ = megShown(fifName());
        if (!meg)
            return {};
        const filesafe::Result<bool> taken = standsInFolder(*meg, fifName(), fifPath_);
        if (!taken)
            return taken.error();
        if (!*taken)
            return {};
        if (run == std::numeric_limits<int>::max())
            return filesafe::Error{EEXIST, megRel_, filesafe::Error::Operation::CreateFile}.toldAs(
                "No free run number in " + root_->pathOf(megRel_));
    }
}

filesafe::Result<filesafe::TsvTable> BidsRecordingFiles::planSubject(filesafe::FileOps& ops)
{
    // The session's scans table, which the recording makes where there is none.
    if (std::find(made_.folders.begin(), made_.folders.end(), subjectRel_) != made_.folders.end()) {
        made_.scansTable = true;
    } else {
        filesafe::Result<filesafe::Root> subject = root_->beneath(subjectRel_, false);
        if (!subject)
            return subject.error().toldAs(subject.error().message(root_->path()));
        const std::string scans = scansTableName(base_);
        const filesafe::Result<bool> stood = standsInFolder(*subject, scans, subject->pathOf(scans));
        if (!stood)
            return stood.error();
        made_.scansTable = !*stood;
    }
    // The participant's row, as the table stands before anything is made.
    const std::string id = "sub-" + params_.entities.subject;
    filesafe::Result<ParticipantsRead> participants = readParticipants(ops, *root_, id, notify_);
    if (!participants)
        return participants.error();
    if (participants->rowAdded) {
        made_.participant = id;
        made_.participantsTable = participants->tableMade;
        made_.participantsSidecar = participants->sidecarMade;
    }
    return std::move(participants->table);
}

bool BidsRecordingFiles::abandonSubject(filesafe::FileOps& ops)
{
    if (!root_)
        return true; // nothing was made
    if (const filesafe::Result<void> taken = takeBackBidsStart(ops, *root_, made_, notify_); !taken) {
        if (notify_)
            notify_(taken.error().message({}));
        return false;
    }
    return true;
}

filesafe::Result<void> BidsRecordingFiles::firstPartBegins(filesafe::FileOps& ops)
{
    // Each is the start's to remove from before its write: one whose write
    // failed after it took its name (its folder not synced) stands all the
    // same, and a failed start removes it too. A name refused (a link or
    // folder there) is not the start's.
    const auto written = [&](filesafe::Result<void> write) {
        if (!write && (write.error().error == ELOOP || write.error().error == EISDIR))
            runFilesWritten_.pop_back();
        return write;
    };
    // The subject's coordinate system, shared by its runs, is written with the
    // run's own sidecars: one left by a start cut short is the repair's to
    // remove with them.
    const std::string coord = coordSystemName(base_);
    const filesafe::Result<bool> coordStood = standsInFolder(*meg_, coord, megShown(coord));
    if (!coordStood)
        return coordStood.error();
    if (!*coordStood) {
        runFilesWritten_.push_back(coord);
        if (filesafe::Result<void> w = written(writeSideFile(ops, meg_->fd(), coord, megShown(coord), coordSystemText()));
            !w)
            return w;
    }
    std::string tsv = "name\ttype\tunits\tlow_cutoff\thigh_cutoff\tsampling_frequency\tstatus\n";
    for (const BidsChannelRow& c : channels_)
        tsv += c.name + "\t" + c.type + "\t" + c.units + "\t" + formatNumber(highpass_) + "\t"
             + formatNumber(lowpass_) + "\t" + formatNumber(sampleRate_) + "\t"
             + (c.bad ? "bad" : "good") + "\n";
    const std::string channels = channelsTableName(base_);
    runFilesWritten_.push_back(channels);
    if (filesafe::Result<void> w = written(writeSideFile(ops, meg_->fd(), channels, megShown(channels), tsv)); !w)
        return w;
    runFilesWritten_.push_back(megSidecarName(base_));
    return written(writeMegJson(ops, 0.0));
}

filesafe::Result<void> BidsRecordingFiles::partNamed(filesafe::FileOps& ops, int index, double durationSec)
{
    if (index > 0)
        if (filesafe::Result<void> written = writeMegJson(ops, durationSec); !written)
            return written;
    return writeScans(ops, index + 1);
}

bool BidsRecordingFiles::abandon(filesafe::FileOps& ops)
{
    bool gone = true;
    const auto kept = [&](const std::string& why) {
        gone = false;
        if (notify_)
            notify_(why);
    };
    const std::string shown = root_->pathOf(subjectRel_ + "/" + scansTableName(base_));
    // A table this start made whose only rows are the run's goes whole, which a full disk allows.
    bool onlyRunRows = false;
    if (rowWritten_ && made_.scansTable) {
        if (const filesafe::Result<std::string> text
            = filesafe::readForRewriteAt(ops, subject_->fd(), scansTableName(base_), shown, notify_)) {
            const std::string without = withRunRows(text.value(), base_, {}, std::nullopt);
            onlyRunRows = without.find('\n') + 1 == without.size(); // its header alone
        }
    }
    if (onlyRunRows) {
        if (const filesafe::Result<void> removed = subject_->remove(scansTableName(base_));
            !removed && removed.error().error != ENOENT)
            kept("Cannot remove " + shown + ": " + std::strerror(removed.error().error));
        else if (subject_->ops().fsync(subject_->fd()) != 0 && errno != EINVAL)
            kept("Cannot remove " + shown + " on the disk: " + std::strerror(errno));
    } else if (rowWritten_) {
        if (const filesafe::Result<void> rewritten = rewriteScans(ops, subject_->fd(), shown, base_, {}, startTime_, notify_);
            !rewritten)
            kept(rewritten.error().message({}));
    }
    for (const std::string& name : runFilesWritten_)
        if (const filesafe::Result<void> removed = meg_->remove(name); !removed && removed.error().error != ENOENT)
            kept("Cannot remove " + megShown(name) + ": " + std::strerror(removed.error().error));
    // Until the removals are on the disk, a power cut brings the side files back.
    // Not Root::sync, which passes over a folder that cannot be synced (EINVAL).
    if (!runFilesWritten_.empty() && meg_->ops().fsync(meg_->fd()) != 0)
        kept("Cannot remove the side files of " + fifPath_ + " on the disk: " + std::strerror(errno));
    runFilesWritten_.clear();
    return gone;
}


std::string BidsRecordingFiles::splitPartName(int index) const
{
    return detail::splitPartName(base_, index);
}

std::string BidsRecordingFiles::splitPartPath(int index) const
{
    return megShown(splitPartName(index));
}

filesafe::Result<void> BidsRecordingFiles::renameFirstPartForSplit(const filesafe::Root& megFolder)
{
    // Not Root::rename, which syncs the folder: it is synced once the new part has its name too.
    if (const filesafe::Result<void> renamed = megFolder.renameUnsynced(fifName(), splitPartName(0)); !renamed) {
        const filesafe::Error cause{renamed.error().error, fifName(), filesafe::Error::Operation::Rename};
        return cause.toldAs("Cannot rename " + fifPath_ + " to " + splitPartPath(0) + ": " + std::strerror(cause.error));
    }
    fifPath_ = splitPartPath(0);
    split_ = true;
    return {};
}

filesafe::Result<void> BidsRecordingFiles::writeMegJson(filesafe::FileOps& ops, double durationSec)
{
    int meg = 0, trig = 0, misc = 0;
    for (const BidsChannelRow& c : channels_) {
        if (c.type == "MEGMAG")
            ++meg;
        else if (c.type == "TRIG")
            ++trig;
        else
            ++misc;
    }
    json j;
    j["TaskName"] = params_.entities.task;
    if (!params_.taskDescription.empty() && params_.taskDescription != "n/a")
        j["TaskDescription"] = params_.taskDescription;
    j["SamplingFrequency"] = sampleRate_;
    j["PowerLineFrequency"] = params_.lineFreq > 0 ? json(params_.lineFreq) : json("n/a");
    j["DewarPosition"] = "n/a";
    j["SoftwareFilters"] = "n/a";
    j["DigitizedLandmarks"] = false;
    j["DigitizedHeadPoints"] = false;
    j["MEGChannelCount"] = meg;
    j["MEGREFChannelCount"] = 0;
    j["TriggerChannelCount"] = trig;
    j["MiscChannelCount"] = misc;
    j["RecordingType"] = "continuous";
    j["RecordingDuration"] = durationSec;
    const std::string name = megSidecarName(base_);
    return writeSideFile(ops, meg_->fd(), name, megShown(name), j.dump(4) + "\n");
}

filesafe::Result<void> BidsRecordingFiles::writeScans(filesafe::FileOps& ops, int parts)
{
    std::vector<std::string> names;
    if (split_ || parts > 1)
        for (int i = 0; i < parts; ++i)
            names.push_back(splitPartName(i));
    else
        names.push_back(fifName());
    const std::string shown = root_->pathOf(subjectRel_ + "/" + scansTableName(base_));
    rowWritten_ = true;
    return rewriteScans(ops, subject_->fd(), shown, base_, names, startTime_, notify_);
}

filesafe::Result<void> BidsRecordingFiles::finish(filesafe::FileOps& ops, double durationSec, int parts,
                                                  const std::vector<BidsEventRow>& events)
{
    if (filesafe::Result<void> written = writeMegJson(ops, durationSec); !written)
        return written;
    if (filesafe::Result<void> written = writeScans(ops, parts); !written)
        return written;
    if (events.empty())
        return {};
    std::string tsv = "onset\tduration\tsample\tvalue\ttrial_type\n";
    for (const BidsEventRow& ev : events)
        tsv += formatNumber(ev.onset) + "\t0\t" + std::to_string(ev.sample) + "\t"
             + std::to_string(ev.value) + "\t" + filesafe::tsvCell(ev.trialType) + "\n";
    json j = {{"onset", {{"Description", "Time of the rising edge of the trigger"}, {"Units", "s"}}},
              {"sample", {{"Description", "Sample index of the rising edge"}}},
              {"value", {{"Description", "Trigger number"}}},
              {"trial_type", {{"Description", "Name of the trigger"}}}};
    const std::string table = base_ + "_events.tsv", sidecar = base_ + "_events.json";
    if (filesafe::Result<void> written = writeSideFile(ops, meg_->fd(), table, megShown(table), tsv); !written)
        return written;
    return writeSideFile(ops, meg_->fd(), sidecar, megShown(sidecar), j.dump(4) + "\n");
}

} // namespace Vantrel::detail
