/*
 * Opens a recording's folder once, then its files by name beneath that held folder, so that the
 * parts come from one folder even if its path is renamed or replaced meanwhile. openFiffFolder
 * comes first, and the Root it gives is passed to openFiffFile. The chosen file and the other
 * parts of a split set are opened by different calls, and the others are refused as links or when
 * they have a second name. A failure comes back as an error told in one line for the operator.
 */
#include "fiff/FiffFileOpen.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace FIFFLIB::detail {

using filesafe::OwnedFd;
using filesafe::RegularFile;

namespace {

QString errnoMessage(int err)
{
    return QString::fromStdString(std::system_category().message(err));
}

QString fileTypeName(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("device");
    return QStringLiteral("special file");
}

// `failure` told to the operator as `line`.
filesafe::Error told(const filesafe::Error& failure, const QString& line)
{
    return failure.toldAs(line.toStdString());
}

// What the refused file is, for the message, from what the open looked at.
QString refusedTypeName(const filesafe::Error& refused)
{
    // EISDIR by itself says that it is a folder, so the recorded type is used only for the other
    // refusals.
    return fileTypeName(refused.error == EISDIR ? S_IFDIR : refused.type);
}

} // namespace

filesafe::Result<filesafe::Root> openFiffFolder(const QString& filePath, std::shared_ptr<filesafe::FileOps> ops)
{
    // A bare "run.fif" gives ".", the current folder; "/data/run.fif" gives "/data".
    const QString folder = QFileInfo(filePath).path();
    filesafe::Result<filesafe::Root> root
        = filesafe::Root::open(QFile::encodeName(folder).toStdString(), false, std::move(ops));
    if (!root)
        return told(root.error(), QStringLiteral("Cannot open the folder %1: %2").arg(folder, errnoMessage(root.error().error)));
    return root;
}

filesafe::Result<FiffFileOpen> openFiffFile(const filesafe::Root& folder, const QString& name, FiffName kind,
                                            const QString& path)
{
    const bool chosen = kind == FiffName::Chosen;
    // The name must be a single component: with a slash or ".." the open below could leave the
    // held folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return told({EINVAL, {}, filesafe::Error::Operation::OpenFile}, QStringLiteral("%1 does not name a file").arg(path));
    // Beneath the folder the load holds, the chosen file too: its folder is the
    // one the other parts and the analysis copy are taken from.
    const QByteArray native = QFile::encodeName(name);
    filesafe::Result<RegularFile> opened
        = chosen ? filesafe::openChosenFileAt(folder.ops(), folder.fd(), native.toStdString(), O_RDONLY)
                 : filesafe::openRegularFileAt(folder.ops(), folder.fd(), native.toStdString(), O_RDONLY);
    if (!opened) {
        const filesafe::Error& refused = opened.error();
        if (!filesafe::isNotRegular(refused))
            return told(refused, QStringLiteral("Cannot open %1: %2").arg(path, errnoMessage(refused.error)));
        // Only a part that was not chosen gets the link message; ELOOP on a chosen file falls to
        // the general one below.
        if (refused.error == ELOOP && !chosen)
            return told(refused, QStringLiteral("%1 is a link; a split set is read only from regular files").arg(path));
        return told(refused,
                    QStringLiteral("%1 is a %2, not a regular file; it is not read").arg(path, refusedTypeName(refused)));
    }
    RegularFile file = std::move(opened).value();
    // A second name is a file planted from elsewhere, whatever it holds.
    if (!chosen && file.st.st_nlink > 1)
        return told({EMLINK, {}, filesafe::Error::Operation::OpenFile},
                    QStringLiteral("%1 has %2 names (a hard link); a split set is read only from files with one name")
                        .arg(path)
                        .arg(static_cast<qulonglong>(file.st.st_nlink)));
    // The status goes out with its descriptor, so a caller need not look the name up again and
    // perhaps find another file.
    return FiffFileOpen{std::move(file.fd), file.st};
}

} // namespace FIFFLIB::detail
