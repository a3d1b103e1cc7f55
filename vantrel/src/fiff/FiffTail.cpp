/*
 * Measures how much of a recording is whole and checks which file id it starts with.
 * scanFiffTail() walks from byte 0, adding up whole data buffers, and returns at the first tag
 * that is cut short or out of sequence, so the totals cover only what precedes it. Reads go
 * through fiffReadThrough(), whose saved errno becomes the error text.
 */
#include "fiff/FiffTail.h"

#include "fiff/FiffConstants.h"
#include "fiff/FiffTagWalk.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "filesafe/FileOps.h"

namespace FIFFLIB::detail {

filesafe::Result<FiffTail> scanFiffTail(int fd, int64_t size)
{
    return scanFiffTail(*filesafe::systemFileOps(), fd, size);
}

filesafe::Result<FiffTail> scanFiffTail(filesafe::FileOps& ops, int fd, int64_t size)
{
    FiffTail tail;
    int readErrno = 0;
    FiffTagWalk walk(fiffReadThrough(ops, fd, &readErrno), size);
    FiffTagHeader t;
    // Captures by reference, so the message names the tag read last; the totals gathered so far
    // are returned with it.
    const auto unfollowable = [&] {
        // The recorder writes its tags one after the other, never out of sequence.
        tail.kind = FiffTail::Kind::Unfollowable;
        tail.problem = "the tag at byte " + std::to_string(t.pos) + " is not one the recorder writes";
        return tail;
    };
    while (true) {
        switch (walk.next(t)) {
        case FiffTagWalk::Step::End:
            return tail;
        case FiffTagWalk::Step::TornHeader:
        case FiffTagWalk::Step::TornTag:
            tail.kind = FiffTail::Kind::Incomplete;
            tail.incompleteAt = t.pos;
            tail.dataBuffer = t.kind == fiffc::kDataBuffer; // a torn header names no kind: 0
            return tail;
        case FiffTagWalk::Step::ReadError:
            // An early end of file leaves readErrno at 0, so EIO stands in as the code.
            return filesafe::Error(readErrno ? readErrno : EIO, {}, filesafe::Error::Operation::Read)
                .toldAs(readErrno ? std::strerror(readErrno) : "the file became shorter while it was read");
        case FiffTagWalk::Step::Negative:
            return unfollowable();
        case FiffTagWalk::Step::Tag:
            // next() accepts such a header as a whole tag with an empty payload, so without this
            // test the walk would step through the zeros as if they were tags.
            if (t.kind == 0 && t.type == 0 && t.size == 0 && t.next == 0) {
                // Zeros, where the file grew but its data never reached the disk.
                tail.kind = FiffTail::Kind::Incomplete;
                tail.incompleteAt = t.pos;
                return tail;
            }
            // With positive links refused here, advance() below cannot fail, and its result needs
            // no check.
            if (t.next > 0)
                return unfollowable();
            if (t.kind == fiffc::kDataBuffer) {
                ++tail.wholeBuffers;
                // Tags after the last buffer do not move this, so it can lie before the end of the
                // whole tags.
                tail.lastBufferEnd = t.end();
                tail.dataBytes += t.size;
            }
            walk.advance(t);
            break;
        }
    }
}

std::optional<std::string> readFiffFileId(int fd)
{
    return readFiffFileId(fiffReadThrough(*filesafe::systemFileOps(), fd));
}

bool startsWithFileId(int fd, int64_t size, const std::string& fileIdHex)
{
    return startsWithFileId(*filesafe::systemFileOps(), fd, size, fileIdHex);
}

bool startsWithFileId(filesafe::FileOps& ops, int fd, int64_t size, const std::string& fileIdHex,
                      std::string* readError)
{
    int readErrno = 0;
    // startsAsTornFileId() returns false for a failed read and for a mismatch alike; the wrapper
    // around read sets this flag to tell them apart.
    bool readFailed = false;
    const FiffReadAt read = fiffReadThrough(ops, fd, &readErrno);
    // A whole header over a torn id reads as another id: every byte is compared.
    const bool starts = startsAsTornFileId(
        [&](int64_t pos, char* out, int64_t bytes) { return (readFailed = !read(pos, out, bytes)) == false; }, size,
        fileIdHex);
    // readError stays untouched when the bytes were read and merely differ.
    if (readFailed && readError)
        *readError = readErrno ? std::strerror(readErrno) : "the file became shorter while it was read";
    return starts;
}

} // namespace FIFFLIB::detail
