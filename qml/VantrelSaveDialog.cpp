#include "qml/VantrelSaveDialog.h"

#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace {

QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList places = QStandardPaths::standardLocations(location);
    return places.isEmpty() ? QString() : places.first();
}

const QString kConfFilter = QStringLiteral("Conf files (*.conf)");

} // namespace

VantrelSaveDialog::VantrelSaveDialog(QWidget* parent)
    : QWidget(parent)
{
}

QString VantrelSaveDialog::saveFile()
{
    // The chooser itself asks before replacing a file; no suffix is added.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save configuration"),
        firstLocation(QStandardPaths::DownloadLocation), kConfFilter);
    if (!path.isEmpty())
        vantrel::log::get("GUIBackend")->info("SaveDialog: Selected save file path: {}", path.toStdString());
    return path;
}

QString VantrelSaveDialog::loadFile()
{
    return loadFile(kConfFilter);
}

QString VantrelSaveDialog::loadFile(QString fileType)
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Load configuration"),
        firstLocation(QStandardPaths::DownloadLocation), fileType);
    if (!path.isEmpty())
        vantrel::log::get("GUIBackend")->info("SaveDialog: Selected load file path: {}", path.toStdString());
    return path;
}

QString VantrelSaveDialog::getDirectory(QString dir)
{
    const QString start = dir.isEmpty() ? firstLocation(QStandardPaths::HomeLocation) : dir;
    const QString path = QFileDialog::getExistingDirectory(this, QStringLiteral("Directory Select"), start,
        QFileDialog::ShowDirsOnly);
    if (!path.isEmpty())
        vantrel::log::get("GUIBackend")->info("SaveDialog: Selected directory: {}", path.toStdString());
    return path;
}

QString VantrelSaveDialog::getHomeDirectory()
{
    return firstLocation(QStandardPaths::HomeLocation);
}

QString VantrelSaveDialog::getCurrentDirectory()
{
    return QDir::currentPath();
}

QString VantrelSaveDialog::getRecordingDirectory()
{
    if (VantrelConfig* config = VantrelConfig::instance()) {
        if (const auto stored = config->getRecordingDir())
            return QString::fromStdString(*stored);
    }
    return getCurrentDirectory();
}

void VantrelSaveDialog::updateRecordingDirectory(QString path)
{
    if (VantrelConfig* config = VantrelConfig::instance())
        config->setRecordingDir(path.toStdString());
}
