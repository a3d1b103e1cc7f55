#include "fiff/FiffPartLinks.h"

#include "fiff/FiffConstants.h"
#include "fiff/FiffTagWalk.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace FIFFLIB::detail {

using namespace fiffc;

namespace {

// Far longer than any part's name; a longer one is no name the repair follows.
constexpr int32_t kMaxReferencedName = 4096;
// Blocks nest a few deep in a part; deeper is no file the recorder wrote.
constexpr size_t kMaxBlockDepth = 64;

} // namespace

filesafe::Result<FiffPartLinks> readFiffPartLinks(filesafe::FileOps& ops, int fd, int64_t size)
{
    FiffPartLinks links;
    int readErrno = 0;
    const FiffReadAt read = fiffReadThrough(ops, fd, &readErrno);
    const auto readFailed = [&] {
        return filesafe::Error(readErrno ? readErrno : EIO, {}, filesafe::Error::Operation::Read)
            .toldAs(readErrno ? std::strerror(readErrno) : "the file became shorter while it was read");
    };
    FiffTagWalk walk(read, size);
    std::vector<int32_t> blocks;
    // The reference block being read: its role and the name it gives.
    int32_t role = 0;
    std::optional<std::string> name;
    const auto inBlock = [&](int32_t kind) { return !blocks.empty() && blocks.back() == kind; };
    const auto readInt = [&](const FiffTagHeader& t, int32_t& out) {
        char payload[4];
        if (t.type != kTypeInt || t.size != 4)
            return true; // not one the recorder writes: passed over
        if (!read(t.pos + kTagHeaderSize, payload, 4))
            return false;
        out = be32(payload);
        return true;
    };
    FiffTagHeader t;
    for (;;) {
        const FiffTagWalk::Step step = walk.next(t);
        if (step == FiffTagWalk::Step::ReadError)
            return readFailed();
        if (step != FiffTagWalk::Step::Tag)
            return links; // the end, or a tag torn or unreadable there: what came before stands
        if (t.kind == kBlockStart) {
            int32_t kind = 0;
            if (!readInt(t, kind))
                return readFailed();
            if (blocks.size() >= kMaxBlockDepth)
                return links;
            blocks.push_back(kind);
            role = 0;
            name.reset();
        } else if (t.kind == kBlockEnd) {
            if (inBlock(kBlockRef) && name) {
                if (role == kRolePrevFile && !links.previousName)
                    links.previousName = name;
                else if (role == kRoleNextFile && !links.nextName)
                    links.nextName = name;
            }
            if (!blocks.empty())
                blocks.pop_back();
        } else if (t.kind == kBlockId && inBlock(kBlockMeas) && links.measurementId.empty()
                   && t.type == kTypeIdStruct && t.size == kIdStructSize) {
            char payload[kIdStructSize];
            if (!read(t.pos + kTagHeaderSize, payload, kIdStructSize))
                return readFailed();
            links.measurementId = fiffIdHex(payload);
        } else if (t.kind == kRefRole && inBlock(kBlockRef)) {
            if (!readInt(t, role))
                return readFailed();
        } else if (t.kind == kRefFileName && inBlock(kBlockRef) && t.type == kTypeString && t.size > 0
                   && t.size <= kMaxReferencedName) {
            std::string text(size_t(t.size), '\0');
            if (!read(t.pos + kTagHeaderSize, text.data(), t.size))
                return readFailed();
            name = std::move(text);
        }
        if (!walk.advance(t))
            return links;
    }
}

} // namespace FIFFLIB::detail
