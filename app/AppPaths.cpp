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

// Makes sure dir (ending in "/") is a directory, creating missing parents.
std::string ensureDirectory(const std::string& dir)
{
    namespace fs = std::filesystem;
    const fs::path path(dir);
    const fs::file_status status = fs::status(path); // throws when it cannot be examined
    if (fs::exists(status)) {
        if (!fs::is_directory(status))
            throw fs::filesystem_error("not a directory", path, std::make_error_code(std::errc::not_a_directory));
        return dir;
    }
    fs::create_directories(path);
    return dir;
}

std::string withTrailingSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

std::string dataDir()
{
    return productDataDir();
}

std::string logsDir()
{
    return productDataDir() + "logs/";
}

std::string guiLogDir()
{
    return ensureDirectory(productDataDir() + "logs/gui/");
}

std::string configDirPath()
{
    return productDataDir() + "config/";
}

std::string configDir()
{
    return ensureDirectory(configDirPath());
}

std::string systemsConfigDir()
{
    return ensureDirectory(configDir() + "systems/");
}

std::string helmetScanDir()
{
    return ensureDirectory(productDataDir() + "helmetscan/");
}

std::string defaultRecordingsDir()
{
    std::optional<std::string> configured;
    if (auto config = ConfigSingleton<VantrelConfig>::instance())
        configured = config->getRecordingDir();
    if (configured && !configured->empty())
        return ensureDirectory(withTrailingSlash(*configured));
    return ensureDirectory(homeDir() + "/Vantrel/recordings/");
}

} // namespace vantrel::paths
