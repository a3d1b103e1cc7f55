// The session sidecar of the loaded recording: written after each tracked change,
// through a save file so that a failed write leaves the previous one.

#include "analysis/AnalysisBackend.h"

#include "app/Logging.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

auto logger() { return vantrel::log::get("GUIBackend"); }

} // namespace

bool AnalysisBackend::hasSessionSidecar(QString filepath) const
{
    return QFileInfo(sessionSidecarPath(filepath)).isFile();
}

void AnalysisBackend::deleteSessionSidecar(QString filepath) const
{
    const QString path = sessionSidecarPath(filepath);
    QFile file(path);
    if (!QFileInfo::exists(path))
        return;
    if (!file.remove())
        logger()->warn("deleteSessionSidecar: failed to remove {}: {}", path.toStdString(),
                       file.errorString().toStdString());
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
    const std::string pathText = path.toStdString();

    if (!sidecarToKeep.isEmpty()) {
        // A sidecar that could not be read is kept for the operator, not overwritten.
        const QString kept =
            sidecarToKeep + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString("yyyyMMddThhmmss");
        if (QFileInfo(sidecarToKeep).isFile() && !QFile::rename(sidecarToKeep, kept)) {
            logger()->error("persistSession: failed to keep unreadable {} as {}", pathText, kept.toStdString());
            sessionUnsaved = true;
            return;
        }
        sidecarToKeep.clear();
    }

    const std::string text = sessionToText(currentSessionState());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logger()->error("persistSession: failed to open {} for write", pathText);
        sessionUnsaved = true;
        return;
    }
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        logger()->error("persistSession: failed to write {}: {}", pathText, file.errorString().toStdString());
        sessionUnsaved = true;
        return;
    }
    if (!file.commit()) {
        logger()->error("persistSession: failed to commit {}: {}", pathText, file.errorString().toStdString());
        sessionUnsaved = true;
        return;
    }
    sessionUnsaved = false;
}
