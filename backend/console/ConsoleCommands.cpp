// The operator's console: intake of a line, the command table and what every
// command shares. The commands themselves live in Console*.cpp by family.

#include "backend/console/ConsoleCommands.h"

#include "app/Logging.h"
#include "backend/console/internal/ConsoleParsing.h"

void ConsoleCommands::parseNumberList(const QString& text, std::vector<int>& out)
{
    console::appendNumberList(text, out);
}

// Built once, on the first call, and shared from then on. The keys are matched exactly as typed,
// so "Sleep" is not "sleep". A new command needs an entry here and a handler with the Command
// signature; a word without an entry fails in handleLine.
const std::map<QString, ConsoleCommands::Command>& ConsoleCommands::commands()
{
    static const std::map<QString, Command> commands = {
        {QStringLiteral("sensorselect"), &ConsoleCommands::sensorSelect},
        {QStringLiteral("helmetcoilnum"), &ConsoleCommands::helmetCoilNum},
        {QStringLiteral("helmetscan"), &ConsoleCommands::helmetScan},
        {QStringLiteral("helmetslotselect"), &ConsoleCommands::helmetSlotSelect},
        {QStringLiteral("privilegectl"), &ConsoleCommands::privilegeCtl},
        {QStringLiteral("fullcal"), &ConsoleCommands::fullcal},
        {QStringLiteral("recording"), &ConsoleCommands::recording},
        {QStringLiteral("savesensorinfo"), &ConsoleCommands::saveSensorInfo},
        {QStringLiteral("savesystemconfig"), &ConsoleCommands::saveSystemConfig},
        {QStringLiteral("saveeventlog"), &ConsoleCommands::saveEventLog},
        {QStringLiteral("pulldiagnostics"), &ConsoleCommands::pullDiagnostics},
        {QStringLiteral("support"), &ConsoleCommands::support},
        {QStringLiteral("installparameters"), &ConsoleCommands::installParameters},
        {QStringLiteral("sensorserial"), &ConsoleCommands::sensorSerial},
        {QStringLiteral("numtosocket"), &ConsoleCommands::numToSocket},
        {QStringLiteral("streamidfromstring"), &ConsoleCommands::streamIdFromString},
        {QStringLiteral("streamctl"), &ConsoleCommands::streamCtl},
        {QStringLiteral("triggerctl"), &ConsoleCommands::triggerCtl},
        {QStringLiteral("wavegenctl"), &ConsoleCommands::wavegenCtl},
        {QStringLiteral("wavegenreset"), &ConsoleCommands::wavegenReset},
        {QStringLiteral("aoutctl"), &ConsoleCommands::aoutCtl},
        {QStringLiteral("hpictl"), &ConsoleCommands::hpiCtl},
        {QStringLiteral("exec"), &ConsoleCommands::exec},
        {QStringLiteral("sleep"), &ConsoleCommands::sleep},
    };
    return commands;
}

// Keeps references only: the event log, session, gate and actions must all outlive this object.
ConsoleCommands::ConsoleCommands(EventLogModel& eventLog, DeviceSession& session, OperationGate& gate,
                                 ConsoleActions& actions, QObject* parent)
    : QObject(parent), eventLog(eventLog), session(session), gate(gate), actions(actions)
{
}

// Typed lines and script lines both come through here. An "exec" typed in the console calls
// runScript, which calls back into this method for each script line, so calls can nest; an "exec"
// within a script only swaps the pending lines.
void ConsoleCommands::handleLine(const QString& cmdline)
{
    // The line is an argument, never the format: braces in it stay literal.
    vantrel::log::get("GUIBackend")->info("Console cmd: {}", cmdline.toStdString());
    // Entered before the command runs, so whatever the command reports follows its own line in the
    // log.
    eventLog.addEntry(EventLogModel::SeverityCommand, cmdline);
    const QStringList tokens = console::splitTokens(cmdline);
    const auto& table = commands();
    // front() needs a non-empty list, so this relies on splitTokens giving at least one word, even
    // for a blank line.
    const auto command = table.find(tokens.front());
    // An unknown word stops at the first test and counts as failed. The handler gets the whole
    // list, with its own name at index 0 and the first argument at index 1.
    const bool ok = command != table.end() && (this->*(command->second))(tokens);
    if (!ok)
        eventLog.logError(QStringLiteral("cmd: ") + cmdline);
}

// Must pass before any use of session.system. It writes its own error entry, so a caller just
// returns false, and the line's echo from handleLine then follows.
bool ConsoleCommands::systemReady()
{
    return !session.missing(EventLogModel::SeverityError, QStringLiteral("No connected system"));
}
