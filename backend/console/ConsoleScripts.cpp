// Console scripts: "exec" loads a file of console lines, "sleep" pauses it, and
// the runner works through the pending lines on the GUI thread. The runner never
// calls itself: an "exec" inside a script only replaces the pending lines.

#include "backend/console/ConsoleCommands.h"

#include "app/Logging.h"
#include "backend/console/internal/ConsoleParsing.h"

#include "filesafe/Error.h"
#include "filesafe/LimitedJson.h"
#include "filesafe/RegularFile.h"

#include <QIODevice>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>

namespace {

// Why the script opened as `file` cannot run, for the console; empty when `text`
// holds it. What stands at the name is told in filesafe's own words.
QString scriptProblem(const QString& name, const filesafe::Result<filesafe::RegularFile>& file, std::string& text)
{
    // An open's error names the file by the path it was given: `name`.
    const auto told = [](const filesafe::Error& error) { return QString::fromStdString(error.message({})); };
    if (!file && filesafe::isMissing(file.error()))
        return QStringLiteral("Failed to find script: ") + name;
    if (!file && filesafe::isNotRegular(file.error())) {
        // A link is followed once; a loop of them is named like anything else there that is no file.
        filesafe::Error refused = file.error();
        if (refused.error == ELOOP)
            refused.error = ENXIO;
        return told(refused);
    }
    if (!file)
        return told(file.error());
    filesafe::Result<std::string> read
        = filesafe::readWhole(*filesafe::systemFileOps(), file->fd.get(), file->st, filesafe::kMaxFileBytes);
    if (read) {
        text = std::move(read).value();
        return {};
    }
    if (read.error().error == EFBIG)
        return QStringLiteral("%1 is too large for a script (more than %2 MiB)")
            .arg(name)
            .arg(filesafe::kMaxFileBytes >> 20);
    return QString::fromStdString(read.error().message(name.toStdString()));
}

} // namespace

bool ConsoleCommands::exec(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const QString& name = tokens[1];
    // Opened without waiting and its type checked on the descriptor: a FIFO or a
    // device, there from the start or swapped in, never blocks the GUI thread.
    const filesafe::Result<filesafe::RegularFile> file
        = filesafe::openChosenFile(*filesafe::systemFileOps(), name.toStdString(), O_RDONLY);
    std::string text;
    const QString problem = scriptProblem(name, file, text);
    if (!problem.isEmpty()) {
        // In the console the script was asked for, and so in the log file too.
        eventLog.logError(problem);
        return false;
    }
    // The file that was opened, not whatever its name leads to now.
    const std::pair<dev_t, ino_t> opened{file->st.st_dev, file->st.st_ino};
    if (scriptRunning && scriptsSinceSleep.contains(opened)) {
        // Without a pause this chain of scripts would run forever on the GUI thread.
        eventLog.logError(QStringLiteral("Script loop without sleep: ") + name);
        scriptLines.clear();
        return false;
    }
    QStringList lines;
    QString content = QString::fromStdString(text);
    QTextStream in(&content, QIODevice::ReadOnly);
    while (!in.atEnd())
        lines.append(in.readLine());

    scriptLines = lines;
    actions.setConsoleEnabled(false);
    if (scriptRunning) {
        // The running loop goes on with the new lines.
        scriptsSinceSleep.append(opened);
        return true;
    }
    // A fresh start: a pause still pending belongs to what this replaces.
    ++pauseGeneration;
    scriptsSinceSleep = {opened};
    runScript();
    return true;
}

bool ConsoleCommands::sleep(const QStringList& tokens)
{
    if (tokens.size() < 2)
        return false;
    const auto count = console::readUnsigned(tokens[1]);
    if (!count)
        return false;
    // Qt's timers take an int.
    const int ms = static_cast<int>(std::min<uint32_t>(*count, std::numeric_limits<int>::max()));
    actions.setConsoleEnabled(false);
    sleepStarted = true;
    scriptsSinceSleep.clear();
    const quint64 generation = ++pauseGeneration;
    QTimer::singleShot(ms, this, [this, generation]() {
        if (generation == pauseGeneration)
            runScript();
    });
    return true;
}

void ConsoleCommands::runScript()
{
    if (scriptRunning)
        return;
    scriptRunning = true;
    while (!scriptLines.isEmpty()) {
        const QString line = scriptLines.takeFirst();
        sleepStarted = false;
        handleLine(line);
        if (sleepStarted) {
            sleepStarted = false;
            scriptRunning = false;
            return;
        }
    }
    scriptRunning = false;
    scriptsSinceSleep.clear();
    vantrel::log::get("GUIBackend")->info("Script complete");
    actions.setConsoleEnabled(true);
}
