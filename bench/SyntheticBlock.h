#pragma once

// A sample block of every stream of a list, `samples` small values per entry.

#include <vantrel/SampleBlock.h>

#include <cstddef>
#include <vector>

namespace bench {

template <typename Streams>
Vantrel::SampleBlock makeBlock(const Streams& streams, int samples)
{
    Vantrel::SampleBlock block;
    for (const auto& s : streams) {
        std::vector<double> x(static_cast<std::size_t>(samples));
        for (int k = 0; k < samples; ++k)
            x[static_cast<std::size_t>(k)] = 1e-12 * ((k * 7 + s.Value()) % 13);
        block.entries.push_back({s.Value(), std::move(x)});
    }
    return block;
}

} // namespace bench
