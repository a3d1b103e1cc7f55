/*
 * Deletes the GUI logs whose names carry a stamp or number, and the old single log. File system
 * errors are taken as error codes and logged, so one file that cannot be removed does not stop the
 * others.
 */
#include "backend/update/GuiLogs.h"

#include "app/AppPaths.h"
#include "app/Logging.h"

#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

void pruneOldGuiLogs()
{
    namespace fs = std::filesystem;
    // Runs on the library thread: nothing here may throw.
    auto log = vantrel::log::get("GUIBackend");
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}_vantrel-gui\.log$)");
    // Matches 12345678_123456_vantrel-gui.log, but not the same name with anything before or after
    // it.
    static const std::regex numbered(R"(^\d{8}_\d{6}_vantrel-gui\.log$)");

    auto removeEntry = [&log](const fs::path& path, const std::string& shown) {
        log->info("Removing old gui log: {}", shown);
        std::error_code ec;
        fs::remove(path, ec);
        if (ec)
            log->error("Unable to remove old gui log {}: {}", path.string(), ec.message());
    };

    const vantrel::paths::FolderResult guiDir = vantrel::paths::guiLogDir();
    if (!guiDir.ok()) {
        log->error("Unable to open the gui log folder: {}", guiDir.error());
    } else {
        std::error_code ec;
        fs::directory_iterator it(guiDir.path(), ec);
        if (ec)
            log->error("Unable to list {}: {}", guiDir.path(), ec.message());
        // increment(ec) reports an error where ++ would throw; the error then ends the loop.
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (std::regex_match(name, stamped) || std::regex_match(name, numbered))
                removeEntry(it->path(), name);
        }
    }

    const fs::path oldLog = fs::path(vantrel::paths::logsDir()) / "vantrel-gui.log";
    std::error_code ec;
    // Looks at the link itself, so a dangling link is found and removed too.
    if (fs::exists(fs::symlink_status(oldLog, ec)))
        removeEntry(oldLog, oldLog.string());
}
