// The session sidecar of the loaded recording: written after each tracked change,
// through a temporary file so that a failed write leaves the previous one.

#include "analysis/AnalysisBackend.h"

#include "app/Logging.h"


using vantrel::log::logger;

filesafe::SharedRoot AnalysisBackend::sidecarFolderOf(const QString& filepath) const
{
    return fileLoaded() && filepath == loadedPath ? reader.heldFolder() : nullptr;
}

bool AnalysisBackend::hasSessionSidecar(QString filepath) const
{
    return sessionFileStands(sidecarFolderOf(filepath), sessionSidecarPath(filepath));
}

void AnalysisBackend::deleteSessionSidecar(QString filepath) const
{
    const filesafe::SharedRoot folder = sidecarFolderOf(filepath);
    if (const std::string failed = removeSessionFile(folder, sessionSidecarPath(filepath)); !failed.empty())
        logger()->warn("deleteSessionSidecar: failed to remove the session: {}", failed);
}

SessionState AnalysisBackend::currentSessionState() const
{
    SessionState state;
    state.filters = filterModelBase.filterConfigs();
    state.badSensors = badSensorSet.sensors();
    state.hfcMode = hfcModeValue;
    state.detectors = eventModelBaseMember.eventConfigs();
    state.manualAdded = manualAdded;
    state.manualRemoved = manualRemoved;
    state.epoch = epochParams;
    state.excludedEpochs = excludedEpochSamples;
    return state;
}

void AnalysisBackend::persistSession()
{
    if (restoreInProgress || fileLoadingFlag || !fileLoaded() || loadedPath.isEmpty())
        return;
    const QString path = sessionSidecarPath(loadedPath);

    if (!sidecarToKeep.isEmpty()) {
        // A sidecar that could not be read is kept for the operator, not
        // overwritten, and never put over anything kept before: beside the
        // recording that was loaded, like the save below.
        if (!keepSessionFileAside(reader.heldFolder(), sidecarToKeep)) {
            sessionUnsaved = true;
            return;
        }
        sidecarToKeep.clear();
    }

    const std::string text = sessionToText(currentSessionState());
    // Recording folders may be shared: a link planted at the sidecar's name is
    // refused, never written through. Beside the recording that was loaded, in
    // its folder held since the load, wherever its path leads now.
    if (const std::string failed = saveSessionFile(reader.heldFolder(), path, text); !failed.empty()) {
        logger()->error("persistSession: failed to save the session: {}", failed);
        sessionUnsaved = true;
        return;
    }
    sessionUnsaved = false;
}
