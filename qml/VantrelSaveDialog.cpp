#include "qml/VantrelSaveDialog.h"

#include "app/Logging.h"
#include "app/VantrelConfig.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QLineEdit>
#include <QStandardPaths>

#include <algorithm>

namespace {

QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList places = QStandardPaths::standardLocations(location);
    return places.isEmpty() ? QString() : places.first();
}

const QString kConfFilter = QStringLiteral("Conf files (*.conf)");

// A chooser that gives the pointer back before it leaves the screen. Its name field
// suggests names in a popup, and an open popup holds the X pointer grab; accepted
// with Return while the popup showed, the chooser was unmapped at once but dropped
// the popup, and with it the grab, only while it was torn down afterwards. A click
// in between went to the popup and was lost: on a loaded machine for long enough
// that an operator clicking the next button met it. Closing the popup first puts
// the ungrab ahead of the unmap.
class Chooser : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void done(int result) override
    {
        const QList<QLineEdit*> edits = findChildren<QLineEdit*>();
        for (QLineEdit* edit : edits) {
            QCompleter* completer = edit->completer();
            if (completer && completer->popup() && completer->popup()->isVisible())
                completer->popup()->hide();
        }
        QFileDialog::done(result);
    }
};

// Centred on the window it is asked from and kept on that window's screen, as
// the application's other secondary windows are (on the screen when no window
// has the focus). Its parent is a widget never shown, over whose corner Qt
// would place it: at the screen's top left, over the header.
void centreOverAsker(QDialog& dialog)
{
    const QWindow* from = QGuiApplication::focusWindow();
    const QScreen* screen = from && from->screen() ? from->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    dialog.adjustSize();
    QRect frame({}, dialog.size().boundedTo(area.size()));
    frame.moveCenter(from ? from->geometry().center() : area.center());
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    dialog.move(frame.topLeft());
}

// The first chosen path, or empty when the operator cancelled.
QString choose(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
               QFileDialog::FileMode mode, QFileDialog::AcceptMode acceptMode, QFileDialog::Options options = {})
{
    Chooser dialog(parent, caption, dir, filter);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(acceptMode);
    dialog.setOptions(options);
    centreOverAsker(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

VantrelSaveDialog::VantrelSaveDialog(QWidget* parent)
    : QWidget(parent)
{
}

QString VantrelSaveDialog::saveFile()
{
    // The chooser itself asks before replacing a file; no suffix is added.
    const QString path = choose(this, QStringLiteral("Save configuration"),
        firstLocation(QStandardPaths::DownloadLocation), kConfFilter, QFileDialog::AnyFile, QFileDialog::AcceptSave);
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
    const QString path = choose(this, QStringLiteral("Load configuration"),
        firstLocation(QStandardPaths::DownloadLocation), fileType, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    if (!path.isEmpty())
        vantrel::log::get("GUIBackend")->info("SaveDialog: Selected load file path: {}", path.toStdString());
    return path;
}

QString VantrelSaveDialog::getDirectory(QString dir)
{
    const QString start = dir.isEmpty() ? firstLocation(QStandardPaths::HomeLocation) : dir;
    const QString path = choose(this, QStringLiteral("Directory Select"), start, QString(), QFileDialog::Directory,
        QFileDialog::AcceptOpen, QFileDialog::ShowDirsOnly);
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
