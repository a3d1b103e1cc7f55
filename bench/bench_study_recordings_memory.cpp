// Resident memory over BIDS recordings into a shared study whose participants
// table lists 587 202 people, driven through the backend against the
// simulated system as the recorder window drives it: the Subject list read
// when the study is chosen, then for each recording of 3 s a start and its
// stop, the list read again once it has ended (the table changed) and handed
// to the Subject box's filter, with the chosen subject's row and next session.
// Prints the process's resident memory after each recording, once its answers
// are in and the pool has let go of what it was handed, beside the first's
// (target: every later one within 50 MiB of it) and beside the same steps into
// a study of 10 participants in the same run (the reference: no growth); with
// each, the heap in use, so that what the heaps keep but no longer use shows.
#include "BackendBench.h"
#include "ResidentMemory.h"

#include "models/SuggestionFilter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using bench::Access;
using bench::waitFor;

constexpr double kTargetGrowthMiB = 50.0;

double mib(long kib)
{
    return kib / 1024.0;
}

void writeStudy(const QString& root, const QString& name, int participants)
{
    const QString dir = root + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    QFile description(dir + QStringLiteral("/dataset_description.json"));
    if (description.open(QIODevice::WriteOnly))
        description.write(QStringLiteral(R"({"Name": "%1", "BIDSVersion": "1.9.0"})").arg(name).toUtf8());
    QFile table(dir + QStringLiteral("/participants.tsv"));
    if (!table.open(QIODevice::WriteOnly))
        return;
    QByteArray text = "participant_id\tage\n";
    for (int i = 0; i < participants; ++i)
        text += QStringLiteral("sub-%1\t%2\n").arg(i, 6, 10, QLatin1Char('0')).arg(20 + i % 50).toUtf8();
    table.write(text);
}

// The recorder window's steps: the Subject list, handed to the box's filter,
// and the chosen subject's row and next session, each until its answer is in.
bool lookUp(StudyManager& studies, SuggestionFilter& subjectBox, const QString& study, const QString& subject)
{
    std::optional<QStringList> participants;
    bool info = false, session = false;
    const auto listed = QObject::connect(&studies, &StudyManager::studyParticipantsRead,
        [&](const QString& name, const QStringList& answer) {
            if (name == study)
                participants = answer;
        });
    const auto row = QObject::connect(&studies, &StudyManager::participantInfoRead,
        [&](const QString& name, const QString&, bool, const QVariantMap&) { info = info || name == study; });
    const auto next = QObject::connect(&studies, &StudyManager::nextSessionNumberRead,
        [&](const QString& name, const QString&, const QString&) { session = session || name == study; });
    studies.studyParticipants(study);
    studies.participantInfo(study, subject);
    studies.nextSessionNumber(study, subject);
    const bool answered = waitFor([&] { return participants && info && session; }, 120000);
    QObject::disconnect(listed);
    QObject::disconnect(row);
    QObject::disconnect(next);
    if (!answered)
        return false;
    subjectBox.setTexts(*participants);
    return true;
}

// One recording of 3 s into the study and its follow-up reads.
bool recordOnce(SystemBackend& backend, StudyManager& studies, SuggestionFilter& subjectBox, const QString& study,
                const QString& subject, int run, double seconds)
{

    backend.startBidsRecording({{"datasetRoot", studies.studyDir(study)},
                                {"study", studies.studyName(study)},
                                {"subject", subject},
                                {"session", QStringLiteral("01")},
                                {"task", QStringLiteral("rest")},
                                {"runPadWidth", 2},
                                {"operator", QStringLiteral("bench")},
                                {"participantAge", QStringLiteral("40")}});
    if (!waitFor([&] { return backend.getRecordingActive() && !backend.getRecordingStarting(); }, 120000)) {
        std::fprintf(stderr, "recording %d into %s did not start\n", run, qPrintable(study));
        return false;
    }
    QElapsedTimer running;
    running.start();
    waitFor([&] { return running.elapsed() >= seconds * 1000; }, 120000);
    backend.stopRecording();
    if (!waitFor([&] { return !backend.getRecordingActive(); }, 120000)) {
        std::fprintf(stderr, "recording %d into %s did not end\n", run, qPrintable(study));
        return false;
    }
    return lookUp(studies, subjectBox, study, subject);
}

struct Footprint {
    long residentKiB = 0;
    double heapInUseMiB = 0;
};

// Resident memory after each of `count` recordings into `study`.
std::vector<Footprint> recordInto(SystemBackend& backend, const QString& study, int count, double seconds)
{
    StudyManager& studies = *backend.getStudyManager();
    SuggestionFilter subjectBox;
    subjectBox.setQuery(QStringLiteral("0"));
    const QString subject = QStringLiteral("bench");
    std::vector<Footprint> rss;
    if (!lookUp(studies, subjectBox, study, subject))
        return rss;
    for (int run = 1; run <= count; ++run) {
        if (!recordOnce(backend, studies, subjectBox, study, subject, run, seconds))
            break;
        // At rest: what the pool was handed to let go of is gone.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        const struct mallinfo2 heap = mallinfo2();
        rss.push_back({residentKiB(), (heap.uordblks + heap.hblkhd) / 1048576.0});
    }
    return rss;
}

// Each recording's figures beside the first's and the reference's; whether
// every one stays within the target of the first.
bool report(const std::vector<Footprint>& crowd, const std::vector<Footprint>& small, int count)
{
    std::printf("%9s %26s %26s %16s\n", "recording", "many participants: MiB", "10 participants: MiB",
                "above the first");
    bool met = crowd.size() == static_cast<std::size_t>(count) && small.size() == static_cast<std::size_t>(count);
    double worst = 0;
    for (std::size_t i = 0; i < std::max(crowd.size(), small.size()); ++i) {
        char many[40] = "-", few[40] = "-", above[24] = "-";
        if (i < crowd.size()) {
            std::snprintf(many, sizeof many, "%.0f (heap in use %.0f)", mib(crowd[i].residentKiB), crowd[i].heapInUseMiB);
            const double over = mib(crowd[i].residentKiB - crowd.front().residentKiB);
            worst = std::max(worst, over);
            if (i > 0)
                std::snprintf(above, sizeof above, "%+.1f", over);
        }
        if (i < small.size())
            std::snprintf(few, sizeof few, "%.0f (heap in use %.0f)", mib(small[i].residentKiB), small[i].heapInUseMiB);
        std::printf("%9zu %26s %26s %16s\n", i + 1, many, few, above);
    }
    if (crowd.size() != static_cast<std::size_t>(count))
        std::printf("only %zu of %d recordings into the study of many participants ran\n", crowd.size(), count);
    if (small.size() != static_cast<std::size_t>(count))
        std::printf("only %zu of %d recordings into the study of 10 participants ran\n", small.size(), count);
    met = met && worst <= kTargetGrowthMiB;
    std::printf("resident memory after every recording within %.0f MiB of the first's (the most above it %.1f MiB): "
                "%s\n",
                kTargetGrowthMiB, worst, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::writeSimulatedSystem(16, 3);
    QApplication app(argc, argv);
    const int participants = smoke ? 2000 : 587202;
    const int recordings = smoke ? 2 : 7;
    const double seconds = smoke ? 0.5 : 3.0;

    QTemporaryDir root;
    writeStudy(root.path(), QStringLiteral("Crowd"), participants);
    writeStudy(root.path(), QStringLiteral("Small"), 10);

    SystemBackend& backend = SystemBackend::instance();
    if (!bench::connectBenchSystem(backend, 16)) {
        std::fprintf(stderr, "no simulated system\n");
        return 1;
    }
    StudyManager& studies = *backend.getStudyManager();
    studies.setBidsRoot(root.path());
    if (!waitFor([&] { return !studies.studyDir(QStringLiteral("Crowd")).isEmpty(); }, 60000)) {
        std::fprintf(stderr, "the studies were not listed\n");
        return 1;
    }

    std::printf("BIDS recordings of %.1f s into a study of %d participants, each followed by the recorder's "
                "reads of its participants, subject row and next session (target: each within %.0f MiB of the "
                "first)\n",
                seconds, participants, kTargetGrowthMiB);
    const std::vector<Footprint> small = recordInto(backend, QStringLiteral("Small"), recordings, seconds);
    const std::vector<Footprint> crowd = recordInto(backend, QStringLiteral("Crowd"), recordings, seconds);
    report(crowd, small, recordings);
    backend.shutdown();
    return 0;
}
