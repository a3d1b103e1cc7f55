/*
 * Appends operation records to a log file as JSON text, and turns recording parameters into such
 * JSON. Open sets the path; while it is empty, Write returns without doing anything. Write opens
 * and closes the file for each record, and one mutex covers the path and the whole write, so lines
 * from different threads of this log do not mix.
 */
#include "RequestLog.h"

#include "vantrel/RecordingParams.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace Vantrel::Sim {

void RequestLog::Open(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
}

void RequestLog::Write(const std::string& operation, const nlohmann::json& arguments)
{
    std::lock_guard lock(m_mutex);
    if (m_path.empty())
        return;
    nlohmann::json line;
    line["time"] = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    line["op"] = operation;
    line["args"] = arguments;
    // Invalid UTF-8 in a string is replaced here; the default handler would throw into the
    // operation being logged.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // Append mode adds after whatever the file already holds. A symbolic link as the last path
    // component makes the open fail, and the line is dropped.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)filesafe::writeAll(*m_ops, fd, text.data(), text.size()); // a lost line is no failure
    ::close(fd);
}

nlohmann::json RequestLog::Describe(const RecordingParams& p)
{
    const char* redacted = "<redacted>";
    nlohmann::json columns = nlohmann::json::object();
    // Column names stay readable in the log; only their values are replaced.
    for (const auto& [key, value] : p.participantColumns)
        columns[key] = redacted;
    return {
        {"directory", p.directory},
        {"subDirectory", p.subDirectory},
        {"fileName", p.fileName},
        {"project", p.project},
        {"operatorName", p.operatorName},
        {"description", p.description},
        {"lengthSec", p.lengthSec},
        {"epochCount", p.epochCount},
        {"writeToDisk", p.writeToDisk},
        {"useSensorsAsDigPoints", p.useSensorsAsDigPoints},
        {"hpiValid", p.hpiValid},
        {"source", p.source},
        {"guiMetadata", p.guiMetadata},
        {"bids", p.bids},
        {"datasetRoot", p.datasetRoot},
        {"datasetFolder", p.datasetFolder},
        {"entities",
            {{"subject", p.entities.subject}, {"session", p.entities.session}, {"task", p.entities.task},
                {"acquisition", p.entities.acquisition}, {"run", p.entities.run},
                {"processing", p.entities.processing}}},
        {"runPadWidth", p.runPadWidth},
        {"lineFreq", p.lineFreq},
        {"taskDescription", p.taskDescription},
        {"participantAge", redacted},
        {"participantSex", redacted},
        {"participantHandedness", redacted},
        {"participantColumns", columns},
    };
}

} // namespace Vantrel::Sim
