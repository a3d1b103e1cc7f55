#pragma once

#include "app/FolderResult.h"

#include <string>

// The per-user folders of the application, all under the home directory as Qt
// reports it. Each creating helper makes its folder with every missing parent when
// nothing is there and says in its result when the folder cannot be examined or
// made, or something else is in the way; it never throws.
namespace vantrel::paths {

// ~/.local/share/Vantrel/ and ~/.local/share/Vantrel/logs/, only named: nothing
// is examined or created.
std::string dataDir();
std::string logsDir();

// ~/.local/share/Vantrel/logs/gui/
FolderResult guiLogDir();

// ~/.local/share/Vantrel/config/
FolderResult configDir();
// The same folder, only named: nothing is examined or created.
std::string configDirPath();

// ~/.local/share/Vantrel/config/systems/, after the configuration folder.
FolderResult systemsConfigDir();
// The same folder, only named: nothing is examined or created.
std::string systemsConfigDirPath();

// ~/.local/share/Vantrel/helmetscan/
FolderResult helmetScanDir();

// The recordings folder chosen in the application settings ("recording_dir"),
// exactly as written there, or ~/Vantrel/recordings/ when none is set or the
// setting is empty. Creates and loads the settings when they do not exist yet.
FolderResult defaultRecordingsDir();
// The same folder, only named: the settings are loaded, the folder is neither
// examined nor created.
std::string defaultRecordingsDirPath();

// Whether `dir` can be used as a folder: it is one, or nothing is there yet
// (the first write beneath it makes it). Examined only, nothing is created;
// failed as a creating helper fails when something is in the way.
FolderResult usableFolder(const std::string& dir);

} // namespace vantrel::paths
