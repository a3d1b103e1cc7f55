#pragma once
// Builds FIFF tags (big-endian) in memory, so that each tag or group of tags can be
// handed to the sink in one write.

#include "vantrel/fiff/FiffChInfo.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace FIFFLIB::detail {

using FiffId = std::array<int32_t, 5>; // version, machine id (2), seconds, microseconds

FiffId makeFiffId();

inline void putBE32(char* p, uint32_t v)
{
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void putBE64(char* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

class TagBuffer {
public:
    void header(int32_t kind, int32_t type, int32_t size, int32_t next = 0);
    void raw(const void* data, size_t size);
    void i32(int32_t v);
    void f32(float v);

    void intTag(int32_t kind, int32_t value);
    void intsTag(int32_t kind, const int32_t* values, int count);
    void floatTag(int32_t kind, float value);
    void floatsTag(int32_t kind, const float* values, int count);
    void stringTag(int32_t kind, const std::string& text);
    void idTag(int32_t kind, const FiffId& id);
    void blockStart(int32_t block);
    void blockEnd(int32_t block);
    void chInfoTag(const FiffChInfo& ch, const std::string& shortName);
    void identityDevHeadTag();

    const std::vector<char>& bytes() const { return bytes_; }
    std::vector<char>& bytes() { return bytes_; }
    size_t size() const { return bytes_.size(); }
    void clear() { bytes_.clear(); }

private:
    std::vector<char> bytes_;
};

} // namespace FIFFLIB::detail
