// Line count: compare 32 bytes with 0x0A, count the set bits.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx2.hpp"
#include "kernels/portable/portable.hpp"

AVX2_TARGET
std::uint64_t count_lines_avx2(
    const unsigned char* data, std::size_t size) {
    const __m256i line_end = _mm256_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m256i a = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(data + i + 32));
        // Casting through uint32_t keeps a set top bit of the int mask from sign-extending into
        // the upper 32 bits, which would corrupt the combined mask.
        const std::uint64_t low = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, line_end)));
        const std::uint64_t high = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, line_end)));
        // The two 32-bit masks join into one 64-bit word, so one popcount counts every newline in
        // the 64 bytes.
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(low | high << 32));
    }
    // Fewer than 64 bytes remain; for size 100 the loop covers 64 and the portable counter takes
    // the last 36.
    return lines + count_lines_portable(data + i, size - i);
}

#endif
