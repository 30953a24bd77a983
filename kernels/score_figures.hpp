// Where each character's figures are, for the detector's sums (see
// ScoreCharactersKernel): one loop body for every kernel set, inlined into
// each set's function, so that the compiler turns it into vector code of
// that set's width.  Internal to each file that includes it: the sets'
// copies are different code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

namespace {

[[gnu::always_inline]] inline void place_figures(const ScoreShape& shape,
                                                 const unsigned char* classes,
                                                 const unsigned char* codes,
                                                 std::size_t size,
                                                 std::uint16_t* row_at,
                                                 std::uint16_t* case_at) {
    // The case state of the bytes at i and i + 1 from their codes: the
    // state when the one before is no letter, and one more when it is a
    // letter and its class says so.
    unsigned char states[2 + 512];
    for (std::size_t i = 0; i < size + 2; ++i)
        states[i] = static_cast<unsigned char>(
            (codes[i + 1] & 7) + ((codes[i + 1] >> 3) & (codes[i] >> 4) & 1));
    const unsigned symbols = shape.symbols, cased = shape.cased,
                   case_states = shape.case_states;
    for (std::size_t i = 0; i < size; ++i) {
        row_at[i] = static_cast<std::uint16_t>((classes[i + 2] >> 1) * symbols +
                                               (classes[i + 3] >> 1));
        case_at[i] = static_cast<std::uint16_t>(
            (states[i] * case_states + states[i + 1]) * cased + classes[i + 3]);
    }
}

}  // namespace
