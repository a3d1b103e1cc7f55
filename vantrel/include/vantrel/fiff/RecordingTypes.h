#pragma once
// Stand-ins for the recording request types of the system interface, kept here
// until the system headers declare them; the recorder uses them only through the
// names below, so switching to the system's own types is a change of this file.

#include <cstdint>
#include <map>
#include <string>

namespace Vantrel::recording {

enum RecordingCompleteStatus : int {
    RecordingLengthReached = 0,
    RecordingStopped = 1,
    RecordingEpochCountReached = 2,
    RecordingChassisLost = 3,
    RecordingDiskFull = 4,
    RecordingWriteError = 5,
};

struct BidsEntities {
    std::string subject;
    std::string session;
    std::string task;
    std::string acquisition; // not set by the application, ignored
    std::string run;         // not set by the application, ignored
    std::string processing;  // not set by the application, ignored
};

struct RecordingParams {
    std::string directory = ".";
    std::string fileName;
    std::string project;
    std::string operatorName;
    std::string comment;                  // never set by the application
    uint32_t lengthSec = 0;
    uint32_t epochCount = 0;
    bool operatorInitiated = false;       // recorded in the file only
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
    std::string participantHandedness = "n/a"; // never set by the application
    std::map<std::string, std::string> participantColumns;
};

} // namespace Vantrel::recording
