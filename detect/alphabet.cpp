/*
 * Maps a Unicode character to its detector class and, for letters, its case. The classes cover
 * whitespace, ASCII letters and punctuation, the 33 Russian letters, named letters of other
 * Cyrillic alphabets, typographic marks, box-drawing pieces by their arms, and shades; everything
 * else is junk. The tests run in order, so the specific ranges and cases win over the broad
 * Cyrillic block and the junk fallback.
 */
#include "alphabet.hpp"

namespace {

// The box-drawing characters U+2500-U+257F, each as its left arm times
// three plus its right arm (0 none, 1 single or heavy, 2 double).
constexpr char box_arms[] =
    "4400440044001001300310013003100000013000000340000004400000044000"
    "0000000000044400802126362126362126368488488481331440301030104040";

}  // namespace

CasedSymbol classify(char32_t c) {
    // Whitespace is tested first so that tab and line ends, which are below 0x20, become gaps and
    // not junk.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
        c == '\f')
        return {symbol::gap, false};
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return {symbol::latin, false};
        if (c >= 'A' && c <= 'Z') return {symbol::latin, true};
        if (c == '.' || c == '!' || c == '?') return {symbol::stop, false};
        // DEL and the other controls fall through to junk.
        if (c >= 0x20 && c < 0x7F) return {symbol::mark, false};
        return {symbol::junk, false};
    }
    // The basic Russian alphabet, capitals 0x410-0x42F and small letters
    // 0x430-0x44F, in alphabetical order.
    if (c >= 0x410 && c <= 0x44F) {
        // The capital and small forms share an index; for example, 0x432 gives (0x432-0x410)%32 =
        // 2, which is first_russian+2, small because it is at least 0x430.
        const int index = static_cast<int>((c - 0x410) % 32);
        return {static_cast<Symbol>(symbol::first_russian + index), c < 0x430};
    }
    switch (c) {
    // Ё and ё lie outside 0x410-0x44F and take the last Russian slot, after я.
    case 0x401: return {symbol::last_russian, true};
    case 0x451: return {symbol::last_russian, false};
    case 0x406: return {symbol::ukrainian_i, true};
    case 0x456: return {symbol::ukrainian_i, false};
    case 0x407: return {symbol::ukrainian_yi, true};
    case 0x457: return {symbol::ukrainian_yi, false};
    case 0x404: return {symbol::ukrainian_ye, true};
    case 0x454: return {symbol::ukrainian_ye, false};
    case 0x490: return {symbol::ukrainian_ghe, true};
    case 0x491: return {symbol::ukrainian_ghe, false};
    case 0x40E: return {symbol::belarusian_u, true};
    case 0x45E: return {symbol::belarusian_u, false};
    case 0x402: return {symbol::serbian_dje, true};
    case 0x452: return {symbol::serbian_dje, false};
    case 0x408: return {symbol::cyrillic_je, true};
    case 0x458: return {symbol::cyrillic_je, false};
    case 0x409: return {symbol::cyrillic_lje, true};
    case 0x459: return {symbol::cyrillic_lje, false};
    case 0x40A: return {symbol::cyrillic_nje, true};
    case 0x45A: return {symbol::cyrillic_nje, false};
    case 0x40B: return {symbol::serbian_tshe, true};
    case 0x45B: return {symbol::serbian_tshe, false};
    case 0x40F: return {symbol::cyrillic_dzhe, true};
    case 0x45F: return {symbol::cyrillic_dzhe, false};
    case 0x403: return {symbol::macedonian_gje, true};
    case 0x453: return {symbol::macedonian_gje, false};
    case 0x40C: return {symbol::macedonian_kje, true};
    case 0x45C: return {symbol::macedonian_kje, false};
    case 0x405: return {symbol::macedonian_dze, true};
    case 0x455: return {symbol::macedonian_dze, false};
    case 0xA0:    // no-break space
    case 0xA7:    // §
    case 0xA9:    // ©
    case 0xAB:    // «
    case 0xB0:    // °
    case 0xB7:    // ·
    case 0xBB:    // »
    case 0x2013:  // –
    case 0x2014:  // —
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2022:  // •
    case 0x2026:  // …
    case 0x2116:  // №
        return {symbol::typography, false};
    default:
        break;
    }
    // Reached only by Cyrillic-block points not matched above; the case comes from position, so
    // anything below 0x430 counts as a capital.
    if (c >= 0x400 && c <= 0x45F)
        return {symbol::other_cyrillic, c < 0x430};
    if (c >= 0x2500 && c <= 0x257F)
        return {static_cast<Symbol>(symbol::first_frame + (box_arms[c - 0x2500] - '0')),
                false};
    // The block elements and U+25A0 share the one shade class.
    if ((c >= 0x2580 && c <= 0x259F) || c == 0x25A0) return {symbol::shade, false};
    return {symbol::junk, false};
}
