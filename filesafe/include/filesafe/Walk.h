#pragma once
// The walk beneath a folder the operator chose (a recordings folder, a BIDS
// root, the folder of a save target). The chosen folder may be a link and is
// followed once; every name beneath it, folders included, is outside input: it
// is resolved from the chosen folder's descriptor without following any link,
// folders are made beneath a held descriptor, and files are opened, renamed and
// removed relative to one. A link where a folder belongs stops the walk, and
// the message names it.

#include "filesafe/OwnedFd.h"

#include <string>

#include <sys/types.h>

namespace filesafe {

// Why a walk beneath a chosen folder stopped.
struct BeneathFailure {
    // ELOOP: a link where a folder belongs; ENOTDIR: something else there;
    // EXDEV: a name that leads out ("..", or an absolute path); else the errno
    // of the step.
    int error = 0;
    // The path beneath the chosen folder up to and including the name that
    // stopped the walk ("" for the chosen folder itself).
    std::string component;

    // One line for the operator naming the component under `root` (the chosen
    // folder's path), e.g. "/data/bids/Project is a link; nothing is written
    // through it".
    std::string message(const std::string& root) const;
};

// The folder the operator chose, open for the walk beneath it.
class ChosenFolder {
public:
    ChosenFolder() = default;
    // Opens `path`, following a link there; with `create`, makes it first with
    // its parents (these are the operator's path too). Check valid(), err().
    static ChosenFolder open(const std::string& path, bool create = false);

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    int err() const { return err_; }
    const std::string& path() const { return path_; }
    // How the operator knows a name beneath it: "<path>/<relative>".
    std::string pathOf(const std::string& relative) const;

private:
    OwnedFd fd_;
    std::string path_;
    int err_ = 0;
};

// The folder `relative` ("sub-01/ses-01/meg"; "" is `root` itself) beneath the
// folder open at `root`, resolved without following any link and never leaving
// `root`. With `create`, missing folders are made (mkdirat, `mode` less the
// umask) beneath the descriptor of the one above. Invalid with `failure` set
// when it cannot be opened.
OwnedFd openFolderBeneath(int root, const std::string& relative, bool create, BeneathFailure& failure,
                          mode_t mode = 0777);

// Creates the file `name` (one component) in the folder open at `dir`,
// exclusively and never through a link, close-on-exec, with `flags` (O_WRONLY,
// O_RDWR, ...) and `mode` less the umask. Invalid with errno in `err`
// (EEXIST when anything is there).
OwnedFd createFileAt(int dir, const std::string& name, int flags, mode_t mode, int& err);

// Renames `from` in `fromDir` to `to` in `toDir` (one component each). With
// `replace` false nothing at `to` is ever replaced (EEXIST). False with errno.
bool renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, bool replace, int& err);

// Whether `name` is a single component a walk accepts: not empty, no slash,
// not "." or "..".
bool isSingleComponent(const std::string& name);

} // namespace filesafe
