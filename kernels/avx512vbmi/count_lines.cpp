// Line count: compare 64 bytes with 0x0A into a mask, count it.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx512vbmi.hpp"

AVX512_TARGET
std::uint64_t count_lines_avx512vbmi(const unsigned char* data,
                                             std::size_t size) {
    const __m512i line_end = _mm512_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    // Each full 64-byte block gives a 64-bit mask with one bit per newline byte, and the popcount
    // adds those bits.
    for (; i + 64 <= size; i += 64)
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(
            _mm512_loadu_si512(data + i), line_end)));
    if (i < size) {
        // Here 1 to 63 bytes remain, so the shift stays below 64: with 5 left the mask is 0x1F,
        // and the masked load reads no byte past the end.
        const __mmask64 part = (__mmask64{1} << (size - i)) - 1;
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(
            part, _mm512_maskz_loadu_epi8(part, data + i), line_end)));
    }
    return lines;
}

#endif
