#pragma once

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
    // The folder the operator chose (followed once when it is a link) and the
    // folder beneath it the parts go into ("project/sub-01", or empty), whose
    // every name is resolved without following a link.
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
    std::string datasetRoot;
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
