// Page bytes to UTF-8, 64 at a time; the shapes of the lookups are in
// kernels/utf8_lookups.hpp.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#include "avx512vbmi.hpp"
#include "kernels/portable/portable.hpp"
#include "kernels/utf8_lookups.hpp"

// Page to UTF-8: each upper-half byte's lead and trail by one permute each;
// a lead of 0 (a longer form) sends the 64 bytes to the portable code.
AVX512_TARGET
std::size_t encode_utf8_avx512vbmi(const Utf8Tables& tables,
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

#endif
