#pragma once
// What the recorder and the repair both know of one BIDS run's files: the names
// of its FIFF parts and side files, and the rows it owns in the scans table,
// written through the recording's file operations.

#include "filesafe/FileOps.h"
#include "filesafe/Result.h"
#include "filesafe/Tables.h"

#include <optional>
#include <string>
#include <vector>

namespace Vantrel::detail {

// The run's FIFF parts, from its base "sub-X[_ses-Y]_task-T_run-N".
std::string unsplitPartName(const std::string& base);
std::string splitPartName(const std::string& base, int index); // 0-based: split-01 first

// The run's own side files in its meg folder.
std::string megSidecarName(const std::string& base);
std::string channelsTableName(const std::string& base);
std::vector<std::string> runSideFileNames(const std::string& base);
// The scans table in the subject (or session) folder.
std::string scansTableName(const std::string& base);
// The subject's (or session's) coordinate system sidecar in the meg folder,
// shared by its runs, and the text the recorder gives it.
std::string coordSystemName(const std::string& base);
std::string coordSystemText();

// The scans table `text` with the run's rows replaced by one row per part in
// `parts` (names in the meg folder); other rows stay. Without `acqTime` the
// run's rows keep the time they had ("n/a" when they had none).
std::string withRunRows(const std::string& text, const std::string& base, const std::vector<std::string>& parts,
                        const std::optional<std::string>& acqTime);

// The atomic write of a side file through `ops`; when it fails, the write's
// errno and a line naming the file (`shown`).
filesafe::Result<void> writeSideFile(filesafe::FileOps& ops, int dir, const std::string& name,
                                     const std::string& shown, const std::string& content);

// Rewrites the scans table in the folder open at `subjectDir` with the run's
// rows for `parts`; a planted table is kept aside (through `ops`) and `notify` told.
filesafe::Result<void> rewriteScans(filesafe::FileOps& ops, int subjectDir, const std::string& shown,
                                    const std::string& base, const std::vector<std::string>& parts,
                                    const std::optional<std::string>& acqTime, const filesafe::Notify& notify);

} // namespace Vantrel::detail
