/*
 * Reverses the bytes of each 8-byte sample, four samples at a time with AVX2 and one at a time
 * otherwise; both ways give the same bits.
 */
#include "fiff/BigEndianDoubles.h"

#include <immintrin.h>

#include <cstring>

namespace FIFFLIB::detail {

namespace {

void swapEachDouble(const char* src, double* out, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        uint64_t u;
        // Through an integer by memcpy, as src may be unaligned and the unswapped bytes must not
        // be handled as a double.
        std::memcpy(&u, src + i * 8, 8);
        u = __builtin_bswap64(u);
        std::memcpy(out + i, &u, 8);
    }
}

__attribute__((target("avx2"))) void swapFourDoublesAtOnce(const char* src, double* out, int64_t count)
{
    // The bytes of each 8-byte lane reversed.
    const __m256i reversed = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, //
        7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(raw, reversed));
    }
    // The zero to three samples left over: with count 10 the loop stops at i = 8 and two are
    // swapped here.
    swapEachDouble(src + i * 8, out + i, count - i);
}

bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace

void doublesFromBigEndian(const char* src, double* out, int64_t count)
{
    if (haveAvx2())
        swapFourDoublesAtOnce(src, out, count);
    else
        swapEachDouble(src, out, count);
}

} // namespace FIFFLIB::detail
