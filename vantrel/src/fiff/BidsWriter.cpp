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

// The application's own files inside a study, which BIDS tools should ignore.
const char* const kIgnoredPatterns[] = {".vantrel-study.json", "*.vgview.json", "*.vgview.json.bad-*",
                                        "*_filt.fif", "*_filt-*.fif"};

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

} // namespace

bool BidsWriter::EnsureDataset(const std::string& root, const BidsDatasetDescription& d)
{
    int err = 0;
    if (root.empty() || !makeDirectories(root, err))
        return false;
    const std::string descPath = root + "/dataset_description.json";
    json j = readJsonObject(descPath);
    setOrErase(j, "Name", d.name);
    setOrErase(j, "BIDSVersion", d.bidsVersion.empty() ? std::string("1.9.0") : d.bidsVersion);
    setOrErase(j, "DatasetType", d.datasetType);
    setOrErase(j, "Authors", d.authors);
    setOrErase(j, "License", d.license);
    setOrErase(j, "Keywords", d.keywords);
    if (!writeFileAtomic(descPath, j.dump(4) + "\n", err))
        return false;
    if (!writeFileAtomic(root + "/README", d.readme, err))
        return false;

    std::string ignore;
    readFile(root + "/.bidsignore", ignore);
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

bool BidsWriter::WriteParticipantsSidecar(const std::string& root,
                                          const std::map<std::string, std::string>& columns)
{
    int err = 0;
    if (root.empty() || !makeDirectories(root, err))
        return false;
    const std::string path = root + "/participants.json";
    json j = readJsonObject(path);
    for (const auto& [column, description] : columns) {
        if (!j.contains(column) || !j[column].is_object())
            j[column] = json::object();
        j[column]["Description"] = description;
    }
    return writeFileAtomic(path, j.dump(4) + "\n", err);
}

} // namespace Vantrel
