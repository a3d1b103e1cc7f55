#include "vantrel/fiff/BidsWriter.h"

#include "fiff/AtomicFile.h"
#include "fiff/BidsJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace Vantrel {

using nlohmann::json;
using namespace detail;

namespace {

// The application's own files inside a study, which BIDS tools should ignore,
// and what a save leaves beside a file: the temporary file of one cut short
// (<name>.tmp-XXXXXX) and an unreadable file kept aside (<name>.bad-<time>).
const char* const kIgnoredPatterns[] = {".vantrel-study.json", "*.vgview.json", "*.vgview.json.bad-*",
                                        "*_filt.fif", "*_filt-*.fif", "*.tmp-??????", "*.bad-*"};

void setOrErase(json& j, const char* key, const std::string& value)
{
    if (value.empty())
        j.erase(key);
    else
        j[key] = value;
}

void setOrErase(json& j, const char* key, const std::vector<std::string>& values)
{
    if (values.empty())
        j.erase(key);
    else
        j[key] = values;
}

bool ensureDataset(const std::string& root, const BidsDatasetDescription& d, const Notify& notify)
{
    int err = 0;
    if (root.empty() || !makeDirectories(root, err))
        return false;
    const std::string descPath = root + "/dataset_description.json";
    json j;
    if (!readJsonObjectForRewrite(descPath, j, notify, err))
        return false;
    setOrErase(j, "Name", d.name);
    setOrErase(j, "BIDSVersion", d.bidsVersion.empty() ? std::string("1.9.0") : d.bidsVersion);
    setOrErase(j, "DatasetType", d.datasetType);
    setOrErase(j, "Authors", d.authors);
    setOrErase(j, "License", d.license);
    setOrErase(j, "Keywords", d.keywords);
    if (!writeFileAtomic(descPath, j.dump(4) + "\n", err))
        return false;
    // The README is written from the description alone; what stands in its
    // place is only checked, so that a link or a FIFO there is kept aside.
    std::string previousReadme;
    if (!readForRewrite(root + "/README", previousReadme, notify, err)
        || !writeFileAtomic(root + "/README", d.readme, err))
        return false;

    std::string ignore;
    if (!readForRewrite(root + "/.bidsignore", ignore, notify, err))
        return false;
    std::vector<std::string> lines;
    std::istringstream in(ignore);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string merged = ignore;
    if (!merged.empty() && merged.back() != '\n')
        merged += '\n';
    for (const char* pattern : kIgnoredPatterns)
        if (std::find(lines.begin(), lines.end(), pattern) == lines.end())
            merged += std::string(pattern) + "\n";
    return writeFileAtomic(root + "/.bidsignore", merged, err);
}

bool writeParticipantsSidecar(const std::string& root, const std::map<std::string, std::string>& columns,
                              const Notify& notify)
{
    int err = 0;
    if (root.empty() || !makeDirectories(root, err))
        return false;
    const std::string path = root + "/participants.json";
    json j;
    if (!readJsonObjectForRewrite(path, j, notify, err))
        return false;
    for (const auto& [column, description] : columns) {
        if (!j.contains(column) || !j[column].is_object())
            j[column] = json::object();
        j[column]["Description"] = description;
    }
    return writeFileAtomic(path, j.dump(4) + "\n", err);
}

// Collects the notices of one call for the caller that asked for them.
Notify collectInto(std::vector<std::string>* notices)
{
    if (!notices)
        return {};
    return [notices](const std::string& text) { notices->push_back(text); };
}

} // namespace

bool BidsWriter::EnsureDataset(const std::string& root, const BidsDatasetDescription& d,
                               std::vector<std::string>* notices)
{
    return ensureDataset(root, d, collectInto(notices));
}

bool BidsWriter::WriteParticipantsSidecar(const std::string& root,
                                          const std::map<std::string, std::string>& columns,
                                          std::vector<std::string>* notices)
{
    return writeParticipantsSidecar(root, columns, collectInto(notices));
}

} // namespace Vantrel
