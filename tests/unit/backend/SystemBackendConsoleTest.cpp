#include "BackendTestSupport.h"

using namespace backend_test;

namespace {

QStringList eventLogSeverities(SystemBackend& b)
{
    QStringList out;
    EventLogModel* log = b.getEventLog();
    for (int row = 0; row < log->rowCount(); ++row)
        out.append(log->data(log->index(row), EventLogModel::SeverityRole).toString());
    return out;
}

} // namespace

// Each line is logged, recorded as a "cmd" row as typed (the "EventLog" logger
// writes it with its "Cmd: " prefix) and, with no command
// known, echoed as an error; braces in a line are not format fields.
TEST(SystemBackendConsole, LineIntakeAndErrorEcho)
{
    BACKEND_ISOLATED({
        SystemBackend& b = SystemBackend::instance();
        LogCapture log("GUIBackend");
        LogCapture rows("EventLog");
        const int before = b.getEventLog()->rowCount();
        for (const QString line : {QStringLiteral("foo bar"), QStringLiteral("echo {x}"), QStringLiteral("  ")}) {
            SCOPED_TRACE(line.toStdString());
            b.handleConsoleCommand(line);
            EXPECT_TRUE(hasLine(log, "Console cmd: " + line.toStdString()));
            EXPECT_TRUE(hasLine(rows, "Cmd: " + line.toStdString()));
        }
        EXPECT_EQ(eventLogMessages(b).mid(before),
                  (QStringList{"foo bar", "cmd: foo bar", "echo {x}", "cmd: echo {x}", "  ", "cmd:   "}));
        EXPECT_EQ(eventLogSeverities(b).mid(before), (QStringList{"cmd", "error", "cmd", "error", "cmd", "error"}));
    });
}
