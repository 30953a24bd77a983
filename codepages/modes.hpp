// The conversion modes: which option selects which table, and the labels
// that name a mode's source and target in messages and section banners.
#pragma once

#include <span>
#include <string_view>

#include "C_PAGES.hpp"
#include "unicode_pages.hpp"

// What a conversion run does: translate through one of the twelve tables,
// convert between a page and UTF-8, dump in hexadecimal, or go through all
// ten Cyrillic tables.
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
    dos_utf8,
    koi_utf8,
    win_utf8,
    iso_utf8,
    mac_utf8,
    utf8_dos,
    utf8_koi,
    utf8_win,
    utf8_iso,
    utf8_mac,
    hex_dump,
    all_tables,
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

// A conversion between one of the five Cyrillic pages and UTF-8.
struct UnicodeMode {
    Mode mode;
    std::string_view option;
    const char* source_label;
    const char* target_label;
    const UpperHalf* page;  // the 8-bit side
    bool to_utf8;           // from the page to UTF-8, or back
};

// The ten UTF-8 modes, pages to UTF-8 first.
std::span<const UnicodeMode> unicode_modes();
const UnicodeMode* find_unicode_mode(Mode mode);
const UnicodeMode* find_unicode_mode_by_option(std::string_view option);

// The catalogue row of a translation mode, or nullptr for the others.
const TranslationMode* find_mode(Mode mode);

// The row whose option is exactly `option`, or nullptr.
const TranslationMode* find_mode_by_option(std::string_view option);

// The output byte for `byte` under translation mode `mode`.
unsigned char translate_byte(unsigned char byte, Mode mode);
