// UTF-8 to page bytes, 64 at a time: the walk of utf8_decode_driver.hpp,
// with masks for the checks, a permute for the 128-entry lookup, and the
// leads squeezed out of each eight bytes by a bit extract (this instruction
// set has no byte compress).
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <cstring>

#include "avx512vbmi.hpp"
#include "kernels/utf8_lookups.hpp"

#define VECTOR_TARGET AVX512_TARGET
#include "kernels/utf8_decode_driver.hpp"

namespace {

struct Avx512Windows {
    static constexpr std::size_t width = 64;
    using Mask = std::uint64_t;
    using Vector = __m512i;

    __m512i cyrillic0, cyrillic1;
    __m512i lead_bits, lead_d0, continuation_end, bit_six, question;

    AVX512_TARGET explicit Avx512Windows(const Utf8Tables& tables)
        : lead_bits(_mm512_set1_epi8(static_cast<char>(0xFE))),
          lead_d0(_mm512_set1_epi8(static_cast<char>(0xD0))),
          continuation_end(_mm512_set1_epi8(static_cast<char>(0xC0))),
          bit_six(_mm512_set1_epi8(0x40)),
          question(_mm512_set1_epi8(replacement_byte)) {
        const std::array<unsigned char, 128> cyrillic = cyrillic_bytes(tables);
        cyrillic0 = _mm512_loadu_si512(cyrillic.data());
        cyrillic1 = _mm512_loadu_si512(cyrillic.data() + 64);
        // Kept in registers: the compiler would otherwise build each again
        // from an immediate in the loop, a shuffle-port operation every time.
        asm("" : "+v"(lead_bits), "+v"(lead_d0), "+v"(continuation_end),
            "+v"(bit_six), "+v"(question));
    }

    AVX512_TARGET Vector load(const unsigned char* at) const {
        return _mm512_loadu_si512(at);
    }
    AVX512_TARGET void store(unsigned char* at, Vector bytes) const {
        _mm512_storeu_si512(at, bytes);
    }
    AVX512_TARGET Mask upper(Vector bytes) const {
        return _mm512_movepi8_mask(bytes);
    }
    AVX512_TARGET Mask leads(Vector bytes) const {
        return _mm512_cmpeq_epi8_mask(_mm512_and_si512(bytes, lead_bits),
                                      lead_d0);
    }
    AVX512_TARGET Mask trails(Vector bytes) const {
        return _mm512_cmplt_epi8_mask(bytes, continuation_end);
    }
    AVX512_TARGET Vector moved_up(Vector bytes) const {
        // Byte k - 1 to place k.
        const __m512i one_back = _mm512_set_epi8(
            62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
            45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29,
            28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
            11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
        return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, one_back, bytes);
    }
    AVX512_TARGET Vector decode(Vector bytes, Vector previous, Mask trails,
                                Mask& missing) const {
        // (lead & 1) << 6 | trail; the permute ignores the trail's top
        // bit, and its bit 6 is clear.
        const __m512i index = _mm512_ternarylogic_epi32(
            bytes, _mm512_slli_epi16(previous, 6), bit_six, 0xF8);
        const __m512i found =
            _mm512_permutex2var_epi8(cyrillic0, index, cyrillic1);
        missing = _mm512_mask_cmpeq_epi8_mask(trails, found,
                                              _mm512_setzero_si512());
        return _mm512_mask_blend_epi8(
            trails, bytes, _mm512_mask_blend_epi8(missing, found, question));
    }
    AVX512_TARGET void write_without_leads(unsigned char* out, Vector decoded,
                                           Mask leads) const {
        // Each eight bytes lose their leads.  `before` holds in byte g the
        // bytes kept in the groups below g.
        const std::uint64_t kept = ~leads;
        const std::uint64_t before = running_counts(kept) << 8;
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
    }
};

}  // namespace

AVX512_TARGET
Utf8Decoded decode_utf8_avx512vbmi(const Utf8Tables& tables,
                                   const unsigned char* from,
                                   std::size_t size,
                                   unsigned char* to) {
    return decode_utf8_by_windows<Avx512Windows>(tables, from, size, to);
}

#endif
