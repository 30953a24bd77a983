// The AVX-512 VBMI kernel set.
//
// Translation: 64 bytes at a time, each looked up in both halves of the
// table with a 128-entry byte permute, the half picked by the top bit.
//
// Line count: compare 64 bytes with 0x0A into a mask, count it.
//
// UTF-8: see below, and utf8_lookups.hpp for the shapes of the lookups.
// Byte profile: the AVX2 kernel's lookups on 64 bytes at a time.
//
// Short UTF-8: as the AVX2 kernel, on 256 bytes at a time with one branch.
//
// Hex lines: the AVX2 kernel.  Each line is sixteen bytes, which 128-bit
// shuffles already cover; wider registers would only shuffle lines apart.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <array>

#include "avx2.hpp"
#include "kernels.hpp"
#include "portable.hpp"
#include "utf8_lookups.hpp"

#define TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2,popcnt")))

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

// Page to UTF-8: each upper-half byte's lead and trail by one permute each;
// a lead of 0 (a longer form) sends the 64 bytes to the portable code.
TARGET std::size_t encode_utf8_avx512vbmi(const Utf8Tables& tables,
                                          const unsigned char* from,
                                          std::size_t size, unsigned char* to) {
    const TwoByteForms forms = two_byte_forms(tables);
    const __m512i lead0 = _mm512_loadu_si512(forms.lead.data());
    const __m512i lead1 = _mm512_loadu_si512(forms.lead.data() + 64);
    const __m512i trail0 = _mm512_loadu_si512(forms.trail.data());
    const __m512i trail1 = _mm512_loadu_si512(forms.trail.data() + 64);
    unsigned char* const start = to;
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        const __m512i bytes = _mm512_loadu_si512(from + i);
        const std::uint64_t upper = _mm512_movepi8_mask(bytes);
        if (upper == 0) {
            _mm512_storeu_si512(to, bytes);
            to += 64;
            continue;
        }
        const __m512i lead = _mm512_permutex2var_epi8(lead0, bytes, lead1);
        if (_mm512_mask_cmpeq_epi8_mask(upper, lead, _mm512_setzero_si512())) {
            to += encode_utf8_portable(tables, from + i, 64, to);
            continue;
        }
        const __m512i trail = _mm512_permutex2var_epi8(trail0, bytes, trail1);
        const __m512i first = _mm512_mask_blend_epi8(upper, bytes, lead);
        // Lane k: the pairs of bytes 16k to 16k+7 in pairs[0], of the next
        // eight in pairs[1].  Each group of eight is squeezed by its own
        // 128-bit shuffle from memory: building 512-bit controls out of
        // four table rows, and taking lanes out of registers, costs more
        // shuffles than it saves.
        alignas(64) unsigned char pairs[2][64];
        _mm512_store_si512(pairs[0], _mm512_unpacklo_epi8(first, trail));
        _mm512_store_si512(pairs[1], _mm512_unpackhi_epi8(first, trail));
        // The mask moved to an ordinary register once, rather than out of
        // the mask register at each use; the pairs read back from memory.
        std::uint64_t masks = upper;
        asm("" : "+r"(masks), "+m"(pairs));
        // Byte g of `before`: the upper-half bytes in the groups below g.
        const std::uint64_t running = running_counts(masks);
        const std::uint64_t before = running << 8;
        for (int group = 0; group < 8; ++group)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(to + 8 * group +
                                           (before >> 8 * group & 0xFF)),
                _mm_shuffle_epi8(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(
                        pairs[group & 1] + 16 * (group >> 1))),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                        widen_controls[masks >> 8 * group & 0xFF].data()))));
        to += 64 + (running >> 56);
    }
    to += encode_utf8_portable(tables, from + i, size - i, to);
    return static_cast<std::size_t>(to - start);
}

// UTF-8 to page: the plan of the AVX2 kernel (avx2.cpp) on 64 bytes, with
// masks for the checks, a permute for the 128-entry lookup, and the leads
// squeezed out of each eight bytes by a bit extract (this instruction set
// has no byte compress).
TARGET Utf8Decoded decode_utf8_avx512vbmi(const Utf8Tables& tables,
                                          const unsigned char* from,
                                          std::size_t size, unsigned char* to) {
    const std::array<unsigned char, 128> cyrillic = cyrillic_bytes(tables);
    const __m512i cyrillic0 = _mm512_loadu_si512(cyrillic.data());
    const __m512i cyrillic1 = _mm512_loadu_si512(cyrillic.data() + 64);
    __m512i lead_bits = _mm512_set1_epi8(static_cast<char>(0xFE));
    __m512i lead_d0 = _mm512_set1_epi8(static_cast<char>(0xD0));
    __m512i continuation_end = _mm512_set1_epi8(static_cast<char>(0xC0));
    __m512i bit_six = _mm512_set1_epi8(0x40);
    __m512i question = _mm512_set1_epi8(replacement_byte);
    // Kept in registers: the compiler would otherwise build each again from
    // an immediate in the loop, a shuffle-port operation every time.
    asm("" : "+v"(lead_bits), "+v"(lead_d0), "+v"(continuation_end),
        "+v"(bit_six), "+v"(question));
    // Byte k - 1 to place k, for the first window, which has no byte before.
    const __m512i one_back = _mm512_set_epi8(
        62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45,
        44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27,
        26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,
        8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
    // Kept in locals: stores through `out` could alias a result in memory.
    unsigned char* out = to;
    std::size_t i = 0;
    std::uint64_t replaced = 0;
    bool invalid = false;
    std::uint64_t carried = 0;  // the byte before from + i is a lead
    auto portable = [&](std::size_t span) {
        const Utf8Decoded part = decode_utf8_portable(tables, from + i, span, out);
        i += part.read;
        out += part.written;
        replaced += part.replaced;
        invalid = part.invalid;
    };
    while (i + 64 <= size && !invalid) {
        const __m512i bytes = _mm512_loadu_si512(from + i);
        const std::uint64_t upper = _mm512_movepi8_mask(bytes);
        if ((upper | carried) == 0) {
            _mm512_storeu_si512(out, bytes);
            out += 64;
            i += 64;
            continue;
        }
        const std::uint64_t leads = _mm512_cmpeq_epi8_mask(
            _mm512_and_si512(bytes, lead_bits), lead_d0);
        const std::uint64_t trails =
            _mm512_cmplt_epi8_mask(bytes, continuation_end);
        const std::uint64_t follows = leads << 1 | carried;
        const std::uint64_t breaks =
            (upper & ~(leads | trails)) | (trails ^ follows);
        // Decoded here: all 64 bytes, or those before the first break, and
        // not a lead right before it (which may be the last window's).
        std::uint64_t taken = ~std::uint64_t{0};
        std::ptrdiff_t advance = 64;
        if (breaks != 0) {
            const int first_break = __builtin_ctzll(breaks);
            taken = (std::uint64_t{1} << first_break) - 1;
            advance = first_break - static_cast<int>(follows >> first_break & 1);
        }

        const __m512i previous =
            i > 0 ? _mm512_loadu_si512(from + i - 1)
                  : _mm512_maskz_permutexvar_epi8(~__mmask64{0}, one_back, bytes);
        // (lead & 1) << 6 | trail; the permute ignores the trail's top
        // bit, and its bit 6 is clear.
        const __m512i index = _mm512_ternarylogic_epi32(
            bytes, _mm512_slli_epi16(previous, 6), bit_six, 0xF8);
        const __m512i found =
            _mm512_permutex2var_epi8(cyrillic0, index, cyrillic1);
        const __mmask64 missing = _mm512_mask_cmpeq_epi8_mask(
            trails & taken, found, _mm512_setzero_si512());
        if (missing != 0)
            replaced += static_cast<std::uint64_t>(_mm_popcnt_u64(missing));
        const __m512i decoded = _mm512_mask_blend_epi8(
            trails, bytes, _mm512_mask_blend_epi8(missing, found, question));

        // Each eight bytes lose their leads.  `before` holds in byte g the
        // bytes kept in the groups below g.
        const std::uint64_t kept = ~leads;
        const std::uint64_t running = running_counts(kept);
        const std::uint64_t before = running << 8;
        alignas(64) unsigned char narrow[64];
        alignas(64) unsigned char keep[64];
        _mm512_store_si512(narrow, decoded);
        _mm512_store_si512(keep, _mm512_movm_epi8(kept));
        // Read back through memory: the compiler would otherwise take each
        // eight bytes out of the registers, two shuffles apiece.
        asm("" : "+m"(narrow), "+m"(keep));
        for (int group = 0; group < 8; ++group) {
            std::uint64_t eight, mask;
            std::memcpy(&eight, narrow + 8 * group, 8);
            std::memcpy(&mask, keep + 8 * group, 8);
            eight = _pext_u64(eight, mask);
            std::memcpy(out + (before >> 8 * group & 0xFF), &eight, 8);
        }
        out += breaks == 0 ? running >> 56
                           : static_cast<std::size_t>(_mm_popcnt_u64(kept & taken));
        i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + advance);
        if (breaks == 0) {
            carried = leads >> 63;
        } else {
            // The sequence at the break: a few bytes, or a run of them when
            // it stood first.
            carried = 0;
            portable(std::min<std::size_t>(advance > 0 ? 4 : 64, size - i));
        }
    }
    // A lead whose trail the last window did not hold.
    i -= carried;
    if (!invalid) portable(size - i);
    return {i, static_cast<std::size_t>(out - to), replaced, invalid};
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
    encode_utf8_avx512vbmi,
    decode_utf8_avx512vbmi,
    profile_bytes_avx512vbmi,
    short_utf8_length_avx512vbmi,
};

#endif
