#pragma once

// Bit masks of numbered outputs (waveform generators of analog outputs and HPI
// coils), as the console commands build them.

#include <cstdint>
#include <vector>

// Bit n - 1 set for every number n from 1 to 32; other numbers are ignored.
uint32_t bitMaskFromNumbers(const std::vector<int>& numbers);
