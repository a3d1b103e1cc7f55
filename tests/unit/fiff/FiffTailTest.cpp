// Where a FIFF file cut short stops being whole: the repair cuts it there.
#include "../../../vantrel/src/fiff/FiffTail.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <algorithm>
#include <string>

#include <unistd.h>

using FIFFLIB::detail::FiffTail;

namespace {

// FIFF numbers are big-endian: 300 becomes the bytes 00 00 01 2C.
std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A tag is a 16-byte header of kind, type, payload size and next, followed by the payload. Next is
// 0, which means the following tag stands right behind this one. The type is 3 whatever the
// payload holds.
std::string tag(uint32_t kind, const std::string& payload)
{
    return be32(kind) + be32(3) + be32(uint32_t(payload.size())) + be32(0) + payload;
}

} // namespace

TEST(FiffTail, ATailThatIsNotAWholeTagIsIncompleteWhereItBegins)
{
    // The three tags take 36 + 80 + 80 = 196 bytes, so end is 196, and the two of kind 300 are the
    // whole buffers expected of every case.
    const std::string head = tag(100, std::string(20, '\1')) + tag(300, std::string(64, '\2')) + tag(300, std::string(64, '\3'));
    const int64_t end = int64_t(head.size());
    // dataBuffer is expected only where the torn tag's header is whole: 40 bytes hold the header
    // and 24 of the 64 payload bytes, while 9 bytes stop inside the header.
    const struct {
        const char* name;
        std::string tail;
        FiffTail::Kind kind;
        bool dataBuffer;
    } cases[] = {
        {"nothing after the tags", "", FiffTail::Kind::WholeTags, false},
        {"zeros of one tag header", std::string(16, '\0'), FiffTail::Kind::Incomplete, false},
        {"zeros where the file grew by 4 KiB", std::string(4096, '\0'), FiffTail::Kind::Incomplete, false},
        {"zeros shorter than a tag header", std::string(7, '\0'), FiffTail::Kind::Incomplete, false},
        {"a data buffer torn in its payload", tag(300, std::string(64, '\4')).substr(0, 40), FiffTail::Kind::Incomplete,
         true},
        {"a data buffer's header torn", tag(300, std::string(64, '\4')).substr(0, 9), FiffTail::Kind::Incomplete, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        const std::string bytes = head + c.tail;
        ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        // The scan reads through the descriptor and would miss bytes still in Qt's buffer.
        ASSERT_TRUE(file.flush());
        const filesafe::Result<FiffTail> scanned =
            FIFFLIB::detail::scanFiffTail(int(file.handle()), int64_t(bytes.size()));
        ASSERT_TRUE(scanned) << scanned.error().message({});
        const FiffTail& tail = *scanned;
        EXPECT_EQ(tail.kind, c.kind);
        EXPECT_EQ(tail.wholeBuffers, 2);
        EXPECT_EQ(tail.lastBufferEnd, end);
        if (c.kind == FiffTail::Kind::Incomplete) {
            EXPECT_EQ(tail.incompleteAt, end);
            EXPECT_EQ(tail.dataBuffer, c.dataBuffer);
        }
    }
}

// What a kill or a power cut leaves of a part's leading file-id tag still names
// the part: the bytes that landed are the tag's own, the rest zeros or missing.
TEST(FiffTail, ATornFileIdStillNamesItsPartAndNoOtherBytesDo)
{
    // The explicit length keeps the zero bytes, at which a plain literal would end. The parts add
    // up to the 20 bytes the tag's size states: 4 + 8 + 4 + 4.
    const std::string id = std::string("\0\1\0\2", 4) + "machine1" + std::string("\x65\x12\x34\x56", 4) + "usec";
    const std::string idHex = [&] {
        std::string hex;
        for (unsigned char c : id)
            hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        return hex;
    }();
    std::string idTag = be32(100) + be32(31) + be32(20) + be32(0) + id;
    const std::string rest = tag(300, std::string(64, '\2'));
    std::string otherByte = idTag;
    // Byte 20 is the fifth of the payload. Flipping one bit turns m into a hyphen, which is not
    // zero and so cannot pass for a byte that never landed.
    otherByte[20] ^= 0x40;
    std::string holed = idTag;
    // The hole runs from inside the header's size field to the eighth payload byte, so neither the
    // size nor the id can be relied on whole.
    std::fill(holed.begin() + 10, holed.begin() + 24, '\0');
    const struct {
        const char* name;
        std::string bytes;
        bool names;
    } cases[] = {
        {"the whole tag", idTag + rest, true},
        {"a prefix of it, the file no longer", idTag.substr(0, 22), true},
        {"a prefix of it, then zeros where the file grew", idTag.substr(0, 22) + std::string(4096, '\0'), true},
        {"zeros where the file grew, nothing landed", std::string(4096, '\0'), true},
        {"nothing at all", "", true},
        {"blocks of it missing as zeros", holed + rest, true},
        {"one byte of another id", otherByte + rest, false},
        {"another kind of tag first", tag(300, std::string(64, '\2')), false},
        {"text", std::string("participant_id\tage\n") + std::string(40, 'x'), false},
    };
    // A file matches as long as each byte present is the tag's own or zero, which is why the empty
    // and the all-zero file match too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write(c.bytes.data(), qint64(c.bytes.size())), qint64(c.bytes.size()));
        ASSERT_TRUE(file.flush());
        EXPECT_EQ(FIFFLIB::detail::startsWithFileId(int(file.handle()), int64_t(c.bytes.size()), idHex), c.names);
    }
}
