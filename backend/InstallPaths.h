#pragma once

// Fixed paths of the installed product and the desktop programs it starts.
// $VANTREL_TEST_INSTALL_PREFIX, read once, is put in front of each so that tests
// use temporary folders and stub programs; unset, they are the shipped paths.

#include <QString>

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
inline QString licensesDir() { return at("/usr/share/vantrel/licenses"); }
inline QString updateDir() { return at("/usr/share/vantrel/update"); }
inline QString diagnosticsScript() { return at("/usr/bin/vantrel_collect_gui_diagnostics.sh"); }
inline QString pdfViewer() { return at("/usr/bin/atril"); }
inline QString textEditor() { return at("/usr/bin/mousepad"); }
inline QString fileManager() { return at("/usr/bin/thunar"); }

// Debian's interpreter, not a virtual environment's; never prefixed.
inline constexpr const char* kPython = "/usr/bin/python3";
inline constexpr int kUpdateServerPort = 8080;

// Fixed names agreed with the installed diagnostics script.
inline constexpr const char* kDiagnosticsOutput = "/tmp/vantrel_gui_diagnostics";
inline constexpr const char* kDiagnosticsOutDir = "/tmp";

} // namespace install_paths
