#pragma once

#include "filesafe/Root.h"

#include <cstdint>
#include <map>
#include <string>

namespace Vantrel {

struct BidsEntities {
    std::string subject;
    std::string session;
    std::string task;
    std::string acquisition;
    std::string run;
    std::string processing;
};

// A recording request (also filled for the file of an HPI scan).
struct RecordingParams {
    // The folder the operator chose, held open by the caller, and the folder
    // beneath it the parts go into ("project/sub-01", or empty), whose every
    // name is resolved from it without following a link. `directory` is how the
    // operator knows the chosen folder, for messages only: a request without
    // `folder` is refused, never opened by path.
    filesafe::SharedRoot folder;
    std::string directory = ".";
    std::string subDirectory;
    std::string fileName;
    std::string project;
    std::string operatorName;
    std::string description;
    uint32_t lengthSec = 0;
    uint32_t epochCount = 0;
    bool writeToDisk = false;
    bool useSensorsAsDigPoints = false;
    bool hpiValid = false;
    std::string source;
    std::string guiMetadata;
    bool bids = false;
    // A BIDS recording goes into the dataset `datasetFolder` (one name, "" for
    // the held folder itself) beneath `folder`, the BIDS root the operator
    // chose; `datasetRoot` is how the operator knows the dataset, for messages.
    std::string datasetRoot;
    std::string datasetFolder;
    BidsEntities entities;
    int32_t runPadWidth = 2;
    int32_t lineFreq = 0;
    std::string taskDescription = "n/a";
    std::string participantAge = "n/a";
    std::string participantSex = "n/a";
    std::string participantHandedness = "n/a";
    std::map<std::string, std::string> participantColumns;
};

} // namespace Vantrel
