// What the detector asks of a block.
//
// Byte profile: the AVX2 kernel's lookups on 64 bytes at a time.
//
// Short UTF-8: as the AVX2 kernel, on 256 bytes at a time with one branch.
//
// Characters to score: as the AVX2 kernel, 64 places at a time, the last
// ones by masked loads.
//
// Notes of a piece: comparisons into masks, 64 bytes at a time, the bytes'
// notes looked up in two 64-byte tables for the bytes above 0x7F.
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>

#include "avx512vbmi.hpp"
#include "kernels/avx2/avx2.hpp"
#include "kernels/byte_classes.hpp"
#include "kernels/portable/portable.hpp"

namespace {

// A sixteen-byte table in each 128-bit lane, as byte shuffles want it.
AVX512_TARGET
inline __m512i repeated(const std::array<unsigned char, 16>& table) {
    alignas(64) unsigned char lanes[64];
    for (int i = 0; i < 64; ++i) lanes[i] = table[i % 16];
    return _mm512_load_si512(lanes);
}

// What is wrong with 64 bytes as short UTF-8 without binary control bytes,
// given whether the 64 before ended with a lead (which `carried` says, and
// then says of these); zero when they are whole.  `binary` holds 0xFF for
// each binary control byte.
AVX512_TARGET
inline std::uint64_t short_utf8_faults(const unsigned char* at,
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

}  // namespace

// As the AVX2 kernel, 64 bytes at a time.
AVX512_TARGET
void profile_bytes_avx512vbmi(const unsigned char* data,
                              std::size_t size, ByteProfile& profile) {
    const __m512i counters[4] = {
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0, 0, 0}),
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0}),
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0}),
        repeated({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16}),
    };
    const __m512i binary_low = repeated(binary_control_nibbles.by_low_nibble);
    const __m512i binary_top = repeated(binary_control_nibbles.by_high_nibble);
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

// As the AVX2 kernel, with comparisons into masks, 256 bytes at a time.
AVX512_TARGET
std::size_t short_utf8_length_avx512vbmi(const unsigned char* data,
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

AVX512_TARGET
std::size_t find_scored_avx512vbmi(const unsigned char* window,
                                   std::size_t size, std::size_t first,
                                   std::uint16_t* characters,
                                   std::uint64_t& core) {
    const unsigned char* bytes = window + 3;
    const __m512i steps = _mm512_set_epi16(
        31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
        13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i top = _mm512_set1_epi16(static_cast<short>(0x8000));
    std::size_t count = 0;
    std::uint64_t cores = 0;
    for (std::size_t i = 0; i < size; i += 64) {
        const std::size_t left = size - i;
        const __mmask64 valid =
            left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i near = _mm512_or_si512(_mm512_maskz_loadu_epi8(valid, bytes + i),
                                             _mm512_maskz_loadu_epi8(valid, bytes + i - 1));
        const __m512i any = _mm512_ternarylogic_epi64(
            near, _mm512_maskz_loadu_epi8(valid, bytes + i - 2),
            _mm512_maskz_loadu_epi8(valid, bytes + i - 3), 0xFE);
        std::uint64_t in_core = _mm512_movepi8_mask(near);
        std::uint64_t to_score = _mm512_movepi8_mask(any);
        if (first > i) to_score &= first - i >= 64 ? 0 : ~std::uint64_t{0} << (first - i);
        in_core &= to_score;
        cores += static_cast<std::uint64_t>(__builtin_popcountll(in_core));
        if (to_score == ~std::uint64_t{0}) {
            for (int half = 0; half < 2; ++half) {
                const __m512i places = _mm512_add_epi16(
                    _mm512_set1_epi16(static_cast<short>(i + 32 * half)), steps);
                // The places are below 0x8000: adding the mark sets it.
                const __m512i marked = _mm512_mask_add_epi16(
                    places, static_cast<__mmask32>(in_core >> (32 * half)), places, top);
                _mm512_storeu_si512(characters + count + 32 * half, marked);
            }
            count += 64;
            continue;
        }
        while (to_score != 0) {
            const int at = __builtin_ctzll(to_score);
            characters[count++] =
                static_cast<std::uint16_t>((i + at) | ((in_core >> at) & 1) << 15);
            to_score &= to_score - 1;
        }
    }
    core += cores;
    return count;
}

namespace {

// The ASCII letters among 64 bytes.
AVX512_TARGET
inline std::uint64_t letters_of(__m512i bytes) {
    return _mm512_cmplt_epu8_mask(
        _mm512_sub_epi8(_mm512_or_si512(bytes, _mm512_set1_epi8(0x20)),
                        _mm512_set1_epi8('a')),
        _mm512_set1_epi8(26));
}

}  // namespace

AVX512_TARGET
void note_piece_avx512vbmi(const unsigned char* window, std::size_t size,
                           const unsigned char* byte_notes, PieceNotes& notes) {
    const unsigned char* bytes = window + 1;
    const __m512i notes_low = _mm512_loadu_si512(byte_notes + 0x80);
    const __m512i notes_high = _mm512_loadu_si512(byte_notes + 0xC0);
    std::uint64_t high = 0, glued = 0, pairs = 0, letters = 0, controls = 0;
    for (std::size_t i = 0; i < size; i += 64) {
        const std::size_t left = size - i;
        const __mmask64 valid =
            left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i now = _mm512_maskz_loadu_epi8(valid, bytes + i);
        const __m512i last = _mm512_maskz_loadu_epi8(valid, bytes + i - 1);
        const std::uint64_t is_high = _mm512_movepi8_mask(now);
        const std::uint64_t after_high = _mm512_movepi8_mask(last);
        const std::uint64_t letter = letters_of(now) & valid;
        const std::uint64_t after_letter = letters_of(last) & valid;
        high += static_cast<std::uint64_t>(__builtin_popcountll(is_high));
        glued += static_cast<std::uint64_t>(__builtin_popcountll(is_high & after_letter) +
                                            __builtin_popcountll(letter & after_high));
        letters |= letter;
        // Below 0x20, but for 0x09-0x0D, 0x1A and 0x1B.
        const std::uint64_t below = _mm512_cmplt_epu8_mask(now, _mm512_set1_epi8(0x20));
        const std::uint64_t spaces = _mm512_cmplt_epu8_mask(
            _mm512_sub_epi8(now, _mm512_set1_epi8(0x09)), _mm512_set1_epi8(5));
        const std::uint64_t escapes = _mm512_cmpeq_epi8_mask(now, _mm512_set1_epi8(0x1A)) |
                                      _mm512_cmpeq_epi8_mask(now, _mm512_set1_epi8(0x1B));
        controls |= below & ~spaces & ~escapes & valid;
        // The notes: none below 0x80.
        const __m512i noted = _mm512_maskz_permutex2var_epi8(is_high, notes_low, now, notes_high);
        const __m512i noted_last =
            _mm512_maskz_permutex2var_epi8(after_high, notes_low, last, notes_high);
        const __m512i one = _mm512_set1_epi8(1), two = _mm512_set1_epi8(2);
        const std::uint64_t place = _mm512_test_epi8_mask(noted, one);
        const std::uint64_t mark = _mm512_test_epi8_mask(noted, two);
        const std::uint64_t place_last = _mm512_test_epi8_mask(noted_last, one);
        const std::uint64_t mark_last = _mm512_test_epi8_mask(noted_last, two);
        pairs += static_cast<std::uint64_t>(
            __builtin_popcountll((place & mark_last) | (place_last & mark)));
    }
    notes.high += high;
    notes.glued += glued;
    notes.pairs += pairs;
    notes.letters = notes.letters || letters != 0;
    notes.controls = notes.controls || controls != 0;
}

#endif
