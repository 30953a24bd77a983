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

constexpr std::size_t cyrillic_count = 10;

}  // namespace

std::span<const TranslationMode> translation_modes() { return catalogue; }

std::span<const TranslationMode> cyrillic_modes() {
    return translation_modes().first(cyrillic_count);
}

const TranslationMode* find_mode(Mode mode) {
    for (const TranslationMode& row : catalogue)
        if (row.mode == mode) return &row;
    return nullptr;
}

const TranslationMode* find_mode_by_option(std::string_view option) {
    for (const TranslationMode& row : catalogue)
        if (row.option == option) return &row;
    return nullptr;
}

unsigned char translate_byte(unsigned char byte, Mode mode) {
    return (*find_mode(mode)->table)[byte];
}
