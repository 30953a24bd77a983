// The conversion modes: which option selects which table, and the labels
// that name a mode's source and target in messages and section banners.
#pragma once

#include <span>
#include <string_view>

#include "C_PAGES.hpp"

// What the program does: translate through one of the twelve tables, dump
// in hexadecimal, go through all ten Cyrillic tables, or count a file.
enum class Mode {
    dos_koi,
    koi_dos,
    dos_win,
    win_dos,
    iso_koi,
    koi_iso,
    koi_mac,
    mac_koi,
    koi_win,
    win_koi,
    ascii_ebcdic,
    ebcdic_ascii,
    hex_dump,
    all_tables,
    statistics,
};

struct TranslationMode {
    Mode mode;
    std::string_view option;
    const char* source_label;
    const char* target_label;
    const CodeTable* table;
};

// All twelve translation modes, in the order the option parser tries them.
// The first ten are the Cyrillic modes that the all-tables run goes through.
std::span<const TranslationMode> translation_modes();
std::span<const TranslationMode> cyrillic_modes();

// The catalogue row of a translation mode, or nullptr for the others.
const TranslationMode* find_mode(Mode mode);

// The row whose option is exactly `option`, or nullptr.
const TranslationMode* find_mode_by_option(std::string_view option);

// The output byte for `byte` under translation mode `mode`.
unsigned char translate_byte(unsigned char byte, Mode mode);
