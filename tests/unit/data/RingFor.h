#pragma once

// A display ring for one stream, as the renderer would hand it to GetData.

#include "data/ChannelRing.h"

#include <cstddef>
#include <cstdint>

inline ChannelRing ringFor(uint32_t value, std::size_t capacity = 100000)
{
    ChannelRing r;
    r.buffer.set_capacity(capacity);
    r.capacity = capacity;
    r.streamValue = value;
    return r;
}
