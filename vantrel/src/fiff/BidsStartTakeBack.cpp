/*
 * Undoes a start in two stages that share only the held dataset root and the record of what was
 * made: folders first, then the participants table. A folder that is not empty ends the first
 * stage without an error, so the status of the subject's folder, asked afterwards, decides whether
 * the table is touched. Failures travel up as results that already carry the operator's line.
 */
#include "fiff/BidsStartTakeBack.h"

#include "fiff/BidsRunFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace Vantrel::detail {

namespace {

using Op = filesafe::Error::Operation;

filesafe::Error takeBackFailure(int err, const std::string& component, Op operation, const std::string& what)
{
    return filesafe::Error(err, component, operation).toldAs(what + ": " + std::strerror(err));
}

// Deepest first; one that holds anything (another's file) stays, and so do those above it.
filesafe::Result<void> removeEmptyFolders(const filesafe::Root& dataset, const std::vector<std::string>& folders)
{
    // The list is read from its end, so a parent must be noted before its child: for {"sub-01",
    // "sub-01/meg"}, "sub-01/meg" goes first, which lets "sub-01" become empty.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (const filesafe::Result<void> removed = dataset.removeFolder(*folder); !removed) {
            const filesafe::Error& failure = removed.error();
            if (failure.error == ENOENT)
                continue; // not made after all, or taken back already
            if (failure.operation != Op::Remove) // the way to it
                return failure.toldAs(failure.message(dataset.path()));
            // POSIX lets rmdir report a folder that is not empty with either code. Success is
            // returned, since keeping such a folder is an expected outcome.
            if (failure.error == ENOTEMPTY || failure.error == EEXIST)
                return {};
            return takeBackFailure(failure.error, *folder, Op::Remove, "Cannot remove " + dataset.pathOf(*folder));
        }
        // Removing a folder changes its parent's entries, so it is the parent that is synced.
        if (const filesafe::Result<void> synced = dataset.sync(filesafe::folderPartOf(*folder)); !synced)
            return takeBackFailure(synced.error().error, *folder, Op::Sync,
                                   "Cannot remove " + dataset.pathOf(*folder) + " on the disk");
    }
    return {};
}

// The participant's row goes; the table too (with the sidecar the start
// made) where the start made it and no row is left, which a full disk allows.
filesafe::Result<void> removeParticipantRow(filesafe::FileOps& ops, const filesafe::Root& dataset,
                                            const RecordingNote::BidsStart& made, const filesafe::Notify& notify)
{
    const std::string table = kParticipantsTable, shown = dataset.pathOf(table);
    filesafe::Result<filesafe::TsvTable> read
        = filesafe::readTsvTableForRewriteAt(ops, dataset.fd(), table, shown, "participant_id", notify);
    if (!read)
        return read.error();
    filesafe::TsvTable& participants = read.value();
    auto& rows = participants.rows;
    // Each row whose first cell is the participant goes, duplicates too, and the others keep their
    // order; the emptiness check guards front().
    const auto own = std::remove_if(rows.begin(), rows.end(), [&](const std::vector<std::string>& r) {
        return !r.empty() && r.front() == made.participant;
    });
    // Taken before the erase, which invalidates `own`.
    const bool rowFound = own != rows.end();
    rows.erase(own, rows.end());
    if (rows.empty() && made.participantsTable) {
        for (const std::string name : {std::string(kParticipantsTable), std::string(kParticipantsSidecar)}) {
            if (name == kParticipantsSidecar && !made.participantsSidecar)
                continue;
            if (const filesafe::Result<void> removed = dataset.remove(name);
                !removed && removed.error().error != ENOENT)
                return takeBackFailure(removed.error().error, name, Op::Remove, "Cannot remove " + dataset.pathOf(name));
        }
        // EINVAL is let pass, as some file systems cannot sync a folder.
        if (ops.fsync(dataset.fd()) != 0 && errno != EINVAL) {
            const int err = errno;
            return takeBackFailure(err, {}, Op::Sync, "Cannot remove " + shown + " on the disk");
        }
        return {};
    }
    // Without a matching row the table would only be rewritten unchanged.
    if (!rowFound || participants.header.empty())
        return {};
    return writeSideFile(ops, dataset.fd(), table, shown, filesafe::tsvText(participants));
}

} // namespace

filesafe::Result<void> takeBackBidsStart(filesafe::FileOps& ops, const filesafe::Root& dataset,
                                         const RecordingNote::BidsStart& made, const filesafe::Notify& notify)
{
    // Must come before the status check below, which would otherwise still find the subject's
    // folder and keep the row.
    if (filesafe::Result<void> removed = removeEmptyFolders(dataset, made.folders); !removed)
        return removed;
    if (made.participant.empty())
        return {};
    const filesafe::Result<struct stat> subject = dataset.status(made.participant);
    if (subject)
        return {}; // the subject's folder stands: its row stays with it
    // Only ENOENT shows that the folder is gone; after another error the row must stay.
    if (const int err = subject.error().error; err != ENOENT)
        return takeBackFailure(err, made.participant, Op::Examine, "Cannot examine " + dataset.pathOf(made.participant));
    return removeParticipantRow(ops, dataset, made, notify);
}

} // namespace Vantrel::detail
