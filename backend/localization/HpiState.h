#pragma once

// The HPI result as a recording sees it: whether it stands and how the
// digitisation points are taken when the recording starts, and its use once
// the recording ends. HpiScans holds it.

class HpiState {
public:
    // The last scan's result stands (passed, or accepted by the operator).
    virtual bool valid() const = 0;
    // The HPI settings take the sensors as the digitisation points.
    virtual bool useSensorsAsDigPoints() const = 0;
    // The result no longer holds; it is withdrawn on the device too.
    virtual void invalidate() = 0;

protected:
    ~HpiState() = default;
};
