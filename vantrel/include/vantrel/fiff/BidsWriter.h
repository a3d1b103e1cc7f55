#pragma once
// Dataset-level BIDS files of a study. Static, GUI thread, synchronous.

#include "vantrel/Export.h"
#include <map>
#include <string>
#include <vector>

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
    // Creates `root` with its parents; writes dataset_description.json (keys we
    // do not write are kept, keys with an empty value removed), README with the
    // text exactly, and merges .bidsignore. True when all of it is on disk.
    // A file of these that cannot be read (a link, a FIFO, too large, not JSON)
    // is kept beside it as "<name>.bad-<time>" and written anew; each such step
    // adds a line for the operator to `notices` when given.
    static bool EnsureDataset(const std::string& root, const BidsDatasetDescription& description,
                              std::vector<std::string>* notices = nullptr);

    // Merges {"column": {"Description": text}} into participants.json, which is
    // kept aside as above when it cannot be read.
    static bool WriteParticipantsSidecar(const std::string& root,
                                         const std::map<std::string, std::string>& columns,
                                         std::vector<std::string>* notices = nullptr);
};

} // namespace Vantrel
