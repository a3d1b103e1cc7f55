// Test driver of the backend's recording interop tests: runs the real system
// backend against the simulated library (VANTREL_SIM_CONFIG) through a JSON
// list of steps and writes a manifest of what was recorded, with the sample
// blocks delivered while each recording ran.
//
//   backend_record_driver STEPS_JSON OUT_DIR
//
// STEPS_JSON: {"system": NAME, "address": IP, "steps": [     (no "system": no connect)
//   {"op": "setBidsRoot", "path": P}
//   {"op": "createStudy", "name": N, "description": {...}, "profile": {...}}
//   {"op": "epochTrigger", "trigger": 1}         digital trigger 1 named "Stim", made the epoch trigger
//   {"op": "start", "name": KEY, "dir": D, "subDir": S, "file": F, "length": L, "epochs": E,
//    "project": P, "experimenter": X}
//   {"op": "startBids", "name": KEY, "params": {...}}
//   {"op": "wait", "seconds": T}
//   {"op": "stop"}
//   {"op": "complete"}                           waits for the completion of the running recording
//   {"op": "localize", "helmet": TEXT, "sensors": N}  every sensor selected; waits for N localised
//   {"op": "bidsHpiScan", "name": KEY, "params": {...}}  every HPI placement enabled; waits for the result
//   {"op": "query", "name": KEY, "study": N, "subject": S}
//   {"op": "eventLog", "name": KEY}]}                the event log's messages so far
// The steps start once the start-up repair of interrupted recordings is reported.
// Manifest (OUT_DIR/manifest.json, written after every step, so that a run killed
// in a step leaves the earlier ones): one object per recording {"name", "path", "names",
// "tapped", "tapped_cols"}, per HPI scan {"name", "success", "message"}, per query
// {"name", "participants", "info", "nextSession"} and per event log {"name", "messages"}.
#include "../../../bench/BackendBench.h"
#include "BackendShutdownOnExit.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

namespace {

using bench::Access;
using bench::waitFor;

QVariant toVariant(const json& j)
{
    return QVariant::fromValue(QJsonDocument::fromJson(QByteArray::fromStdString(json::array({j}).dump()))
                                   .array()
                                   .at(0)
                                   .toVariant());
}

QVariantMap toMap(const json& j)
{
    return toVariant(j).toMap();
}

json fromStringList(const QStringList& list)
{
    json out = json::array();
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

// Every sample block the library delivers while tapping is on.
struct Tap {
    std::mutex m;
    bool on = false;
    std::vector<Vantrel::SampleBlock> blocks;
};

json saveTapped(Tap& tap, const std::vector<Vantrel::StreamID>& streams, const std::string& file)
{
    std::lock_guard lock(tap.m);
    std::size_t total = 0;
    for (const auto& b : tap.blocks)
        total += b.entries.empty() ? 0 : b.entries.front().samples.size();
    std::vector<double> out(streams.size() * total, NAN);
    std::size_t col = 0;
    for (const auto& b : tap.blocks) {
        const std::size_t n = b.entries.empty() ? 0 : b.entries.front().samples.size();
        for (const auto& e : b.entries) {
            for (std::size_t row = 0; row < streams.size(); ++row) {
                if (streams[row].Value() != e.stream)
                    continue;
                for (std::size_t k = 0; k < n && k < e.samples.size(); ++k)
                    out[row * total + col + k] = e.samples[k];
            }
        }
        col += n;
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(double)));
    tap.blocks.clear();
    json names = json::array();
    for (const auto& s : streams)
        names.push_back(s.GetName());
    return {{"tapped", file}, {"tapped_cols", total}, {"names", names}};
}

QStringList eventLogMessages(SystemBackend& b)
{
    EventLogModel* log = b.getEventLog();
    QStringList messages;
    for (int row = 0; row < log->rowCount(); ++row)
        messages.append(log->data(log->index(row), EventLogModel::MessageRole).toString());
    return messages;
}

QString lastCompletion(SystemBackend& b)
{
    const QStringList messages = eventLogMessages(b);
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (it->startsWith(QStringLiteral("Recording complete: ")))
            return it->mid(20);
    return {};
}

int completionLines(SystemBackend& b)
{
    const QStringList messages = eventLogMessages(b);
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const QString& m) {
        return m.startsWith(QStringLiteral("Recording complete: "));
    }));
}

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: backend_record_driver STEPS_JSON OUT_DIR");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::ifstream in(argv[1]);
    const json spec = json::parse(in);
    const std::string out = argv[2];

    SystemBackend& b = SystemBackend::instance();
    Tap tap;
    const BackendShutdownOnExit shutdown(b);
    QObject::connect(&Access::handler(b), &QtCallbackHandler::dataReadySig, &b,
        [&tap](Vantrel::SampleBlock block) {
            std::lock_guard lock(tap.m);
            if (tap.on)
                tap.blocks.push_back(std::move(block));
        },
        Qt::DirectConnection);

    b.init();
    if (!waitFor([&] { return !Access::repairingRecordings(b); }))
        return fail("the repair of interrupted recordings was not reported");
    b.startDiscovery();
    if (spec.contains("system")) {
        if (!b.performConnect(QString::fromStdString(spec.at("system").get<std::string>()),
                QString::fromStdString(spec.at("address").get<std::string>())))
            return fail("connect failed");
        if (!waitFor([&] { return !Access::streamMap(b).empty() && b.getNumSensorsAvailable() > 0; }))
            return fail("no streams announced");
        QThread::msleep(300); // let every announced stream arrive
        QCoreApplication::processEvents();
    }

    json manifest = json::array();
    std::string running;
    int completionsBefore = 0;
    std::vector<Vantrel::StreamID> recordedStreams; // announced when the recording started
    int completions = 0;
    QObject::connect(&b, &SystemBackend::recordingActiveChanged, [&] {
        if (!b.getRecordingActive())
            ++completions;
    });
    for (const json& step : spec.at("steps")) {
        const std::string op = step.at("op");
        if (op == "setBidsRoot") {
            b.getStudyManager()->setBidsRoot(QString::fromStdString(step.at("path")));
        } else if (op == "createStudy") {
            // The save runs on the pool; studySaved tells its outcome.
            StudyManager* studies = b.getStudyManager();
            const QString name = QString::fromStdString(step.at("name"));
            std::optional<std::pair<bool, QString>> outcome;
            const auto saved = QObject::connect(studies, &StudyManager::studySaved,
                [&](const QString& savedName, bool ok, const QString& message) {
                    if (savedName == name)
                        outcome.emplace(ok, message);
                });
            const bool asked = studies->createStudy(name, toMap(step.value("description", json::object())),
                                                    toMap(step.value("profile", json::object())));
            const bool answered = asked && waitFor([&] { return outcome.has_value(); });
            QObject::disconnect(saved);
            if (!answered || !outcome->first)
                return fail("createStudy failed" + (outcome ? ": " + outcome->second.toStdString() : std::string()));
        } else if (op == "epochTrigger") {
            const int trigger = step.at("trigger");
            TriggerConfig* triggers = b.getTriggerConfig();
            triggers->addTriggerConfigDigital();
            triggers->updateTriggerConfigDigital(0, QStringLiteral("Stim"), trigger, 0, 1);
            b.enableTriggerRecorder(trigger);
        } else if (op == "start" || op == "startBids") {
            {
                std::lock_guard lock(tap.m);
                tap.blocks.clear();
                tap.on = true;
            }
            if (op == "start")
                b.startRecording(QString::fromStdString(step.at("dir")), QString::fromStdString(step.value("subDir", "")),
                    QString::fromStdString(step.at("file")), step.value("length", 0u), step.value("epochs", 0u),
                    QString::fromStdString(step.value("project", "")),
                    QString::fromStdString(step.value("experimenter", "")));
            else
                b.startBidsRecording(toMap(step.at("params")));
            if (!b.getRecordingActive())
                return fail("recording did not start: " + step.dump());
            running = step.at("name");
            completionsBefore = completionLines(b);
            recordedStreams.assign(Access::streamMap(b).begin(), Access::streamMap(b).end());
        } else if (op == "wait") {
            const int ms = static_cast<int>(1000 * step.at("seconds").get<double>());
            QElapsedTimer timer;
            timer.start();
            waitFor([&] { return timer.elapsed() >= ms; });
        } else if (op == "stop") {
            b.stopRecording();
        } else if (op == "complete") {
            // The epoch countdown's stop is said once the library has reported it.
            if (!waitFor([&] { return !b.getRecordingActive() && completionLines(b) > completionsBefore; }))
                return fail("no completion for " + running);
            {
                std::lock_guard lock(tap.m);
                tap.on = false;
            }
            json entry = saveTapped(tap, recordedStreams, out + "/" + running + ".tapped.bin");
            entry["name"] = running;
            entry["path"] = lastCompletion(b).toStdString();
            manifest.push_back(entry);
        } else if (op == "localize") {
            b.selectAllSensors();
            b.selectHelmet(QString::fromStdString(step.at("helmet")));
            b.localizeSensors();
            const int wanted = step.at("sensors");
            if (!waitFor([&] { return b.getNumSensorsLocalized() >= wanted && !b.getLocalizationActive(); }))
                return fail("localisation did not reach " + std::to_string(wanted) + " sensors");
        } else if (op == "bidsHpiScan") {
            HpiConfig* hpi = b.getHpiConfig();
            for (int i = 0; i < hpi->hpiPositionList().size(); ++i)
                hpi->hpiPositionSetEnabled(i, true);
            bool done = false;
            json result = {{"name", step.at("name")}};
            const auto connection = QObject::connect(&b, &SystemBackend::hpiResultsCompleteSig,
                [&](bool success, QString message) {
                    result["success"] = success;
                    result["message"] = message.toStdString();
                    done = true;
                });
            b.performBidsHpiScan(toMap(step.at("params")));
            if (!b.getHpiActive())
                return fail("HPI scan did not start: " + step.dump());
            if (!waitFor([&] { return done; }))
                return fail("no HPI result");
            QObject::disconnect(connection);
            manifest.push_back(result);
        } else if (op == "query") {
            StudyManager* studies = b.getStudyManager();
            const QString study = QString::fromStdString(step.at("study"));
            const QString subject = QString::fromStdString(step.at("subject"));
            // The answers arrive by signals once read on the pool.
            std::optional<QVariantMap> row;
            std::optional<QStringList> participants;
            std::optional<QString> nextSession;
            const auto infoRead = QObject::connect(studies, &StudyManager::participantInfoRead,
                [&](const QString& name, const QString& who, bool, const QVariantMap& answer) {
                    if (name == study && who == subject)
                        row = answer;
                });
            const auto listRead = QObject::connect(studies, &StudyManager::studyParticipantsRead,
                [&](const QString& name, const QStringList& answer) {
                    if (name == study)
                        participants = answer;
                });
            const auto sessionRead = QObject::connect(studies, &StudyManager::nextSessionNumberRead,
                [&](const QString& name, const QString& who, const QString& answer) {
                    if (name == study && who == subject)
                        nextSession = answer;
                });
            studies->participantInfo(study, subject);
            studies->studyParticipants(study);
            studies->nextSessionNumber(study, subject);
            const bool answered = waitFor([&] { return row && participants && nextSession; });
            QObject::disconnect(infoRead);
            QObject::disconnect(listRead);
            QObject::disconnect(sessionRead);
            if (!answered)
                return fail("no participant lookup answer for " + step.dump());
            json info = json::object();
            for (auto it = row->begin(); it != row->end(); ++it)
                info[it.key().toStdString()] = it.value().toString().toStdString();
            manifest.push_back({{"name", step.at("name")}, {"participants", fromStringList(*participants)},
                {"info", info}, {"nextSession", nextSession->toStdString()}});
        } else if (op == "eventLog") {
            manifest.push_back({{"name", step.at("name")}, {"messages", fromStringList(eventLogMessages(b))}});
        } else {
            return fail("unknown step " + op);
        }
        std::ofstream(out + "/manifest.json") << manifest.dump(1);
    }
    std::ofstream(out + "/manifest.json") << manifest.dump(1);
    return 0;
}
