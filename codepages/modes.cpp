/*
 * Holds the fixed catalogues of table modes and UTF-8 modes and finds a row in them by mode or by
 * option string, with a linear search. The order of rows matters. The Cyrillic modes are taken as
 * the first cyrillic_count rows of the translation catalogue, so those ten rows must stay ahead of
 * the ASCII/EBCDIC ones.
 */
#include "modes.hpp"

namespace {

constexpr TranslationMode catalogue[] = {
    {Mode::dos_koi, "-dk", "DOS", "KOI", &dos_to_koi},
    {Mode::koi_dos, "-kd", "KOI", "DOS", &koi_to_dos},
    {Mode::dos_win, "-dw", "DOS", "WIN", &dos_to_win},
    {Mode::win_dos, "-wd", "WIN", "DOS", &win_to_dos},
    {Mode::iso_koi, "-ik", "ISO", "KOI", &iso_to_koi},
    {Mode::koi_iso, "-ki", "KOI", "ISO", &koi_to_iso},
    {Mode::koi_mac, "-km", "KOI", "MAC", &koi_to_mac},
    {Mode::mac_koi, "-mk", "MAC", "KOI", &mac_to_koi},
    {Mode::koi_win, "-kw", "KOI", "WIN", &koi_to_win},
    {Mode::win_koi, "-wk", "WIN", "KOI", &win_to_koi},
    {Mode::ascii_ebcdic, "--ae", "ASCII", "EBCDIC", &ascii_to_ebcdic},
    {Mode::ebcdic_ascii, "--ea", "EBCDIC", "ASCII", &ebcdic_to_ascii},
};

// Must equal the number of leading Cyrillic rows in catalogue; span::first also requires it to be
// no larger than the catalogue.
constexpr std::size_t cyrillic_count = 10;

constexpr char utf8_label[] = "UTF-8";

// Each page appears twice with the same UpperHalf, once with to_utf8 true and once false, and the
// UTF-8 side shares one label.
constexpr UnicodeMode unicode_catalogue[] = {
    {Mode::dos_utf8, "-du", "DOS", utf8_label, &dos_866_upper, true},
    {Mode::koi_utf8, "-ku", "KOI", utf8_label, &koi_8r_upper, true},
    {Mode::win_utf8, "-wu", "WIN", utf8_label, &win_1251_upper, true},
    {Mode::iso_utf8, "-iu", "ISO", utf8_label, &iso_8859_5_upper, true},
    {Mode::mac_utf8, "-mu", "MAC", utf8_label, &mac_cyrillic_upper, true},
    {Mode::utf8_dos, "-ud", utf8_label, "DOS", &dos_866_upper, false},
    {Mode::utf8_koi, "-uk", utf8_label, "KOI", &koi_8r_upper, false},
    {Mode::utf8_win, "-uw", utf8_label, "WIN", &win_1251_upper, false},
    {Mode::utf8_iso, "-ui", utf8_label, "ISO", &iso_8859_5_upper, false},
    {Mode::utf8_mac, "-um", utf8_label, "MAC", &mac_cyrillic_upper, false},
};

}  // namespace

std::span<const TranslationMode> translation_modes() { return catalogue; }

std::span<const TranslationMode> cyrillic_modes() {
    return translation_modes().first(cyrillic_count);
}

std::span<const UnicodeMode> unicode_modes() { return unicode_catalogue; }

namespace {

// The row of `rows` whose `field` equals `key`, or nullptr.
template <class Row, class Field>
const Row* find_row(std::span<const Row> rows, Field Row::*field,
                    const Field& key) {
    // Returns the first match, so if a key appeared twice, the later row would never be found.
    for (const Row& row : rows)
        if (row.*field == key) return &row;
    return nullptr;
}

}  // namespace

const UnicodeMode* find_unicode_mode(Mode mode) {
    return find_row(unicode_modes(), &UnicodeMode::mode, mode);
}

const UnicodeMode* find_unicode_mode_by_option(std::string_view option) {
    return find_row(unicode_modes(), &UnicodeMode::option, option);
}

const TranslationMode* find_mode(Mode mode) {
    return find_row(translation_modes(), &TranslationMode::mode, mode);
}

const TranslationMode* find_mode_by_option(std::string_view option) {
    return find_row(translation_modes(), &TranslationMode::option, option);
}

unsigned char translate_byte(unsigned char byte, Mode mode) {
    // Precondition: mode must be one of the twelve table modes, because the row from find_mode is
    // dereferenced with no check and is nullptr for every other mode.
    return (*find_mode(mode)->table)[byte];
}
