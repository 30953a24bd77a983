// The alphabet the detector's model of Russian text is written in: every
// character falls into one of a few dozen classes, and letters keep their
// case apart.  The model generator and the detector share it, so the
// counts they exchange mean the same thing to both.
#pragma once

#include <cstdint>

// Classes of characters, case set aside.  The 33 letters of Russian each
// have their own; so do the letters of Ukrainian and Belarusian that the
// pages hold, since a page that reads a Russian text as a stream of them
// is wrong, while a real text may have a few.  The names are scoped:
// `symbol::gap`, `symbol::first_russian`.
namespace symbol {
enum Symbol : std::uint8_t {
    gap,            // space, tab, line end
    stop,           // the marks that end a sentence: . ! ?
    mark,           // other ASCII digits and punctuation
    latin,          // an ASCII letter
    first_russian,  // а, then б ... я in alphabetical order, then ё
    last_russian = first_russian + 32,
    ukrainian_i = last_russian + 1,   // і (also Belarusian)
    ukrainian_yi,                     // ї
    ukrainian_ye,                     // є
    ukrainian_ghe,                    // ґ
    belarusian_u,                     // ў
    serbian_dje,                      // ђ
    cyrillic_je,                      // ј (Serbian, Macedonian)
    cyrillic_lje,                     // љ
    cyrillic_nje,                     // њ
    serbian_tshe,                     // ћ
    cyrillic_dzhe,                    // џ
    macedonian_gje,                   // ѓ
    macedonian_kje,                   // ќ
    macedonian_dze,                   // ѕ
    other_cyrillic,  // the rest of the Cyrillic block
    typography,      // « » — – … quotes, №, no-break space, ° · © § •
    junk,            // mathematics, controls, currency...
    // The classes above are counted in text; those below, the pieces of
    // frames drawn with box-drawing characters, are scored by how frames
    // are built (detector.cpp): a piece is told by the arms it stretches
    // to its left and right, none, single or double, so that a piece whose
    // right arm meets the next one's left arm continues a line.
    text_symbol_count,
    first_frame = text_symbol_count,  // + left arm * 3 + right arm
    last_frame = first_frame + 8,
    shade,           // ░ ▒ ▓ █ ▄ ▀ ▌ ▐ ■
    symbol_count,
};
}  // namespace symbol
using symbol::Symbol;

inline constexpr bool is_letter(int which) {
    return which >= symbol::latin && which <= symbol::other_cyrillic;
}

inline constexpr bool is_cyrillic_letter(int which) {
    return which >= symbol::first_russian && which <= symbol::other_cyrillic;
}

inline constexpr bool is_frame(int which) {
    return which >= symbol::first_frame && which <= symbol::last_frame;
}
// A frame piece's arm to the left and to the right: 0 none, 1 single,
// 2 double.
inline constexpr int left_arm(int frame) { return (frame - symbol::first_frame) / 3; }
inline constexpr int right_arm(int frame) { return (frame - symbol::first_frame) % 3; }

struct CasedSymbol {
    Symbol symbol;
    bool upper;
};

// The class of a character and, for a letter, its case.
CasedSymbol classify(char32_t character);

// Letters' case in the case model: the states of the two characters before
// a letter decide how likely its case is.  A capital that starts a word is
// told from one inside a word, a space from other marks, and the end of a
// sentence from other marks: after "Я " a small letter is likely, after
// "ЧТО ", "В." or ". " a capital.
enum class CaseState : std::uint8_t {
    space,
    sentence_end,
    not_a_letter,
    lower_case,
    first_capital,  // after something that is not a letter
    inner_capital,  // after a letter
};
inline constexpr int case_state_count = 6;
inline constexpr int case_index(CaseState state) { return static_cast<int>(state); }

inline CaseState case_state(CasedSymbol before, CasedSymbol cased) {
    if (cased.symbol == symbol::gap) return CaseState::space;
    if (cased.symbol == symbol::stop) return CaseState::sentence_end;
    if (!is_letter(cased.symbol)) return CaseState::not_a_letter;
    if (!cased.upper) return CaseState::lower_case;
    return is_letter(before.symbol) ? CaseState::inner_capital
                                    : CaseState::first_capital;
}

// The high half of a byte, for the coarse profile that checks the rest of
// a long file: 0x80-0x8F is range 0, ..., 0xF0-0xFF range 7.
inline constexpr int byte_range_count = 8;
