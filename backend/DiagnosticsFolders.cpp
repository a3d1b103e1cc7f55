/*
 * Gives a diagnostics run a private folder under the parent and later moves the finished bundle
 * out into the parent. create() remembers the folder in `awaiting`, and handOver() moves a bundle
 * only while its folder is listed there; otherwise the path comes back unchanged. The mutex guards
 * that list alone, so no file operation holds it.
 */
#include "backend/DiagnosticsFolders.h"

#include "app/Logging.h"

#include "filesafe/Trees.h"
#include "filesafe/Walk.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

using vantrel::log::logger;

DiagnosticsFolders::DiagnosticsFolders(std::string parent)
    : parent(std::move(parent))
{
}

std::string DiagnosticsFolders::create(std::string& error)
{
    std::string folder = parent + "/vantrel-gui-diagnostics-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the string afterwards holds the
    // real path.
    if (!::mkdtemp(folder.data())) {
        error = std::system_category().message(errno);
        return {};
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
    // The part before the last slash must equal the string create() returned, character for
    // character.
    const std::string folder = bundle.substr(0, slash);
    const std::string name = bundle.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return bundle;
    {
        const std::lock_guard lock(mutex);
        const auto it = std::find(awaiting.begin(), awaiting.end(), folder);
        if (it == awaiting.end())
            return bundle;
        // Taken off before the move, so a second call for the same bundle does nothing, even after
        // a failed rename.
        awaiting.erase(it);
    }
    auto log = logger();
    const std::string moved = parent + "/" + name;
    // Whatever another user put under that name in the shared folder stays as it
    // is; the bundle then stays in its private folder.
    if (::renameat2(AT_FDCWD, bundle.c_str(), AT_FDCWD, moved.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        log->error("Unable to move diagnostics bundle {} to {}: {}", bundle, moved,
                   std::system_category().message(error));
        return bundle;
    }
    // Private, but emptied by descriptors without following any link someone
    // left in it.
    const filesafe::ChosenFolder parentFolder = filesafe::ChosenFolder::open(parent);
    const std::string folderName = folder.substr(folder.rfind('/') + 1);
    int err = parentFolder.valid() ? 0 : parentFolder.err();
    if (!parentFolder.valid() || !filesafe::removeTreeAt(parentFolder.fd(), folderName, err))
        log->error("Unable to remove diagnostics folder {}: {}", folder, std::system_category().message(err));
    return moved;
}
