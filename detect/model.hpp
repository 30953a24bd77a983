// The detector's model: for each page, the cased class of each byte, and
// for each language, natural logarithms of how likely a character's class
// is after the one before, how likely a letter's case is after the two
// characters before, and what a page's bytes above 0x7F look like by
// sixteens; and how likely a letter is after the one before in Greek and
// German.  Built once, on first use, from the counts of model_data.hpp
// (made by tools/make_model.cpp) and from how frames drawn with
// box-drawing characters are built; the same on every machine.
#pragma once

#include "alphabet.hpp"
#include "codepages/unicode_pages.hpp"
#include "foreign.hpp"
#include "model_data.hpp"

// A class and its case as one index: class * 2 + upper.
inline constexpr int cased_count = symbol::symbol_count * 2;
inline constexpr int cased_index(CasedSymbol cased) {
    return cased.symbol * 2 + cased.upper;
}
inline constexpr int language_slots = 8;  // each pair's figures, padded

// The model in the shape the scoring loop wants: natural logarithms of
// probabilities, looked up by the cased class of each byte in each page.
struct Model {
    unsigned char classes[cyrillic_pages.size()][256];
    // [before][character][language]
    float pairs[cased_count][cased_count][language_slots];
    float cases[case_state_count][case_state_count][cased_count];
    unsigned char states[cased_count][cased_count];  // [before][character]
    // For the first two characters of a file, whose context is unknown:
    // how likely the class is at all, and a letter's case as likely at the
    // start of a text as anywhere in one (a file may be either).
    float shares[cased_count][language_slots];
    float first_cases[cased_count];
    double ranges[cyrillic_pages.size()][byte_range_count];
    // Greek in ISO-8859-7 and German in Latin-1: how likely a byte's
    // class is after the one before, [language][before][byte's class].
    float foreign_pairs[foreign::language_count][foreign::class_count]
                       [foreign::class_count];
};

// The model, built on the first call.
const Model& model();
