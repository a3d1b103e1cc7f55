#pragma once
// Dataset-level BIDS files of a study. Static, synchronous.

#include "vantrel/Export.h"

#include "filesafe/Result.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace filesafe {
class FileOps;
}

namespace Vantrel {

struct BidsDatasetDescription {
    std::string name;
    std::string bidsVersion = "1.9.0";
    std::string datasetType = "raw";
    std::vector<std::string> authors;
    std::string license;
    std::vector<std::string> keywords;
    std::string readme;
};

class VANTREL_API BidsWriter {
public:
    // The README of the dataset `name`: the name as its title, then `text`
    // when there is any. Never empty, as the dataset's tools require.
    static std::string ReadmeText(const std::string& name, const std::string& text);
    // The text a README written by ReadmeText for `name` was given; any other
    // README whole.
    static std::string ReadmeTextOf(const std::string& name, const std::string& readme);

    // Creates `root` with its parents; writes dataset_description.json (keys we
    // do not write are kept, keys with an empty value removed), README as
    // ReadmeText gives it, and merges .bidsignore. True when all of it is on disk.
    // A file of these that was planted (a link, a FIFO, too large, too deep,
    // not JSON) is kept beside it as "<name>.bad-<time>" and written anew; each
    // such step adds a line for the operator to `notices` when given. One that
    // cannot be read (no permission, an I/O error) fails the call.
    static bool EnsureDataset(const std::string& root, const BidsDatasetDescription& description,
                              std::vector<std::string>* notices = nullptr);

    // Merges {"column": {"Description": text}} into participants.json, which is
    // kept aside as above when it cannot be read.
    static bool WriteParticipantsSidecar(const std::string& root,
                                         const std::map<std::string, std::string>& columns,
                                         std::vector<std::string>* notices = nullptr);

    // The same for the dataset in `folder` ("Study" or "a/b"; "" is `root`
    // itself) beneath `root`, the folder the operator chose: `root` may be a
    // link and is followed, every folder beneath it is opened or made without
    // following any link, and a link where one belongs stops the call. A
    // failure's Error carries the operator's line naming the file or folder. Every change to the disk goes through `ops` (the system's
    // unless a test puts its own).
    static filesafe::Result<void> EnsureDatasetIn(const std::string& root, const std::string& folder,
                                                  const BidsDatasetDescription& description,
                                                  std::vector<std::string>* notices,
                                                  std::shared_ptr<filesafe::FileOps> ops = {});
    static filesafe::Result<void> WriteParticipantsSidecarIn(const std::string& root, const std::string& folder,
                                                             const std::map<std::string, std::string>& columns,
                                                             std::vector<std::string>* notices,
                                                             std::shared_ptr<filesafe::FileOps> ops = {});

    // The same beneath the chosen root already held open at `root` (shown to the
    // operator as `shownRoot`): a save that writes several files opens the root
    // once, so a root link changed meanwhile never splits one dataset across
    // two folders.
    static filesafe::Result<void> EnsureDatasetAt(int root, const std::string& shownRoot, const std::string& folder,
                                                  const BidsDatasetDescription& description,
                                                  std::vector<std::string>* notices,
                                                  std::shared_ptr<filesafe::FileOps> ops = {});
    static filesafe::Result<void> WriteParticipantsSidecarAt(int root, const std::string& shownRoot,
                                                             const std::string& folder,
                                                             const std::map<std::string, std::string>& columns,
                                                             std::vector<std::string>* notices,
                                                             std::shared_ptr<filesafe::FileOps> ops = {});
};

} // namespace Vantrel
