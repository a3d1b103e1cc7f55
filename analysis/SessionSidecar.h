#pragma once

// The analysis session sidecar ("<recording>.vgview.json"): its text form and the
// parse-and-check step that turns a sidecar's bytes into what a load restores.
// Pure functions, callable on any thread.

#include "analysis/EventModel.h"
#include "data/FilterConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace filesafe {
class FileOps;
class Root;
using SharedRoot = std::shared_ptr<const Root>;
}
#include <vector>

// The sidecar path of a recording: its full path with ".vgview.json" appended.
QString sessionSidecarPath(const QString& recordingPath);

struct SessionEpochParams {
    int preStimMs = 0;
    int postStimMs = 0;
    bool baselineCorrection = false;
    int baselineMin = 0;
    int baselineMax = 0;
};

// What a sidecar records.
struct SessionState {
    QList<FilterConfig> filters;
    std::set<int> badSensors;
    int hfcMode = 0;
    QList<EventConfig> detectors;
    std::set<uint32_t> manualAdded;
    std::set<uint32_t> manualRemoved;
    SessionEpochParams epoch;           // "epoch" written only when postStimMs > 0
    std::set<uint32_t> excludedEpochs;
};

// 2-space indentation, keys ascending, UTF-8 unescaped, no final newline.
std::string sessionToText(const SessionState& state);

// A sidecar's content, checked against the recording's sample count. Keys that are
// absent or of another JSON type stay unset.
struct SessionRestore {
    std::optional<std::vector<int>> badSensors;       // integers above 0
    std::optional<QList<FilterConfig>> filters;       // readable entries, fresh ids
    std::vector<std::string> filterErrors;            // one per skipped entry
    bool anyFilterEnabled = false;
    std::optional<int64_t> hfcMode;

    bool hasEvents = false;
    std::optional<QList<EventConfig>> detectors;
    std::vector<std::string> detectorErrors;
    std::set<uint32_t> manualAdded;
    std::set<uint32_t> manualRemoved;
    int droppedEventIndices = 0;

    bool hasEpoch = false;
    std::optional<int> preStimMs, postStimMs, baselineMin, baselineMax;
    std::optional<bool> baselineCorrection;
    bool hasExcludedEpochs = false;
    std::set<uint32_t> excludedEpochs;
    int droppedExcludedEpochs = 0;
};

struct SessionParse {
    bool parsed = false;      // strict JSON; false with the parser's text in `error`
    std::string error;
    SessionRestore restore;   // empty unless the top level is an object
};

// Strict JSON nested at most filesafe::kMaxJsonDepth deep.
SessionParse parseSession(const QByteArray& bytes, int64_t sampleCount);

// The sidecar `path` names, in `heldFolder` (the recording's folder, held
// since it was loaded) by the file name of `path`, parsed as parseSession
// does; nullopt when there is none or it cannot be read. A link (never
// followed), anything but a regular file (never opened) and a file larger than
// filesafe::kMaxFileBytes (never read) give a failed parse whose error says
// so, so that it is kept aside.
std::optional<SessionParse> readSessionFile(const filesafe::SharedRoot& heldFolder, const QString& path,
                                            int64_t sampleCount);

// Whether a regular file stands at the sidecar's name (a link there is not
// followed), looked at in `heldFolder` as readSessionFile opens it.
bool sessionFileStands(const filesafe::SharedRoot& heldFolder, const QString& path);

// Replaces the sidecar with `text` (filesafe::Root::writeAtomic) in
// `heldFolder` by the file name of `path`, so that it lands beside that
// recording wherever its path leads now: a link planted at its name is
// refused, never written through. "" when saved, else the operator's line.
// `ops`: the system's unless a test puts its own.
std::string saveSessionFile(const filesafe::SharedRoot& heldFolder, const QString& path, const std::string& text,
                            std::shared_ptr<filesafe::FileOps> ops = {});

// The sidecar that could not be read, renamed to "<name>.bad-<yyyyMMddTHHmmss>"
// (never over anything there) in `heldFolder` as saveSessionFile finds it;
// true when nothing is left at its name, also when there was nothing to move.
bool keepSessionFileAside(const filesafe::SharedRoot& heldFolder, const QString& path, std::shared_ptr<filesafe::FileOps> ops = {});
// Removes the sidecar (or a link at its name, never followed) found as
// saveSessionFile finds it: "" when removed or there was none, else the
// operator's line.
std::string removeSessionFile(const filesafe::SharedRoot& heldFolder, const QString& path, std::shared_ptr<filesafe::FileOps> ops = {});
