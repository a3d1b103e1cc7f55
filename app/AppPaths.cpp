#include "app/AppPaths.h"

#include "app/VantrelConfig.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace vantrel::paths {

namespace {

std::string homeDir()
{
    return QDir::homePath().toStdString();
}

std::string productDataDir()
{
    std::string home = homeDir();
    // A home of "/" (HOME unset) must not give "//.local".
    if (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + "/.local/share/Vantrel/";
}

FolderResult failed(const std::string& dir, const char* action, const std::error_code& reason)
{
    return FolderResult::failed(dir, std::string("Cannot ") + action + " folder " + dir + ": " + reason.message());
}

// Whether dir is a directory or nothing is there (`missing` then set),
// examined without making anything.
FolderResult examineDirectory(const std::string& dir, bool& missing)
{
    namespace fs = std::filesystem;
    missing = false;
    std::error_code error;
    const fs::file_status status = fs::status(dir, error);
    if (!error) {
        if (fs::is_directory(status))
            return FolderResult::ready(dir);
        return failed(dir, "create", std::make_error_code(std::errc::not_a_directory));
    }
    // A plain file at the path (examined with its final "/") or on the way to it.
    if (error == std::errc::not_a_directory)
        return failed(dir, "create", error);
    if (status.type() != fs::file_type::not_found)
        return failed(dir, "examine", error);
    missing = true;
    return FolderResult::ready(dir);
}

// Makes sure dir is a directory, creating it with every missing parent when
// nothing is there.
FolderResult ensureDirectory(const std::string& dir)
{
    bool missing = false;
    FolderResult examined = examineDirectory(dir, missing);
    if (!examined.ok() || !missing)
        return examined;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return failed(dir, "create", error);
    return FolderResult::ready(dir);
}

} // namespace

FolderResult usableFolder(const std::string& dir)
{
    bool missing = false;
    return examineDirectory(dir, missing);
}

std::string dataDir()
{
    return productDataDir();
}

std::string logsDir()
{
    return productDataDir() + "logs/";
}

FolderResult guiLogDir()
{
    return ensureDirectory(productDataDir() + "logs/gui/");
}

std::string configDirPath()
{
    return productDataDir() + "config/";
}

FolderResult configDir()
{
    return ensureDirectory(configDirPath());
}

std::string systemsConfigDirPath()
{
    return configDirPath() + "systems/";
}

FolderResult systemsConfigDir()
{
    if (const FolderResult config = configDir(); !config.ok())
        return FolderResult::failed(systemsConfigDirPath(), config.error());
    return ensureDirectory(systemsConfigDirPath());
}

FolderResult helmetScanDir()
{
    return ensureDirectory(productDataDir() + "helmetscan/");
}

std::string defaultRecordingsDirPath()
{
    std::optional<std::string> configured;
    if (auto config = ConfigSingleton<VantrelConfig>::instance())
        configured = config->getRecordingDir();
    // The setting is taken as written: "/data/rec" stays "/data/rec".
    if (configured && !configured->empty())
        return *configured;
    return homeDir() + "/Vantrel/recordings/";
}

FolderResult defaultRecordingsDir()
{
    return ensureDirectory(defaultRecordingsDirPath());
}

} // namespace vantrel::paths
