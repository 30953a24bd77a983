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
//
// UTF-8: see below; the shapes of the lookups are in utf8_lookups.hpp.
#if defined(__x86_64__)
#include "avx2.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels.hpp"
#include "portable.hpp"
#include "utf8_lookups.hpp"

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

namespace {

// A 128-entry lookup as a chain of eight sixteen-entry rows.  Row k holds
// the xor of the table's rows k and k-1; a lane takes row k while its index
// minus 16k is not negative (a shuffle gives 0 for a negative one), so the
// xor of all it takes is its own row's entry: three operations a row, where
// the translation lookup needs four.  Indices 128-255 give garbage, which
// the callers mask.
struct ChainTable {
    __m256i rows[8];
    __m256i row_step;  // 16 in every byte
};

TARGET ChainTable load_chain(const unsigned char* table) {
    ChainTable chain;
    alignas(16) unsigned char row[16];
    for (int k = 0; k < 8; ++k) {
        for (int j = 0; j < 16; ++j)
            row[j] = static_cast<unsigned char>(
                table[16 * k + j] ^ (k > 0 ? table[16 * (k - 1) + j] : 0));
        chain.rows[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(row)));
    }
    chain.row_step = _mm256_set1_epi8(16);
    return chain;
}

TARGET inline __m256i look_up(const ChainTable& chain, __m256i index) {
    __m256i result = _mm256_shuffle_epi8(chain.rows[0], index);
    for (int k = 1; k < 8; ++k) {
        index = _mm256_sub_epi8(index, chain.row_step);
        result = _mm256_xor_si256(result,
                                  _mm256_shuffle_epi8(chain.rows[k], index));
    }
    return result;
}

// Page to UTF-8.  Two lookups (lead and trail) would cost sixteen shuffles
// for 32 bytes, so each upper-half byte's two-byte form is packed into one
// byte: the trail's six low bits, and in the top two bits which of three
// leads it has, the three that most of the page's forms have (0xD0, 0xD1
// and 0xC2 in every page here).  3 there marks a byte for the portable code:
// a longer form, or another lead.
struct PackedForms {
    std::array<unsigned char, 128> packed;
    std::array<unsigned char, 16> leads;  // by the top two bits; 3 gives 0
};

PackedForms pack_forms(const Utf8Tables& tables) {
    const TwoByteForms forms = two_byte_forms(tables);
    std::array<int, 256> uses{};
    for (unsigned char lead : forms.lead)
        if (lead != 0) ++uses[lead];
    PackedForms packing{};
    for (int slot = 0; slot < 3; ++slot) {
        const auto most = std::max_element(uses.begin(), uses.end());
        if (*most == 0) break;
        packing.leads[slot] = static_cast<unsigned char>(most - uses.begin());
        *most = 0;
    }
    for (int i = 0; i < 128; ++i) {
        int slot = 3;
        for (int s = 0; s < 3; ++s)
            if (forms.lead[i] != 0 && forms.lead[i] == packing.leads[s]) slot = s;
        packing.packed[i] = static_cast<unsigned char>(
            slot << 6 | (slot < 3 ? forms.trail[i] & 0x3F : 0));
    }
    return packing;
}

TARGET std::size_t encode_utf8_avx2(const Utf8Tables& tables,
                                    const unsigned char* from,
                                    std::size_t size, unsigned char* to) {
    const PackedForms packing = pack_forms(tables);
    ChainTable packed = load_chain(packing.packed.data());
    const __m256i leads = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(packing.leads.data())));
    __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
    __m256i low_six = _mm256_set1_epi8(0x3F);
    __m256i two_bits = _mm256_set1_epi8(3);
    // Constants left opaque: the compiler would otherwise build them again
    // in the loop, a shuffle each, where a reload from the stack is cheaper.
    asm("" : "+x"(top_bit), "+x"(low_six), "+x"(two_bits), "+x"(packed.row_step));
    unsigned char* const start = to;
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const auto upper = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        if (upper == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
            to += 32;
            continue;
        }
        const __m256i forms =
            look_up(packed, _mm256_xor_si256(bytes, top_bit));
        // Top two bits both set, in an upper-half byte.
        if (_mm256_movemask_epi8(_mm256_and_si256(
                bytes, _mm256_and_si256(forms, _mm256_add_epi8(forms, forms))))) {
            to += encode_utf8_portable(tables, from + i, 32, to);
            continue;
        }
        const __m256i lead = _mm256_shuffle_epi8(
            leads, _mm256_and_si256(_mm256_srli_epi16(forms, 6), two_bits));
        const __m256i trail =
            _mm256_or_si256(_mm256_and_si256(forms, low_six), top_bit);
        const __m256i first = _mm256_blendv_epi8(bytes, lead, bytes);
        // Pairs of bytes 0-7 and 16-23 in `low`, 8-15 and 24-31 in `high`.
        const unsigned g0 = upper & 0xFF, g1 = upper >> 8 & 0xFF,
                       g2 = upper >> 16 & 0xFF, g3 = upper >> 24;
        const __m256i low = _mm256_shuffle_epi8(
            _mm256_unpacklo_epi8(first, trail),
            _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(widen_controls[g0].data()))),
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(widen_controls[g2].data())),
                1));
        const __m256i high = _mm256_shuffle_epi8(
            _mm256_unpackhi_epi8(first, trail),
            _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(widen_controls[g1].data()))),
                _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(widen_controls[g3].data())),
                1));
        const std::size_t at1 = 8 + _mm_popcnt_u32(g0);
        const std::size_t at2 = 16 + _mm_popcnt_u32(upper & 0xFFFF);
        const std::size_t at3 = 24 + _mm_popcnt_u32(upper & 0xFFFFFF);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm256_castsi256_si128(low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at1),
                         _mm256_castsi256_si128(high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at2),
                         _mm256_extracti128_si256(low, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at3),
                         _mm256_extracti128_si256(high, 1));
        to += 32 + _mm_popcnt_u32(upper);
    }
    to += encode_utf8_portable(tables, from + i, size - i, to);
    return static_cast<std::size_t>(to - start);
}

// UTF-8 to page.  A window of 32 bytes is checked with three masks: it is
// ASCII, 0xD0/0xD1 leads and continuation bytes only, and the continuations
// are exactly the bytes after the leads (a lead that ends a window has its
// trail first in the next).  That proves every sequence in it whole and
// valid, so nothing else needs validating here.  Where a window breaks
// this, it is decoded up to the sequence boundary before the break, the
// portable kernel takes the sequence there, and the next window starts
// after it: where decoding stops and why is decided by the portable kernel
// alone.
TARGET Utf8Decoded decode_utf8_avx2(const Utf8Tables& tables,
                                    const unsigned char* from,
                                    std::size_t size, unsigned char* to) {
    ChainTable cyrillic = load_chain(cyrillic_bytes(tables).data());
    __m256i lead_bits = _mm256_set1_epi8(static_cast<char>(0xFE));
    __m256i lead_d0 = _mm256_set1_epi8(static_cast<char>(0xD0));
    __m256i continuation_end = _mm256_set1_epi8(static_cast<char>(0xC0));
    __m256i low_six = _mm256_set1_epi8(0x3F);
    __m256i bit_six = _mm256_set1_epi8(0x40);
    __m256i question = _mm256_set1_epi8(replacement_byte);
    // As in encoding: opaque, so reloaded rather than rebuilt.
    asm("" : "+x"(lead_bits), "+x"(lead_d0), "+x"(continuation_end),
        "+x"(low_six), "+x"(bit_six), "+x"(question), "+x"(cyrillic.row_step));
    // Kept in locals: stores through `out` could alias a result in memory.
    unsigned char* out = to;
    std::size_t i = 0;
    std::uint64_t replaced = 0;
    bool invalid = false;
    std::uint32_t carried = 0;  // the byte before from + i is a lead
    auto portable = [&](std::size_t span) {
        const Utf8Decoded part = decode_utf8_portable(tables, from + i, span, out);
        i += part.read;
        out += part.written;
        replaced += part.replaced;
        invalid = part.invalid;
    };
    while (i + 32 <= size && !invalid) {
        const __m256i bytes =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const auto upper = static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
        if ((upper | carried) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
            out += 32;
            i += 32;
            continue;
        }
        const auto leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_and_si256(bytes, lead_bits), lead_d0)));
        // Signed: 0x80-0xBF are the bytes below 0xC0 as -64.
        const auto trails = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(continuation_end, bytes)));
        const std::uint32_t follows = leads << 1 | carried;
        const std::uint32_t breaks = (upper & ~(leads | trails)) | (trails ^ follows);
        // Decoded here: all 32 bytes, or those before the first break, and
        // not a lead right before it (which may be the last window's).
        std::uint32_t taken = ~std::uint32_t{0};
        std::ptrdiff_t advance = 32;
        if (breaks != 0) {
            const int first_break = __builtin_ctz(breaks);
            taken = (std::uint32_t{1} << first_break) - 1;
            advance = first_break - static_cast<int>(follows >> first_break & 1);
        }

        // Only a trail needs the byte before it, and the first window starts
        // with none.
        const __m256i previous =
            i > 0 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i - 1))
                  : _mm256_alignr_epi8(
                        bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
        // (lead & 1) << 6 | (trail & 0x3F) at each trail.
        const __m256i index = _mm256_or_si256(
            _mm256_and_si256(bytes, low_six),
            _mm256_and_si256(_mm256_slli_epi16(previous, 6), bit_six));
        const __m256i found = look_up(cyrillic, index);
        const __m256i missing = _mm256_cmpeq_epi8(found, _mm256_setzero_si256());
        replaced += static_cast<std::uint64_t>(_mm_popcnt_u32(
            static_cast<std::uint32_t>(_mm256_movemask_epi8(missing)) & trails &
            taken));
        const __m256i decoded = _mm256_blendv_epi8(
            bytes, _mm256_blendv_epi8(found, question, missing), bytes);

        // Each eight bytes lose their leads.  `before` holds in byte g the
        // bytes kept in the groups below g.
        const std::uint32_t kept = ~leads;
        std::uint32_t counts = kept - (kept >> 1 & 0x55555555u);
        counts = (counts & 0x33333333u) + (counts >> 2 & 0x33333333u);
        counts = (counts + (counts >> 4)) & 0x0F0F0F0Fu;
        const std::uint32_t before = counts * 0x01010101u << 8;
        std::uint64_t controls[4];
        for (int group = 0; group < 4; ++group)
            std::memcpy(&controls[group],
                        narrow_controls[leads >> 8 * group & 0xFF].data(), 8);
        // The second group of each lane takes its bytes from lane bytes 8-15.
        alignas(32) unsigned char narrowed[32];
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(narrowed),
            _mm256_shuffle_epi8(
                decoded,
                _mm256_set_epi64x(
                    static_cast<long long>(controls[3] + 0x0808080808080808u),
                    static_cast<long long>(controls[2]),
                    static_cast<long long>(controls[1] + 0x0808080808080808u),
                    static_cast<long long>(controls[0]))));
        for (int group = 0; group < 4; ++group)
            std::memcpy(out + (before >> 8 * group & 0xFF), narrowed + 8 * group, 8);
        out += static_cast<std::size_t>(_mm_popcnt_u32(kept & taken));
        i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + advance);
        if (breaks == 0) {
            carried = leads >> 31;
        } else {
            // The sequence at the break: a few bytes, or a run of them when
            // it stood first.
            carried = 0;
            portable(std::min<std::size_t>(advance > 0 ? 4 : 32, size - i));
        }
    }
    // A lead whose trail the last window did not hold.
    i -= carried;
    if (!invalid) portable(size - i);
    return {i, static_cast<std::size_t>(out - to), replaced, invalid};
}

}  // namespace

const KernelSet avx2_kernels = {
    "avx2",
    translate_avx2,
    count_lines_avx2,
    format_full_hex_lines_avx2,
    encode_utf8_avx2,
    decode_utf8_avx2,
    profile_bytes_avx2,
    short_utf8_length_avx2,
};

#endif
