#pragma once

// One live channel's display ring as the time-series renderer owns it: two
// float values (max, min) per pixel column, filled by DataSource::GetData.

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>

struct ChannelRing {
    boost::circular_buffer<float> buffer;
    std::size_t capacity = 0;
    std::size_t filled = 0;
    uint32_t streamValue = 0;
    bool firstPull = true;
    int lastPullCount = 0;
};
