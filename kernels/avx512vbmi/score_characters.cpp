// The detector's sums: a page's row of eight figures plus its case figure
// in one vector of floats, widened to one vector of doubles and added to
// the page's sums, all ten of which stay in registers, and to its core
// sums under a mask.  Each sum is a chain of additions of its own, so the
// five pages' chains overlap.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx512vbmi.hpp"
#include "kernels/score_figures.hpp"

AVX512_TARGET
void score_characters_avx512vbmi(const float* rows, const float* cases,
                                 const std::uint16_t* row_at,
                                 const std::uint16_t* case_at,
                                 std::size_t stride,
                                 const std::uint16_t* characters,
                                 std::size_t count, ScoreSums& sums) {
    static_assert(score_readings == 5 && score_slots == 8 &&
                  score_core_mark == 0x8000);
    __m512d all[score_readings], core[score_readings];
    for (int page = 0; page < score_readings; ++page) {
        all[page] = _mm512_loadu_pd(sums.all[page]);
        core[page] = _mm512_loadu_pd(sums.core[page]);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = characters[k] & ~score_core_mark;
        const auto counts = static_cast<__mmask8>(-(characters[k] >> 15));
        for (int page = 0; page < score_readings; ++page) {
            const std::size_t place = page * stride + at;
            const __m256 terms =
                _mm256_add_ps(_mm256_loadu_ps(rows + score_slots * row_at[place]),
                              _mm256_set1_ps(cases[case_at[place]]));
            const __m512d wide = _mm512_maskz_cvtps_pd(0xFF, terms);
            all[page] = _mm512_add_pd(all[page], wide);
            core[page] = _mm512_mask_add_pd(core[page], counts, core[page], wide);
        }
    }
    for (int page = 0; page < score_readings; ++page) {
        _mm512_storeu_pd(sums.all[page], all[page]);
        _mm512_storeu_pd(sums.core[page], core[page]);
    }
}

// The common loops, in this set's vectors.
AVX512_TARGET
void place_figures_avx512vbmi(const ScoreShape& shape, const unsigned char* classes,
                       const unsigned char* codes, std::size_t size,
                       std::uint16_t* row_at, std::uint16_t* case_at) {
    place_figures(shape, classes, codes, size, row_at, case_at);
}

#endif
