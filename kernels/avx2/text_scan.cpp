// What the detector asks of a block.
//
// Byte profile: the top nibble of each byte looked up in four tables that
// each count two of the eight ranges, one in each half of a byte lane,
// summed before a half can overflow; control bytes found by looking the
// low nibble up in a table of which of 0x0N and 0x1N no text holds.
//
// Short UTF-8: leads and continuation bytes found by one comparison each,
// checked to pair up, 32 bytes at a time.
//
// Characters to score: which of 32 places are, from the top bits of the
// byte and the three before, then the places written a set bit at a time
// (all 32 at once when every one is scored, as in a page's text).
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>

#include "avx2.hpp"
#include "kernels/byte_classes.hpp"
#include "kernels/portable/portable.hpp"

namespace {

// A sixteen-entry table in both lanes, as byte shuffles want it.
AVX2_TARGET
inline __m256i in_both_lanes(
    const std::array<unsigned char, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

}  // namespace

AVX2_TARGET
void profile_bytes_avx2(const unsigned char* data, std::size_t size,
                        ByteProfile& profile) {
    // Four lookups by the top nibble, each counting two ranges, one in
    // each half of a byte lane.
    const __m256i counters[4] = {
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0, 0, 0)),
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0, 0, 0)),
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 0, 0)),
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16)),
    };
    const __m256i binary_low =
        in_both_lanes(binary_control_nibbles.by_low_nibble);
    const __m256i binary_top =
        in_both_lanes(binary_control_nibbles.by_high_nibble);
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

AVX2_TARGET
std::size_t short_utf8_length_avx2(const unsigned char* data,
                                   std::size_t size) {
    // Lead bytes 0xC2-0xDF move to 0x80-0x9D and continuation bytes
    // 0x80-0xBF to 0x00-0x3F, so that one signed comparison each finds
    // them.
    const __m256i lead_shift = _mm256_set1_epi8(static_cast<char>(0xBE));
    const __m256i lead_limit = _mm256_set1_epi8(static_cast<char>(0x9E));
    const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i continuation_limit = _mm256_set1_epi8(0x40);
    // Binary control bytes, as in the byte profile.
    const __m256i binary_low =
        in_both_lanes(binary_control_nibbles.by_low_nibble);
    const __m256i binary_top =
        in_both_lanes(binary_control_nibbles.by_high_nibble);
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

AVX2_TARGET
std::size_t find_scored_avx2(const unsigned char* window, std::size_t size,
                             std::size_t first, std::uint16_t* characters,
                             std::uint64_t& core) {
    const unsigned char* bytes = window + 3;
    const __m256i steps = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                            11, 12, 13, 14, 15);
    const __m256i mark_bits = _mm256_setr_epi16(
        1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
        0x4000, static_cast<short>(0x8000));
    std::size_t count = 0, i = 0;
    std::uint64_t cores = 0;
    for (; i + 32 <= size; i += 32) {
        const auto* at = reinterpret_cast<const __m256i*>(bytes + i);
        const __m256i near = _mm256_or_si256(
            _mm256_loadu_si256(at),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i - 1)));
        const __m256i far = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i - 2)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i - 3)));
        std::uint32_t in_core = static_cast<std::uint32_t>(_mm256_movemask_epi8(near));
        std::uint32_t to_score = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_or_si256(near, far)));
        if (first > i) to_score &= first - i >= 32 ? 0 : ~std::uint32_t{0} << (first - i);
        in_core &= to_score;
        cores += static_cast<std::uint64_t>(__builtin_popcount(in_core));
        if (to_score == ~std::uint32_t{0}) {
            // Each half's marks spread to its words: a word's own bit of
            // the mask, set, becomes its top bit.
            for (int half = 0; half < 2; ++half) {
                const __m256i marks = _mm256_cmpeq_epi16(
                    _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(in_core >> (16 * half))),
                                     mark_bits),
                    mark_bits);
                const __m256i places = _mm256_or_si256(
                    _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(i + 16 * half)), steps),
                    _mm256_and_si256(marks, _mm256_set1_epi16(static_cast<short>(0x8000))));
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(characters + count + 16 * half), places);
            }
            count += 32;
            continue;
        }
        while (to_score != 0) {
            const int at = __builtin_ctz(to_score);
            characters[count++] =
                static_cast<std::uint16_t>((i + at) | ((in_core >> at) & 1) << 15);
            to_score &= to_score - 1;
        }
    }
    // The rest one by one, its places counted from its start.
    const std::size_t rest = find_scored_portable(
        window + i, size - i, first > i ? first - i : 0, characters + count, cores);
    for (std::size_t k = count; k < count + rest; ++k)
        characters[k] = static_cast<std::uint16_t>(characters[k] + i);
    core += cores;
    return count + rest;
}

#endif
