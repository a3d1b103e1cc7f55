#include "fiff/RecordingRoot.h"

#include "filesafe/OwnedFd.h"

#include <utility>

namespace Vantrel::detail {

filesafe::Root recordingRoot(const SharedHeldFolder& held, const std::string& shownPath,
                             std::shared_ptr<filesafe::FileOps> ops)
{
    // Without a held folder no path is opened in its place: the caller holds
    // the folder the operator chose, or nothing is recorded.
    if (!held)
        return filesafe::Root::adopt(filesafe::OwnedFd(), shownPath, std::move(ops));
    return filesafe::Root::adoptCopyOf(held->fd(), shownPath.empty() ? held->shownPath() : shownPath, std::move(ops));
}

} // namespace Vantrel::detail
