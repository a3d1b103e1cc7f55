#pragma once

#include <string>

// The per-user folders of the application, all under the home directory as Qt
// reports it. Each helper returns its folder ending in "/", creates it with every
// missing parent when needed, and throws std::filesystem::filesystem_error when the
// folder cannot be examined or created (including when something else is there).
namespace vantrel::paths {

// ~/.local/share/Vantrel/ and ~/.local/share/Vantrel/logs/, only named: nothing
// is examined or created.
std::string dataDir();
std::string logsDir();

// ~/.local/share/Vantrel/logs/gui/
std::string guiLogDir();

// ~/.local/share/Vantrel/config/
std::string configDir();
// The same folder, only named: nothing is examined or created.
std::string configDirPath();

// ~/.local/share/Vantrel/config/systems/
std::string systemsConfigDir();

// ~/.local/share/Vantrel/helmetscan/
std::string helmetScanDir();

// The recordings folder chosen in the application settings ("recording_dir"),
// or ~/Vantrel/recordings/ when none is set or the setting is empty. Creates and
// loads the settings when they do not exist yet.
std::string defaultRecordingsDir();

} // namespace vantrel::paths
