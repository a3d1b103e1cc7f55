// The reads of shared studies as the GUI thread feels them, over studies with
// huge descriptions (10 of 15.9 MiB each, as a colleague may leave them) and a
// participants table of 833 617 rows, beside a refresh of an empty root, in the
// same run: the longest time the event loop did not run between an ask and its
// answer, and the time until the answer is in, for the list, a description
// opened for editing, the recorder's participant lookup (read, and asked
// again with the table unchanged) and its row of one participant (the last
// row, then other subjects'), the save of the large study (its description,
// a participants sidecar of 8 MiB in 2000 columns and its profile rewritten)
// and a subject's next session among 5000; and how long quitting waits for the
// pool while the list is being read. The references are the same reads on the GUI
// thread, which is what each cost while it ran there. Each figure is the best
// of several runs; every timed look replaces the answer of one before it.
// Targets: no stall over 50 ms, none over 1 ms for the participant lookup
// and row; quitting within 0.5 s. Run it pinned to cores of its own: where
// other work shares them, the scheduler's pauses of the GUI thread count too.

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/studies/StudyManager.h"
#include "backend/studies/StudyReads.h"
#include "backend/studies/StudyScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Cycle {
    double stallMs = 0.0;  // the longest the event loop did not run
    double listInMs = 0.0; // refresh() to studiesChanged
    qsizetype studies = 0;
};

// One ask driven from the event loop until `answered` fires, with a
// zero-interval timer marking every pass of the loop.
template <typename Signal>
Cycle askCycle(StudyManager& manager, Signal answered, const std::function<void()>& ask)
{
    Cycle cycle;
    QEventLoop loop;
    QTimer ticker;
    ticker.setInterval(0);
    Clock::time_point lastTick = Clock::now();
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        cycle.stallMs = std::max(cycle.stallMs, msSince(lastTick));
        lastTick = Clock::now();
    });
    const auto done = QObject::connect(&manager, answered, &loop, &QEventLoop::quit);
    Clock::time_point start;
    QTimer::singleShot(0, &loop, [&] {
        start = Clock::now();
        ask();
    });
    ticker.start();
    loop.exec();
    cycle.stallMs = std::max(cycle.stallMs, msSince(lastTick));
    cycle.listInMs = msSince(start);
    cycle.studies = manager.studyNames().size();
    QObject::disconnect(done);
    return cycle;
}

template <typename Signal>
Cycle bestAsk(int runs, StudyManager& manager, Signal answered, const std::function<void()>& ask)
{
    Cycle best{1e300, 1e300, 0};
    for (int i = 0; i < runs; ++i) {
        const Cycle c = askCycle(manager, answered, ask);
        best.stallMs = std::min(best.stallMs, c.stallMs);
        best.listInMs = std::min(best.listInMs, c.listInMs);
        best.studies = c.studies;
    }
    return best;
}

double bestMs(int runs, const std::function<void()>& body)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        body();
        best = std::min(best, msSince(start));
    }
    return best;
}

// A new modification time, so that the next lookup reads the table again.
void touch(const QString& path)
{
    static long step = 0;
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + ++step, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A manager quit while it reads the list of `root`: the time the pool is
// waited for on the way out, as the application waits for it.
double quitWhileReadingMs(const QString& root)
{
    auto manager = std::make_unique<StudyManager>();
    ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir(root.toStdString());
    manager->refresh();
    QThread::msleep(20); // well into the first description
    const Clock::time_point start = Clock::now();
    manager.reset();
    QThreadPool::globalInstance()->waitForDone();
    return msSince(start);
}

Cycle bestCycle(StudyManager& manager, int runs)
{
    return bestAsk(runs, manager, &StudyManager::studiesChanged, [&] { manager.refresh(); });
}

// A description as large as `bytes`: valid JSON, its bulk a long author list.
QByteArray hugeDescription(int study, qint64 bytes)
{
    QByteArray out = QStringLiteral(R"({"Name": "Shared %1", "BIDSVersion": "1.9.0", "Authors": [)").arg(study).toUtf8();
    out.reserve(bytes + 64);
    for (int a = 0; out.size() < bytes - 32; ++a)
        out += QStringLiteral(R"("Author %1", )").arg(a, 7, 10, QLatin1Char('0')).toUtf8();
    out += R"("Last"]})";
    return out;
}

// The root set, and the scan that setting it starts done.
void setRoot(StudyManager& manager, const QString& root)
{
    QEventLoop loop;
    manager.setBidsRoot(root);
    QObject::connect(&manager, &StudyManager::studiesChanged, &loop, &QEventLoop::quit);
    loop.exec();
}

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QCoreApplication app(argc, argv);
    const int shared = smoke ? 2 : 10;
    const qint64 descriptionBytes = smoke ? qint64{1} << 20 : qint64(15.9 * 1024 * 1024);
    const int runs = smoke ? 1 : 3;

    QTemporaryDir emptyRoot;
    QTemporaryDir sharedRoot;
    for (int s = 0; s < shared; ++s) {
        const QString dir = sharedRoot.path() + QStringLiteral("/shared%1").arg(s, 2, 10, QLatin1Char('0'));
        if (!QDir().mkpath(dir) || !write(dir + "/dataset_description.json", hugeDescription(s, descriptionBytes))) {
            std::fprintf(stderr, "cannot write the shared studies\n");
            return 1;
        }
    }

    // The first shared study lists the participants of years of recordings.
    const int rows = smoke ? 20000 : 833617;
    const QString tablePath = sharedRoot.path() + "/shared00/participants.tsv";
    {
        QByteArray table = "participant_id\tage\n";
        table.reserve(qsizetype(rows) * 16);
        for (int r = 0; r < rows; ++r)
            table += "sub-" + QByteArray::number(r).rightJustified(6, '0') + "\t30\n";
        if (!write(tablePath, table)) {
            std::fprintf(stderr, "cannot write the participants table\n");
            return 1;
        }
    }
    const QString sharedStudy = QStringLiteral("Shared 0");
    const QString sharedFolder = sharedRoot.path() + "/shared00";
    // A sidecar that years of added columns made large, and a subject recorded often.
    QByteArray sidecar = "{";
    for (int c = 0; sidecar.size() < (smoke ? qsizetype{1} << 20 : qsizetype{8} << 20); ++c)
        sidecar += QStringLiteral(R"(%1"column_%2": {"Description": "%3"})")
                       .arg(c == 0 ? "" : ", ")
                       .arg(c)
                       .arg(QString(4096, QLatin1Char('d')))
                       .toUtf8();
    sidecar += "}";
    const int sessions = smoke ? 200 : 5000;
    bool laidOut = write(sharedFolder + "/participants.json", sidecar);
    for (int n = 1; n <= sessions && laidOut; ++n)
        laidOut = QDir().mkpath(sharedFolder + QStringLiteral("/sub-000001/ses-%1").arg(n, 2, 10, QLatin1Char('0')));
    if (!laidOut) {
        std::fprintf(stderr, "cannot write the shared study's sidecar and sessions\n");
        return 1;
    }
    const QByteArray sharedDescription = hugeDescription(0, descriptionBytes);

    StudyManager manager;
    setRoot(manager, emptyRoot.path());
    const Cycle empty = bestCycle(manager, runs);
    setRoot(manager, sharedRoot.path());
    const Cycle huge = bestCycle(manager, runs);
    double onGuiThreadMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const StudyScan listed = scanStudies(sharedRoot.path());
        onGuiThreadMs = std::min(onGuiThreadMs, msSince(start));
        if (listed.studies.size() != shared)
            return 1;
    }

    QVariantMap description;
    QStringList participants;
    QObject::connect(&manager, &StudyManager::studyDescriptionRead,
                     [&](const QString&, const QVariantMap& answer) { description = answer; });
    QObject::connect(&manager, &StudyManager::studyParticipantsRead,
                     [&](const QString&, const QStringList& answer) { participants = answer; });
    // Every timed ask below replaces the answer of one before it, as the
    // operator's next look does: freeing that answer is part of what the GUI
    // thread may feel.
    askCycle(manager, &StudyManager::studyDescriptionRead, [&] { manager.studyDescription(sharedStudy); });
    const Cycle opened = bestAsk(runs, manager, &StudyManager::studyDescriptionRead,
                                 [&] { manager.studyDescription(sharedStudy); });
    // The reference reads the same large description, before the saves below
    // rewrite it to the editor's small one.
    const QString sharedDir = manager.studyDir(sharedStudy);
    const auto never = [] { return false; };
    qsizetype authorsOnGui = 0;
    const double describeOnGuiMs = bestMs(runs, [&] {
        authorsOnGui = readStudyDescription(sharedDir, never).description.value("authors").toStringList().size();
    });
    const auto lookUpChangedTable = [&] {
        touch(tablePath);
        manager.studyParticipants(sharedStudy);
    };
    askCycle(manager, &StudyManager::studyParticipantsRead, lookUpChangedTable);
    const Cycle lookedUp = bestAsk(runs, manager, &StudyManager::studyParticipantsRead, lookUpChangedTable);
    const Cycle lookedUpAgain = bestAsk(runs, manager, &StudyManager::studyParticipantsRead,
                                        [&] { manager.studyParticipants(sharedStudy); });
    // One participant's row, as the recorder asks for the subject typed: the
    // last row of the table (read to its end), and a new subject each time.
    QVariantMap lastInfo;
    QObject::connect(&manager, &StudyManager::participantInfoRead,
                     [&](const QString&, const QString&, bool, const QVariantMap& info) { lastInfo = info; });
    const QString lastSubject = QByteArray::number(rows - 1).rightJustified(6, '0');
    const Cycle rowLookedUp = bestAsk(runs, manager, &StudyManager::participantInfoRead, [&] {
        touch(tablePath);
        manager.participantInfo(sharedStudy, lastSubject);
    });
    const QString lastAge = lastInfo.value("age").toString();
    int nextSubject = rows / 2;
    const Cycle otherRowLookedUp = bestAsk(runs, manager, &StudyManager::participantInfoRead, [&] {
        manager.participantInfo(sharedStudy, QByteArray::number(nextSubject++).rightJustified(6, '0'));
    });
    // Each save rewrites the description to the editor's: it is made large
    // again before the next, outside the figure.
    bool savedAll = true;
    QObject::connect(&manager, &StudyManager::studySaved,
                     [&](const QString&, bool saved, const QString&) { savedAll = savedAll && saved; });
    Cycle savedLarge{1e300, 1e300, 0};
    for (int i = 0; i < runs; ++i) {
        if (!write(sharedFolder + "/dataset_description.json", sharedDescription))
            return 1;
        const Cycle c = askCycle(manager, &StudyManager::studySaved, [&] {
            manager.createStudy(sharedStudy, {{"license", "CC0"}, {"readme", "shared"}}, {{"requireFirstName", true}});
        });
        savedLarge.stallMs = std::min(savedLarge.stallMs, c.stallMs);
        savedLarge.listInMs = std::min(savedLarge.listInMs, c.listInMs);
        // The refresh that follows a save read before the next run.
        bestCycle(manager, 1);
    }
    QString nextSession;
    QObject::connect(&manager, &StudyManager::nextSessionNumberRead,
                     [&](const QString&, const QString&, const QString& answer) { nextSession = answer; });
    const Cycle sessionAsked = bestAsk(runs, manager, &StudyManager::nextSessionNumberRead,
                                       [&] { manager.nextSessionNumber(sharedStudy, "000001"); });
    const double lookUpOnGuiMs = bestMs(runs, [&] { readStudyParticipants(sharedDir, nullptr, never); });
    // What letting go of one answer costs the thread that frees it.
    double freeAnswerMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        std::optional<ParticipantsRead> answer = readStudyParticipants(sharedDir, nullptr, never);
        freeAnswerMs = std::min(freeAnswerMs, bestMs(1, [&] { answer.reset(); }));
    }

    double quitEmptyMs = 1e300, quitSharedMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        quitEmptyMs = std::min(quitEmptyMs, quitWhileReadingMs(emptyRoot.path()));
        quitSharedMs = std::min(quitSharedMs, quitWhileReadingMs(sharedRoot.path()));
    }
    ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir("");

    if (empty.studies != 0 || huge.studies != shared) {
        std::fprintf(stderr, "unexpected lists: %lld and %lld studies\n", static_cast<long long>(empty.studies),
                     static_cast<long long>(huge.studies));
        return 1;
    }
    if (!savedAll || nextSession != QString::number(sessions + 1)) {
        std::fprintf(stderr, "unexpected answers: saves %s, next session %s\n", savedAll ? "written" : "failed",
                     nextSession.toUtf8().constData());
        return 1;
    }
    const qsizetype authors = description.value("authors").toStringList().size();
    if (authorsOnGui != authors) {
        std::fprintf(stderr, "unexpected answers: the description read on the GUI thread has %lld authors, the "
                     "one opened %lld\n", static_cast<long long>(authorsOnGui), static_cast<long long>(authors));
        return 1;
    }
    if (participants.size() != rows || authors == 0 || lastAge != "30") {
        std::fprintf(stderr, "unexpected answers: %lld participants\n", static_cast<long long>(participants.size()));
        return 1;
    }
    const auto verdict = [](double ms, double target) { return ms < target ? "met" : "MISSED"; };
    std::printf("shared studies: %d with %.1f MiB descriptions, one with %d participants; beside an empty root\n",
                shared, descriptionBytes / 1048576.0, rows);
    std::printf("study list: longest GUI-thread stall %.2f ms (empty refresh: %.2f ms; target < 50 ms): %s\n",
                huge.stallMs, empty.stallMs, verdict(huge.stallMs, 50.0));
    std::printf("  list in after %.1f ms (empty refresh: %.2f ms); on the GUI thread it took %.1f ms\n",
                huge.listInMs, empty.listInMs, onGuiThreadMs);
    std::printf("description opened: longest stall %.2f ms (empty refresh: %.2f ms; target < 50 ms): %s\n",
                opened.stallMs, empty.stallMs, verdict(opened.stallMs, 50.0));
    std::printf("  in after %.1f ms; on the GUI thread it took %.1f ms\n", opened.listInMs, describeOnGuiMs);
    std::printf("participant lookup: longest stall %.2f ms (empty refresh: %.2f ms; freeing an answer: %.2f ms; "
                "target < 1 ms): %s\n",
                lookedUp.stallMs, empty.stallMs, freeAnswerMs, verdict(lookedUp.stallMs, 1.0));
    std::printf("  in after %.1f ms; asked again, table unchanged: %.2f ms (stall %.2f ms); on the GUI thread it "
                "took %.1f ms\n",
                lookedUp.listInMs, lookedUpAgain.listInMs, lookedUpAgain.stallMs, lookUpOnGuiMs);
    std::printf("participant's row (the last of %d): longest stall %.2f ms (empty refresh: %.2f ms; target < 1 ms): "
                "%s\n",
                rows, rowLookedUp.stallMs, empty.stallMs, verdict(rowLookedUp.stallMs, 1.0));
    std::printf("  in after %.1f ms; another subject's, table unchanged: in after %.1f ms (stall %.2f ms)\n",
                rowLookedUp.listInMs, otherRowLookedUp.listInMs, otherRowLookedUp.stallMs);
    std::printf("study save: longest stall %.2f ms (empty refresh: %.2f ms; target < 50 ms): %s\n",
                savedLarge.stallMs, empty.stallMs, verdict(savedLarge.stallMs, 50.0));
    std::printf("  saved after %.1f ms, which the GUI thread stood still for while saves ran there\n",
                savedLarge.listInMs);
    std::printf("next session among %d: longest stall %.2f ms (empty refresh: %.2f ms; target < 50 ms): %s\n",
                sessions, sessionAsked.stallMs, empty.stallMs, verdict(sessionAsked.stallMs, 50.0));
    std::printf("  in after %.1f ms\n", sessionAsked.listInMs);
    std::printf("quit while the list is read: %.1f ms (while an empty root is read: %.2f ms; target < 500 ms): %s\n",
                quitSharedMs, quitEmptyMs, verdict(quitSharedMs, 500.0));
    return 0;
}
