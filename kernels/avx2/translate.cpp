// Translation: a byte shuffle looks up only 16 entries, so each half of the
// table takes eight shuffles, one per sixteen-entry row; a lane whose row
// does not match gets an index with the top bit set, which the shuffle
// turns into zero.  Most tables map 0x00-0x7F to themselves: for those only
// the upper half is looked up, and a run of 32 ASCII bytes is copied as it
// is.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx2.hpp"
#include "kernels/portable/portable.hpp"

namespace {

struct HalfTable {
    __m256i rows[8];
};

AVX2_TARGET
inline HalfTable load_half(const unsigned char* half) {
    HalfTable table;
    for (int row = 0; row < 8; ++row)
        table.rows[row] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + 16 * row)));
    return table;
}

// Looks up `index` (0-127 where wanted; 128-255 gives 0) in the half table.
AVX2_TARGET
inline __m256i lookup_half(const HalfTable& table, __m256i index) {
    // Adding 0x70 with saturation keeps 0-15 below 0x80 and pushes every
    // larger value to 0x80 or above.
    const __m256i push = _mm256_set1_epi8(0x70);
    __m256i result = _mm256_setzero_si256();
    for (int row = 0; row < 8; ++row) {
        const __m256i in_row = _mm256_adds_epu8(
            _mm256_xor_si256(index, _mm256_set1_epi8(static_cast<char>(row << 4))),
            push);
        result = _mm256_or_si256(result,
                                 _mm256_shuffle_epi8(table.rows[row], in_row));
    }
    return result;
}

bool lower_half_is_identity(const unsigned char* table) {
    for (int byte = 0; byte < 0x80; ++byte)
        if (table[byte] != byte) return false;
    return true;
}

}  // namespace

AVX2_TARGET
void translate_avx2(const unsigned char* table,
                    const unsigned char* from, unsigned char* to,
                    std::size_t size) {
    const HalfTable upper = load_half(table + 128);
    const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
    std::size_t i = 0;
    if (lower_half_is_identity(table)) {
        for (; i + 32 <= size; i += 32) {
            const __m256i bytes = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(from + i));
            __m256i* out = reinterpret_cast<__m256i*>(to + i);
            if (_mm256_movemask_epi8(bytes) == 0) {
                _mm256_storeu_si256(out, bytes);
                continue;
            }
            const __m256i looked_up =
                lookup_half(upper, _mm256_xor_si256(bytes, top_bit));
            _mm256_storeu_si256(out,
                                _mm256_blendv_epi8(bytes, looked_up, bytes));
        }
    } else {
        const HalfTable lower = load_half(table);
        for (; i + 32 <= size; i += 32) {
            const __m256i bytes = _mm256_loadu_si256(
                reinterpret_cast<const __m256i*>(from + i));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(to + i),
                _mm256_or_si256(
                        lookup_half(lower, bytes),
                        lookup_half(upper, _mm256_xor_si256(bytes, top_bit))));
        }
    }
    translate_portable(table, from + i, to + i, size - i);
}

#endif
