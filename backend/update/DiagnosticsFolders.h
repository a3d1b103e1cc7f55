#pragma once

// The private folders into which the device library writes diagnostics bundles.
// Each request gets a fresh one in the shared output folder, where no other local
// user can have planted a name beforehand; once the library hands the bundle
// over, the bundle is moved out beside it and the folder removed, so none is left
// behind per request.

#include "filesafe/Result.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace filesafe {
class FileOps;
}

class DiagnosticsFolders {
public:
    // `ops`: the operations the hand-over reaches the disk by, the system's
    // unless a test puts its own.
    explicit DiagnosticsFolders(std::string parent, std::shared_ptr<filesafe::FileOps> ops = {});

    // The path of a new folder of the user's alone (0700) in the parent; a
    // failure, its line the system's reason, when it cannot be made.
    filesafe::Result<std::string> create();

    // Where the operator finds `bundle` once it is handed over. A bundle directly
    // in one of these folders is moved to the parent under its own name (never
    // over anything already there) and its folder removed, without following
    // links inside it; a bundle elsewhere, or one that cannot be moved, stays
    // where it is. Safe on any thread.
    std::string handOver(const std::string& bundle);

private:
    const std::string parent;
    const std::shared_ptr<filesafe::FileOps> ops;
    std::mutex mutex;
    std::vector<std::string> awaiting; // made, and not yet handed a bundle
};
