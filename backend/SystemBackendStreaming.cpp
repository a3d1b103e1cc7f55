// SystemBackend's streaming face: forwards to LslControl.

#include "backend/SystemBackend.h"

void SystemBackend::toggleLsl()
{
    features.lsl.toggle(features.streamMap);
}
