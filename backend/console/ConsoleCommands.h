#pragma once

// The operator's console: a typed line is split into words and run by the
// command its first word names; "exec" runs a file of such lines, "sleep"
// pauses it. Each command answers with true, or false for the line's error
// echo. The commands live in Console*.cpp by family.

#include "backend/DeviceSession.h"
#include "backend/OperationGate.h"
#include "backend/console/ConsoleActions.h"
#include "models/EventLogModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <utility>
#include <vector>

#include <sys/types.h>

class ConsoleCommands : public QObject {
    Q_OBJECT

public:
    ConsoleCommands(EventLogModel& eventLog, DeviceSession& session, OperationGate& gate, ConsoleActions& actions,
                    QObject* parent = nullptr);

    // Runs one line typed or read from a script: in the event log as a
    // command, then its error echo when it fails.
    void handleLine(const QString& cmdline);
    // Runs the pending script lines up to the next pause or the end.
    void runScript();

    // Appends the numbers of a console number list ("1,3-5") to out.
    static void parseNumberList(const QString& text, std::vector<int>& out);

private:
    using Command = bool (ConsoleCommands::*)(const QStringList& tokens);
    static const std::map<QString, Command>& commands();
    // False, with the error entry, when no system is connected.
    bool systemReady();

    bool sensorSelect(const QStringList& tokens);
    bool helmetCoilNum(const QStringList& tokens);
    bool helmetScan(const QStringList& tokens);
    bool helmetSlotSelect(const QStringList& tokens);
    bool privilegeCtl(const QStringList& tokens);
    bool fullcal(const QStringList& tokens);
    bool recording(const QStringList& tokens);
    bool saveSensorInfo(const QStringList& tokens);
    bool saveSystemConfig(const QStringList& tokens);
    bool saveEventLog(const QStringList& tokens);
    bool pullDiagnostics(const QStringList& tokens);
    bool support(const QStringList& tokens);
    bool installParameters(const QStringList& tokens);
    bool sensorSerial(const QStringList& tokens);
    bool numToSocket(const QStringList& tokens);
    bool streamIdFromString(const QStringList& tokens);
    bool streamCtl(const QStringList& tokens);
    bool triggerCtl(const QStringList& tokens);
    bool wavegenCtl(const QStringList& tokens);
    bool wavegenReset(const QStringList& tokens);
    bool aoutCtl(const QStringList& tokens);
    bool hpiCtl(const QStringList& tokens);
    bool exec(const QStringList& tokens);
    bool sleep(const QStringList& tokens);
    static void removeSupportKeys();

    EventLogModel& eventLog;
    DeviceSession& session;
    OperationGate& gate;
    ConsoleActions& actions;

    // The pending lines of the script that runs.
    QStringList scriptLines;
    // Set while the runner works through the pending lines.
    bool scriptRunning = false;
    // Set by a "sleep" that started its timer: the runner stops there.
    bool sleepStarted = false;
    // Only the latest pause resumes the runner.
    quint64 pauseGeneration = 0;
    // The files (device, inode) of the scripts started since the last pause.
    QList<std::pair<dev_t, ino_t>> scriptsSinceSleep;
};
