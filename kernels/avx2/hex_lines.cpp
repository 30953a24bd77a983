// Hex lines: the sixteen bytes split into nibbles, turned into digits by
// one shuffle each, and interleaved into the four groups; the character
// field is the bytes with every unprintable one replaced at once.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx2.hpp"
#include "kernels/byte_classes.hpp"
#include "kernels/short_offset.hpp"

AVX2_TARGET
void format_full_hex_lines_avx2(
    char* out, std::uint32_t offset, const unsigned char* bytes,
    std::size_t lines) {
    const __m128i digits =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex_digits.data()));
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

#endif
