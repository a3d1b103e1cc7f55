/*
 * Folds a list of output numbers into one mask: {1, 3, 3, 40} gives 0x5.
 */
#include "backend/console/BitMask.h"

uint32_t bitMaskFromNumbers(const std::vector<int>& numbers)
{
    uint32_t mask = 0;
    for (int number : numbers) {
        if (number >= 1 && number <= 32)
            mask |= uint32_t{1} << (number - 1);
    }
    return mask;
}
