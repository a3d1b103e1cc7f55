// Study manager: a refresh over 200 studies (each with a description and a
// profile of 20 tasks), timed until its list, read on the pool, is in; the
// participants list and the last participant's row of a 10 000-row table, from
// the ask until the answer read on the pool is in, once with the table changed
// since the last answer (read) and once unchanged (handed back); and
// what one keystroke in the recorder's study box costs (studyDir plus
// studyProfile). Each figure is the best of several runs beside a plain
// reference of the same run: reading the same files' bytes without parsing
// them. Targets: refresh < 50 ms, each table read < 20 ms, keystroke < 0.5 ms.

#include "app/ConfigSingleton.h"
#include "app/VantrelConfig.h"
#include "backend/studies/StudyManager.h"
#include "filesafe/FileOps.h"
#include "filesafe/Root.h"
#include "filesafe/Walk.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <ctime>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

namespace {

double bestMs(int runs, const std::function<void()>& body)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Asks on the GUI thread and runs the event loop until `answered` fires.
template <typename Signal>
void untilAnswered(StudyManager& manager, Signal answered, const std::function<void()>& ask)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&manager, answered, &loop, &QEventLoop::quit);
    ask();
    loop.exec();
    QObject::disconnect(connection);
}

// A new modification time, so that the next lookup reads the table again.
void touch(const QString& path)
{
    static long step = 0;
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + ++step, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A disk whose every sync takes as long as a slow shared one's.
class SlowSyncOps : public filesafe::FileOps {
public:
    std::atomic<int> syncs{0};
    int fsync(int fd) override
    {
        ++syncs;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return filesafe::FileOps::fsync(fd);
    }
};

void report(const char* what, double ms, double referenceMs, double targetMs,
            const char* reference = "reading the bytes only")
{
    std::printf("%s: %.3f ms (reference, %s: %.3f ms; target < %.1f ms): %s\n", what, ms, reference, referenceMs,
                targetMs, ms < targetMs ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    QCoreApplication app(argc, argv);
    const int studies = smoke ? 5 : 200;
    const int tasks = 20;
    const int rows = smoke ? 100 : 10000;
    const int runs = smoke ? 1 : 7;

    QTemporaryDir root;
    StudyManager manager;
    manager.setBidsRoot(root.path());
    QVariantList definitions;
    for (int t = 0; t < tasks; ++t)
        definitions.append(QVariantMap{{"name", QStringLiteral("task%1").arg(t)}, {"recordingMode", "timed"},
            {"lengthSec", 60}, {"channels", QStringList{"Stim", "AI1"}}, {"description", "a task of the study"}});
    const QVariantMap profile{{"sessionMode", "numbered"}, {"requireBirthday", true}, {"taskDefinitions", definitions}};
    for (int s = 0; s < studies; ++s) {
        const QString dir = root.path() + QStringLiteral("/study%1").arg(s, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        write(dir + "/dataset_description.json",
            QStringLiteral(R"({"Name": "Study %1", "BIDSVersion": "1.9.0", "DatasetType": "raw", "Authors": ["A", "B"]})")
                .arg(s)
                .toUtf8());
        const filesafe::Result<filesafe::Root> folder = filesafe::Root::open(QFile::encodeName(dir).toStdString());
        QString error;
        if (!folder || !saveStudyProfileAt(*folder, profileFromVariantMap(profile), {}, error)) {
            std::fprintf(stderr, "cannot save the profile of %s\n", qPrintable(dir));
            return 1;
        }
    }
    QByteArray table = "participant_id\tage\tsex\tfirst_name\tbirthday\n";
    for (int r = 0; r < rows; ++r)
        table += QStringLiteral("sub-%1\t%2\tF\tName%1\t1980/01/02\n").arg(r, 5, 10, QLatin1Char('0')).arg(20 + r % 60).toUtf8();
    write(root.path() + "/study000/participants.tsv", table);

    // The list is read on the pool: a refresh ends when its list is in.
    const double refreshMs = bestMs(runs, [&] {
        QEventLoop loop;
        QObject::connect(&manager, &StudyManager::studiesChanged, &loop, &QEventLoop::quit);
        manager.refresh();
        loop.exec();
    });
    const double refreshRef = bestMs(runs, [&] {
        for (const QString& d : QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            readBytes(root.path() + "/" + d + "/dataset_description.json");
            readBytes(root.path() + "/" + d + "/.vantrel-study.json");
        }
    });
    const QString last = QStringLiteral("%1").arg(rows - 1, 5, 10, QLatin1Char('0'));
    QStringList participants;
    QVariantMap info;
    const QString tablePath = root.path() + "/study000/participants.tsv";
    const QMetaObject::Connection keepList = QObject::connect(&manager, &StudyManager::studyParticipantsRead,
        [&](const QString&, const QStringList& answer) { participants = answer; });
    const QMetaObject::Connection keepInfo = QObject::connect(&manager, &StudyManager::participantInfoRead,
        [&](const QString&, const QString&, bool, const QVariantMap& answer) { info = answer; });
    const auto askList = [&] {
        untilAnswered(manager, &StudyManager::studyParticipantsRead, [&] { manager.studyParticipants("Study 0"); });
    };
    const auto askInfo = [&] {
        untilAnswered(manager, &StudyManager::participantInfoRead, [&] { manager.participantInfo("Study 0", last); });
    };
    const double listMs = bestMs(runs, [&] {
        touch(tablePath);
        askList();
    });
    const double infoMs = bestMs(runs, [&] {
        touch(tablePath);
        askInfo();
    });
    const double listAgainMs = bestMs(runs, askList);
    const double infoAgainMs = bestMs(runs, askInfo);
    QObject::disconnect(keepList);
    QObject::disconnect(keepInfo);
    const double tableRef = bestMs(runs, [&] { readBytes(root.path() + "/study000/participants.tsv"); });
    const QString lastStudy = QStringLiteral("Study %1").arg(studies - 1);
    const int keys = smoke ? 10 : 1000;
    const double keystrokeMs = bestMs(runs, [&] {
        for (int k = 0; k < keys; ++k) {
            manager.studyDir(lastStudy);
            manager.studyProfile(lastStudy);
        }
    }) / keys;
    const double keystrokeRef = bestMs(runs, [&] {
        for (int k = 0; k < keys; ++k)
            manager.studyDir(lastStudy);
    }) / keys;

    // A study re-saved from its editor, from the ask until its outcome is in
    // (the editor closes then), beside the same three files written plainly,
    // each made durable as a careful writer does (write, fsync, rename, fsync
    // of the folder).
    const QString savedStudy = QStringLiteral("Study 1");
    const QString savedDir = manager.studyDir(savedStudy);
    bool allSaved = true;
    const double saveMs = bestMs(runs, [&] {
        QEventLoop loop;
        const auto done = QObject::connect(&manager, &StudyManager::studySaved, &loop,
            [&](const QString&, bool saved, const QString&) { allSaved = allSaved && saved; loop.quit(); });
        manager.createStudy(savedStudy, {{"authors", QStringList{"A", "B"}}}, profile, savedDir);
        loop.exec();
        QObject::disconnect(done);
    });
    const QByteArray profileBytes = readBytes(savedDir + "/.vantrel-study.json");
    const QByteArray descriptionBytes = readBytes(savedDir + "/dataset_description.json");
    const QByteArray sidecarBytes = readBytes(savedDir + "/participants.json");
    const double saveRef = bestMs(runs, [&] {
        const QByteArray folder = QFile::encodeName(savedDir);
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const auto& [name, bytes] : {std::pair{".ref-profile", profileBytes}, std::pair{".ref-description", descriptionBytes},
                                          std::pair{".ref-sidecar", sidecarBytes}}) {
            const std::string temp = std::string(name) + ".tmp";
            const int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            [[maybe_unused]] const auto written = ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::fsync(fd);
            ::close(fd);
            ::renameat(dir, temp.c_str(), dir, name);
            ::fsync(dir);
        }
        ::close(dir);
    });

    // The same save on a disk whose every sync takes 100 ms (a shared or network
    // disk): the save's time is its syncs. The reference is the save that
    // writes every file of the study (each made to differ by a byte first, the
    // ignore list, which a save only adds to, removed), as every save did when
    // each file was written durably whether changed or not; beside it the same
    // study saved unchanged, and saved with its session numbering changed
    // (only its profile changes), beside the one changed file written durably
    // alone.
    const auto slowDisk = std::make_shared<SlowSyncOps>();
    const auto slowSave = [&](const QVariantMap& savedProfile, int& syncs) {
        manager.setFileOps(slowDisk);
        const int syncsBefore = slowDisk->syncs.load();
        const double ms = bestMs(1, [&] {
            QEventLoop loop;
            const auto done = QObject::connect(&manager, &StudyManager::studySaved, &loop,
                [&](const QString&, bool saved, const QString&) { allSaved = allSaved && saved; loop.quit(); });
            manager.createStudy(savedStudy, {{"authors", QStringList{"A", "B"}}}, savedProfile, savedDir);
            loop.exec();
            QObject::disconnect(done);
        });
        syncs = slowDisk->syncs.load() - syncsBefore;
        manager.setFileOps({});
        return ms;
    };
    QFile::remove(savedDir + QStringLiteral("/.bidsignore"));
    for (const char* name : {".vantrel-study.json", "participants.json", "README", "dataset_description.json"}) {
        QFile file(savedDir + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::Append))
            file.write("\n");
    }
    int everySyncs = 0, unchangedSyncs = 0, changedSyncs = 0;
    const double everyFileMs = slowSave(profile, everySyncs);
    const double unchangedMs = slowSave(profile, unchangedSyncs);
    QVariantMap otherSessions = profile;
    otherSessions.insert(QStringLiteral("sessionMode"), QStringLiteral("datetime"));
    const double changedMs = slowSave(otherSessions, changedSyncs);
    // The least a durable replacement of the one changed file costs on that
    // disk: its bytes written and synced, renamed, the folder synced.
    int oneFileSyncs = 0;
    const double oneFileMs = bestMs(1, [&] {
        const filesafe::Result<filesafe::Root> folder
            = filesafe::Root::open(QFile::encodeName(savedDir).toStdString(), false, slowDisk);
        const int before = slowDisk->syncs.load();
        if (folder)
            (void)folder->writeAtomic(".ref-profile", profileBytes.toStdString());
        oneFileSyncs = slowDisk->syncs.load() - before;
    });

    if (!allSaved || manager.studyNames().size() != studies || participants.size() != rows || info.value("first_name") != "Name" + last
        || manager.studyProfile(lastStudy).value("taskDefinitions").toList().size() != tasks) {
        std::fprintf(stderr, "unexpected results: %lld studies, %lld participants\n",
            static_cast<long long>(manager.studyNames().size()), static_cast<long long>(participants.size()));
        return 1;
    }
    std::printf("study manager, %d studies with %d task definitions, %d participant rows\n", studies, tasks, rows);
    report("refresh", refreshMs, refreshRef, 50.0);
    report("studyParticipants", listMs, tableRef, 20.0);
    report("participantInfo (last row)", infoMs, tableRef, 20.0);
    report("studyParticipants, table unchanged", listAgainMs, tableRef, 20.0);
    report("participantInfo (last row), table unchanged", infoAgainMs, tableRef, 20.0);
    report("save from the editor, until its outcome", saveMs, saveRef, 300.0,
           "the same three files written plainly, each fsynced and renamed");
    std::printf("save on a disk of 100 ms syncs, study unchanged: %.1f ms, %d syncs (reference, every file "
                "written: %.1f ms, %d syncs)\n",
                unchangedMs, unchangedSyncs, everyFileMs, everySyncs);
    std::printf("save on a disk of 100 ms syncs, session numbering changed: %.1f ms, %d syncs (reference, every file "
                "written: %.1f ms, %d syncs)\n",
                changedMs, changedSyncs, everyFileMs, everySyncs);
    std::printf("save on a disk of 100 ms syncs, session numbering changed: %.1f ms, %d syncs (reference, its one "
                "file written durably alone: %.1f ms, %d syncs)\n",
                changedMs, changedSyncs, oneFileMs, oneFileSyncs);
    std::printf("keystroke (studyDir + studyProfile): %.4f ms (reference, studyDir alone: %.4f ms; target < 0.5 ms): %s\n",
        keystrokeMs, keystrokeRef, keystrokeMs < 0.5 ? "met" : "MISSED");
    ConfigSingleton<VantrelConfig>::instance()->setBidsRecordingDir("");
    return 0;
}
