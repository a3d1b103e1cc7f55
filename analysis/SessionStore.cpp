#include "analysis/SessionStore.h"

#include "analysis/Recording.h"
#include "app/Logging.h"

namespace analysis {

using vantrel::log::logger;

SessionStore::SessionStore(const Recording& recording)
    : recording(recording)
{
}

bool SessionStore::hasSidecar(const QString& recordingPath) const
{
    return sessionFileStands(recording.folderFor(recordingPath), sessionSidecarPath(recordingPath));
}

void SessionStore::deleteSidecar(const QString& recordingPath) const
{
    const filesafe::SharedRoot folder = recording.folderFor(recordingPath);
    if (const std::string failed = removeSessionFile(folder, sessionSidecarPath(recordingPath)); !failed.empty())
        logger()->warn("deleteSessionSidecar: failed to remove the session: {}", failed);
}

bool SessionStore::writable() const
{
    return !restoreInProgress && recording.loaded() && !recording.path().isEmpty();
}

void SessionStore::save(const SessionState& state)
{
    if (!writable())
        return;
    const QString path = sessionSidecarPath(recording.path());
    const filesafe::SharedRoot folder = recording.reader().heldFolder();

    if (!sidecarToKeep.isEmpty()) {
        // A sidecar that could not be read is kept for the operator, not
        // overwritten, and never put over anything kept before: beside the
        // recording that was loaded, like the save below.
        if (!keepSessionFileAside(folder, sidecarToKeep)) {
            sessionUnsaved = true;
            return;
        }
        sidecarToKeep.clear();
    }

    const std::string text = sessionToText(state);
    // Recording folders may be shared: a link planted at the sidecar's name is
    // refused, never written through. Beside the recording that was loaded, in
    // its folder held since the load, wherever its path leads now.
    if (const std::string failed = saveSessionFile(folder, path, text); !failed.empty()) {
        logger()->error("persistSession: failed to save the session: {}", failed);
        sessionUnsaved = true;
        return;
    }
    sessionUnsaved = false;
}

void SessionStore::giveUpUnsaved()
{
    if (sessionUnsaved)
        logger()->error("Analysis session of {} not saved: its last changes are lost",
                        recording.path().toStdString());
    sessionUnsaved = false;
}

} // namespace analysis
