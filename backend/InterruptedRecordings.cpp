/*
 * Carries the start-up repair from the notes to the log. start() reads the notes on the calling
 * thread and hands the repairs to the thread pool; the watcher's finished signal then brings the
 * results to report(). `reportPending` is true from that hand-off until report() has logged the
 * last outcome, and stays false when no note was found.
 */
#include "backend/InterruptedRecordings.h"

#include "app/Logging.h"
#include "backend/PoolHandoff.h"

#include <filesystem>
#include <system_error>

namespace {

using Repair = Vantrel::RecordingRepair;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

InterruptedRecordings::InterruptedRecordings(EventLogModel& eventLog, QObject* parent)
    : QObject(parent)
    , eventLog(eventLog)
{
    // Connected before a future is set, so the finished signal of even a very quick repair is not
    // missed.
    connect(&watcher, &QFutureWatcherBase::finished, this, &InterruptedRecordings::report);
}

void InterruptedRecordings::start(const std::string& folder)
{
    auto log = vantrel::log::get("GUIBackend");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        Vantrel::RecordingNotes::setFolder({});
        // is_directory can answer false without setting an error, hence the fallback text.
        const std::string reason = ec ? ec.message() : "something else is in the way";
        eventLog.logWarn(QStringLiteral("Cannot create %1: %2. A recording cut short by a crash cannot be "
                                        "repaired at the next start.")
                             .arg(qs(folder), qs(reason)));
        return;
    }
    // Read before this run notes anything there: only earlier runs' notes are taken.
    Vantrel::RecordingNotes::Listing listing = Vantrel::RecordingNotes::read(folder);
    Vantrel::RecordingNotes::setFolder(folder);
    for (const std::string& problem : listing.problems)
        log->warn("{}", problem);
    if (!listing.error.empty())
        eventLog.logWarn(qs(listing.error));
    if (listing.notes.empty())
        return;
    reportPending = true;
    // The task owns the notes and touches no member; the event log is written only in report().
    watcher.setFuture(vantrel::pool::run([notes = std::move(listing.notes)] {
        std::vector<Repair> repairs;
        for (const Vantrel::RecordingNote& note : notes)
            repairs.push_back(Vantrel::RecordingNotes::repair(note));
        return repairs;
    }));
}

void InterruptedRecordings::report()
{
    auto log = vantrel::log::get("GUIBackend");
    const auto future = watcher.future();
    // A task that threw leaves no result, and calling result() then would rethrow the exception
    // here, so an empty list is taken instead.
    const std::vector<Repair> repairs = future.resultCount() > 0 ? future.result() : std::vector<Repair>();
    for (const Repair& r : repairs) {
        // The event log gets what changed a file or failed to; the other two outcomes go to the
        // application log only.
        switch (r.outcome) {
        case Repair::Outcome::Cut:
            eventLog.logInfo(QStringLiteral("Recovered interrupted recording %1: removed %2 bytes of an incomplete %3")
                                 .arg(qs(r.filePath))
                                 .arg(r.removedBytes)
                                 .arg(r.dataBuffer ? QStringLiteral("buffer") : QStringLiteral("tag")));
            break;
        case Repair::Outcome::Complete:
            log->info("Interrupted recording {} ends with a whole tag: nothing to repair", r.filePath);
            break;
        case Repair::Outcome::Gone:
            log->warn("Interrupted recording {} left as it is: {}", r.filePath, r.reason);
            break;
        case Repair::Outcome::Failed:
            eventLog.logError(QStringLiteral("Cannot repair interrupted recording %1: %2").arg(qs(r.filePath), qs(r.reason)));
            break;
        }
    }
    reportPending = false;
}
