#pragma once

// The session sidecar of the loaded recording as the backend keeps it: written
// after each tracked change through a temporary file, so that a failed write
// leaves the previous one; a sidecar that could not be read is kept aside before
// the first write replaces it. GUI thread only.

#include "analysis/SessionSidecar.h"

#include <QString>

namespace analysis {

class Recording;

class SessionStore {
public:
    explicit SessionStore(const Recording& recording);

    // While a sidecar's content is being applied nothing is written.
    bool restoring() const { return restoreInProgress; }
    void setRestoring(bool restoring) { restoreInProgress = restoring; }
    // The last write failed.
    bool unsaved() const { return sessionUnsaved; }
    // The sidecar at `path` could not be read: it is kept aside before the first write.
    void keepBeforeWriting(const QString& path) { sidecarToKeep = path; }

    // Whether save() would write.
    bool writable() const;
    // Writes `state` beside the loaded recording (nothing while restoring or
    // without a recording); a failure leaves unsaved() true.
    void save(const SessionState& state);
    // The recording is being left with its last write failed: that is logged and forgotten.
    void giveUpUnsaved();
    // Forgets a sidecar kept for keeping aside.
    void forget() { sidecarToKeep.clear(); }

    bool hasSidecar(const QString& recordingPath) const;
    void deleteSidecar(const QString& recordingPath) const;

private:
    const Recording& recording;
    bool restoreInProgress = false;
    bool sessionUnsaved = false;
    QString sidecarToKeep;  // a sidecar that failed to parse, kept before it is overwritten
};

} // namespace analysis
