#pragma once
// The recorder core of the device library: takes the recorded streams' sample
// blocks on the data thread into a bounded queue, writes them on its own writer
// thread to <directory>/<fileName>_raw.fif or into a BIDS study, and reports the
// end exactly once (unless aborted). While a file is open it is noted in the
// folder of RecordingNotes. Qt-free; the system feeds it.

#include "vantrel/Export.h"
#include "vantrel/fiff/RecordingTypes.h"

#include "filesafe/Result.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace filesafe {
class Clock;
class FileOps;
} // namespace filesafe

namespace Vantrel {

// One recorded stream.
struct RecorderChannel {
    uint32_t streamValue = 0;
    std::string name;
    int streamType = -1;         // base stream type index ("bz" 26, "trig" 143, ...)
    std::string units;           // the stream's unit text ("T", "V", "A", ...)
    int sensorNum = -1;
    std::string location;        // helmet location name, empty when not localised
    std::optional<std::array<double, 3>> position; // m, device frame
    std::optional<std::array<double, 3>> normal;
    int triggerNumber = 0;       // accessory socket + 1 for "trig" streams
};

struct RecorderSensor {
    std::string serial;          // empty: none
    std::string location;
    std::optional<std::array<double, 3>> fields; // bx, by, bz when valid
};

struct RecorderSetup {
    recording::RecordingParams params;
    std::vector<RecorderChannel> channels; // in stream order; all at sampleRate
    double sampleRate = 0;
    double highpass = 0;
    double lowpass = 0;
    std::vector<int> badSensors;
    std::map<int, RecorderSensor> sensors;
    std::string helmetType, helmetVersion, helmetSerial;
    std::map<int, std::string> triggerNames; // trigger number -> name
    int64_t splitThreshold = 0;              // 0: just below 2 GiB
    std::optional<int64_t> diskFullAfterBytes; // simulated full disk
    // Simulated kill: the process is killed (SIGKILL) in the middle of writing data
    // buffer `buffer` (0 first), once `byte` bytes of that buffer's tag are written.
    struct Kill {
        int64_t buffer = 0;
        int64_t byte = 0;
    };
    std::optional<Kill> killWhileWriting;
    // What the recording's files are changed through; null: the system itself.
    std::shared_ptr<filesafe::FileOps> fileOps;
    // The time that decides when written data are made durable; null: the system's.
    std::shared_ptr<filesafe::Clock> clock;
    double queueSeconds = 5.0;
    // The files are made on the writer thread, before its first buffer: the
    // start returns at once, blocks pushed meanwhile are queued, and a start
    // whose files cannot be made ends with the completion (an empty path and a
    // write error status, the reason in the log).
    bool filesOnWriterThread = false;
    // The recording runs: its files stand and take every block pushed since
    // the start. Called once, before any completion, unless the start failed.
    std::function<void(const std::string& path)> onStarted;
    // The completion; run through postEvent when given (the layer's event thread).
    std::function<void(const std::string& path, recording::RecordingCompleteStatus)> onComplete;
    std::function<void(std::function<void()>)> postEvent;
    std::function<void(int level, const std::string& message)> log; // 3 warning, 4 error
};

struct RecorderBlockEntry {
    uint32_t streamValue = 0;
    const double* samples = nullptr;
    size_t count = 0;
};

class VANTREL_API Recorder {
public:
    // Checks the request, creates the folders, opens the first file and writes its
    // header and the BIDS start files (on the writer thread with
    // filesOnWriterThread). A failure, error().message({}) the operator's
    // line, when it cannot start; nothing is then left on disk by this
    // recording.
    static filesafe::Result<std::unique_ptr<Recorder>> start(RecorderSetup setup);
    ~Recorder(); // as abort()

    // Data thread: copies one block into the queue.
    void push(const RecorderBlockEntry* entries, size_t count);
    // Asks for the end with status 1 and returns at once: the writer finishes
    // the files on its own thread and the completion follows. False when the
    // recording already ended or its end was asked for.
    bool requestStop();
    // As requestStop, then waits for the end; `path` gets the path the
    // completion carries.
    bool stop(std::string& path);
    // Chassis lost: writes every block received, then reports status 3 before returning.
    void endWithChassisLoss();
    // Disconnect or destruction: closes the files validly, no completion.
    void abort();

    bool running() const;
    std::string path() const;

    // Bytes on disk of a recording of that length: FIFF parts plus the BIDS side files.
    static uint64_t estimateSize(const std::vector<RecorderChannel>& channels, double sampleRate,
                                 uint32_t seconds, int64_t splitThreshold = 0);

    struct Impl;

private:
    explicit Recorder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace Vantrel
