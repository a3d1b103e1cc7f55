#pragma once

// Fixed paths of the installed product and the desktop programs it starts.
// $VANTREL_TEST_INSTALL_PREFIX, read once, is put in front of each so that tests
// use temporary folders and stub programs; unset, they are the shipped paths.

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace install_paths {

inline const QString& prefix()
{
    static const QString value = qEnvironmentVariable("VANTREL_TEST_INSTALL_PREFIX");
    return value;
}

inline QString at(const char* path)
{
    return prefix() + QLatin1String(path);
}

inline QString shareDir() { return at("/usr/share/vantrel"); }
inline QString docDir() { return at("/usr/share/vantrel/doc"); }

// The folders searched for the documents, first match first. A build stages the
// documentation beside its executable (share/vantrel/doc), so a program run from
// its build tree shows the notes of its own version, even where another version is
// installed; an installed program has no such folder and reads the installed one.
// A test prefix stands for the whole installation: then only it is searched.
inline QStringList docDirsFor(const QString& appDir, const QString& testPrefix)
{
    const QString installed = testPrefix + QLatin1String("/usr/share/vantrel/doc");
    if (testPrefix.isEmpty() && !appDir.isEmpty()) {
        const QString staged = appDir + QLatin1String("/share/vantrel/doc");
        if (QFileInfo(staged).isDir())
            return {staged, installed};
    }
    return {installed};
}

inline QStringList docDirs()
{
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return docDirsFor(appDir, prefix());
}
inline QString licensesDir() { return at("/usr/share/vantrel/licenses"); }
inline QString updateDir() { return at("/usr/share/vantrel/update"); }
inline QString diagnosticsScript() { return at("/usr/bin/vantrel_collect_gui_diagnostics.sh"); }
inline QString pdfViewer() { return at("/usr/bin/atril"); }
inline QString textEditor() { return at("/usr/bin/mousepad"); }
inline QString fileManager() { return at("/usr/bin/thunar"); }

// Debian's interpreter, not a virtual environment's; never prefixed.
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr int kUpdateServerPort = 8080;
// The update file server's port: kUpdateServerPort, or the one a test names in
// $VANTREL_TEST_UPDATE_PORT (another run on the machine may hold that one).
inline int updateServerPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("VANTREL_TEST_UPDATE_PORT", &ok);
    return ok && port > 0 && port < 65536 ? port : kUpdateServerPort;
}

// The name agreed with the installed diagnostics script, which takes no
// arguments; and the folder in which each collection gets a private folder of
// its own for the device library's bundle.
inline constexpr const char* kDiagnosticsOutput = "/tmp/vantrel_gui_diagnostics";
inline constexpr const char* kDiagnosticsOutDir = "/tmp";

} // namespace install_paths
