// SystemBackend's streaming face: forwards to LslControl.

#include "backend/SystemBackend.h"

void SystemBackend::toggleLsl()
{
    lsl.toggle(streamMap);
}
