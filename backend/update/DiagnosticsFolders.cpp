#include "backend/update/DiagnosticsFolders.h"

#include "app/Logging.h"

#include "filesafe/Root.h"
#include "filesafe/Trees.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

using vantrel::log::logger;

DiagnosticsFolders::DiagnosticsFolders(std::string parent, std::shared_ptr<filesafe::FileOps> ops)
    : parent(std::move(parent))
    , ops(std::move(ops))
{
}

filesafe::Result<std::string> DiagnosticsFolders::create()
{
    std::string folder = parent + "/vantrel-gui-diagnostics-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        const int err = errno;
        return filesafe::Error(err, folder, filesafe::Error::Operation::MakeFolder)
            .toldAs(std::system_category().message(err));
    }
    const std::lock_guard lock(mutex);
    awaiting.push_back(folder);
    return folder;
}

std::string DiagnosticsFolders::handOver(const std::string& bundle)
{
    const std::size_t slash = bundle.rfind('/');
    if (slash == std::string::npos)
        return bundle;
    const std::string folder = bundle.substr(0, slash);
    const std::string name = bundle.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return bundle;
    {
        const std::lock_guard lock(mutex);
        const auto it = std::find(awaiting.begin(), awaiting.end(), folder);
        if (it == awaiting.end())
            return bundle;
        awaiting.erase(it);
    }
    auto log = logger();
    const std::string moved = parent + "/" + name;
    // The shared folder is held once for the move and the clean-up, and the
    // private folder walked beneath it without following a link. Whatever
    // another user put under the name in the shared folder stays as it is; the
    // bundle then stays in its private folder.
    const filesafe::Result<filesafe::Root> shared = filesafe::Root::open(parent, false, ops);
    const std::string folderName = folder.substr(folder.rfind('/') + 1);
    filesafe::Error error = shared.error();
    if (!error.failed())
        error = shared->rename(folderName + "/" + name, name).error();
    if (error.failed()) {
        log->error("Unable to move diagnostics bundle {} to {}: {}", bundle, moved, error.message(parent));
        // Only a sync after the move failed: the bundle is beside its folder.
        if (error.operation != filesafe::Error::Operation::Sync)
            return bundle;
    }
    // Private, but emptied by descriptors without following any link someone
    // left in it.
    if (const filesafe::Result<void> removed = filesafe::removeTreeAt(shared->ops(), shared->fd(), folderName); !removed)
        log->error("Unable to remove diagnostics folder {}: {}", folder,
                   std::system_category().message(removed.error().error));
    return moved;
}
