#pragma once

// Whether a recording runs, for the features that must not disturb one (a
// chassis update). RecordingControl holds it.

class RecordingState {
public:
    virtual bool active() const = 0;

protected:
    ~RecordingState() = default;
};
