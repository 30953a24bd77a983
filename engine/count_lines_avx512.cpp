// AVX-512 line counter: compare 64 bytes with 0x0A into a mask, count it.
#include "line_count.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

__attribute__((target("avx512f,avx512bw,popcnt"))) std::uint64_t
count_lines_avx512(const unsigned char* data, std::size_t size) {
    const __m512i line_end = _mm512_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    // Each 64-byte load compared with '\n' gives a 64-bit mask, one bit per byte; its popcount is
    // that chunk's line ends.
    for (; i + 64 <= size; i += 64)
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(
            _mm512_loadu_si512(data + i), line_end)));
    if (i < size) {
        // Fewer than 64 bytes are left here, so the shift stays in range: with 10 left, part has
        // its low ten bits set and the masked load reads only those ten bytes.
        const __mmask64 part = (__mmask64{1} << (size - i)) - 1;
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(
            part, _mm512_maskz_loadu_epi8(part, data + i), line_end)));
    }
    return lines;
}

#else

// Without x86-64, this counter is the scalar one.
std::uint64_t count_lines_avx512(const unsigned char* data, std::size_t size) {
    return count_lines_scalar(data, size);
}

#endif
