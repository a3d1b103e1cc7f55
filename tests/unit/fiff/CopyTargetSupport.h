#pragma once
// A copy's target named by its path, as the operator chooses a file to write:
// the folder of the path opened once (a link there followed once) and held,
// the file's name in it.

#include "vantrel/fiff/FiffStream.h"

#include "filesafe/Root.h"

#include <QFile>
#include <QString>

#include <memory>
#include <string>

namespace heldtest {

// The target of `path`; its folder left empty when it cannot be opened, so
// that the copy does not start.
inline FIFFLIB::FiffCopyTarget copyTargetAt(const QString& path)
{
    const std::string native = QFile::encodeName(path).toStdString();
    filesafe::Result<filesafe::FolderOfFile> opened = filesafe::Root::openFolderOf(native);
    const QString shown = QFile::decodeName(filesafe::folderOfPath(native).c_str());
    const std::string name = native.substr(native.rfind('/') + 1);
    filesafe::SharedRoot held;
    if (opened)
        held = std::make_shared<const filesafe::Root>(std::move(opened->root));
    return {held, shown, QFile::decodeName(name.c_str()), 07777, nullptr};
}

} // namespace heldtest
