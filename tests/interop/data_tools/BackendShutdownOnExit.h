#pragma once
// Stops the backend on every way out of a driver's main. The backend outlives
// main, and its data thread calls the driver's direct connections: declared
// after what those write into, this is destroyed first, so the data has
// stopped before that goes.

#include "backend/SystemBackend.h"

class BackendShutdownOnExit {
public:
    explicit BackendShutdownOnExit(SystemBackend& backend) : backend(backend) {}
    ~BackendShutdownOnExit() { backend.shutdown(); }
    BackendShutdownOnExit(const BackendShutdownOnExit&) = delete;
    BackendShutdownOnExit& operator=(const BackendShutdownOnExit&) = delete;

private:
    SystemBackend& backend;
};
