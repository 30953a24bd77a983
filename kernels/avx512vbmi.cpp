// The AVX-512 VBMI kernel set.
//
// Translation: 64 bytes at a time, each looked up in both halves of the
// table with a 128-entry byte permute, the half picked by the top bit.
//
// Line count: compare 64 bytes with 0x0A into a mask, count it.
//
// Byte profile: the AVX2 kernel's lookups on 64 bytes at a time.
//
// Short UTF-8: as the AVX2 kernel, on 256 bytes at a time with one branch.
//
// Hex lines: the AVX2 kernel.  Each line is sixteen bytes, which 128-bit
// shuffles already cover; wider registers would only shuffle lines apart.
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>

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

// A sixteen-byte table in each 128-bit lane, as byte shuffles want it.
TARGET inline __m512i repeated(const std::array<unsigned char, 16>& table) {
    alignas(64) unsigned char lanes[64];
    for (int i = 0; i < 64; ++i) lanes[i] = table[i % 16];
    return _mm512_load_si512(lanes);
}

// As the AVX2 kernel, 64 bytes at a time.
TARGET void profile_bytes_avx512vbmi(const unsigned char* data,
                                     std::size_t size, ByteProfile& profile) {
    const __m512i counters[4] = {
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0, 0, 0}),
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0}),
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0}),
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16}),
    };
    const __m512i binary_low =
        repeated({3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0, 2, 2, 3, 3});
    const __m512i binary_top =
        repeated({1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i zero = _mm512_setzero_si512();
    __m512i sums[8];
    for (__m512i& sum : sums) sum = zero;
    __m512i binary = zero;
    std::size_t i = 0;
    while (i + 64 <= size) {
        __m512i lanes[4] = {zero, zero, zero, zero};
        for (int round = 0; round < 15 && i + 64 <= size; ++round, i += 64) {
            const __m512i bytes = _mm512_loadu_si512(data + i);
            const __m512i top =
                _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble);
            for (int k = 0; k < 4; ++k)
                lanes[k] = _mm512_add_epi8(lanes[k],
                                           _mm512_shuffle_epi8(counters[k], top));
            binary = _mm512_ternarylogic_epi32(
                binary,
                _mm512_shuffle_epi8(binary_low, _mm512_and_si512(bytes, nibble)),
                _mm512_shuffle_epi8(binary_top, top), 0xF8);  // a | (b & c)
        }
        for (int k = 0; k < 4; ++k) {
            const __m512i low = _mm512_and_si512(lanes[k], nibble);
            const __m512i high =
                _mm512_and_si512(_mm512_srli_epi16(lanes[k], 4), nibble);
            sums[2 * k] = _mm512_add_epi64(sums[2 * k], _mm512_sad_epu8(low, zero));
            sums[2 * k + 1] =
                _mm512_add_epi64(sums[2 * k + 1], _mm512_sad_epu8(high, zero));
        }
    }
    if (_mm512_test_epi8_mask(binary, binary) != 0) {
        profile_bytes_portable(data, size, profile);
        return;
    }
    for (int range = 0; range < 8; ++range) {
        alignas(64) std::uint64_t parts[8];
        _mm512_store_si512(parts, sums[range]);
        for (const std::uint64_t part : parts) profile.ranges[range] += part;
    }
    profile_bytes_avx2(data + i, size - i, profile);
}

// What is wrong with 64 bytes as short UTF-8 without binary control bytes,
// given whether the 64 before ended with a lead (which `carried` says, and
// then says of these); zero when they are whole.  `binary` holds 0xFF for
// each binary control byte.
TARGET inline std::uint64_t short_utf8_faults(const unsigned char* at,
                                              std::uint64_t& carried,
                                              __m512i binary) {
    const __m512i bytes = _mm512_loadu_si512(at);
    const __m512i looked_up = _mm512_maskz_permutexvar_epi8(
        _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(0x20)), bytes, binary);
    const std::uint64_t high = _mm512_movepi8_mask(bytes);
    // 0xC2-0xDF plus 0x3E is 0x00-0x1D.
    const std::uint64_t lead = _mm512_cmplt_epu8_mask(
        _mm512_add_epi8(bytes, _mm512_set1_epi8(0x3E)), _mm512_set1_epi8(0x1E));
    const std::uint64_t continuation =
        _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xC0))) &
        high;
    const std::uint64_t fault = _mm512_test_epi8_mask(looked_up, looked_up) |
                                ((lead | continuation) ^ high) |
                                (continuation ^ (lead << 1 | carried));
    carried = lead >> 63;
    return fault;
}

// As the AVX2 kernel, with comparisons into masks, 256 bytes at a time.
TARGET std::size_t short_utf8_length_avx512vbmi(const unsigned char* data,
                                                std::size_t size) {
    // 0xFF for each binary control byte, looked up by the low six bits.
    alignas(64) unsigned char binary_table[64] = {};
    for (int byte = 0; byte < 0x20; ++byte)
        binary_table[byte] = is_binary_control(static_cast<unsigned char>(byte)) ? 0xFF : 0;
    const __m512i binary = _mm512_load_si512(binary_table);
    // Four vectors and then one branch, so that the loads keep streaming.
    std::size_t i = 0;
    std::uint64_t carried_lead = 0;
    for (; i + 256 <= size; i += 256) {
        std::uint64_t fault = 0, carried = carried_lead;
        for (int k = 0; k < 4; ++k)
            fault |= short_utf8_faults(data + i + 64 * k, carried, binary);
        if (fault != 0) break;
        carried_lead = carried;
    }
    i -= carried_lead;
    return i + short_utf8_length_avx2(data + i, size - i);
}

}  // namespace

const KernelSet avx512vbmi_kernels = {
    "avx512vbmi",
    translate_avx512vbmi,
    count_lines_avx512vbmi,
    format_full_hex_lines_avx2,
    encode_utf8_portable,
    decode_utf8_portable,
    profile_bytes_avx512vbmi,
    short_utf8_length_avx512vbmi,
};

#endif
