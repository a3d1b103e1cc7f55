/*
 * Writes a recording as a chain of FIFF files, each with a full header and data buffers of
 * big-endian doubles. begin opens the first part, writeSamples or writeEncodedBuffer add buffers,
 * and finish writes the end tags; fitBuffer moves to a new part when the next buffer would pass
 * the split threshold. During that change previous_ holds the old part and sink_ the new one,
 * until the new part has a whole buffer. lastGoodPos_ follows the end of the last whole buffer,
 * and closeAfterFailure cuts back to it. finished_ is set by success and failure alike and ends
 * the writing.
 */
#include "fiff/RawFileWriter.h"

#include "fiff/FiffConstants.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace FIFFLIB::detail {

using namespace fiffc;

namespace {
// Room kept at the end of a part for the next-file reference and the end tags.
constexpr int64_t kTailReserve = 1024;
}

RawFileWriter::RawFileWriter(FiffInfo info, Callbacks callbacks, int64_t splitThreshold)
    : info_(std::move(info)), cb_(std::move(callbacks)),
      splitThreshold_(splitThreshold > 0 ? splitThreshold : kDefaultSplitThreshold)
{
    // Whole samples in one second, and at least one: 1000.5 Hz gives 1000, 0.5 Hz gives 1.
    bufferSamples_ = std::max(1, static_cast<int>(std::floor(info_.sfreq)));
    // One id for the whole recording: every part's header and the references between parts carry
    // it, while each part gets its own file id.
    measId_ = makeFiffId();
}

// A writer dropped before finish still leaves whole buffers behind: the open part is cut back to
// the last one and closed.
RawFileWriter::~RawFileWriter()
{
    if (sink_ && !finished_)
        closeAfterFailure();
}

bool RawFileWriter::fail(const std::string& what)
{
    if (!sink_)
        return false;
    return fail(what, *sink_);
}

// Takes the part explicitly, since during a part change the failing file may be previous_ and not
// sink_. Returns false so that callers can return it directly.
bool RawFileWriter::fail(const std::string& what, const ByteSink& part)
{
    errno_ = part.lastErrno();
    error_ = what + (part.errorText().empty() ? "" : ": " + part.errorText());
    return false;
}

bool RawFileWriter::fail(const filesafe::Error& failure)
{
    // A failure that carries no error number is reported as EIO, so errno_ does not read as
    // success.
    errno_ = failure.error ? failure.error : EIO;
    error_ = failure.message({});
    return false;
}

bool RawFileWriter::begin()
{
    std::unique_ptr<ByteSink> first;
    FiffId id = makeFiffId();
    if (!openPart(0, first))
        return false;
    // sink_ is set before the callback runs, because closeAfterFailure does nothing without it.
    sink_ = std::move(first);
    if (cb_.onPartOpened)
        if (const filesafe::Result<void> opened = cb_.onPartOpened(0, *sink_, id); !opened) {
            fail(opened.error());
            closeAfterFailure();
            return false;
        }
    return writeHeader(id);
}

bool RawFileWriter::openPart(int index, std::unique_ptr<ByteSink>& part)
{
    filesafe::Result<std::unique_ptr<ByteSink>> opened = cb_.openPart(index);
    if (!opened)
        return fail(opened.error());
    part = std::move(*opened);
    return true;
}

// Reads partIndex_ and samplesWritten_, so both must already describe the new part. It closes
// nothing on failure; startNextPart does that itself.
bool RawFileWriter::writeHeader(const FiffId& fileId)
{
    TagBuffer t;
    t.idTag(kFileId, fileId);
    t.intTag(kDirPointer, -1);
    t.intTag(kFreeList, -1);
    t.blockStart(kBlockMeas);
    t.idTag(kBlockId, measId_);
    std::optional<FileReference> prev;
    if (partIndex_ > 0)
        prev = FileReference{kRolePrevFile, cb_.partName(partIndex_ - 1), partIndex_ - 1, measId_};
    appendMeasInfo(t, info_, kTypeDouble, prev);
    t.blockStart(kBlockRawData);
    // Counted over the whole recording: a part begun after 60000 samples carries 60000. The first
    // part has no such tag.
    if (samplesWritten_ > 0)
        t.intTag(kFirstSample, static_cast<int32_t>(samplesWritten_));
    if (!sink_->write(t.bytes().data(), t.size()))
        return fail("Cannot write the file header");
    if (!sink_->flush())
        return fail("Cannot write the file header");
    // The earliest point a cut may go back to: a part that fails before its first buffer keeps its
    // header.
    lastGoodPos_ = sink_->position();
    buffersInPart_ = 0;
    return true;
}

// Splits the samples into buffers of at most bufferSamples_: 2500 samples at 1000 Hz become 1000,
// 1000 and 500. The rest is not held back for the next call, so short buffers can stand in
// mid-file. samples holds nchan values per time point, one time point after another.
bool RawFileWriter::writeSamples(const double* samples, int64_t nsamp)
{
    while (nsamp > 0) {
        int64_t n = std::min<int64_t>(nsamp, bufferSamples_);
        if (!writeBuffer(samples, n))
            return false;
        samples += n * info_.nchan;
        nsamp -= n;
    }
    return true;
}

bool RawFileWriter::fitBuffer(int64_t nsamp)
{
    const int64_t tagBytes = kTagHeaderSize + nsamp * info_.nchan * 8;
    // The order of the tests matters. The first buffer of a part goes in whatever its size, or an
    // oversized one would leave a part without data; it also means startNextPart runs only after
    // bufferWritten has let go of previous_.
    return buffersInPart_ == 0 || sink_->position() + tagBytes + kTailReserve <= splitThreshold_ || startNextPart();
}

bool RawFileWriter::bufferWritten(int64_t nsamp)
{
    // The position moves on before the previous part is closed: if that close fails,
    // closeAfterFailure keeps the buffer just written.
    lastGoodPos_ = sink_->position();
    ++buffersInPart_;
    samplesWritten_ += nsamp;
    if (closePreviousPart())
        return true;
    closeAfterFailure();
    return false;
}

bool RawFileWriter::keepDurable()
{
    // Nothing is open to sync before begin or after the end, and that is no failure.
    if (!sink_ || finished_)
        return true;
    if (sink_->datasyncIfDue())
        return true;
    fail("Cannot write the data to the disk");
    closeAfterFailure();
    return false;
}

// The pieces must already be big-endian doubles and add up to nsamp * nchan * 8 bytes, because the
// tag's size is computed from nsamp and not from them.
bool RawFileWriter::writeEncodedBuffer(const iovec* pieces, size_t count, int64_t nsamp)
{
    if (!fitBuffer(nsamp))
        return false;
    const int64_t payload = nsamp * info_.nchan * 8;
    char header[kTagHeaderSize];
    putBE32(header, kDataBuffer);
    putBE32(header + 4, kTypeDouble);
    putBE32(header + 8, static_cast<uint32_t>(payload));
    putBE32(header + 12, 0);
    // The tag header goes in as the first piece, so header and data leave in one call without
    // copying the samples. header is a local array and has to outlive writeParts.
    pieces_.assign(1, iovec{header, sizeof header});
    pieces_.insert(pieces_.end(), pieces, pieces + count);
    if (!sink_->writeParts(pieces_.data(), pieces_.size())) {
        fail("Cannot write a data buffer");
        closeAfterFailure();
        return false;
    }
    return bufferWritten(nsamp) && keepDurable();
}

bool RawFileWriter::writeBuffer(const double* samples, int64_t nsamp)
{
    if (!fitBuffer(nsamp))
        return false;
    const int64_t payload = nsamp * info_.nchan * 8;
    const int64_t tagBytes = kTagHeaderSize + payload;
    scratch_.resize(static_cast<size_t>(tagBytes));
    char* p = scratch_.data();
    putBE32(p, kDataBuffer);
    putBE32(p + 4, kTypeDouble);
    putBE32(p + 8, static_cast<uint32_t>(payload));
    putBE32(p + 12, 0);
    p += kTagHeaderSize;
    const int64_t count = nsamp * info_.nchan;
    for (int64_t i = 0; i < count; ++i) {
        uint64_t u;
        // Copies the bit pattern without breaking aliasing rules; putBE64 then stores it in the
        // file's byte order.
        std::memcpy(&u, samples + i, 8);
        putBE64(p + 8 * i, u);
    }
    if (!sink_->write(scratch_.data(), scratch_.size())) {
        fail("Cannot write a data buffer");
        closeAfterFailure();
        return false;
    }
    return bufferWritten(nsamp) && keepDurable();
}

// The next part exists, with its header and noted, before this one refers to
// it; a kill at any moment leaves either this part as the set's end or a next
// part that the repair can drop (see RecordingNotes). This part's buffers are on
// the disk before the note moves on to the next.
bool RawFileWriter::startNextPart()
{
    if (!sink_->datasync()) {
        fail("Cannot close a file part");
        closeAfterFailure();
        return false;
    }
    std::unique_ptr<ByteSink> next;
    const FiffId nextId = makeFiffId();
    if (!openPart(partIndex_ + 1, next)) {
        closeAfterFailure(); // the set ends with this part
        return false;
    }
    // Called while sink_ is still the old part, so on failure closeAfterFailure ends the old part
    // at its last whole buffer.
    if (const filesafe::Result<void> opened =
            cb_.onPartOpened ? cb_.onPartOpened(partIndex_ + 1, *next, nextId) : filesafe::Result<void>();
        !opened) {
        fail(opened.error());
        // It may have its name already: the set ends with this part.
        const bool removed = !cb_.discardPart || cb_.discardPart(partIndex_ + 1);
        next->close(); // no part of the set: what its close says does not matter
        closeAfterFailure();
        // Has to follow closeAfterFailure, which sets leftWhole_ from its own cut and would
        // overwrite the result of the discard.
        leftWhole_ = leftWhole_ && removed;
        return false;
    }
    // From here a set previous_ tells closeAfterFailure to fall back to the old part. Its good
    // position is saved first, since writeHeader overwrites lastGoodPos_.
    previous_ = std::move(sink_);
    previousGoodPos_ = lastGoodPos_;
    sink_ = std::move(next);
    ++partIndex_;
    buffersInPart_ = 0;
    if (!writeHeader(nextId)) {
        closeAfterFailure();
        return false;
    }
    TagBuffer t;
    // The reference belongs inside the raw-data block, so it comes before the end tags, in the
    // room kTailReserve kept free.
    appendReference(t, FileReference{kRoleNextFile, cb_.partName(partIndex_), partIndex_, measId_});
    t.blockEnd(kBlockRawData);
    t.blockEnd(kBlockMeas);
    t.header(kNop, kTypeVoid, 0, -1);
    // Synced but not closed: until the new part has a whole buffer, the reference may still have
    // to be cut away again.
    if (!previous_->write(t.bytes().data(), t.size()) || !previous_->sync()) {
        fail("Cannot close a file part", *previous_);
        closeAfterFailure();
        return false;
    }
    return true;
}

// Once the new part holds a whole buffer, the reference to it stands.
bool RawFileWriter::closePreviousPart()
{
    if (!previous_)
        return true;
    const bool closed = previous_->close();
    if (!closed)
        fail("Cannot close a file part", *previous_);
    // Let go even when the close failed, so that closeAfterFailure works on the current part and
    // does not return to this one.
    previous_.reset();
    return closed;
}

bool RawFileWriter::finish()
{
    // Also false after an earlier failure, because closeAfterFailure sets finished_ too.
    if (!sink_ || finished_)
        return false;
    if (!closePreviousPart()) {
        closeAfterFailure();
        return false;
    }
    TagBuffer t;
    t.blockEnd(kBlockRawData);
    t.blockEnd(kBlockMeas);
    t.header(kNop, kTypeVoid, 0, -1);
    if (!sink_->write(t.bytes().data(), t.size())) {
        fail("Cannot finish the file");
        closeAfterFailure();
        return false;
    }
    // Set before the sync, so that a failure from here on no longer cuts the end tags away,
    // neither here nor in the destructor.
    finished_ = true;
    if (!sink_->sync()) {
        fail("Cannot sync the file");
        sink_->close();
        leftWhole_ = false; // perhaps not on the disk: the note stays for the repair
        return false;
    }
    if (!sink_->close())
        return fail("Cannot close the file");
    return true;
}

namespace {
// Cuts `part` back to `size` on the disk and closes it; false when any step fails.
bool endPartAt(ByteSink& part, int64_t size)
{
    const bool cut = part.truncate(size) && part.sync();
    // close comes first in the expression so that it runs even when the cut failed.
    return part.close() && cut;
}
} // namespace

// Runs its work once: finished_ turns later calls, such as the destructor's, into no-ops.
// leftWhole_ tells whether the files on the disk were left as a consistent set.
void RawFileWriter::closeAfterFailure()
{
    if (!sink_ || finished_)
        return;
    finished_ = true;
    if (!previous_) {
        leftWhole_ = endPartAt(*sink_, lastGoodPos_);
        return;
    }
    // The part begun holds no whole buffer: the part before it ends the set
    // again, its reference cut away, and the new part is no longer there.
    const bool previousEnded = endPartAt(*previous_, previousGoodPos_);
    previous_.reset();
    // Without a discardPart callback the part counts as removed.
    const bool removed = !cb_.discardPart || cb_.discardPart(partIndex_);
    sink_->close(); // no part of the set: what its close says does not matter
    // partIndex_ and lastGoodPos_ describe the old part again, now the last of the set.
    --partIndex_;
    lastGoodPos_ = previousGoodPos_;
    leftWhole_ = previousEnded && removed;
}

// Measures a real header built in memory, then lays out the buffers as fitBuffer would for samples
// written in one call. Every part is charged the full tail reserve and a previous-file reference
// with a 200-byte name, the first part included.
int64_t RawFileWriter::estimateBytes(const FiffInfo& info, int64_t nsamp, int64_t splitThreshold)
{
    if (splitThreshold <= 0)
        splitThreshold = kDefaultSplitThreshold;
    TagBuffer header;
    header.idTag(kFileId, FiffId{});
    header.intTag(kDirPointer, -1);
    header.intTag(kFreeList, -1);
    header.blockStart(kBlockMeas);
    header.idTag(kBlockId, FiffId{});
    appendMeasInfo(header, info, kTypeDouble,
                   FileReference{kRolePrevFile, std::string(200, 'x'), 1, FiffId{}});
    header.blockStart(kBlockRawData);
    header.intTag(kFirstSample, 0);
    const int64_t headerBytes = static_cast<int64_t>(header.size());
    const int64_t perBuffer = std::max(1, static_cast<int>(std::floor(info.sfreq)));
    const int64_t fullBufferBytes = kTagHeaderSize + perBuffer * info.nchan * 8;
    // Rounds up: 2500 samples at 1000 per buffer give 3499 / 1000 = 3 buffers, the last holding
    // 2500 - 2000 = 500 samples.
    const int64_t buffers = (nsamp + perBuffer - 1) / perBuffer;
    int64_t total = 0;
    int64_t left = buffers;
    int64_t lastBytes = kTagHeaderSize + (nsamp - (buffers - 1) * perBuffer) * info.nchan * 8;
    // Runs at least once, so zero samples still count one header and tail.
    do {
        int64_t room = splitThreshold - kTailReserve - headerBytes;
        // At least one buffer per part, as in fitBuffer; this also makes left shrink on each pass,
        // so the loop ends.
        int64_t fit = std::max<int64_t>(1, room / fullBufferBytes);
        int64_t here = std::min(fit, left);
        left -= here;
        total += headerBytes + kTailReserve;
        // Only the last part holds the short buffer: with 3 buffers and room for 2, the first part
        // adds two full ones and the second adds lastBytes alone.
        total += left == 0 && here > 0 ? (here - 1) * fullBufferBytes + lastBytes
                                       : here * fullBufferBytes;
    } while (left > 0);
    return total;
}

} // namespace FIFFLIB::detail
