/*
 * Encodes tags as a 16-byte header followed by a payload, appended to one growing byte vector.
 * Numbers pass through i32 or f32, which fix the byte order, and end in raw; text goes to raw
 * directly. Each size is declared before its payload is appended, so changing a payload means
 * changing its header too.
 */
#include "fiff/TagBuffer.h"

#include "fiff/FiffConstants.h"

#include <chrono>
#include <random>

namespace FIFFLIB::detail {

using namespace fiffc;

FiffId makeFiffId()
{
    // One generator per thread, seeded on that thread's first call, so no lock is needed.
    static thread_local std::mt19937 rng{std::random_device{}()};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // The mask clears the sign bit, keeping the random words non-negative.
    return {kFileVersion, static_cast<int32_t>(rng() & 0x7fffffff),
            static_cast<int32_t>(rng() & 0x7fffffff), static_cast<int32_t>(us / 1000000),
            static_cast<int32_t>(us % 1000000)};
}

void TagBuffer::header(int32_t kind, int32_t type, int32_t size, int32_t next)
{
    i32(kind);
    i32(type);
    i32(size);
    i32(next);
}

void TagBuffer::raw(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    // data must not point into bytes_ itself, as growth may move the storage.
    bytes_.insert(bytes_.end(), p, p + size);
}

void TagBuffer::i32(int32_t v)
{
    char b[4];
    putBE32(b, static_cast<uint32_t>(v));
    raw(b, 4);
}

void TagBuffer::f32(float v)
{
    uint32_t u;
    // Copies the bit pattern, not the value: 1.0f becomes 0x3f800000, stored as 3f 80 00 00.
    std::memcpy(&u, &v, 4);
    i32(static_cast<int32_t>(u));
}

void TagBuffer::intTag(int32_t kind, int32_t value)
{
    header(kind, kTypeInt, 4);
    i32(value);
}

void TagBuffer::intsTag(int32_t kind, const int32_t* values, int count)
{
    header(kind, kTypeInt, 4 * count);
    for (int i = 0; i < count; ++i)
        i32(values[i]);
}

void TagBuffer::floatTag(int32_t kind, float value)
{
    header(kind, kTypeFloat, 4);
    f32(value);
}

void TagBuffer::floatsTag(int32_t kind, const float* values, int count)
{
    header(kind, kTypeFloat, 4 * count);
    for (int i = 0; i < count; ++i)
        f32(values[i]);
}

void TagBuffer::stringTag(int32_t kind, const std::string& text)
{
    // The size counts bytes without a terminator; empty text leaves a bare header.
    header(kind, kTypeString, static_cast<int32_t>(text.size()));
    raw(text.data(), text.size());
}

void TagBuffer::idTag(int32_t kind, const FiffId& id)
{
    header(kind, kTypeIdStruct, kIdStructSize);
    for (int32_t v : id)
        i32(v);
}

void TagBuffer::blockStart(int32_t block)
{
    intTag(kBlockStart, block);
}

void TagBuffer::blockEnd(int32_t block)
{
    intTag(kBlockEnd, block);
}

void TagBuffer::chInfoTag(const FiffChInfo& ch, const std::string& shortName)
{
    header(kChInfo, kTypeChInfoStruct, kChInfoStructSize);
    i32(ch.scanNo);
    i32(ch.logNo);
    i32(ch.kind);
    f32(ch.range);
    f32(ch.cal);
    i32(ch.coilType);
    for (float v : ch.loc)
        f32(v);
    i32(ch.unit);
    i32(ch.unitMul);
    char name[16] = {};
    // Longer names are cut and shorter ones stay zero-padded; kShortNameBytes must not exceed 16.
    std::memcpy(name, shortName.data(), std::min<size_t>(shortName.size(), kShortNameBytes));
    raw(name, 16);
}

void TagBuffer::identityDevHeadTag()
{
    // 104 = two frame ids (8) + two passes of 12 floats (96).
    header(kCoordTrans, kTypeCoordTransStruct, 104);
    i32(kFrameDevice);
    i32(kFrameHead);
    // The second pass is the inverse transform, which for an identity is the same.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                f32(r == c ? 1.0f : 0.0f);
        for (int k = 0; k < 3; ++k)
            f32(0.0f);
    }
}

} // namespace FIFFLIB::detail
