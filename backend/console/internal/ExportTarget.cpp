#include "backend/console/internal/ExportTarget.h"

#include "backend/sensors/SensorPropertiesExport.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>

namespace exports {

namespace {

constexpr int kNumberedAttempts = 1000;

QString dottedExtension(const QString& extension)
{
    return extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension;
}

// `typed` with the export's extension: kept when it has it, else put in place
// of the last one after the last slash. A bare file name is shown as typed
// under the sensor-table rule (exact case) and in the current folder ("./")
// under the text rule, as the operator has always read them.
QString withExtension(const QString& typed, const QString& extension, Qt::CaseSensitivity extensionCase)
{
    const QString dotted = dottedExtension(extension);
    const int slash = typed.lastIndexOf(QLatin1Char('/'));
    const QString file = typed.mid(slash + 1);
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && file.mid(dot).compare(dotted, extensionCase) == 0)
        return typed;
    const QString renamed = (dot > 0 ? file.left(dot) : file) + dotted;
    if (slash >= 0)
        return typed.left(slash + 1) + renamed;
    return extensionCase == Qt::CaseSensitive ? renamed : QStringLiteral("./") + renamed;
}

ExportTarget targetIn(filesafe::Result<filesafe::Root> folder, const std::string& shownFolder, std::string name,
                      bool exclusive, QString path)
{
    ExportTarget target;
    if (folder)
        target.folder = filesafe::SharedRoot(std::make_shared<const filesafe::Root>(std::move(*folder)));
    else
        target.folder = folder.error().toldAs(folder.error().message(shownFolder));
    target.shownFolder = shownFolder;
    target.name = std::move(name);
    target.exclusive = exclusive;
    target.path = std::move(path);
    return target;
}

} // namespace

std::optional<std::string> freeNameIn(const filesafe::Root& folder, const QString& fileName)
{
    for (int attempt = 1; attempt <= kNumberedAttempts; ++attempt) {
        const std::string name = QFile::encodeName(sensors::numberedFileName(fileName, attempt)).toStdString();
        const filesafe::Result<struct stat> taken = folder.status(name);
        if (taken)
            continue; // taken, by a link too: nothing is written through one
        return taken.error().error == ENOENT ? std::optional<std::string>(name) : std::nullopt;
    }
    return std::nullopt;
}

ExportTarget exportTargetFor(const QString& typed, const QString& baseName, const QString& extension,
                             const QDateTime& now, Qt::CaseSensitivity extensionCase,
                             std::shared_ptr<filesafe::FileOps> ops)
{
    // The typed folder is the operator's choice: a link there is followed, once.
    const std::string shown = QFile::encodeName(typed).toStdString();
    filesafe::Result<filesafe::Root> folder = filesafe::Root::open(shown, false, ops);
    if (folder) {
        const QString stamped = now.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QLatin1Char('_') + baseName
            + dottedExtension(extension);
        const std::optional<std::string> name = freeNameIn(*folder, stamped);
        if (!name) {
            ExportTarget target = targetIn(std::move(folder), shown, {}, true, typed);
            target.error = QStringLiteral("No free name for %1 in %2").arg(stamped, typed);
            return target;
        }
        const QString path = QString::fromStdString(folder->pathOf(*name));
        return targetIn(std::move(folder), shown, *name, true, path);
    }
    if (const int err = folder.error().error; err != ENOTDIR && err != ENOENT)
        return targetIn(std::move(folder), shown, {}, false, typed);
    // A file name: its folder is the operator's choice, the file is replaced whole.
    const QString path = withExtension(typed, extension, extensionCase);
    const std::string native = QFile::encodeName(path).toStdString();
    const std::string name = native.substr(native.rfind('/') + 1);
    filesafe::Result<filesafe::FolderOfFile> parent = filesafe::Root::openFolderOf(native, std::move(ops));
    if (!parent)
        return targetIn(parent.error(), filesafe::folderOfPath(native), name, false, path);
    return targetIn(std::move(parent->root), filesafe::folderOfPath(native), name, false, path);
}

} // namespace exports
