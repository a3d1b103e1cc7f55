#include "fiff/BidsRunRepair.h"

#include "fiff/BidsRunFiles.h"
#include "fiff/BidsStartTakeBack.h"
#include "fiff/FiffTail.h"

#include "filesafe/AtomicWrite.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/RegularFile.h"
#include "filesafe/SameFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>

namespace Vantrel::detail {

namespace {

namespace fs = std::filesystem;

using Op = filesafe::Error::Operation;
using Outcome = RecordingRepair::Outcome;

struct RunPart {
    std::string base; // sub-X[_ses-Y]_task-T_run-N
    int split = 0;    // 0: the unsplit name; n: split-n
};

std::optional<RunPart> runPartOf(const std::string& name)
{
    static const std::regex re(
        "^(sub-[A-Za-z0-9]+(?:_ses-[A-Za-z0-9]+)?_task-[A-Za-z0-9]+_run-[0-9]+)(?:_split-([0-9]{2,}))?_meg\\.fif$");
    std::smatch m;
    if (!std::regex_match(name, m, re))
        return std::nullopt;
    RunPart part{m[1].str(), 0};
    if (m[2].matched) {
        part.split = std::stoi(m[2].str());
        if (part.split < 1)
            return std::nullopt;
    }
    return part;
}

bool isRegularFileIn(const filesafe::Root& folder, const std::string& name)
{
    const filesafe::Result<struct stat> st = folder.status(name);
    return st && S_ISREG(st->st_mode);
}

bool isEmptyFileIn(const filesafe::Root& folder, const std::string& name)
{
    const filesafe::Result<struct stat> st = folder.status(name);
    return st && S_ISREG(st->st_mode) && st->st_size == 0;
}

// The bytes of samples the part holds in whole data buffers; none when it cannot be read.
std::optional<int64_t> dataBytesOf(filesafe::FileOps& ops, int megDir, const std::string& name)
{
    const filesafe::Result<filesafe::RegularFile> part = filesafe::openRegularFileAt(ops, megDir, name, O_RDONLY);
    if (!part)
        return std::nullopt;
    const filesafe::Result<FIFFLIB::detail::FiffTail> tail
        = FIFFLIB::detail::scanFiffTail(ops, part->fd.get(), part->st.st_size);
    if (!tail)
        return std::nullopt;
    return tail->dataBytes;
}

// A side file the repair reads and writes anew that is neither missing nor a
// regular file (a link, a FIFO, a device): planted after the recording, it is
// not followed, opened or replaced, and the run is left for the operator.
std::optional<std::string> plantedSideFile(const filesafe::Root& folder, const std::string& name,
                                           const std::string& shown)
{
    const filesafe::Result<struct stat> st = folder.status(name);
    if (!st || S_ISREG(st->st_mode))
        return std::nullopt;
    return S_ISLNK(st->st_mode) ? shown + " is a link; nothing is read or written through it"
                               : shown + " is not a regular file; it is not opened";
}

// The sidecar's RecordingDuration, from the samples of `parts`. A sidecar that
// is missing or not this recorder's is left alone: nothing else would be known
// to write in it.
filesafe::Result<void> settleDuration(filesafe::FileOps& ops, int megDir, const std::string& shownMeg,
                                      const std::string& base, const std::vector<std::string>& parts)
{
    const std::string name = megSidecarName(base);
    const filesafe::Result<std::optional<std::string>> read = filesafe::readTableAt(ops, megDir, name);
    if (!read || !*read)
        return {};
    nlohmann::json sidecar;
    try {
        sidecar = filesafe::parseJson(**read);
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    if (!sidecar.is_object() || !sidecar.contains("SamplingFrequency") || !sidecar["SamplingFrequency"].is_number())
        return {};
    int64_t channels = 0;
    for (const char* count : {"MEGChannelCount", "MEGREFChannelCount", "TriggerChannelCount", "MiscChannelCount"})
        if (sidecar.contains(count) && sidecar[count].is_number_integer())
            channels += sidecar[count].get<int64_t>();
    const double rate = sidecar["SamplingFrequency"].get<double>();
    if (channels <= 0 || !(rate > 0))
        return {};
    int64_t bytes = 0;
    for (const std::string& part : parts)
        if (const std::optional<int64_t> b = dataBytesOf(ops, megDir, part))
            bytes += *b;
    // The recorder's samples are doubles.
    const double duration = double(bytes / (8 * channels)) / rate;
    if (sidecar.contains("RecordingDuration") && sidecar["RecordingDuration"] == duration)
        return {};
    sidecar["RecordingDuration"] = duration;
    return writeSideFile(ops, megDir, name, shownMeg + "/" + name, sidecar.dump(4) + "\n");
}

// The scans table's rows and the sidecar's duration for the run's `parts`.
filesafe::Result<void> settleRunSideFiles(filesafe::FileOps& ops, int subjectDir, const std::string& scansShown,
                                          int megDir, const std::string& shownMeg, const std::string& base,
                                          const std::vector<std::string>& parts)
{
    if (filesafe::Result<void> rewritten = rewriteScans(ops, subjectDir, scansShown, base, parts, std::nullopt, {});
        !rewritten)
        return rewritten;
    return settleDuration(ops, megDir, shownMeg, base, parts);
}

// What stands in the meg folder, as the repair of one run sees it.
struct MegFolderParts {
    bool runNamed = false;            // a name of the run's parts, whatever stands there
    bool anyRunNamed = false;         // a name of any run's part
    std::vector<std::string> runParts; // the run's parts that are files, the unsplit one first, then by split
};

// A List failure tells why the folder cannot be listed.
filesafe::Result<MegFolderParts> partsInFolder(const filesafe::Root& megFolder, const std::string& base)
{
    const filesafe::Result<std::vector<std::string>> names = megFolder.list("");
    if (!names) {
        const int err = names.error().error;
        return filesafe::Error(err, {}, Op::List).toldAs(std::strerror(err));
    }
    MegFolderParts found;
    std::vector<std::pair<int, std::string>> parts;
    for (const std::string& name : *names) {
        const std::optional<RunPart> part = runPartOf(name);
        if (!part)
            continue;
        found.anyRunNamed = true;
        if (part->base != base)
            continue;
        found.runNamed = true;
        if (isRegularFileIn(megFolder, name))
            parts.emplace_back(part->split, name);
    }
    std::sort(parts.begin(), parts.end());
    for (auto& [split, name] : parts)
        found.runParts.push_back(std::move(name));
    return found;
}

// The run's rows leave the scans table; a table the recording made, holding
// no other row, goes whole (which a full disk allows), on the disk.
filesafe::Result<void> removeRunRows(filesafe::FileOps& ops, const filesafe::Root& subject, const std::string& shown,
                                     const std::string& base, bool tableMadeByRun)
{
    const int subjectDir = subject.fd();
    const std::string name = scansTableName(base);
    if (tableMadeByRun) {
        const filesafe::Result<std::optional<std::string>> read = filesafe::readTableAt(ops, subjectDir, name);
        const bool runRowsAlone = read && *read && [&] {
            const std::string without = withRunRows(**read, base, {}, std::nullopt);
            return without.find('\n') + 1 == without.size(); // its header alone
        }();
        if (runRowsAlone) {
            if (const filesafe::Result<void> removed = subject.remove(name);
                !removed && removed.error().error != ENOENT) {
                const int err = removed.error().error;
                return filesafe::Error(err, name, Op::Remove).toldAs("cannot remove " + shown + ": " + std::strerror(err));
            }
            if (ops.fsync(subjectDir) != 0 && errno != EINVAL) {
                const int err = errno;
                return filesafe::Error(err, {}, Op::Sync)
                    .toldAs("cannot remove " + shown + " on the disk: " + std::strerror(err));
            }
            return {};
        }
    }
    return rewriteScans(ops, subjectDir, shown, base, {}, std::nullopt, {});
}

// The subject's coordinate system sidecar, once no run of it stands: only
// the one the recorder wrote, never one the operator put there.
filesafe::Result<void> removeUnusedCoordSystem(filesafe::FileOps& ops, const filesafe::Root& megFolder,
                                               const std::string& base)
{
    const std::string name = coordSystemName(base);
    const filesafe::Result<std::optional<std::string>> read = filesafe::readTableAt(ops, megFolder.fd(), name);
    if (!read || *read != coordSystemText())
        return {};
    const filesafe::Result<void> removed = megFolder.remove(name);
    if (removed || removed.error().error == ENOENT)
        return {};
    const int err = removed.error().error;
    return filesafe::Error(err, name, Op::Remove).toldAs("cannot remove " + name + ": " + std::strerror(err));
}

// Whether a temporary file of one of `names` is still in the folder (one the
// clean-up could not remove, or a writer's): it keeps the run taken. A folder
// that cannot be listed is a List failure telling why.
filesafe::Result<bool> temporaryStands(const filesafe::Root& folder, const std::vector<std::string>& names)
{
    const filesafe::Result<std::vector<std::string>> entries = folder.list("");
    if (!entries) {
        const int err = entries.error().error;
        return filesafe::Error(err, {}, Op::List).toldAs(std::strerror(err));
    }
    return std::any_of(entries->begin(), entries->end(), [&](const std::string& entry) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return filesafe::isTemporaryOf(entry, name); });
    });
}

// The dataset's own files a start writes before its run's parts: the
// temporaries a kill leaves of them are cleared by the repair of the run's
// note. Empty, or what keeps the note (a temporary that could not be removed
// or a folder that could not be read), for the next start to try again.
std::string removeDatasetLeftovers(filesafe::FileOps& ops, const filesafe::Root& root, const std::string& subjectRel)
{
    fs::path dataset(subjectRel);
    while (!dataset.empty() && dataset.filename().string().rfind("sub-", 0) != 0)
        dataset = dataset.parent_path();
    if (dataset.empty())
        return {};
    const filesafe::Result<filesafe::Root> datasetFolder = root.beneath(dataset.parent_path().string(), false);
    if (!datasetFolder)
        return datasetFolder.error().message(root.path());
    const filesafe::Root& datasetRoot = *datasetFolder;
    const std::string shown = root.pathOf(dataset.parent_path().string());
    const std::vector<std::string> names{"dataset_description.json", "participants.tsv", "participants.json"};
    if (const filesafe::Result<bool> stands = temporaryStands(datasetRoot, names); stands && !*stands)
        return {};
    filesafe::removeLeftovers(ops, datasetRoot.fd(), [&names](std::string_view entry) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& name) { return filesafe::isTemporaryOf(entry, name); });
    });
    const filesafe::Result<bool> stands = temporaryStands(datasetRoot, names);
    if (!stands)
        return "cannot list " + shown + ": " + stands.error().message({});
    if (*stands)
        return "a temporary file of the dataset's own files in " + shown + " is left";
    // Gone on the disk before the note goes: a power cut would bring them back.
    if (ops.fsync(datasetRoot.fd()) != 0 && errno != EINVAL)
        return "cannot remove the temporary files in " + shown + " on the disk: " + std::strerror(errno);
    return {};
}

} // namespace

std::string settleBidsRunSideFiles(RecordingRepair& repair, filesafe::FileOps& ops, const filesafe::Root& root,
                                   const std::string& relativeFile, const RecordingFolderProof& proof,
                                   const std::optional<RecordingNote::BidsStart>& start)
{
    if (repair.outcome != Outcome::Cut && repair.outcome != Outcome::Complete && repair.outcome != Outcome::NoData
        && repair.outcome != Outcome::Gone)
        return {};
    const fs::path file(relativeFile);
    const fs::path megRel = file.parent_path();
    const std::optional<RunPart> part = runPartOf(file.filename().string());
    if (!part || megRel.filename() != "meg")
        return {};
    const std::string subjectRel = megRel.parent_path().string();
    const auto problem = [&](const std::string& what) {
        return "The BIDS side files of " + repair.filePath + " are not settled: " + what;
    };
    // Nothing of the run stands: what its start made goes, where the folder is the one held while recording.
    const auto takeBackStart = [&]() -> std::string {
        if (repair.outcome != Outcome::Gone || !start || !proof.rootProven)
            return {};
        if (const std::string left = removeDatasetLeftovers(ops, root, subjectRel); !left.empty())
            return problem(left);
        const filesafe::Result<filesafe::Root> dataset = root.beneath(start->dataset, false);
        if (!dataset)
            return dataset.error().error == ENOENT ? std::string() : problem(dataset.error().message(root.path()));
        if (const filesafe::Result<void> taken = takeBackBidsStart(ops, *dataset, *start, {}); !taken)
            return problem(taken.error().message({}));
        return {};
    };
    // One walk: the meg folder is the one in the subject's folder as held.
    const filesafe::Result<filesafe::Root> subjectOpened = root.beneath(subjectRel, false);
    if (!subjectOpened) {
        const filesafe::Error& failure = subjectOpened.error();
        return failure.error == ENOENT ? takeBackStart() : problem(failure.message(root.path()));
    }
    const filesafe::Root& subjectFolder = *subjectOpened;
    const filesafe::Result<filesafe::Root> megOpened = subjectFolder.beneath("meg", false);
    if (!megOpened) {
        const filesafe::Error& failure = megOpened.error();
        return failure.error == ENOENT ? takeBackStart() : problem(failure.message(subjectFolder.path()));
    }
    const filesafe::Root& megFolder = *megOpened;
    const std::string& subject = subjectFolder.path();
    const std::string& meg = megFolder.path();
    const std::string scansShown = subject + "/" + scansTableName(part->base);
    if (!proof.rootProven) {
        const filesafe::Result<struct stat> named = megFolder.status(file.filename().string());
        const bool holdsPart = proof.part && named && filesafe::sameFile(*named, *proof.part);
        if (!holdsPart)
            return problem("its note, of an earlier version, does not say which folder it was recorded into, and no "
                           "part of it in " + meg + " shows that folder to be its own; they are left as they are. "
                           "Check them, then remove the note " + proof.notePath);
    }
    const int subjectFd = subjectFolder.fd();
    const int megFd = megFolder.fd();
    // The tables it rewrites, as they stand, before any of them is touched.
    for (const std::string& name : {megSidecarName(part->base), channelsTableName(part->base)})
        if (const std::optional<std::string> planted = plantedSideFile(megFolder, name, meg + "/" + name))
            return problem(*planted);
    if (const std::optional<std::string> planted
        = plantedSideFile(subjectFolder, scansTableName(part->base), scansShown))
        return problem(*planted);

    // A write cut short leaves a temporary file, which would keep the run taken.
    for (const std::string& name : runSideFileNames(part->base))
        filesafe::removeLeftovers(ops, megFd, name);
    filesafe::removeLeftovers(ops, megFd, coordSystemName(part->base));
    filesafe::removeLeftovers(ops, subjectFd, scansTableName(part->base));
    if (const std::string left = removeDatasetLeftovers(ops, root, subjectRel); !left.empty())
        return problem(left);

    int err = 0;
    // A first part cut short before its first byte is no FIFF file at all (and
    // no dataset may hold an empty one), nor one before its first data buffer
    // a recording any reader loads: it goes, and the run with it.
    if (const std::string name = file.filename().string(); repair.outcome == Outcome::NoData && part->split <= 1) {
        const bool empty = isEmptyFileIn(megFolder, name);
        const filesafe::Result<struct stat> named = megFolder.status(name);
        const bool proven = proof.part && named && filesafe::sameFile(*named, *proof.part);
        if (empty || proven) {
            if (const filesafe::Result<void> removed = megFolder.remove(name); !removed) {
                err = removed.error().error;
                return problem("cannot remove the empty " + repair.filePath + ": " + std::strerror(err));
            }
            // Until then a power cut brings it back: the note stays to remove it again.
            if (ops.fsync(megFd) != 0) {
                err = errno;
                return problem("cannot remove the empty " + repair.filePath + " on the disk: " + std::strerror(err));
            }
            repair.outcome = Outcome::Gone;
            repair.reason = empty ? "it was cut short before its first byte and was removed"
                                  : "it holds no sample (it ended before its first data buffer) and was removed";
        }
    }
    if (repair.outcome == Outcome::Gone) {
        const filesafe::Result<MegFolderParts> found = partsInFolder(megFolder, part->base);
        if (!found)
            return problem("cannot list " + meg + ": " + found.error().message({}));
        // Parts of the run under names the note did not know: the side files name them.
        if (!found->runParts.empty()) {
            if (const filesafe::Result<void> settled = settleRunSideFiles(ops, subjectFd, scansShown, megFd, meg,
                                                                          part->base, found->runParts);
                !settled)
                return problem(settled.error().message({}));
            return {};
        }
        if (found->runNamed)
            return {};
        const filesafe::Result<bool> stands = temporaryStands(megFolder, runSideFileNames(part->base));
        if (!stands)
            return problem("cannot list " + meg + ": " + stands.error().message({}));
        if (*stands)
            return problem("a temporary file of its side files in " + meg + " is left");
        // Nothing of the run is on the disk: neither is anything that names it.
        const bool scansTableMade = start && proof.rootProven && start->scansTable;
        if (const filesafe::Result<void> unnamed
            = removeRunRows(ops, subjectFolder, scansShown, part->base, scansTableMade);
            !unnamed)
            return problem(unnamed.error().message({}));
        for (const std::string& name : runSideFileNames(part->base)) {
            const filesafe::Result<void> removed = megFolder.remove(name);
            if (removed)
                continue;
            if (err = removed.error().error; err != ENOENT)
                return problem("cannot remove " + meg + "/" + name + ": " + std::strerror(err));
        }
        if (!found->anyRunNamed)
            if (const filesafe::Result<void> removed = removeUnusedCoordSystem(ops, megFolder, part->base); !removed)
                return problem(removed.error().message({}));
        // Until then a power cut brings them back, and the note stays to remove them again.
        if (ops.fsync(megFd) != 0) {
            err = errno;
            return problem("cannot remove the side files in " + meg + " on the disk: " + std::strerror(err));
        }
        return takeBackStart();
    }
    std::vector<std::string> parts;
    if (part->split == 0)
        parts.push_back(unsplitPartName(part->base));
    for (int i = 0; i < part->split; ++i)
        parts.push_back(splitPartName(part->base, i));
    std::erase_if(parts, [&](const std::string& name) { return !isRegularFileIn(megFolder, name); });
    if (const filesafe::Result<void> settled
        = settleRunSideFiles(ops, subjectFd, scansShown, megFd, meg, part->base, parts);
        !settled)
        return problem(settled.error().message({}));
    return {};
}

} // namespace Vantrel::detail
