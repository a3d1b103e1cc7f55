#pragma once

// The LSL outlet of the live channels; exists while streaming is on.

class LslStreamer {
public:
    virtual ~LslStreamer() = default;
};
