#pragma once
// A recording's chosen folder held as the application holds it before it
// starts one: opened once (a link there followed once, made when missing) and
// handed to the device library by its descriptor.

#include "vantrel/RecordingParams.h"

#include "filesafe/Root.h"

#include <memory>
#include <string>

namespace heldtest {

// The folder at `path`, held; empty when it cannot be opened.
inline filesafe::SharedRoot holdFolder(const std::string& path, bool create = true)
{
    filesafe::Result<filesafe::Root> root = filesafe::Root::open(path, create);
    if (!root)
        return {};
    return std::make_shared<const filesafe::Root>(std::move(*root));
}

// Holds the folder the request names when it holds none: a free-form
// recording's `directory`, a BIDS recording's dataset (`datasetRoot`, the held
// folder itself).
inline void holdChosenFolder(Vantrel::RecordingParams& params)
{
    if (params.folder)
        return;
    if (params.bids) {
        params.folder = holdFolder(params.datasetRoot);
        params.datasetFolder.clear();
    } else {
        params.folder = holdFolder(params.directory);
    }
}

} // namespace heldtest
