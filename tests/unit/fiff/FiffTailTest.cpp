// Where a FIFF file cut short stops being whole: the repair cuts it there.
#include "../../../vantrel/src/fiff/FiffTail.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <string>

#include <unistd.h>

using FIFFLIB::detail::FiffTail;

namespace {

std::string be32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string tag(uint32_t kind, const std::string& payload)
{
    return be32(kind) + be32(3) + be32(uint32_t(payload.size())) + be32(0) + payload;
}

} // namespace

TEST(FiffTail, ATailThatIsNotAWholeTagIsIncompleteWhereItBegins)
{
    const std::string head = tag(100, std::string(20, '\1')) + tag(300, std::string(64, '\2')) + tag(300, std::string(64, '\3'));
    const int64_t end = int64_t(head.size());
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
        ASSERT_TRUE(file.flush());
        FiffTail tail;
        std::string error;
        ASSERT_TRUE(FIFFLIB::detail::scanFiffTail(int(file.handle()), int64_t(bytes.size()), tail, error)) << error;
        EXPECT_EQ(tail.kind, c.kind);
        EXPECT_EQ(tail.wholeBuffers, 2);
        EXPECT_EQ(tail.lastBufferEnd, end);
        if (c.kind == FiffTail::Kind::Incomplete) {
            EXPECT_EQ(tail.incompleteAt, end);
            EXPECT_EQ(tail.dataBuffer, c.dataBuffer);
        }
    }
}
