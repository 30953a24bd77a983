// Page bytes to UTF-8, 32 at a time; the shapes of the lookups are in
// kernels/utf8_lookups.hpp.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <array>

#include "avx2.hpp"
#include "chain_table.hpp"
#include "kernels/portable/portable.hpp"
#include "kernels/utf8_lookups.hpp"

namespace {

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

}  // namespace

AVX2_TARGET
std::size_t encode_utf8_avx2(const Utf8Tables& tables,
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

#endif
