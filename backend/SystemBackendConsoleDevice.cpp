// Console commands for device access, exports and queries.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/ConsoleParsing.h"

#include <vantrel/StreamID.h>
#include <vantrel/System.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <regex>
#include <system_error>

namespace {

// Runs the console commands that query or change the device, write export files or remove support
// keys. A command gets the line split into tokens, reads its arguments from index 1 on, and
// returns false on a missing or unknown argument, a device that is not ready or a call that
// reports failure. consoleSystemReady() comes before every use of `system`, and must stay there
// when a command is changed. The exports share exportTarget(), which picks the folder or file, and
// what they did goes to the event log.
const QString kDefaultExportDir = QStringLiteral("/tmp");

QString exportTarget(const QStringList& tokens)
{
    // A line of one token falls back to /tmp; with more, the second token is the target and later
    // ones are ignored.
    return tokens.size() >= 2 ? tokens[1] : kDefaultExportDir;
}

// The stamped export path for `target`; in a folder an existing name is not
// reused, so two exports within one second do not overwrite each other.
std::optional<QString> exportPath(const QString& target, const QString& baseName, const QString& extension)
{
    const QString path = SystemBackend::stampedOutputPath(target, baseName, extension);
    // A target that is not an existing folder names the file itself, so its path skips the search
    // for a free name.
    if (!QFileInfo(target).isDir())
        return path;
    // Can come back empty, so callers test the optional before using it.
    return console::freePath(path);
}

} // namespace

bool SystemBackend::consolePrivilegeCtl(const QStringList& tokens)
{
    // The argument is checked before the device, so a mistyped word fails the same way whether or
    // not a system is there.
    if (tokens.size() < 2 || tokens[1] != QStringLiteral("restore"))
        return false;
    if (!consoleSystemReady())
        return false;
    system->RestorePrivileges();
    return true;
}

bool SystemBackend::consoleFullcal(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    // False for "disable" and for an unknown word alike; the next test tells the two apart, so
    // nothing but the exact word "disable" switches it off.
    const bool enable = tokens[1] == QStringLiteral("enable");
    if (!enable && tokens[1] != QStringLiteral("disable"))
        return false;
    if (!consoleSystemReady())
        return false;
    system->SetFullcal(enable);
    return true;
}

bool SystemBackend::consoleRecording(const QStringList& tokens)
{
    // There is no start command: recordings start from the recorder window.
    if (tokens.size() < 2 || tokens[1] != QStringLiteral("stop"))
        return false;
    // stopRecording() returns nothing, so true means the stop was passed on, not that a recording
    // was running.
    stopRecording();
    return true;
}

bool SystemBackend::consoleSaveSensorInfo(const QStringList& tokens)
{
    if (!consoleSystemReady())
        return false;
    const QString target = exportTarget(tokens);
    QString path;
    const QFileInfo info(target);
    // A folder gets a time-stamped name that is not yet taken; anything else is read as a file
    // name, for which no free name is searched.
    if (info.isDir()) {
        const auto free = console::freePath(QDir(target).filePath(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral("_sensor_info.tsv")));
        if (!free)
            return false;
        path = *free;
    } else {
        std::filesystem::path file(target.toStdString());
        // Replaces an extension rather than appending one: "/tmp/a" and "/tmp/a.txt" both become
        // "/tmp/a.tsv", and "/tmp/run.v2" becomes "/tmp/run.tsv". The comparison is
        // case-sensitive.
        if (file.extension() != ".tsv")
            file.replace_extension(".tsv");
        path = QString::fromStdString(file.string());
    }
    const Vantrel::LocalizedSensorMap positions = sensorPositions;
    if (!system->SaveSensorInfo(positions, path.toStdString()))
        return false;
    // Reached only after the save returned true, so a failed save leaves no such line in the event
    // log.
    eventLog.logInfo(QStringLiteral("Saving sensor info to ") + path);
    return true;
}

bool SystemBackend::consoleSaveSystemConfig(const QStringList& tokens)
{
    if (!consoleSystemReady())
        return false;
    const auto path = exportPath(exportTarget(tokens), QStringLiteral("system_config"), QStringLiteral("txt"));
    // The empty path is tested first; the order keeps path-> from being used on an empty optional.
    if (!path || !system->SaveSystemConfig(path->toStdString()))
        return false;
    eventLog.logInfo(QStringLiteral("Saving system config to ") + *path);
    return true;
}

bool SystemBackend::consoleSaveEventLog(const QStringList& tokens)
{
    // Needs no device, so the log can be exported without a connected system.
    const auto path = exportPath(exportTarget(tokens), QStringLiteral("event_log"), QStringLiteral("txt"));
    if (!path)
        return false;
    // Added first, so the file ends with it.
    eventLog.logInfo(QStringLiteral("Saving event log to ") + *path);
    // saveToFile reports its own failure; the echo marks the line as failed.
    return eventLog.saveToFile(*path);
}

bool SystemBackend::consolePullDiagnostics(const QStringList&)
{
    pullDiagnostics();
    return true;
}

bool SystemBackend::consoleSupport(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    // As in consoleFullcal(), false covers both "sync" and an unknown word until the next test
    // rejects the latter.
    const bool end = tokens[1] == QStringLiteral("end");
    if (!end && tokens[1] != QStringLiteral("sync"))
        return false;
    if (!consoleSystemReady())
        return false;
    if (!end) {
        system->SyncSupportAccess();
        return true;
    }
    // Ending keeps a fixed order: privileges are restored, support access is ended on the device,
    // and the local key files go last. removeSupportKeys() reports its failures to the log alone,
    // so the true returned below does not cover them.
    system->RestorePrivileges();
    system->EndSupportAccess();
    removeSupportKeys();
    return true;
}

void SystemBackend::removeSupportKeys()
{
    namespace fs = std::filesystem;
    auto log = vantrel::log::get("GUIBackend");
    const fs::path folder = (QDir::homePath() + QStringLiteral("/.ssh")).toStdString();
    // The filesystem calls that take ec report errors through it instead of throwing.
    std::error_code ec;
    // No .ssh folder means there are no keys to remove, so this ends without a log line.
    if (!fs::is_directory(folder, ec))
        return;
    // Static, so the pattern is compiled once. regex_match needs the whole name to fit:
    // "vantrel_support_id_ed25519" and "vantrel_support_id_ed25519.pub" match, while
    // "old_vantrel_support_id_ed25519" does not and is left alone.
    static const std::regex keyName("^vantrel_support_id_ed25519.*$", std::regex::ECMAScript);
    // Listed first, removed after: removing while iterating is unspecified.
    std::vector<fs::path> keys;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        log->error("Failed to list {}: {}", folder.string(), ec.message());
        return;
    }
    // A failed increment(ec) turns the iterator into the end iterator, so the loop stops by itself
    // and the error is still in ec below.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::regex_match(name, keyName))
            keys.push_back(it->path());
    }
    // Logged without returning: the keys found before the error are still removed.
    if (ec)
        log->error("Failed to list {}: {}", folder.string(), ec.message());
    for (const fs::path& key : keys) {
        log->info("Removing key: {}", key.filename().string());
        // remove() takes a link itself, never its target, and only an empty folder.
        if (!fs::remove(key, ec) && ec)
            log->error("Failed to remove {}: {}", key.string(), ec.message());
    }
}

bool SystemBackend::consoleInstallParameters(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    // installParameterFile() gives nothing back to this command, so true says the name was handed
    // over, not that the file was installed.
    installParameterFile(tokens[1]);
    return true;
}

bool SystemBackend::consoleSensorSerial(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const auto sensor = console::readInt(tokens[1]);
    // Text that is not a number ends here, before the device is asked.
    if (!sensor || !consoleSystemReady())
        return false;
    const std::string serial = system->GetSensorSerial(*sensor);
    // An empty serial counts as a failed lookup, so no line with a blank serial is logged.
    if (serial.empty())
        return false;
    eventLog.logInfo(QStringLiteral("Sensor serial for S") + QString::number(*sensor) + QStringLiteral(" is ")
        + QString::fromStdString(serial));
    return true;
}

bool SystemBackend::consoleNumToSocket(const QStringList& tokens)
{
    // Exactly three tokens: the command, the card type and the number. Unlike the other commands
    // here, extra words make it fail.
    if (tokens.size() != 3)
        return false;
    const auto number = console::readInt(tokens[2]);
    if (!number)
        return false;
    const auto cardType = console::cardTypeOfWord(tokens[1]);
    // The number was parsed first, so a line with both a bad number and an unknown type fails
    // without this message.
    if (!cardType) {
        eventLog.logError(QStringLiteral("Unknown type ") + tokens[1]);
        return false;
    }
    if (!consoleSystemReady())
        return false;
    int chassis = 0;
    int socket = 0;
    // chassis and socket are read only after the call returned true; their zeros are never logged
    // as an answer on failure.
    if (!system->NumberToSocket(*cardType, *number, &chassis, &socket))
        return false;
    eventLog.logInfo(QStringLiteral("Chassis: ") + QString::number(chassis) + QStringLiteral(" Socket: ")
        + QString::number(socket));
    return true;
}

bool SystemBackend::consoleStreamIdFromString(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const QString& name = tokens[1];
    uint32_t id = 0;
    // Translates by a static library call, so it works without a connected system. The failure
    // goes to the application log, not to the event log.
    if (!Vantrel::StreamIDBase::GetStreamIdFromString(name.toStdString(), id, -1)) {
        vantrel::log::get("GUIBackend")->error("Failed to translate streamName {}", name.toStdString());
        return false;
    }
    // Base 16 to fit the 0x prefix: an id of 255 is logged as 0xff.
    eventLog.logInfo(QStringLiteral("StreamId 0x") + QString::number(id, 16) + QStringLiteral(" for ") + name);
    return true;
}
