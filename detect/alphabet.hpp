// The alphabet the detector's model of Russian text is written in: every
// character falls into one of a few dozen classes, and letters keep their
// case apart.  The model generator and the detector share it, so the
// counts they exchange mean the same thing to both.
#pragma once

#include <cstdint>

// Classes of characters, case set aside.  The 33 letters of Russian each
// have their own; so do the letters of Ukrainian and Belarusian that the
// pages hold, since a page that reads a Russian text as a stream of them
// is wrong, while a real text may have a few.
enum Symbol : std::uint8_t {
    gap,            // space, tab, line end
    mark,           // ASCII digits and punctuation
    latin,          // an ASCII letter
    first_russian,  // а, then б ... я in alphabetical order, then ё
    last_russian = first_russian + 32,
    ukrainian_i = last_russian + 1,   // і
    ukrainian_yi,                     // ї
    ukrainian_ye,                     // є
    ukrainian_ghe,                    // ґ
    belarusian_u,                     // ў
    other_cyrillic,  // Serbian, Macedonian and the rest of the block
    typography,      // « » — – … quotes, №, no-break space, ° · © §
    junk,            // box drawing, mathematics, controls, currency...
    symbol_count,
};

inline constexpr bool is_letter(int symbol) {
    return symbol >= latin && symbol <= other_cyrillic;
}

struct CasedSymbol {
    Symbol symbol;
    bool upper;
};

// The class of a character and, for a letter, its case.
CasedSymbol classify(char32_t character);

// Letters' case in the case model: what stands before a letter decides how
// likely its case is.
enum CaseState : std::uint8_t { not_a_letter, lower_case, upper_case };
inline constexpr int case_state_count = 3;

inline CaseState case_state(CasedSymbol cased) {
    if (!is_letter(cased.symbol)) return not_a_letter;
    return cased.upper ? upper_case : lower_case;
}

// The high half of a byte, for the coarse profile that checks the rest of
// a long file: 0x80-0x8F is range 0, ..., 0xF0-0xFF range 7.
inline constexpr int byte_range_count = 8;
