// The AVX2 kernel set.
//
// Translation: a byte shuffle looks up only 16 entries, so each half of the
// table takes eight shuffles, one per sixteen-entry row; a lane whose row
// does not match gets an index with the top bit set, which the shuffle
// turns into zero.  Most tables map 0x00-0x7F to themselves: for those only
// the upper half is looked up, and a run of 32 ASCII bytes is copied as it
// is.
//
// Line count: compare 32 bytes with 0x0A, count the set bits.
//
// Byte profile: the top nibble of each byte looked up in four tables that
// each count two of the eight ranges, one in each half of a byte lane,
// summed before a half can overflow; control bytes found by looking the
// low nibble up in a table of which of 0x0N and 0x1N no text holds.
//
// Hex lines: the sixteen bytes split into nibbles, turned into digits by
// one shuffle each, and interleaved into the four groups; the character
// field is the bytes with every unprintable one replaced at once.
#if defined(__x86_64__)
#include "avx2.hpp"

#include <immintrin.h>

#include "kernels.hpp"
#include "portable.hpp"

#define TARGET __attribute__((target("avx2,popcnt")))

namespace {

struct HalfTable {
    __m256i rows[8];
};

TARGET inline HalfTable load_half(const unsigned char* half) {
    HalfTable table;
    for (int row = 0; row < 8; ++row)
        table.rows[row] = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(half + 16 * row)));
    return table;
}

// Looks up `index` (0-127 where wanted; 128-255 gives 0) in the half table.
TARGET inline __m256i lookup_half(const HalfTable& table, __m256i index) {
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

TARGET void translate_avx2(const unsigned char* table,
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

TARGET std::uint64_t count_lines_avx2(
    const unsigned char* data, std::size_t size) {
    const __m256i line_end = _mm256_set1_epi8('\n');
    std::uint64_t lines = 0;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m256i a = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(data + i + 32));
        const std::uint64_t low = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, line_end)));
        const std::uint64_t high = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, line_end)));
        lines += static_cast<std::uint64_t>(_mm_popcnt_u64(low | high << 32));
    }
    return lines + count_lines_portable(data + i, size - i);
}

}  // namespace

TARGET void profile_bytes_avx2(const unsigned char* data, std::size_t size,
                               ByteProfile& profile) {
    // Four lookups by the top nibble, each counting two ranges, one in
    // each half of a byte lane.
    const __m256i counters[4] = {
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0, 0, 0)),
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0)),
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0)),
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16)),
    };
    // Bit 0: 0x0N is binary; bit 1: 0x1N is.
    const __m256i binary_low = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0, 2, 2, 3, 3));
    const __m256i binary_top = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums[8];
    for (__m256i& sum : sums) sum = zero;
    __m256i binary = zero;
    std::size_t i = 0;
    while (i + 32 <= size) {
        __m256i lanes[4] = {zero, zero, zero, zero};
        // A half lane holds at most 15 hits.
        for (int round = 0; round < 15 && i + 32 <= size; ++round, i += 32) {
            const __m256i bytes =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
            const __m256i top =
                _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
            for (int k = 0; k < 4; ++k)
                lanes[k] = _mm256_add_epi8(lanes[k],
                                           _mm256_shuffle_epi8(counters[k], top));
            binary = _mm256_or_si256(
                binary,
                _mm256_and_si256(
                    _mm256_shuffle_epi8(binary_low, _mm256_and_si256(bytes, nibble)),
                    _mm256_shuffle_epi8(binary_top, top)));
        }
        for (int k = 0; k < 4; ++k) {
            const __m256i low = _mm256_and_si256(lanes[k], nibble);
            const __m256i high =
                _mm256_and_si256(_mm256_srli_epi16(lanes[k], 4), nibble);
            sums[2 * k] = _mm256_add_epi64(sums[2 * k], _mm256_sad_epu8(low, zero));
            sums[2 * k + 1] =
                _mm256_add_epi64(sums[2 * k + 1], _mm256_sad_epu8(high, zero));
        }
    }
    // Binary data is rare and ends the detector's reading: the exact count
    // is left to the portable kernel.
    if (!_mm256_testz_si256(binary, binary)) {
        profile_bytes_portable(data, size, profile);
        return;
    }
    for (int range = 0; range < 8; ++range) {
        alignas(32) std::uint64_t parts[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(parts), sums[range]);
        profile.ranges[range] += parts[0] + parts[1] + parts[2] + parts[3];
    }
    profile_bytes_portable(data + i, size - i, profile);
}

TARGET std::size_t short_utf8_length_avx2(const unsigned char* data,
                                          std::size_t size) {
    // Lead bytes 0xC2-0xDF move to 0x80-0x9D and continuation bytes
    // 0x80-0xBF to 0x00-0x3F, so that one signed comparison each finds
    // them.
    const __m256i lead_shift = _mm256_set1_epi8(static_cast<char>(0xBE));
    const __m256i lead_limit = _mm256_set1_epi8(static_cast<char>(0x9E));
    const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i continuation_limit = _mm256_set1_epi8(0x40);
    // Binary control bytes, as in the byte profile.
    const __m256i binary_low = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0, 2, 2, 3, 3));
    const __m256i binary_top = _mm256_broadcastsi128_si256(_mm_setr_epi8(
        1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t i = 0;
    std::uint32_t carried_lead = 0;  // the last vector ended with a lead
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i binary = _mm256_and_si256(
            _mm256_shuffle_epi8(binary_low, _mm256_and_si256(bytes, nibble)),
            _mm256_shuffle_epi8(
                binary_top, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
        if (!_mm256_testz_si256(binary, binary)) break;
        const std::uint32_t high =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        if (high == 0 && carried_lead == 0) continue;
        const std::uint32_t lead = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(
                lead_limit, _mm256_add_epi8(bytes, lead_shift))));
        const std::uint32_t continuation = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(
                continuation_limit, _mm256_xor_si256(bytes, top_bit)))) & high;
        // Every continuation byte right after a lead, every lead followed
        // by one, nothing else above 0x7F.
        if ((lead | continuation) != high ||
            continuation != (lead << 1 | carried_lead))
            break;
        carried_lead = lead >> 31;
    }
    // The last vector taken whole may end with a lead whose continuation
    // is still to come: the byte by byte part starts at that lead.
    i -= carried_lead;
    return i + short_utf8_length_portable(data + i, size - i);
}

TARGET void format_full_hex_lines_avx2(
    char* out, std::uint32_t offset, const unsigned char* bytes,
    std::size_t lines) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6',
                                         '7', '8', '9', 'A', 'B', 'C', 'D',
                                         'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i below_space = _mm_set1_epi8(0x1F);
    const __m128i delete_char = _mm_set1_epi8(0x7F);
    const __m128i dot = _mm_set1_epi8('.');
    for (; lines > 0; --lines, offset += 16, bytes += 16,
                      out += full_hex_line_length) {
        format_short_offset(out, offset);
        const __m128i line =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i high = _mm_shuffle_epi8(
            digits, _mm_and_si128(_mm_srli_epi16(line, 4), nibble));
        const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(line, nibble));
        const __m128i first = _mm_unpacklo_epi8(high, low);
        const __m128i second = _mm_unpackhi_epi8(high, low);
        char* hex = out + 8;
        // Each group is written as sixteen characters whose last eight the
        // next group overwrites; the spaces go in afterwards.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hex), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hex + 9),
                         _mm_srli_si128(first, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hex + 18), second);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(hex + 27),
                         _mm_srli_si128(second, 8));
        hex[8] = hex[17] = hex[26] = ' ';
        // Signed compare: 0x80-0xFF are negative, so below 0x20 as well.
        const __m128i printable =
            _mm_andnot_si128(_mm_cmpeq_epi8(line, delete_char),
                             _mm_cmpgt_epi8(line, below_space));
        out[43] = out[44] = ' ';
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 45),
            _mm_or_si128(_mm_and_si128(printable, line),
                         _mm_andnot_si128(printable, dot)));
        out[61] = '\n';
    }
}

const KernelSet avx2_kernels = {
    "avx2",
    translate_avx2,
    count_lines_avx2,
    format_full_hex_lines_avx2,
    encode_utf8_portable,
    decode_utf8_portable,
    profile_bytes_avx2,
    short_utf8_length_avx2,
};

#endif
