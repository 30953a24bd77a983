// The detector's sums of its figures, one character, one page, one slot at
// a time.
#include "kernels/score_figures.hpp"
#include "portable.hpp"

void score_characters_portable(const float* rows, const float* cases,
                               const std::uint16_t* row_at,
                               const std::uint16_t* case_at, std::size_t stride,
                               const std::uint16_t* characters,
                               std::size_t count, ScoreSums& sums) {
    for (std::size_t k = 0; k < count; ++k) {
        // Each entry is a character's place in the piece with the flag score_core_mark on top; the
        // flag is masked off for the index and tested on its own.
        const std::size_t at = characters[k] & ~score_core_mark;
        const bool core = (characters[k] & score_core_mark) != 0;
        for (int page = 0; page < score_readings; ++page) {
            // row_at and case_at hold one index per page for each place, stride entries apart, so
            // page p's entry for place `at` sits at p * stride + at; each row spans score_slots
            // floats.
            const float* row = rows + score_slots * row_at[page * stride + at];
            const float letter_case = cases[case_at[page * stride + at]];
            for (int slot = 0; slot < score_slots; ++slot) {
                const float term = row[slot] + letter_case;
                sums.all[page][slot] += term;
                // Core characters add the same term to both sums, so core never holds more than
                // all.
                if (core) sums.core[page][slot] += term;
            }
        }
    }
}

void place_figures_portable(const ScoreShape& shape, const unsigned char* classes,
                            const unsigned char* codes, std::size_t size,
                            std::uint16_t* row_at, std::uint16_t* case_at) {
    // place_figures is inlined here, so this set gets its own compiled copy of the loop.
    place_figures(shape, classes, codes, size, row_at, case_at);
}
