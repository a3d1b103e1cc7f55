/*
 * Turns a run's base into the names of its files, and puts its rows into the scans table. The
 * names depend on the base alone, so callers that pass the same base reach the same files.
 * rewriteScans reads the table, has withRunRows work out the new text in memory and passes that to
 * writeSideFile for an atomic write; a failed read returns before that write. No state is kept
 * between calls.
 */
#include "fiff/BidsRunFiles.h"

#include "filesafe/AtomicWrite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace Vantrel::detail {

namespace {

std::string rowPrefix(const std::string& base)
{
    // The closing underscore keeps the rows of run-1 apart from those of run-10.
    return "meg/" + base + "_";
}

} // namespace

std::string unsplitPartName(const std::string& base)
{
    return base + "_meg.fif";
}

std::string splitPartName(const std::string& base, int index)
{
    char part[16];
    std::snprintf(part, sizeof part, "%02d", index + 1);
    return base + "_split-" + part + "_meg.fif";
}

std::string megSidecarName(const std::string& base)
{
    return base + "_meg.json";
}

std::string channelsTableName(const std::string& base)
{
    return base + "_channels.tsv";
}

std::vector<std::string> runSideFileNames(const std::string& base)
{
    return {megSidecarName(base), channelsTableName(base), base + "_events.tsv", base + "_events.json"};
}

std::string scansTableName(const std::string& base)
{
    // Cut before the task, "sub-01_ses-2_task-rest_run-1" gives "sub-01_ses-2_scans.tsv", one
    // table for all runs of the session. A base without "_task-" is kept whole.
    return base.substr(0, base.find("_task-")) + "_scans.tsv";
}

std::string coordSystemName(const std::string& base)
{
    return base.substr(0, base.find("_task-")) + "_coordsystem.json";
}

std::string coordSystemText()
{
    const nlohmann::json c = {{"MEGCoordinateSystem", "Other"},
                              {"MEGCoordinateUnits", "m"},
                              {"MEGCoordinateSystemDescription", "Sensor positions in the device (helmet) frame"}};
    return c.dump(4) + "\n";
}

std::string withRunRows(const std::string& text, const std::string& base, const std::vector<std::string>& parts,
                        const std::optional<std::string>& acqTime)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    // From here on there is a first line, which is taken as the header: the searches below start
    // at begin() + 1 and never drop it.
    if (lines.empty())
        lines.push_back("filename\tacq_time");
    const std::string own = rowPrefix(base);
    const auto isOwn = [&](const std::string& l) { return l.rfind(own, 0) == 0; };
    std::string time = acqTime.value_or("n/a");
    // The old time must be read before the run's rows are erased; the first of them decides for
    // all parts.
    if (!acqTime) {
        const auto row = std::find_if(lines.begin() + 1, lines.end(), isOwn);
        if (const size_t tab = row == lines.end() ? std::string::npos : row->find('\t'); tab != std::string::npos)
            time = row->substr(tab + 1, row->find('\t', tab + 1) - tab - 1);
    }
    // With empty `parts` nothing is added after this, so the run just leaves the table.
    lines.erase(std::remove_if(lines.begin() + 1, lines.end(), isOwn), lines.end());
    for (const std::string& part : parts)
        lines.push_back("meg/" + part + "\t" + time);
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

filesafe::Result<void> writeSideFile(filesafe::FileOps& ops, int dir, const std::string& name,
                                     const std::string& shown, const std::string& content)
{
    const filesafe::Result<void> written = filesafe::writeFileAtomicAt(ops, dir, name, content);
    if (written)
        return {};
    const filesafe::Error& failure = written.error();
    const int err = failure.error;
    // ELOOP gets its own line, since the system's text for it would not tell the operator that a
    // link stands there.
    return failure.toldAs(err == ELOOP ? shown + " is a link; nothing is written through it"
                                       : "Cannot write " + shown + ": " + std::strerror(err));
}

filesafe::Result<void> rewriteScans(filesafe::FileOps& ops, int subjectDir, const std::string& shown,
                                    const std::string& base, const std::vector<std::string>& parts,
                                    const std::optional<std::string>& acqTime, const filesafe::Notify& notify)
{
    const std::string table = scansTableName(base);
    const filesafe::Result<std::string> text = filesafe::readForRewriteAt(ops, subjectDir, table, shown, notify);
    if (!text)
        return text.error();
    if (text->empty() && parts.empty())
        return {}; // no table, and no row to give it
    return writeSideFile(ops, subjectDir, table, shown, withRunRows(*text, base, parts, acqTime));
}

} // namespace Vantrel::detail
