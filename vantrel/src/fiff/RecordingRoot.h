#pragma once
// The root a recording works beneath, acquired in one place for the free-form
// and the BIDS recordings alike.

#include "vantrel/HeldFolder.h"

#include "filesafe/FileOps.h"
#include "filesafe/Root.h"

#include <memory>
#include <string>

namespace Vantrel::detail {

// The folder the caller holds, shown as `shownPath` (its own shown path when
// empty), on a descriptor of its own; its path is never resolved again. For a
// caller that holds none, the folder at `shownPath`, opened as the operator's
// choice (a link there followed once) and made with its parents when missing.
// Check valid(), error().
filesafe::Root recordingRoot(const SharedHeldFolder& held, const std::string& shownPath,
                             std::shared_ptr<filesafe::FileOps> ops);

} // namespace Vantrel::detail
