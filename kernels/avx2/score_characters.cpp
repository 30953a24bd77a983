// The detector's sums: a page's row of eight figures plus its case figure
// in one vector of floats, widened to two vectors of doubles and added to
// the page's sums, which stay in registers.  Each sum is a chain of
// additions of its own, so the chains of several pages overlap; the pages
// are taken in groups whose sums fit the sixteen registers.  The core sums
// add +0.0 for a character that does not count in them, which leaves a sum
// that is not -0.0 as it was.
#if defined(__x86_64__)
#include <immintrin.h>

#include "avx2.hpp"
#include "kernels/score_figures.hpp"

namespace {

template <int first, int last>
AVX2_TARGET void score_pages(const float* rows, const float* cases,
                             const std::uint16_t* row_at,
                             const std::uint16_t* case_at, std::size_t stride,
                             const std::uint16_t* characters,
                             std::size_t count, ScoreSums& sums) {
    constexpr int pages = last - first;
    __m256d all_low[pages], all_high[pages], core_low[pages], core_high[pages];
    for (int p = 0; p < pages; ++p) {
        all_low[p] = _mm256_loadu_pd(sums.all[first + p]);
        all_high[p] = _mm256_loadu_pd(sums.all[first + p] + 4);
        core_low[p] = _mm256_loadu_pd(sums.core[first + p]);
        core_high[p] = _mm256_loadu_pd(sums.core[first + p] + 4);
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = characters[k] & ~score_core_mark;
        const long long counts = -static_cast<long long>(characters[k] >> 15);
        const __m256d core = _mm256_castsi256_pd(_mm256_set1_epi64x(counts));
        for (int p = 0; p < pages; ++p) {
            const std::size_t place = (first + p) * stride + at;
            const __m256 terms =
                _mm256_add_ps(_mm256_loadu_ps(rows + score_slots * row_at[place]),
                              _mm256_set1_ps(cases[case_at[place]]));
            const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(terms));
            const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(terms, 1));
            all_low[p] = _mm256_add_pd(all_low[p], low);
            all_high[p] = _mm256_add_pd(all_high[p], high);
            core_low[p] = _mm256_add_pd(core_low[p], _mm256_and_pd(low, core));
            core_high[p] = _mm256_add_pd(core_high[p], _mm256_and_pd(high, core));
        }
    }
    for (int p = 0; p < pages; ++p) {
        _mm256_storeu_pd(sums.all[first + p], all_low[p]);
        _mm256_storeu_pd(sums.all[first + p] + 4, all_high[p]);
        _mm256_storeu_pd(sums.core[first + p], core_low[p]);
        _mm256_storeu_pd(sums.core[first + p] + 4, core_high[p]);
    }
}

}  // namespace

void score_characters_avx2(const float* rows, const float* cases,
                           const std::uint16_t* row_at,
                           const std::uint16_t* case_at, std::size_t stride,
                           const std::uint16_t* characters, std::size_t count,
                           ScoreSums& sums) {
    static_assert(score_readings == 5 && score_slots == 8 &&
                  score_core_mark == 0x8000);
    score_pages<0, 3>(rows, cases, row_at, case_at, stride, characters, count, sums);
    score_pages<3, 5>(rows, cases, row_at, case_at, stride, characters, count, sums);
}

// The common loops, in this set's vectors.
AVX2_TARGET
void place_figures_avx2(const ScoreShape& shape, const unsigned char* classes,
                       const unsigned char* codes, std::size_t size,
                       std::uint16_t* row_at, std::uint16_t* case_at) {
    place_figures(shape, classes, codes, size, row_at, case_at);
}

#endif
