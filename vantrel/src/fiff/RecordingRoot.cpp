#include "fiff/RecordingRoot.h"

#include "filesafe/OwnedFd.h"

#include <cerrno>
#include <utility>

namespace Vantrel::detail {

filesafe::Root recordingRoot(const SharedHeldFolder& held, const std::string& shownPath,
                             std::shared_ptr<filesafe::FileOps> ops)
{
    if (!held) {
        // No path is opened in its place: the caller holds the folder the
        // operator chose, or nothing is recorded.
        errno = EBADF;
        return filesafe::Root::adopt(filesafe::OwnedFd(), shownPath, std::move(ops));
    }
    filesafe::OwnedFd own(held->duplicate());
    return filesafe::Root::adopt(std::move(own), shownPath.empty() ? held->shownPath() : shownPath, std::move(ops));
}

} // namespace Vantrel::detail
