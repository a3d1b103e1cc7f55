// The operator's console: intake of a line, the command table and what every
// command shares. The commands themselves live in SystemBackendConsole*.cpp by
// family.

#include "backend/SystemBackend.h"

#include "app/Logging.h"
#include "backend/console/ConsoleParsing.h"

// Appends to `out` without clearing it, so a caller that wants a fresh list must clear first, as
// consoleHelmetCoilNum does.
void SystemBackend::parseNumberList(const QString& text, std::vector<int>& out)
{
    console::appendNumberList(text, out);
}

// Maps the first word of a line to its handler. Words match exactly, letter case included. A new
// command needs an entry here and a member taking the token list and returning bool.
const std::map<QString, SystemBackend::ConsoleCommand>& SystemBackend::consoleCommands()
{
    // Built on the first call and kept for the life of the program, so the returned reference and
    // iterators into it stay valid.
    static const std::map<QString, ConsoleCommand> commands = {
        {QStringLiteral("sensorselect"), &SystemBackend::consoleSensorSelect},
        {QStringLiteral("helmetcoilnum"), &SystemBackend::consoleHelmetCoilNum},
        {QStringLiteral("helmetscan"), &SystemBackend::consoleHelmetScan},
        {QStringLiteral("helmetslotselect"), &SystemBackend::consoleHelmetSlotSelect},
        {QStringLiteral("privilegectl"), &SystemBackend::consolePrivilegeCtl},
        {QStringLiteral("fullcal"), &SystemBackend::consoleFullcal},
        {QStringLiteral("recording"), &SystemBackend::consoleRecording},
        {QStringLiteral("savesensorinfo"), &SystemBackend::consoleSaveSensorInfo},
        {QStringLiteral("savesystemconfig"), &SystemBackend::consoleSaveSystemConfig},
        {QStringLiteral("saveeventlog"), &SystemBackend::consoleSaveEventLog},
        {QStringLiteral("pulldiagnostics"), &SystemBackend::consolePullDiagnostics},
        {QStringLiteral("support"), &SystemBackend::consoleSupport},
        {QStringLiteral("installparameters"), &SystemBackend::consoleInstallParameters},
        {QStringLiteral("sensorserial"), &SystemBackend::consoleSensorSerial},
        {QStringLiteral("numtosocket"), &SystemBackend::consoleNumToSocket},
        {QStringLiteral("streamidfromstring"), &SystemBackend::consoleStreamIdFromString},
        {QStringLiteral("streamctl"), &SystemBackend::consoleStreamCtl},
        {QStringLiteral("triggerctl"), &SystemBackend::consoleTriggerCtl},
        {QStringLiteral("wavegenctl"), &SystemBackend::consoleWavegenCtl},
        {QStringLiteral("wavegenreset"), &SystemBackend::consoleWavegenReset},
        {QStringLiteral("aoutctl"), &SystemBackend::consoleAoutCtl},
        {QStringLiteral("hpictl"), &SystemBackend::consoleHpiCtl},
        {QStringLiteral("exec"), &SystemBackend::consoleExec},
        {QStringLiteral("sleep"), &SystemBackend::consoleSleep},
    };
    return commands;
}

// Runs one typed line: it is logged, split, looked up by its first token and passed whole to the
// handler, which therefore finds its own name at index 0 and its arguments from index 1.
void SystemBackend::handleConsoleCommand(QString cmdline)
{
    // The line is an argument, never the format: braces in it stay literal.
    vantrel::log::get("GUIBackend")->info("Console cmd: {}", cmdline.toStdString());
    // Entered before the handler runs, so the command stands ahead of any event log entries it
    // causes.
    eventLog.addEntry(EventLogModel::SeverityCommand, cmdline);
    const QStringList tokens = console::splitTokens(cmdline);
    const auto& commands = consoleCommands();
    // front() has an element even for an empty line, since the split keeps empty pieces. A leading
    // blank makes the first token empty, which matches no command.
    const auto command = commands.find(tokens.front());
    // The end() test must come first, as it keeps the iterator from being dereferenced for an
    // unknown word. Unknown commands and handlers returning false end in the same error entry.
    const bool ok = command != commands.end() && (this->*(command->second))(tokens);
    if (!ok)
        eventLog.logError(QStringLiteral("cmd: ") + cmdline);
}

// Gives missing() the severity and text for an absent system and inverts its answer.
// consoleHelmetSlotSelect asks it only for slots above 0, since clearing the helmet needs no
// device.
bool SystemBackend::consoleSystemReady()
{
    return !session.missing(EventLogModel::SeverityError, QStringLiteral("No connected system"));
}
