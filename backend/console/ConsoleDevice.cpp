// Console commands for device access, exports and queries.

#include "backend/console/ConsoleCommands.h"

#include "app/Logging.h"
#include "backend/console/internal/ConsoleParsing.h"
#include "backend/console/internal/ExportTarget.h"

#include <vantrel/StreamID.h>
#include <vantrel/System.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <regex>
#include <system_error>

namespace {

const QString kDefaultExportDir = QStringLiteral("/tmp");

// Where the export the operator typed goes; no folder typed means /tmp.
exports::ExportTarget exportTarget(const QStringList& tokens, const QString& baseName, const QString& extension,
                                   Qt::CaseSensitivity extensionCase = Qt::CaseInsensitive)
{
    return exports::exportTargetFor(tokens.size() >= 2 ? tokens[1] : kDefaultExportDir, baseName, extension,
                                    QDateTime::currentDateTime(), extensionCase);
}

} // namespace

// Takes the one word "restore", and makes the same device call that "support end" starts with.
bool ConsoleCommands::privilegeCtl(const QStringList& tokens)
{
    if (tokens.size() < 2 || tokens[1] != QStringLiteral("restore"))
        return false;
    if (!systemReady())
        return false;
    session.system->RestorePrivileges();
    return true;
}

bool ConsoleCommands::fullcal(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const bool enable = tokens[1] == QStringLiteral("enable");
    // With enable false the word is either "disable" or unknown, and this rejects the unknown
    // ones: "Enable" fails here instead of switching fullcal off.
    if (!enable && tokens[1] != QStringLiteral("disable"))
        return false;
    if (!systemReady())
        return false;
    session.system->SetFullcal(enable);
    return true;
}

bool ConsoleCommands::recording(const QStringList& tokens)
{
    // There is no start command: recordings start from the recorder window.
    if (tokens.size() < 2 || tokens[1] != QStringLiteral("stop"))
        return false;
    // stopRecording gives no result, so the command succeeds whether or not a recording was
    // running.
    actions.stopRecording();
    return true;
}

bool ConsoleCommands::saveSensorInfo(const QStringList& tokens)
{
    if (!systemReady())
        return false;
    // Passes Qt::CaseSensitive for the extension, where the other two exports keep the helper's
    // default of ignoring case.
    const exports::ExportTarget target
        = exportTarget(tokens, QStringLiteral("sensor_info"), QStringLiteral("tsv"), Qt::CaseSensitive);
    if (!target.error.isEmpty()) {
        eventLog.logError(QStringLiteral("Cannot save sensor info: ") + target.error);
        return false;
    }
    // Positions are fetched only once the target is accepted, and go into the file as they stand
    // at this moment.
    const Vantrel::LocalizedSensorMap positions = actions.sensorPositions();
    if (!session.system->SaveSensorInfo(positions, target.folder, target.name, target.exclusive))
        return false;
    eventLog.logInfo(QStringLiteral("Saving sensor info to ") + target.path);
    return true;
}

bool ConsoleCommands::saveSystemConfig(const QStringList& tokens)
{
    if (!systemReady())
        return false;
    const exports::ExportTarget target = exportTarget(tokens, QStringLiteral("system_config"), QStringLiteral("txt"));
    if (!target.error.isEmpty()) {
        eventLog.logError(QStringLiteral("Cannot save system config: ") + target.error);
        return false;
    }
    // The info entry comes only after the device library has accepted the export; a refusal leaves
    // just the line's echo.
    if (!session.system->SaveSystemConfig(target.folder, target.name, target.exclusive))
        return false;
    eventLog.logInfo(QStringLiteral("Saving system config to ") + target.path);
    return true;
}

// Works without a connected system, since the event log belongs to the application; hence no
// systemReady() here.
bool ConsoleCommands::saveEventLog(const QStringList& tokens)
{
    const exports::ExportTarget target = exportTarget(tokens, QStringLiteral("event_log"), QStringLiteral("txt"));
    // Two kinds of failure are kept apart. An error text in the target ends the command here,
    // before the log gets its "Saving" entry; a folder that holds an error instead of a handle is
    // reported further down through saveFailed, after that entry.
    if (!target.error.isEmpty()) {
        eventLog.logError(QStringLiteral("Cannot save event log: ") + target.error);
        return false;
    }
    // Added first, so the file ends with it.
    eventLog.logInfo(QStringLiteral("Saving event log to ") + target.path);
    // saveTo reports its own failure; the echo marks the line as failed.
    if (!target.folder)
        return eventLog.saveFailed(QString::fromStdString(filesafe::pathBeneath(target.shownFolder, target.name)),
                                   target.folder.error());
    return eventLog.saveTo(**target.folder, target.name, target.exclusive);
}

bool ConsoleCommands::pullDiagnostics(const QStringList&)
{
    actions.pullDiagnostics();
    return true;
}

// "sync" only refreshes the support access, while "end" closes it on the device and then deletes
// the local key files. The word is checked before the system, so a mistyped one does not also
// report a missing connection.
bool ConsoleCommands::support(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const bool end = tokens[1] == QStringLiteral("end");
    if (!end && tokens[1] != QStringLiteral("sync"))
        return false;
    if (!systemReady())
        return false;
    if (!end) {
        session.system->SyncSupportAccess();
        return true;
    }
    // Key removal comes last and returns nothing: a key file that cannot be deleted shows up in
    // the log file, but the command still succeeds.
    session.system->RestorePrivileges();
    session.system->EndSupportAccess();
    removeSupportKeys();
    return true;
}

// Collects the matching names directly inside ~/.ssh, without descending into subfolders, then
// deletes them one by one. Filesystem errors are logged and never reach the caller as a result.
void ConsoleCommands::removeSupportKeys()
{
    namespace fs = std::filesystem;
    auto log = vantrel::log::get("GUIBackend");
    const fs::path folder = (QDir::homePath() + QStringLiteral("/.ssh")).toStdString();
    // The overloads taking an error code report through it instead of throwing, so an unreadable
    // folder does not raise an exception out of a console command.
    std::error_code ec;
    // No such folder means no keys to remove, so this is not logged as an error.
    if (!fs::is_directory(folder, ec))
        return;
    // regex_match must cover the whole name. The trailing ".*" also takes in names such as
    // "vantrel_support_id_ed25519.pub", while "my_vantrel_support_id_ed25519" stays. Widening this
    // pattern would delete other keys of the user.
    static const std::regex keyName("^vantrel_support_id_ed25519.*$", std::regex::ECMAScript);
    // Listed first, removed after: removing while iterating is unspecified.
    std::vector<fs::path> keys;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        log->error("Failed to list {}: {}", folder.string(), ec.message());
        return;
    }
    // On an error increment(ec) turns the iterator into the end iterator, so the loop stops and ec
    // is looked at afterwards. Keys found up to then are still removed.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (std::regex_match(name, keyName))
            keys.push_back(it->path());
    }
    if (ec)
        log->error("Failed to list {}: {}", folder.string(), ec.message());
    // remove() returns false with ec clear when the file has already gone, which is not an error
    // here. A failure on one key does not keep the rest from being tried.
    for (const fs::path& key : keys) {
        log->info("Removing key: {}", key.filename().string());
        // remove() takes a link itself, never its target, and only an empty folder.
        if (!fs::remove(key, ec) && ec)
            log->error("Failed to remove {}: {}", key.string(), ec.message());
    }
}

bool ConsoleCommands::installParameters(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    // Only hands the file name over; installParameters returns nothing, so true here does not mean
    // the parameters were installed.
    actions.installParameters(tokens[1]);
    return true;
}

bool ConsoleCommands::sensorSerial(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const auto sensor = console::readInt(tokens[1]);
    // The number is tested first, so a malformed one fails without a "No connected system" entry.
    if (!sensor || !systemReady())
        return false;
    const std::string serial = session.system->GetSensorSerial(*sensor);
    // An empty serial is taken as no answer for this sensor and fails the line.
    if (serial.empty())
        return false;
    eventLog.logInfo(QStringLiteral("Sensor serial for S") + QString::number(*sensor) + QStringLiteral(" is ")
        + QString::fromStdString(serial));
    return true;
}

bool ConsoleCommands::numToSocket(const QStringList& tokens)
{
    // Exactly a type and a number must follow the command; extra words are refused, unlike in most
    // commands here.
    if (tokens.size() != 3)
        return false;
    const auto number = console::readInt(tokens[2]);
    if (!number)
        return false;
    const auto cardType = console::cardTypeOfWord(tokens[1]);
    if (!cardType) {
        eventLog.logError(QStringLiteral("Unknown type ") + tokens[1]);
        return false;
    }
    if (!systemReady())
        return false;
    int chassis = 0;
    int socket = 0;
    // Both results come back through the pointers and are shown only when the call returns true,
    // so the initial zeros are never reported as a location.
    if (!session.system->NumberToSocket(*cardType, *number, &chassis, &socket))
        return false;
    eventLog.logInfo(QStringLiteral("Chassis: ") + QString::number(chassis) + QStringLiteral(" Socket: ")
        + QString::number(socket));
    return true;
}

bool ConsoleCommands::streamIdFromString(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const QString& name = tokens[1];
    uint32_t id = 0;
    // Translating a name needs no connected system. The result is shown in hexadecimal without
    // padding: an id of 26 reads 0x1a.
    if (!Vantrel::StreamIDBase::GetStreamIdFromString(name.toStdString(), id, -1)) {
        // This detail goes to the log file only; the event log gets just the echo of the line.
        vantrel::log::get("GUIBackend")->error("Failed to translate streamName {}", name.toStdString());
        return false;
    }
    eventLog.logInfo(QStringLiteral("StreamId 0x") + QString::number(id, 16) + QStringLiteral(" for ") + name);
    return true;
}
