#include "modes.hpp"

#include "kernels.hpp"

namespace {

constexpr TranslationMode catalogue[] = {
    {MODE_DOS_KOI, "-dk", "DOS", "KOI", &dos_to_koi},
    {MODE_KOI_DOS, "-kd", "KOI", "DOS", &koi_to_dos},
    {MODE_DOS_WIN, "-dw", "DOS", "WIN", &dos_to_win},
    {MODE_WIN_DOS, "-wd", "WIN", "DOS", &win_to_dos},
    {MODE_ISO_KOI, "-ik", "ISO", "KOI", &iso_to_koi},
    {MODE_KOI_ISO, "-ki", "KOI", "ISO", &koi_to_iso},
    {MODE_KOI_MAC, "-km", "KOI", "MAC", &koi_to_mac},
    {MODE_MAC_KOI, "-mk", "MAC", "KOI", &mac_to_koi},
    {MODE_KOI_WIN, "-kw", "KOI", "WIN", &koi_to_win},
    {MODE_WIN_KOI, "-wk", "WIN", "KOI", &win_to_koi},
    {MODE_ASCII_EBCDIC, "--ae", "ASCII", "EBCDIC", &ascii_to_ebcdic},
    {MODE_EBCDIC_ASCII, "--ea", "EBCDIC", "ASCII", &ebcdic_to_ascii},
};

constexpr std::size_t cyrillic_count = 10;

}  // namespace

std::span<const TranslationMode> translation_modes() { return catalogue; }

std::span<const TranslationMode> cyrillic_modes() {
    return translation_modes().first(cyrillic_count);
}

const TranslationMode* find_mode(int code) {
    for (const TranslationMode& mode : catalogue)
        if (mode.code == code) return &mode;
    return nullptr;
}

const TranslationMode* find_mode_by_option(std::string_view option) {
    for (const TranslationMode& mode : catalogue)
        if (mode.option == option) return &mode;
    return nullptr;
}

unsigned char translate_byte(unsigned char byte, int mode) {
    return (*find_mode(mode)->table)[byte];
}

void translate_block(int mode, const unsigned char* from, unsigned char* to,
                     std::size_t size) {
    static const TranslateKernel kernel =
        translate_kernel_for(chosen_instruction_set());
    kernel(find_mode(mode)->table->data(), from, to, size);
}
