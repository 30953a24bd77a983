// The 128-entry lookup that both UTF-8 kernels of the AVX2 set use.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include "avx2.hpp"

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

AVX2_TARGET
inline ChainTable load_chain(const unsigned char* table) {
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

AVX2_TARGET
inline __m256i look_up(const ChainTable& chain, __m256i index) {
    __m256i result = _mm256_shuffle_epi8(chain.rows[0], index);
    for (int k = 1; k < 8; ++k) {
        index = _mm256_sub_epi8(index, chain.row_step);
        result = _mm256_xor_si256(result,
                                  _mm256_shuffle_epi8(chain.rows[k], index));
    }
    return result;
}

#endif
