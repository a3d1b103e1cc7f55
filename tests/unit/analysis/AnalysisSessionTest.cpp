// The session sidecar as the backend writes and restores it.

#include "RecordingTest.h"
#include "SignalRecorder.h"
#include "app/ConfigFileIo.h"
#include "filesafe/LimitedJson.h"
#include "data/LogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace analysisfixture;

namespace {

class AnalysisSessionTest : public RecordingTest {
protected:
    void SetUp() override
    {
        options.samples = 10000;
        RecordingTest::SetUp();
        sidecar = path + ".vgview.json";
        write();
    }
    static bool writeFile(const QString& file, const QByteArray& text)
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
    }
    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeSidecar(const QByteArray& text) { ASSERT_TRUE(writeFile(sidecar, text)); }
    QByteArray readSidecar() const { return readFile(sidecar); }

    QString sidecar;
};

TEST_F(AnalysisSessionTest, ATrackedChangeWritesTheSidecar)
{
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_FALSE(backend.hasSessionSidecar(path));
    backend.getBadSensors()->setSensorBad(3, true);
    ASSERT_TRUE(backend.hasSessionSidecar(path));
    const QByteArray text = readSidecar();
    EXPECT_TRUE(text.startsWith("{\n  \"bad_sensors\": [\n    3\n  ],\n  \"events\": {"));
    EXPECT_TRUE(text.endsWith("\"hfc_mode\": 0\n}"));
    EXPECT_FALSE(text.contains("\"epoch\""));
}

// The recording's folder is moved away after the load and another folder, or
// a link to one of the operator's own, is put at its path: every step on the
// sidecar (its save, the keep-aside of one that could not be read, its
// deletion) is taken beside the recording that was loaded, and the operator's
// file of the sidecar's name in the folder now at that path is left as it was.
TEST_F(AnalysisSessionTest, TheSidecarGoesBesideTheLoadedRecordingAfterItsFolderIsMoved)
{
    enum class Step { Save, KeepAsideThenSave, Delete };
    struct Case {
        const char* name;
        Step step;
        bool linkAtPath; // else another folder
    };
    const Case cases[] = {
        {"save, another folder", Step::Save, false},
        {"save, a link", Step::Save, true},
        {"keep-aside, another folder", Step::KeepAsideThenSave, false},
        {"keep-aside, a link", Step::KeepAsideThenSave, true},
        {"delete, another folder", Step::Delete, false},
        {"delete, a link", Step::Delete, true},
    };
    const QByteArray own = "the operator's own file";
    const auto namesIn = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString base = dir.filePath(QString::number(int(&c - cases)));
        const QString recordings = base + "/recordings", moved = base + "/moved", privateFolder = base + "/private";
        ASSERT_TRUE(QDir().mkpath(recordings));
        ASSERT_TRUE(QDir().mkpath(privateFolder));
        const QString recording = recordings + "/run1_raw.fif";
        ASSERT_TRUE(QFile::copy(path, recording));
        const QString sidecarName = "run1_raw.fif.vgview.json";
        if (c.step == Step::KeepAsideThenSave)
            ASSERT_TRUE(writeFile(recordings + "/" + sidecarName, "not json {"));
        if (c.step == Step::Delete)
            ASSERT_TRUE(writeFile(recordings + "/" + sidecarName, R"({"bad_sensors": [4]})"));
        ASSERT_TRUE(writeFile(privateFolder + "/" + sidecarName, own));

        AnalysisBackend backend;
        ASSERT_TRUE(loadAndWait(backend, recording));
        ASSERT_TRUE(QDir(base).rename("recordings", "moved"));
        if (c.linkAtPath)
            ASSERT_TRUE(QFile::link(privateFolder, recordings));
        else
            ASSERT_TRUE(QDir(base).rename("private", "recordings"));
        const QString atPath = c.linkAtPath ? privateFolder : recordings;
        // Asked of the loaded recording's folder, not of the one at its path,
        // which holds a sidecar of that name in every case.
        EXPECT_EQ(backend.hasSessionSidecar(recording), c.step != Step::Save);

        if (c.step == Step::Delete)
            backend.deleteSessionSidecar(recording);
        else
            backend.getBadSensors()->setSensorBad(3, true);
        EXPECT_EQ(backend.hasSessionSidecar(recording), c.step != Step::Delete);

        EXPECT_EQ(namesIn(atPath), QStringList{sidecarName});
        EXPECT_EQ(readFile(atPath + "/" + sidecarName), own);
        const QStringList beside = namesIn(moved).filter(sidecarName);
        switch (c.step) {
        case Step::Save:
            EXPECT_EQ(beside, QStringList{sidecarName});
            break;
        case Step::KeepAsideThenSave:
            EXPECT_EQ(beside.size(), 2) << beside.join(' ').toStdString();
            EXPECT_TRUE(beside.size() == 2 && beside[1].startsWith(sidecarName + ".bad-")
                        && readFile(moved + "/" + beside[1]) == "not json {")
                << "the unreadable sidecar was not kept beside the recording";
            break;
        case Step::Delete:
            EXPECT_TRUE(beside.isEmpty()) << beside.join(' ').toStdString();
            break;
        }
        if (c.step != Step::Delete)
            EXPECT_TRUE(readFile(moved + "/" + sidecarName).contains("\"bad_sensors\": [\n    3\n  ]"));
    }
}

TEST_F(AnalysisSessionTest, ARestoredSessionBringsBackEveryTrackedItemAndIsNotRewritten)
{
    std::set<uint32_t> events;
    std::vector<bool> excluded;
    Eigen::MatrixXd average;
    {
        AnalysisBackend backend;
        ASSERT_TRUE(loadAndWait(backend, path));
        backend.addFilter(FilterClassWrapper::FilterClassLowPass);
        backend.updateFilterFreq(0, 40.0);
        backend.updateFilterEnabled(0, true);
        backend.getBadSensors()->setSensorBad(2, true);
        backend.getEventModelBase()->addEvent(EventTypeWrapper::EventTypeTrigger);
        backend.getEventModelBase()->updateChannelName(0, "trig1");
        backend.getEventModelBase()->updateEventEnabled(0, true);
        backend.addEventAtTime(0.5);
        backend.removeEventAtTime(backend.eventTimes().at(2));
        backend.performEpoching(-100, 300, true, -100, -20);
        backend.setEpochExcluded(1, true);
        backend.setHfc(1);
        ASSERT_TRUE(waitIdle(backend));
        events = backend.eventSampleSet();
        for (int i = 0; i < backend.epochCount(); ++i)
            excluded.push_back(backend.isEpochExcluded(i));
        average = backend.epochAverageMatrix();
    }
    const QByteArray before = readSidecar();
    struct stat st {};
    ASSERT_EQ(stat(sidecar.toLocal8Bit().constData(), &st), 0);

    AnalysisBackend backend;
    SignalRecorder rec;
    rec.watch(&backend);
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_TRUE(rec.allOnGuiThread());
    struct stat after {};
    ASSERT_EQ(stat(sidecar.toLocal8Bit().constData(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    EXPECT_EQ(readSidecar(), before);

    const auto& filters = backend.getFilterModelBase().filterConfigs();
    ASSERT_EQ(filters.size(), 1);
    EXPECT_DOUBLE_EQ(filters.front().freq, 40.0);
    EXPECT_TRUE(filters.front().enabled);
    EXPECT_EQ(backend.getBadSensors()->sensors(), std::set<int>({2}));
    EXPECT_EQ(backend.hfcMode(), 1);
    ASSERT_EQ(backend.getEventModelBase()->count(), 1);
    EXPECT_EQ(backend.getEventModelBase()->eventConfigs().front().channelName, "trig1");
    EXPECT_EQ(backend.eventSampleSet(), events);
    EXPECT_TRUE(backend.eventSampleSet().count(500));
    EXPECT_EQ(backend.numEventsDetected(), 10u); // 10 pulses, one added, one removed
    EXPECT_EQ(backend.epochPreStimMs(), -100);
    EXPECT_EQ(backend.epochPostStimMs(), 300);
    EXPECT_EQ(backend.epochBaselineMax(), -20);
    ASSERT_EQ(backend.epochCount(), static_cast<int>(excluded.size()));
    for (int i = 0; i < backend.epochCount(); ++i)
        EXPECT_EQ(backend.isEpochExcluded(i), excluded[i]) << i;
    EXPECT_TRUE(backend.isEpochExcluded(1));
    EXPECT_TRUE(backend.epochAverageMatrix().isApprox(average, 1e-12));
    EXPECT_EQ(rec.count("denoiseChanged"), 1);
    EXPECT_EQ(rec.count("filteringActiveChanged"), 0); // HFC re-filters in place of a separate pass

    // The same file without the session: nothing restored, the sidecar untouched.
    backend.reset();
    ASSERT_TRUE(loadAndWait(backend, path, false));
    EXPECT_TRUE(backend.getFilterModelBase().filterConfigs().isEmpty());
    EXPECT_EQ(backend.getEventModelBase()->count(), 0);
    EXPECT_EQ(readSidecar(), before);
}

TEST_F(AnalysisSessionTest, RestoredValuesAreCheckedAgainstTheRecording)
{
    options.samples = 1000;
    ASSERT_TRUE(writeRecording(path, options, makeData(options)));
    writeSidecar(R"({"bad_sensors":[-1,0,3],"hfc_mode":2,
        "filters":[{"class":"Low Pass","channel":"Mag","type":"Butterworth","freq":40,"order":2,"enabled":true}],
        "events":{"detectors":[],"manual_added":[10,-5,2.5,99999999999],"manual_removed":[]},
        "epoch":{"pre_stim_ms":-10,"post_stim_ms":20,"baseline_correction":false,"baseline_min":0,
                 "baseline_max":0,"excluded_epochs":[10,1000]}})");
    LogCapture log;
    AnalysisBackend backend;
    SignalRecorder rec;
    rec.watch(&backend);
    ASSERT_TRUE(loadAndWait(backend, path));
    const std::string sc = sidecar.toStdString();
    EXPECT_EQ(backend.getBadSensors()->sensors(), std::set<int>({3}));
    EXPECT_EQ(log.count("loadSession: dropped 1 out-of-range event index(es) from " + sc), 1);
    EXPECT_EQ(log.count("loadSession: dropped 1 out-of-range excluded-epoch index(es) from " + sc), 1);
    EXPECT_EQ(std::vector<uint32_t>(backend.eventSampleSet().begin(), backend.eventSampleSet().end()),
              std::vector<uint32_t>({10}));
    EXPECT_EQ(backend.hfcMode(), 2);
    // HFC mode 2 with enabled filters: no separate re-filtering.
    EXPECT_EQ(rec.count("filteringActiveChanged"), 0);
    EXPECT_TRUE(backend.isEpochExcluded(0));

    // A mode the restored bad sensors leave no room for is restored as off.
    writeSidecar(R"({"bad_sensors":[1,2,3,4],"hfc_mode":2})");
    log.clear();
    backend.reset();
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_EQ(log.count("loadSession: hfc_mode 2 not usable in " + sc), 1);
    EXPECT_EQ(backend.hfcMode(), 0);

    // "events" of another type leaves the detectors and runs no detection.
    writeSidecar(R"({"events":[1,2]})");
    log.clear();
    backend.reset();
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_EQ(log.countContaining("Found "), 0);
}

TEST_F(AnalysisSessionTest, ALinkPlantedAtTheSidecarNameIsKeptAsideAndNeverFollowed)
{
    // Whoever controls the recording folder plants a link at the sidecar's name:
    // dangling, to have the first analysis change make a file of their choosing;
    // to a JSON file of the operator's, which the restore read and the first
    // change would overwrite; or a hard link to it, a name of that very file.
    // None is read or written through: kept aside like any sidecar that cannot
    // be read, and the session is saved anew in a file of its own.
    const QString victim = dir.filePath("settings.json");
    const QString wanted = dir.filePath("made-by-the-analysis");
    struct Plant {
        const char* what;
        QString target;
        bool hard;
        std::string told;
    };
    const Plant plants[] = {
        {"dangling link", wanted, false, "it is a link"},
        {"link to the operator's file", victim, false, "it is a link"},
        {"hard link to the operator's file", victim, true,
         sidecar.toStdString() + " has other names (hard links); nothing is read or written through them"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        QFile::remove(sidecar);
        QFile::remove(victim);
        for (const QString& kept : QDir(dir.path()).entryList({"run1_raw.fif.vgview.json.bad-*"}, QDir::Files | QDir::System))
            QFile::remove(dir.filePath(kept));
        {
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("{\"bad_sensors\": [7]}");
        }
        if (plant.hard)
            ASSERT_EQ(::link(QFile::encodeName(plant.target).constData(), QFile::encodeName(sidecar).constData()), 0);
        else
            ASSERT_TRUE(QFile::link(plant.target, sidecar));
        LogCapture log;
        AnalysisBackend backend;
        ASSERT_TRUE(loadAndWait(backend, path));
        EXPECT_EQ(log.countContaining("loadSession: failed to parse " + sidecar.toStdString() + ": " + plant.told), 1);
        EXPECT_TRUE(backend.getBadSensors()->sensors().empty());
        backend.getBadSensors()->setSensorBad(1, true);
        EXPECT_FALSE(QFileInfo::exists(wanted));
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "{\"bad_sensors\": [7]}");
        EXPECT_FALSE(QFileInfo(sidecar).isSymLink());
        struct stat saved {};
        ASSERT_EQ(::stat(QFile::encodeName(sidecar).constData(), &saved), 0);
        EXPECT_EQ(saved.st_nlink, 1u);
        EXPECT_TRUE(readSidecar().contains("\"bad_sensors\": [\n    1\n  ]"));
        const QStringList kept = QDir(dir.path()).entryList({"run1_raw.fif.vgview.json.bad-*"}, QDir::Files | QDir::System);
        ASSERT_EQ(kept.size(), 1);
        if (plant.hard) {
            struct stat keptSt {}, victimSt {};
            ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(kept[0])).constData(), &keptSt), 0);
            ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &victimSt), 0);
            EXPECT_EQ(keptSt.st_ino, victimSt.st_ino);
        } else {
            EXPECT_EQ(QFileInfo(dir.filePath(kept[0])).symLinkTarget(), plant.target);
        }
    }
}

TEST_F(AnalysisSessionTest, BrokenAndUnwritableSidecars)
{
    writeSidecar("not json {");
    LogCapture log;
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_EQ(log.countContaining("loadSession: failed to parse " + sidecar.toStdString() + ": "), 1);
    EXPECT_TRUE(backend.getBadSensors()->sensors().empty());
    // Kept aside before the first write.
    backend.getBadSensors()->setSensorBad(1, true);
    const QStringList kept = QDir(dir.path()).entryList({"run1_raw.fif.vgview.json.bad-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(dir.filePath(kept.front()));
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), "not json {");
    EXPECT_TRUE(readSidecar().contains("\"bad_sensors\": [\n    1\n  ]"));

    // A directory in the sidecar's place: the error names it, the next change writes.
    ASSERT_TRUE(QFile::remove(sidecar));
    ASSERT_TRUE(QDir().mkdir(sidecar));
    EXPECT_FALSE(backend.hasSessionSidecar(path));
    log.clear();
    backend.getBadSensors()->setSensorBad(2, true);
    EXPECT_EQ(log.countContaining("persistSession: failed to"), 1);
    ASSERT_TRUE(QDir().rmdir(sidecar));
    backend.getBadSensors()->setSensorBad(3, true);
    EXPECT_TRUE(readSidecar().contains("\"bad_sensors\": [\n    1,\n    2,\n    3\n  ]"));

    log.clear();
    backend.deleteSessionSidecar(path);
    EXPECT_FALSE(backend.hasSessionSidecar(path));
    backend.deleteSessionSidecar(path);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(AnalysisSessionTest, ASidecarPastTheSizeLimitIsRefusedUnreadAndKeptAside)
{
    // A sidecar larger than any session (another file copied over it): its first
    // bytes are a session that must not be restored; the rest is a hole, so the
    // file costs no time to make.
    writeSidecar(R"({"bad_sensors": [4]})");
    const qint64 size = static_cast<qint64>(filesafe::kMaxFileBytes) + 1;
    ASSERT_TRUE(QFile::resize(sidecar, size));
    LogCapture log;
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    EXPECT_TRUE(backend.fileLoaded());
    EXPECT_GT(backend.recordingLength(), 0.0);
    EXPECT_EQ(log.countContaining("loadSession: failed to parse " + sidecar.toStdString() + ": "), 1);
    EXPECT_EQ(log.countContaining(sidecar.toStdString() + " is larger than 16 MiB"), 1);
    EXPECT_TRUE(backend.getBadSensors()->sensors().empty());
    EXPECT_EQ(QFileInfo(sidecar).size(), size);

    // The first change sets the operator's file aside whole and writes afresh.
    backend.getBadSensors()->setSensorBad(1, true);
    const QStringList kept = QDir(dir.path()).entryList({"run1_raw.fif.vgview.json.bad-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(kept.front())).size(), size);
    EXPECT_TRUE(readSidecar().contains("\"bad_sensors\": [\n    1\n  ]"));
}

// Leaving a recording, by opening another or by a reset, writes what the operator
// did there that the sidecar does not hold yet: a write that failed, or one that a
// re-filtering or HFC job would have made when it finished.
TEST_F(AnalysisSessionTest, TheSessionBeingLeftIsWrittenBeforeItsStateGoes)
{
    const QString other = dir.filePath("run2_raw.fif");
    ASSERT_TRUE(writeRecording(other, options, data));
    enum class Pending { Nothing, FailedWrite, FilterJob, HfcReprojection };
    struct Case {
        const char* name;
        Pending pending;
        bool leaveByReset;
    };
    const Case cases[] = {
        {"nothing to write", Pending::Nothing, false},
        {"a failed write", Pending::FailedWrite, false},
        {"a failed write, reset", Pending::FailedWrite, true},
        {"a running filter job", Pending::FilterJob, false},
        {"a running filter job, reset", Pending::FilterJob, true},
        {"a waiting HFC re-projection", Pending::HfcReprojection, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sidecar);
        AnalysisBackend backend;
        ASSERT_TRUE(loadAndWait(backend, path));
        LogCapture log;
        switch (c.pending) {
        case Pending::Nothing:
            break;
        case Pending::FailedWrite:
            ASSERT_TRUE(QDir().mkdir(sidecar));
            backend.getBadSensors()->setSensorBad(2, true);
            ASSERT_EQ(log.countContaining("persistSession: failed to"), 1);
            ASSERT_TRUE(QDir().rmdir(sidecar));
            break;
        case Pending::FilterJob:
            backend.addFilter(FilterClassWrapper::FilterClassHighPass);
            backend.updateFilterFreq(0, 2.0);
            backend.setAllFiltersEnabled(true); // written when its job finishes
            ASSERT_TRUE(backend.filteringActive());
            break;
        case Pending::HfcReprojection:
            backend.setHfc(1);
            ASSERT_TRUE(waitIdle(backend));
            ASSERT_EQ(backend.hfcMode(), 1);
            ASSERT_TRUE(QFile::remove(sidecar));
            backend.getBadSensors()->setSensorBad(2, true); // written after the re-projection
            ASSERT_FALSE(backend.hasSessionSidecar(path));
            break;
        }
        if (c.leaveByReset)
            backend.reset();
        else
            ASSERT_TRUE(loadAndWait(backend, other, false));

        if (c.pending == Pending::Nothing) {
            EXPECT_FALSE(backend.hasSessionSidecar(path));
            continue;
        }
        const SessionParse written = parseSession(readSidecar(), options.samples);
        EXPECT_TRUE(written.parsed) << "no sidecar written";
        if (c.pending == Pending::FilterJob) {
            EXPECT_EQ(written.restore.filters.value_or(QList<FilterConfig>()).size(), 1);
            if (written.restore.filters && !written.restore.filters->empty())
                EXPECT_TRUE(written.restore.filters->front().enabled);
        } else {
            EXPECT_EQ(written.restore.badSensors, std::vector<int>({2}));
        }
        EXPECT_EQ(log.countContaining("not saved"), 0);
    }
}

// A retry that fails as well says that the changes are lost.
TEST_F(AnalysisSessionTest, ASessionThatCannotBeWrittenWhenLeftIsReported)
{
    AnalysisBackend backend;
    ASSERT_TRUE(loadAndWait(backend, path));
    ASSERT_TRUE(QDir().mkdir(sidecar));
    LogCapture log;
    backend.getBadSensors()->setSensorBad(2, true);
    ASSERT_TRUE(loadAndWait(backend, dir.filePath("missing_raw.fif"), false));
    EXPECT_EQ(log.countContaining("persistSession: failed to"), 2);
    EXPECT_EQ(log.count("Analysis session of " + path.toStdString() + " not saved: its last changes are lost"), 1);
}

} // namespace
