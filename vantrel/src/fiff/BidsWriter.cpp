#include "vantrel/fiff/BidsWriter.h"

#include "filesafe/Root.h"
#include "filesafe/Tables.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

#include <fcntl.h>

namespace Vantrel {

using nlohmann::json;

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

// The dataset folder, a root of its own beneath the chosen root held at
// `root` (shown to the operator as `shownRoot`), walked without following a
// link and made when missing. Each step gives a failure with the operator's
// line.
class DatasetFolder {
public:
    DatasetFolder(int root, const std::string& shownRoot, const std::string& folder,
                  std::shared_ptr<filesafe::FileOps> ops)
    {
        if (root < 0) {
            opened_ = filesafe::Error(EBADF, folder).toldAs("No folder for the dataset");
            return;
        }
        const filesafe::Result<filesafe::Root> chosen = filesafe::Root::adoptCopyOf(root, shownRoot, std::move(ops));
        if (!chosen) {
            opened_ = chosen.error().toldAs(chosen.error().message(shownRoot));
            return;
        }
        filesafe::Result<filesafe::Root> dataset = chosen->beneath(folder, true);
        if (!dataset) {
            opened_ = dataset.error().toldAs(dataset.error().message(shownRoot));
            return;
        }
        dataset_ = std::move(dataset).value();
    }
    // Whether the folder is held; else why not.
    const filesafe::Result<void>& opened() const { return opened_; }
    std::string shown(const std::string& name) const { return dataset_->pathOf(name); }

    filesafe::Result<json> readJson(const std::string& name, const filesafe::Notify& notify) const
    {
        return filesafe::readJsonObjectForRewriteAt(dataset_->ops(), dataset_->fd(), name, shown(name), notify);
    }
    filesafe::Result<std::string> readText(const std::string& name, const filesafe::Notify& notify) const
    {
        return filesafe::readForRewriteAt(dataset_->ops(), dataset_->fd(), name, shown(name), notify);
    }
    filesafe::Result<void> write(const std::string& name, const std::string& text) const
    {
        // A file that already says this is left as it is: each write costs two syncs.
        filesafe::WriteOptions unlessSame;
        unlessSame.keepWhenSame = true;
        if (const filesafe::Result<void> written = dataset_->writeAtomic(name, text, unlessSame); !written)
            return written.error().toldAs(written.error().message(dataset_->path()));
        return {};
    }

private:
    std::optional<filesafe::Root> dataset_; // held once opened()
    filesafe::Result<void> opened_;
};

filesafe::Result<void> ensureDataset(int root, const std::string& shownRoot, const std::string& folder,
                                     const BidsDatasetDescription& d, const filesafe::Notify& notify,
                                     std::shared_ptr<filesafe::FileOps> ops)
{
    const DatasetFolder dataset(root, shownRoot, folder, std::move(ops));
    if (!dataset.opened())
        return dataset.opened();
    filesafe::Result<json> read = dataset.readJson("dataset_description.json", notify);
    if (!read)
        return read.error();
    json j = std::move(read).value();
    setOrErase(j, "Name", d.name);
    setOrErase(j, "BIDSVersion", d.bidsVersion.empty() ? std::string("1.9.0") : d.bidsVersion);
    setOrErase(j, "DatasetType", d.datasetType);
    setOrErase(j, "Authors", d.authors);
    setOrErase(j, "License", d.license);
    setOrErase(j, "Keywords", d.keywords);
    // The README is written from the description alone; what stands in its
    // place is only checked, so that a link or a FIFO there is kept aside.
    if (const filesafe::Result<std::string> previousReadme = dataset.readText("README", notify); !previousReadme)
        return previousReadme.error();
    if (filesafe::Result<void> written = dataset.write("README", BidsWriter::ReadmeText(d.name, d.readme)); !written)
        return written;

    const filesafe::Result<std::string> ignore = dataset.readText(".bidsignore", notify);
    if (!ignore)
        return ignore.error();
    std::vector<std::string> lines;
    std::istringstream in(*ignore);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string merged = *ignore;
    if (!merged.empty() && merged.back() != '\n')
        merged += '\n';
    for (const char* pattern : kIgnoredPatterns)
        if (std::find(lines.begin(), lines.end(), pattern) == lines.end())
            merged += std::string(pattern) + "\n";
    // The description last: it makes the folder a dataset, which a write cut
    // short before it never leaves without its other files.
    if (filesafe::Result<void> written = dataset.write(".bidsignore", merged); !written)
        return written;
    return dataset.write("dataset_description.json", j.dump(4) + "\n");
}

filesafe::Result<void> writeParticipantsSidecar(int root, const std::string& shownRoot, const std::string& folder,
                                                const std::map<std::string, std::string>& columns,
                                                const filesafe::Notify& notify,
                                                std::shared_ptr<filesafe::FileOps> ops)
{
    const DatasetFolder dataset(root, shownRoot, folder, std::move(ops));
    if (!dataset.opened())
        return dataset.opened();
    filesafe::Result<json> read = dataset.readJson("participants.json", notify);
    if (!read)
        return read.error();
    json j = std::move(read).value();
    for (const auto& [column, description] : columns) {
        if (!j.contains(column) || !j[column].is_object())
            j[column] = json::object();
        j[column]["Description"] = description;
    }
    return dataset.write("participants.json", j.dump(4) + "\n");
}

// The README's title line: a dataset without a name still gets one, so that
// the file is never empty.
std::string readmeTitle(const std::string& name)
{
    return "# " + (name.empty() ? std::string("Dataset") : name) + "\n";
}

// Collects the notices of one call for the caller that asked for them.
filesafe::Notify collectInto(std::vector<std::string>* notices)
{
    if (!notices)
        return {};
    return [notices](const std::string& text) { notices->push_back(text); };
}

// Opens the chosen root `root` (made when missing, a link there followed) and
// runs `write` on it; a root that cannot be opened fails with the line naming it.
template <typename Write>
filesafe::Result<void> inChosenRoot(const std::string& root, const std::shared_ptr<filesafe::FileOps>& ops,
                                    Write write)
{
    if (root.empty())
        return filesafe::Error(ENOENT, {}).toldAs("No folder for the dataset");
    const filesafe::Result<filesafe::Root> chosen = filesafe::Root::open(root, true, ops);
    if (!chosen)
        return chosen.error().toldAs(chosen.error().message(root));
    return write(chosen->fd());
}

} // namespace

std::string BidsWriter::ReadmeText(const std::string& name, const std::string& text)
{
    return text.empty() ? readmeTitle(name) : readmeTitle(name) + "\n" + text;
}

std::string BidsWriter::ReadmeTextOf(const std::string& name, const std::string& readme)
{
    const std::string title = readmeTitle(name);
    if (readme == title)
        return {};
    if (readme.size() > title.size() && readme.compare(0, title.size(), title) == 0 && readme[title.size()] == '\n')
        return readme.substr(title.size() + 1);
    return readme;
}

bool BidsWriter::EnsureDataset(const std::string& root, const BidsDatasetDescription& d,
                               std::vector<std::string>* notices)
{
    return EnsureDatasetIn(root, {}, d, notices).ok();
}

bool BidsWriter::WriteParticipantsSidecar(const std::string& root,
                                          const std::map<std::string, std::string>& columns,
                                          std::vector<std::string>* notices)
{
    return WriteParticipantsSidecarIn(root, {}, columns, notices).ok();
}

filesafe::Result<void> BidsWriter::EnsureDatasetIn(const std::string& root, const std::string& folder,
                                                   const BidsDatasetDescription& d, std::vector<std::string>* notices,
                                                   std::shared_ptr<filesafe::FileOps> ops)
{
    return inChosenRoot(root, ops, [&](int rootFd) {
        return ensureDataset(rootFd, root, folder, d, collectInto(notices), ops);
    });
}

filesafe::Result<void> BidsWriter::WriteParticipantsSidecarIn(const std::string& root, const std::string& folder,
                                                              const std::map<std::string, std::string>& columns,
                                                              std::vector<std::string>* notices,
                                                              std::shared_ptr<filesafe::FileOps> ops)
{
    return inChosenRoot(root, ops, [&](int rootFd) {
        return writeParticipantsSidecar(rootFd, root, folder, columns, collectInto(notices), ops);
    });
}

filesafe::Result<void> BidsWriter::EnsureDatasetAt(int root, const std::string& shownRoot, const std::string& folder,
                                                   const BidsDatasetDescription& d, std::vector<std::string>* notices,
                                                   std::shared_ptr<filesafe::FileOps> ops)
{
    return ensureDataset(root, shownRoot, folder, d, collectInto(notices), std::move(ops));
}

filesafe::Result<void> BidsWriter::WriteParticipantsSidecarAt(int root, const std::string& shownRoot,
                                                              const std::string& folder,
                                                              const std::map<std::string, std::string>& columns,
                                                              std::vector<std::string>* notices,
                                                              std::shared_ptr<filesafe::FileOps> ops)
{
    return writeParticipantsSidecar(root, shownRoot, folder, columns, collectInto(notices), std::move(ops));
}

} // namespace Vantrel
