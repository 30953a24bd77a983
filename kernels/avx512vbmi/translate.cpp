// Translation: 64 bytes at a time, each looked up in both halves of the
// table with a 128-entry byte permute, the half picked by the top bit.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx512vbmi.hpp"

namespace {

AVX512_TARGET
inline __m512i lookup(__m512i bytes, __m512i t0, __m512i t1,
                      __m512i t2, __m512i t3) {
    // permutex2var uses the low seven bits of each index.
    const __m512i lower = _mm512_permutex2var_epi8(t0, bytes, t1);
    const __m512i upper = _mm512_permutex2var_epi8(t2, bytes, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), lower, upper);
}

}  // namespace

AVX512_TARGET
void translate_avx512vbmi(const unsigned char* table,
                          const unsigned char* from, unsigned char* to,
                          std::size_t size) {
    const __m512i t0 = _mm512_loadu_si512(table);
    const __m512i t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128);
    const __m512i t3 = _mm512_loadu_si512(table + 192);
    std::size_t i = 0;
    for (; i + 128 <= size; i += 128) {
        const __m512i a = _mm512_loadu_si512(from + i);
        const __m512i b = _mm512_loadu_si512(from + i + 64);
        _mm512_storeu_si512(to + i, lookup(a, t0, t1, t2, t3));
        _mm512_storeu_si512(to + i + 64, lookup(b, t0, t1, t2, t3));
    }
    for (; i < size; i += 64) {
        const std::size_t left = size - i;
        const __mmask64 part =
            left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(part, from + i);
        _mm512_mask_storeu_epi8(to + i, part,
                                lookup(bytes, t0, t1, t2, t3));
    }
}

#endif
