// The face's own settings: the settings mirrors, the console's flag, the
// installed documents, and the cache and warnings resets.

#include "backend/SystemBackend.h"

#include "app/ConfigSingleton.h"
#include "app/Logging.h"
#include "app/VantrelConfig.h"
#include "backend/update/InstallPaths.h"

#include <vantrel/System.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>

namespace {

VantrelConfig* settings()
{
    return ConfigSingleton<VantrelConfig>::instance();
}

// The first readable file of the documentation folder matching `pattern`
// (wildcards, any letter case), by name without regard to case; empty if none.
// The folders are tried in order (a build's staged copy, then the installed one).
QString findDocument(const QString& pattern)
{
    for (const QString& path : install_paths::docDirs()) {
        const QDir dir(path);
        const QFileInfoList found = dir.entryInfoList({pattern}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        if (!found.isEmpty())
            return found.first().absoluteFilePath();
    }
    return {};
}

// Starts a desktop program for the operator and leaves it running; one that
// cannot be started (missing, not executable) is logged, as nothing else shows it.
void startViewer(const QString& program, const QStringList& arguments)
{
    QProcess viewer;
    viewer.setProgram(program);
    viewer.setArguments(arguments);
    if (!viewer.startDetached())
        vantrel::log::get("GUIBackend")
            ->error("Unable to start {}: {}", program.toStdString(), viewer.errorString().toStdString());
}

} // namespace

// ---- settings mirrors and the console's flag ----

int SystemBackend::colorblindMode() const
{
    auto* config = settings();
    return config ? config->getColorblindPalette().value_or(0) : 0;
}

void SystemBackend::setColorblindMode(int mode)
{
    auto* config = settings();
    if (!config || colorblindMode() == mode)
        return;
    config->setColorblindPalette(mode);
    Q_EMIT colorblindModeChanged();
}

bool SystemBackend::recorderBidsMode() const
{
    auto* config = settings();
    return config ? config->getRecorderBidsMode().value_or(true) : true;
}

void SystemBackend::setRecorderBidsMode(bool bidsMode)
{
    auto* config = settings();
    if (!config || recorderBidsMode() == bidsMode)
        return;
    config->setRecorderBidsMode(bidsMode);
    Q_EMIT recorderBidsModeChanged();
}

bool SystemBackend::analysisFeatureEnabled() const
{
    auto* config = settings();
    return config ? config->getFeatureFlag("analysis").value_or(false) : false;
}

bool SystemBackend::bidsFeatureEnabled() const
{
    auto* config = settings();
    return config ? config->getFeatureFlag("bids").value_or(false) : false;
}

void SystemBackend::setConsoleEnabled(bool enabled)
{
    if (consoleEnabled == enabled)
        return;
    consoleEnabled = enabled;
    Q_EMIT consoleEnabledChanged();
}

// ---- documents ----

void SystemBackend::launchUserManual()
{
    const QString manual = findDocument(QStringLiteral("Vantrel_User_Manual_rev*.pdf"));
    if (manual.isEmpty()) {
        vantrel::log::get("GUIBackend")->error("Unable to locate manual");
        return;
    }
    startViewer(install_paths::pdfViewer(), {QStringLiteral("-i"), QStringLiteral("1"), manual});
}

void SystemBackend::launchReleaseNotes()
{
    const QString notes = findDocument(QStringLiteral("RELEASE_NOTES.txt"));
    if (notes.isEmpty()) {
        vantrel::log::get("GUIBackend")->error("Unable to locate release notes");
        return;
    }
    startViewer(install_paths::textEditor(), {notes});
}

void SystemBackend::launchLicenses()
{
    const QString dir = install_paths::licensesDir();
    if (!QFileInfo(dir).isDir()) {
        vantrel::log::get("GUIBackend")->error("Unable to locate licenses dir");
        return;
    }
    startViewer(install_paths::fileManager(), {QFileInfo(dir).absoluteFilePath()});
}

QString SystemBackend::getReleaseNotes()
{
    const QStringList dirs = install_paths::docDirs();
    QString path = dirs.last() + QStringLiteral("/RELEASE_NOTES.txt");
    for (const QString& dir : dirs) {
        if (QFileInfo::exists(dir + QStringLiteral("/RELEASE_NOTES.txt"))) {
            path = dir + QStringLiteral("/RELEASE_NOTES.txt");
            break;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("Error reading Release Notes");
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    return in.readAll();
}

// ---- resets ----

void SystemBackend::clearCache()
{
    vantrel::log::get("GUIBackend")->info("Clearing cache");
    if (features.session.system)
        features.session.system->ClearCache();
}

void SystemBackend::resetWarnings()
{
    vantrel::log::get("GUIBackend")->info("Reset warnings");
    if (auto* config = settings()) {
        config->setDiskSpaceMonitorOnStartEnable(true);
        config->setDiskSpaceMonitorOnRecordingEnable(true);
    }
}
