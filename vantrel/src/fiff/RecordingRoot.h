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
// empty), on a descriptor of its own; its path is never resolved again. A
// caller that holds none gets an invalid root whose error says the folder is
// not held (EBADF): nothing is opened by path. Check valid(), error().
filesafe::Root recordingRoot(const SharedHeldFolder& held, const std::string& shownPath,
                             std::shared_ptr<filesafe::FileOps> ops);

} // namespace Vantrel::detail
