#pragma once
// Writes a raw FIFF file set: header and measurement info, then data buffers of
// 64-bit floats, each buffer one tag handed to the sink in one write. Before a
// part would reach the split threshold the set continues in a new part: the new
// part is opened and given its header first, then the part before it gets its
// next-file reference, and is closed once the new part holds a whole buffer.
// After a failed write the current part is cut back to its last complete
// buffer, so it stays readable; a new part that holds no whole buffer yet is
// removed instead and the part before it ends the set again. The buffers
// written are made durable at least once a second.

#include "fiff/ByteSink.h"
#include "fiff/MeasInfoWriter.h"
#include "vantrel/fiff/FiffInfo.h"

#include "filesafe/Error.h"
#include "filesafe/Result.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace FIFFLIB::detail {

// FIFF positions are signed 32-bit: every part stays well below 2 GiB.
constexpr int64_t kDefaultSplitThreshold = 2000LL * 1024 * 1024;

class RawFileWriter {
public:
    struct Callbacks {
        // Opens part `index` (0 first) for writing. A failure: the file
        // operation that failed, named beneath the folder of the parts (a step
        // that is no operation there, the note or a side file, gives its own),
        // with the operator's line.
        std::function<filesafe::Result<std::unique_ptr<ByteSink>>(int index)> openPart;
        // Bare file name under which part `index` will finally be found.
        std::function<std::string(int index)> partName;
        // Called once part `index` is open, before its first byte (`fileId` the id
        // its header will carry); a failure (as openPart's) stops the recording.
        std::function<filesafe::Result<void>(int index, ByteSink& part, const FiffId& fileId)> onPartOpened;
        // Takes part `index` out of the set for good, its name (if it has one
        // yet) removed on the disk; false when that fails.
        std::function<bool(int index)> discardPart;
    };

    RawFileWriter(FiffInfo info, Callbacks callbacks, int64_t splitThreshold);
    ~RawFileWriter();

    bool begin();
    // Samples are sample-major (nchan values per sample), in the units the info's
    // cal x range turns into physical values.
    bool writeSamples(const double* samples, int64_t nsamp);
    // One data buffer of nsamp samples already in the file's form (big-endian
    // doubles, sample-major), gathered from the pieces; at most bufferSamples().
    bool writeEncodedBuffer(const iovec* pieces, size_t count, int64_t nsamp);
    // Closes the blocks, syncs and closes the last part.
    bool finish();
    // After a failure: cut back to the last complete buffer and close, no end tags.
    void closeAfterFailure();
    // False when the set may not be whole on the disk: a clean-up after a
    // failure, or the last sync, failed.
    bool leftWhole() const { return leftWhole_; }
    // Makes the buffers written so far durable when the last time was a while ago.
    bool keepDurable();

    int64_t samplesWritten() const { return samplesWritten_; }
    int partCount() const { return partIndex_ + 1; }
    int lastErrno() const { return errno_; }
    const std::string& errorText() const { return error_; }
    int bufferSamples() const { return bufferSamples_; }

    // Bytes of a file set holding `nsamp` samples of `info`, split parts included.
    static int64_t estimateBytes(const FiffInfo& info, int64_t nsamp, int64_t splitThreshold);

private:
    bool writeHeader(const FiffId& fileId);
    bool openPart(int index, std::unique_ptr<ByteSink>& part);
    bool writeBuffer(const double* samples, int64_t nsamp);
    bool fitBuffer(int64_t nsamp); // opens the next part first when the buffer would not fit
    bool bufferWritten(int64_t nsamp); // false when the part before could not be closed
    bool startNextPart();
    bool closePreviousPart();
    bool fail(const std::string& what);
    bool fail(const std::string& what, const ByteSink& part);
    bool fail(const filesafe::Error& failure);

    FiffInfo info_;
    Callbacks cb_;
    int64_t splitThreshold_;
    int bufferSamples_ = 1;
    FiffId measId_{};
    std::unique_ptr<ByteSink> sink_;
    // The part before sink_, held (with its next-file reference) until sink_
    // holds a whole buffer: the reference is cut again if it never does.
    std::unique_ptr<ByteSink> previous_;
    int64_t previousGoodPos_ = 0;
    int partIndex_ = 0;
    int buffersInPart_ = 0;
    int64_t lastGoodPos_ = 0;
    int64_t samplesWritten_ = 0;
    std::vector<char> scratch_;
    std::vector<iovec> pieces_;
    int errno_ = 0;
    std::string error_;
    bool finished_ = false;
    bool leftWhole_ = true;
};

} // namespace FIFFLIB::detail
