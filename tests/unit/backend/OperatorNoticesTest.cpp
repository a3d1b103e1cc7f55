// What the recorder tells the operator to act on (a table kept aside as
// "<name>.bad-<time>", a recording not noted) arrives as a log line of the
// library; it used to reach the log file only. The bridge hands the recorder's
// warnings on for the event log, and nothing else.

#include "backend/device/QtCallbackHandlerLogger.h"

#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>

namespace {

TEST(OperatorNotices, TheRecordersWarningsAreHandedOnForTheEventLog)
{
    BACKEND_ISOLATED({
        QtCallbackHandlerLogger bridge;
        QStringList notices;
        QObject::connect(&bridge, &QtCallbackHandlerLogger::operatorNotice,
                         [&notices](const QString& text) { notices.append(text); });
        const auto now = std::chrono::system_clock::now();
        const char* recorder = QtCallbackHandlerLogger::kRecorderComponent;
        bridge.Log(now, 3, recorder, "/data/s/participants.tsv could not be read (it is a link); it was kept as "
                                     "/data/s/participants.tsv.bad-20260101T000000 and written anew");
        bridge.Log(now, 2, recorder, "Recording started");
        bridge.Log(now, 3, "chassis-io", "link slow");
        bridge.Log(now, 3, recorder, "The recording in progress is not noted (it cannot be repaired if it is cut "
                                     "short): no folder");
        EXPECT_EQ(notices,
                  (QStringList{"/data/s/participants.tsv could not be read (it is a link); it was kept as "
                               "/data/s/participants.tsv.bad-20260101T000000 and written anew",
                               "The recording in progress is not noted (it cannot be repaired if it is cut short): "
                               "no folder"}));
    });
}

} // namespace
