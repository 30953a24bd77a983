// UTF-8 to page bytes, 32 at a time: the walk of utf8_decode_driver.hpp,
// with byte comparisons for the masks, the chained lookup for the letters
// and a shuffle per eight bytes to drop the leads.
#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <cstring>

#include "avx2.hpp"
#include "chain_table.hpp"
#include "kernels/utf8_lookups.hpp"

#define VECTOR_TARGET AVX2_TARGET
#include "kernels/utf8_decode_driver.hpp"

namespace {

struct Avx2Windows {
    static constexpr std::size_t width = 32;
    using Mask = std::uint32_t;
    using Vector = __m256i;

    ChainTable cyrillic;
    __m256i lead_bits, lead_d0, continuation_end, low_six, bit_six, question;

    AVX2_TARGET explicit Avx2Windows(const Utf8Tables& tables)
        : cyrillic(load_chain(cyrillic_bytes(tables).data())),
          lead_bits(_mm256_set1_epi8(static_cast<char>(0xFE))),
          lead_d0(_mm256_set1_epi8(static_cast<char>(0xD0))),
          continuation_end(_mm256_set1_epi8(static_cast<char>(0xC0))),
          low_six(_mm256_set1_epi8(0x3F)),
          bit_six(_mm256_set1_epi8(0x40)),
          question(_mm256_set1_epi8(replacement_byte)) {
        // As in encode_utf8.cpp: opaque, so reloaded rather than rebuilt.
        asm("" : "+x"(lead_bits), "+x"(lead_d0), "+x"(continuation_end),
            "+x"(low_six), "+x"(bit_six), "+x"(question),
            "+x"(cyrillic.row_step));
    }

    AVX2_TARGET Vector load(const unsigned char* at) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    AVX2_TARGET void store(unsigned char* at, Vector bytes) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), bytes);
    }
    AVX2_TARGET Mask upper(Vector bytes) const {
        return static_cast<Mask>(_mm256_movemask_epi8(bytes));
    }
    AVX2_TARGET Mask leads(Vector bytes) const {
        return static_cast<Mask>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_and_si256(bytes, lead_bits), lead_d0)));
    }
    AVX2_TARGET Mask trails(Vector bytes) const {
        // Signed: 0x80-0xBF are the bytes below 0xC0 as -64.
        return static_cast<Mask>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(continuation_end, bytes)));
    }
    AVX2_TARGET Vector moved_up(Vector bytes) const {
        return _mm256_alignr_epi8(
            bytes, _mm256_permute2x128_si256(bytes, bytes, 0x08), 15);
    }
    // Every byte above 0x7F decoded as if a trail: the leads are dropped
    // afterwards, and the walk counts `missing` at the trails only.
    AVX2_TARGET Vector decode(Vector bytes, Vector previous, Mask /*trails*/,
                              Mask& missing) const {
        // (lead & 1) << 6 | (trail & 0x3F) at each trail.
        const __m256i index = _mm256_or_si256(
            _mm256_and_si256(bytes, low_six),
            _mm256_and_si256(_mm256_slli_epi16(previous, 6), bit_six));
        const __m256i found = look_up(cyrillic, index);
        const __m256i lacking =
            _mm256_cmpeq_epi8(found, _mm256_setzero_si256());
        missing = static_cast<Mask>(_mm256_movemask_epi8(lacking));
        return _mm256_blendv_epi8(
            bytes, _mm256_blendv_epi8(found, question, lacking), bytes);
    }
    AVX2_TARGET void write_without_leads(unsigned char* out, Vector decoded,
                                         Mask leads) const {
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
    }
};

}  // namespace

AVX2_TARGET
Utf8Decoded decode_utf8_avx2(const Utf8Tables& tables,
                             const unsigned char* from,
                             std::size_t size, unsigned char* to) {
    return decode_utf8_by_windows<Avx2Windows>(tables, from, size, to);
}

#endif
