// The AVX-512 VBMI kernel set.
//
// Translation: 64 bytes at a time, each looked up in both halves of the
// table with a 128-entry byte permute, the half picked by the top bit.
//
// Line count: compare 64 bytes with 0x0A into a mask, count it.
//
// Byte profile: the AVX2 kernel, which already keeps up with memory.
//
// Hex lines: the AVX2 kernel.  Each line is sixteen bytes, which 128-bit
// shuffles already cover; wider registers would only shuffle lines apart.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx2.hpp"
#include "kernels.hpp"
#include "portable.hpp"

#define TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt")))

namespace {

TARGET inline __m512i lookup(__m512i bytes, __m512i t0, __m512i t1,
                             __m512i t2, __m512i t3) {
    // permutex2var uses the low seven bits of each index.
    const __m512i lower = _mm512_permutex2var_epi8(t0, bytes, t1);
    const __m512i upper = _mm512_permutex2var_epi8(t2, bytes, t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), lower, upper);
}

TARGET void translate_avx512vbmi(const unsigned char* table,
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

TARGET std::uint64_t count_lines_avx512vbmi(const unsigned char* data,
                                             std::size_t size) {
    const __m512i line_end = _mm512_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64)
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_cmpeq_epi8_mask(
            _mm512_loadu_si512(data + i), line_end)));
    if (i < size) {
        const __mmask64 part = (__mmask64{1} << (size - i)) - 1;
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(_mm512_mask_cmpeq_epi8_mask(
            part, _mm512_maskz_loadu_epi8(part, data + i), line_end)));
    }
    return lines;
}

}  // namespace

const KernelSet avx512vbmi_kernels = {
    "avx512vbmi",
    translate_avx512vbmi,
    count_lines_avx512vbmi,
    format_full_hex_lines_avx2,
    encode_utf8_portable,
    decode_utf8_portable,
    profile_bytes_avx2,
};

#endif
