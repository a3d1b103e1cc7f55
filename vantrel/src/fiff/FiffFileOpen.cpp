#include "fiff/FiffFileOpen.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace FIFFLIB::detail {

using Vantrel::detail::OwnedFd;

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

} // namespace

OwnedFd openFiffFolder(const QString& filePath, QString& error)
{
    const QString folder = QFileInfo(filePath).path();
    OwnedFd fd(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        error = QStringLiteral("Cannot open the folder %1: %2").arg(folder, errnoMessage(errno));
    return fd;
}

bool openFiffFile(int folderFd, const QString& name, FiffName kind, const QString& shownPath, FiffFileOpen& out,
                  QString& error, bool* missing)
{
    if (missing)
        *missing = false;
    out = FiffFileOpen{};
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        error = QStringLiteral("%1 does not name a file").arg(shownPath);
        return false;
    }
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (kind == FiffName::NamedByFile)
        flags |= O_NOFOLLOW;
    out.fd = OwnedFd(::openat(folderFd, QFile::encodeName(name).constData(), flags));
    if (!out.fd.valid()) {
        const int err = errno;
        if (err == ENOENT && missing)
            *missing = true;
        if (err == ELOOP && kind == FiffName::NamedByFile)
            error = QStringLiteral("%1 is a link; a split set is read only from regular files").arg(shownPath);
        else if (err == ENXIO)
            error = QStringLiteral("%1 is not a regular file; it is not read").arg(shownPath);
        else
            error = QStringLiteral("Cannot open %1: %2").arg(shownPath, errnoMessage(err));
        return false;
    }
    // The type is that of the descriptor: nothing can swap the file between the
    // check and the reads.
    if (::fstat(out.fd.get(), &out.st) != 0) {
        error = QStringLiteral("Cannot examine %1: %2").arg(shownPath, errnoMessage(errno));
        out.fd.reset();
        return false;
    }
    if (!S_ISREG(out.st.st_mode)) {
        error = QStringLiteral("%1 is a %2, not a regular file; it is not read").arg(shownPath, fileTypeName(out.st.st_mode));
        out.fd.reset();
        return false;
    }
    const int status = ::fcntl(out.fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(out.fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        error = QStringLiteral("Cannot read %1: %2").arg(shownPath, errnoMessage(errno));
        out.fd.reset();
        return false;
    }
    return true;
}

bool openFiffPath(const QString& path, FiffName kind, FiffFileOpen& out, QString& error)
{
    const OwnedFd folder = openFiffFolder(path, error);
    return folder.valid() && openFiffFile(folder.get(), QFileInfo(path).fileName(), kind, path, out, error);
}

} // namespace FIFFLIB::detail
