// The study list's refresh as the GUI thread feels it, over shared studies with
// huge descriptions (10 of 15.9 MiB each, as a colleague may leave them) beside a
// refresh of an empty root, in the same run: the longest time the event loop did
// not run between refresh() and the list being in, and the time until the list
// is in. The reference below is the same folders read on the GUI thread in one
// go, which is what a refresh cost while the list was read there. Each figure is
// the best of several runs. Target: no stall over 50 ms.

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/StudyManager.h"
#include "backend/StudyScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>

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

// One refresh driven from the event loop, with a zero-interval timer marking
// every pass of the loop.
Cycle refreshCycle(StudyManager& manager)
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
    const auto done = QObject::connect(&manager, &StudyManager::studiesChanged, &loop, &QEventLoop::quit);
    Clock::time_point start;
    QTimer::singleShot(0, &loop, [&] {
        start = Clock::now();
        manager.refresh();
    });
    ticker.start();
    loop.exec();
    cycle.stallMs = std::max(cycle.stallMs, msSince(lastTick));
    cycle.listInMs = msSince(start);
    cycle.studies = manager.studyNames().size();
    QObject::disconnect(done);
    return cycle;
}

Cycle bestCycle(StudyManager& manager, int runs)
{
    Cycle best{1e300, 1e300, 0};
    for (int i = 0; i < runs; ++i) {
        const Cycle c = refreshCycle(manager);
        best.stallMs = std::min(best.stallMs, c.stallMs);
        best.listInMs = std::min(best.listInMs, c.listInMs);
        best.studies = c.studies;
    }
    return best;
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

    StudyManager manager;
    setRoot(manager, emptyRoot.path());
    const Cycle empty = bestCycle(manager, runs);
    setRoot(manager, sharedRoot.path());
    const Cycle huge = bestCycle(manager, runs);
    double onGuiThreadMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const QList<StudyEntry> listed = scanStudies(sharedRoot.path());
        onGuiThreadMs = std::min(onGuiThreadMs, msSince(start));
        if (listed.size() != shared)
            return 1;
    }
    ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir("");

    if (empty.studies != 0 || huge.studies != shared) {
        std::fprintf(stderr, "unexpected lists: %lld and %lld studies\n", static_cast<long long>(empty.studies),
                     static_cast<long long>(huge.studies));
        return 1;
    }
    std::printf("study list refresh, %d shared studies with %.1f MiB descriptions beside an empty root\n", shared,
                descriptionBytes / 1048576.0);
    std::printf("longest GUI-thread stall: %.2f ms (empty root: %.2f ms; target < 50 ms): %s\n", huge.stallMs,
                empty.stallMs, huge.stallMs < 50.0 ? "met" : "MISSED");
    std::printf("list in after: %.1f ms (empty root: %.2f ms)\n", huge.listInMs, empty.listInMs);
    std::printf("reference, the same folders read on the GUI thread: %.1f ms\n", onGuiThreadMs);
    return 0;
}
