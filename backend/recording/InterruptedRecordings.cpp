/*
 * Repairs recordings and copy saves that an earlier run left unfinished, and tells the operator
 * what became of each. start sets the folder for this run's notes and hands the reading and
 * repairing of old notes to a pool task. The task touches no member; it returns its findings, and
 * the future watcher then calls report, which writes them to the event log. reportPending stays
 * true from the launch until report has finished.
 */
#include "backend/recording/InterruptedRecordings.h"

#include "app/Logging.h"
#include "backend/PoolHandoff.h"

#include <filesystem>
#include <system_error>

using vantrel::log::logger;

namespace {

using Repair = Vantrel::RecordingRepair;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The operator knows a recording by its first file; a later part is named after it.
QString named(const Repair& r)
{
    // Without a recorded first file the file itself counts as the first, and its plain path is
    // returned below.
    const std::string& first = r.firstFile.empty() ? r.filePath : r.firstFile;
    if (r.filePath == first)
        return qs(first);
    // For example, part 2 of a.dat stored in b.dat reads "a.dat (part 2, b.dat)". All values go
    // into one arg call, since chained calls would also replace a "%2" that happens to stand in a
    // file name.
    if (r.part > 0)
        return QStringLiteral("%1 (part %2, %3)").arg(qs(first), QString::number(r.part), qs(r.filePath));
    return QStringLiteral("%1 (in %2)").arg(qs(first), qs(r.filePath));
}

// What became of the parts beside the set that hold no data, for the end of the repair's line.
QString partsWithoutData(const Repair& r)
{
    QString text;
    // Becomes true when the part without data is also among the removed ones. That part then gets
    // its own wording below instead of being listed twice.
    bool nextRemoved = false;
    for (const std::string& part : r.removedParts) {
        if (part == r.partWithoutData)
            nextRemoved = true;
        else
            text += QStringLiteral("; the empty part %1, named before its note, was removed").arg(qs(part));
    }
    // Prepended, so the set's next part is named before the other empty parts, though it is known
    // only after the loop.
    if (!r.partWithoutData.empty())
        text.prepend(nextRemoved
                         ? QStringLiteral("; its next part %1 held no data and was removed").arg(qs(r.partWithoutData))
                         : QStringLiteral("; its next part %1 holds no data and is no longer part of it")
                               .arg(qs(r.partWithoutData)));
    return text;
}

// Shared by the outcomes Gone and Failed; the caller chooses between warning and error. For a
// copy, the reason is the whole story, so no parts are listed.
QString notRepaired(const Repair& r)
{
    if (r.copy)
        return QStringLiteral("The save of the copy %1, cut short, is not settled: %2").arg(qs(r.filePath), qs(r.reason));
    return QStringLiteral("Interrupted recording %1 not repaired: %2%3").arg(named(r), qs(r.reason), partsWithoutData(r));
}

// What a copy's settling left at the names where its save had set something
// aside, for the end of its line.
QString leftAside(const Repair& r)
{
    QString text;
    for (const std::string& name : r.leftAside)
        text += QStringLiteral("; %1 is left as it is: it is not what the save set aside").arg(qs(name));
    return text;
}

// What the name of a copy put back holds now.
QString atCopyName(const Repair& r)
{
    // There is no default branch: each known state returns its own text, and any other value falls
    // through to the empty string below.
    switch (r.copyName) {
    case Repair::CopyName::Back:
        return QStringLiteral("its parts are removed and what stood at its name is back");
    case Repair::CopyName::Nothing:
        return QStringLiteral("its parts are removed and nothing is at its name");
    case Repair::CopyName::Other:
        return QStringLiteral("its parts are removed, and what is at its name now is not what stood there before the "
                              "save");
    }
    return {};
}

} // namespace

InterruptedRecordings::InterruptedRecordings(EventLogModel& eventLog, QObject* parent)
    : QObject(parent)
    , eventLog(eventLog)
{
    // Connected before start sets a future, so even a task that ends at once is reported.
    connect(&watcher, &QFutureWatcherBase::finished, this, &InterruptedRecordings::report);
}

// Without a usable folder the operator is warned, no task is launched and report is not called for
// this attempt.
void InterruptedRecordings::start(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // An existing folder is no error for create_directories. The second test catches a path that
    // is no folder although no error was given, which is why the reason below has a text of its
    // own for an empty ec.
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        Vantrel::RecordingNotes::setFolder({});
        const std::string reason = ec ? ec.message() : "something else is in the way";
        eventLog.logWarn(QStringLiteral("Cannot create %1: %2. A recording cut short by a crash cannot be "
                                        "repaired at the next start.")
                             .arg(qs(folder), qs(reason)));
        return;
    }
    // This run's notes are its own and never listed, so they may start at once.
    Vantrel::RecordingNotes::setFolder(folder);
    // Set before the task is launched, so the flag is already true if the task finishes quickly.
    reportPending = true;
    // The folder is captured by value because the task can outlive this call and the caller's
    // string.
    watcher.setFuture(vantrel::pool::run([folder] {
        Findings found;
        found.listing = Vantrel::RecordingNotes::read(folder);
        // Repairs run one after another, one result for each listed note. Recordings in
        // listing.busy are left alone and only mentioned by report.
        for (const Vantrel::RecordingNote& note : found.listing.notes)
            found.repairs.push_back(Vantrel::RecordingNotes::repair(note));
        return found;
    }));
}

void InterruptedRecordings::report()
{
    const auto future = watcher.future();
    // A task that ended without a result has nothing to fetch; empty findings let the rest run
    // through and still clear reportPending.
    const Findings found = future.resultCount() > 0 ? future.result() : Findings();
    if (!found.listing.error.empty())
        eventLog.logWarn(qs(found.listing.error));
    for (const std::string& problem : found.listing.problems)
        eventLog.logWarn(qs(problem));
    for (const Vantrel::RecordingNote& note : found.listing.busy)
        logger()->info("Recording {} is still being written by another process: repaired at a later start if it "
                       "is cut short",
                       note.filePath.empty() ? note.notePath : note.filePath);
    // Once for every noted file, as it is now.
    for (const Repair& r : found.repairs) {
        const QString recording = named(r);
        const QString withoutData = partsWithoutData(r);
        const QString incomplete = r.dataBuffer ? QStringLiteral("buffer") : QStringLiteral("tag");
        // The level follows what the operator has to know: repaired or completed work is
        // information, lost data or a postponed or abandoned repair is a warning, and a failed
        // repair is an error. Busy goes only to the program's log.
        switch (r.outcome) {
        case Repair::Outcome::Cut:
            // With an empty next part, the removed bytes are described as lying after the last
            // whole buffer. Otherwise they are called an incomplete buffer or tag, as in "removed
            // 512 bytes of an incomplete tag".
            if (r.partWithoutData.empty())
                eventLog.logInfo(QStringLiteral("Recovered interrupted recording %1: removed %2 bytes of an incomplete %3%4")
                                     .arg(recording, QString::number(r.removedBytes), incomplete, withoutData));
            else
                eventLog.logInfo(QStringLiteral("Recovered interrupted recording %1: removed %2 bytes after its last "
                                                "whole buffer%3")
                                     .arg(recording, QString::number(r.removedBytes), withoutData));
            break;
        case Repair::Outcome::Complete:
            // Nothing is cut now; a repair cut short at an earlier start may have cut it.
            eventLog.logInfo(QStringLiteral("Interrupted recording %1 ends with a whole buffer: nothing is left to cut "
                                            "(an earlier start may have cut it)%2")
                                 .arg(recording, withoutData));
            break;
        case Repair::Outcome::NoData:
            // The remark about removed bytes appears only when there were some; with 0 its place
            // in the sentence stays empty.
            eventLog.logWarn(QStringLiteral("Interrupted recording %1 holds no data: it was cut short before its first "
                                            "whole buffer%2. The file is kept%3.")
                                 .arg(recording,
                                      r.removedBytes > 0 ? QStringLiteral(" (removed %1 bytes of an incomplete %2)")
                                                               .arg(QString::number(r.removedBytes), incomplete)
                                                         : QString(),
                                      withoutData));
            break;
        case Repair::Outcome::Busy:
            if (r.copy)
                logger()->info("The save of the copy {}, cut short, is left for a later start: {}", r.filePath, r.reason);
            else
                logger()->info("Interrupted recording {} left for a later start: {}", recording.toStdString(), r.reason);
            break;
        case Repair::Outcome::FolderMissing:
            // The wording differs because a copy's save is settled while a recording is repaired.
            // Both remain for a later start.
            if (r.copy)
                eventLog.logWarn(QStringLiteral("The save of the copy %1, cut short, is not settled now because %2: it "
                                                "is settled at a later start, once the folder is back")
                                     .arg(qs(r.filePath), qs(r.reason)));
            else
                eventLog.logWarn(QStringLiteral("Interrupted recording %1 not repaired now because %2: it is repaired "
                                                "at a later start, once the folder is back")
                                     .arg(recording, qs(r.reason)));
            break;
        case Repair::Outcome::CopyCompleted:
            eventLog.logInfo(QStringLiteral("The save of the copy %1, cut short, is completed: every part has its "
                                            "name, and what it replaced is removed%2")
                                 .arg(qs(r.filePath), leftAside(r)));
            break;
        case Repair::Outcome::CopyPutBack:
            // The operator must act here: the unfinished copy's parts are gone, so the text ends
            // by asking for the copy to be saved again.
            eventLog.logWarn(QStringLiteral("The save of the copy %1 was cut short before it stood: %2%3. Save the "
                                            "copy again.")
                                 .arg(qs(r.filePath), atCopyName(r), leftAside(r)));
            break;
        case Repair::Outcome::Gone:
            eventLog.logWarn(notRepaired(r));
            break;
        case Repair::Outcome::Failed:
            eventLog.logError(notRepaired(r));
            break;
        }
    }
    // Cleared last, after every finding has been written to the event log.
    reportPending = false;
}
