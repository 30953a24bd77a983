// The conversion modes: which option selects which table, and the labels
// that name a mode's source and target in messages and section banners.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "C_PAGES.hpp"

// Mode codes.  1-9 and 16-18 are translations; 10-15 are unused.
enum : int {
    MODE_DOS_KOI = 1,
    MODE_KOI_DOS = 2,
    MODE_DOS_WIN = 3,
    MODE_WIN_DOS = 4,
    MODE_ISO_KOI = 5,
    MODE_KOI_ISO = 6,
    MODE_KOI_MAC = 7,
    MODE_MAC_KOI = 8,
    MODE_KOI_WIN = 9,
    MODE_WIN_KOI = 16,
    MODE_ASCII_EBCDIC = 17,
    MODE_EBCDIC_ASCII = 18,
    MODE_HEX_DUMP = 240,
    MODE_ALL_TABLES = 255,
};

struct TranslationMode {
    int code;
    std::string_view option;
    const char* source_label;
    const char* target_label;
    const CodeTable* table;
};

// All twelve translation modes, in the order the option parser tries them.
// The first ten are the Cyrillic modes that the all-tables run goes through.
std::span<const TranslationMode> translation_modes();
std::span<const TranslationMode> cyrillic_modes();

// The catalogue row of a translation code, or nullptr for any other code.
const TranslationMode* find_mode(int code);

// The row whose option is exactly `option`, or nullptr.
const TranslationMode* find_mode_by_option(std::string_view option);

// The output byte for `byte` under translation code `mode`.
unsigned char translate_byte(unsigned char byte, int mode);

// Translates `size` bytes from `from` into `to` (the same place, or one
// that does not overlap it) through the table of `mode`.  This is the
// conversion engine's hot path.
void translate_block(int mode, const unsigned char* from, unsigned char* to,
                     std::size_t size);
