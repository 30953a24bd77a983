#include "alphabet.hpp"

CasedSymbol classify(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
        c == '\f')
        return {gap, false};
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return {latin, false};
        if (c >= 'A' && c <= 'Z') return {latin, true};
        if (c == '.' || c == '!' || c == '?') return {stop, false};
        if (c >= 0x20 && c < 0x7F) return {mark, false};
        return {junk, false};
    }
    // The basic Russian alphabet, capitals 0x410-0x42F and small letters
    // 0x430-0x44F, in alphabetical order.
    if (c >= 0x410 && c <= 0x44F) {
        const int index = static_cast<int>((c - 0x410) % 32);
        return {static_cast<Symbol>(first_russian + index), c < 0x430};
    }
    switch (c) {
    case 0x401: return {last_russian, true};
    case 0x451: return {last_russian, false};
    case 0x406: return {ukrainian_i, true};
    case 0x456: return {ukrainian_i, false};
    case 0x407: return {ukrainian_yi, true};
    case 0x457: return {ukrainian_yi, false};
    case 0x404: return {ukrainian_ye, true};
    case 0x454: return {ukrainian_ye, false};
    case 0x490: return {ukrainian_ghe, true};
    case 0x491: return {ukrainian_ghe, false};
    case 0x40E: return {belarusian_u, true};
    case 0x45E: return {belarusian_u, false};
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
    case 0x2026:  // …
    case 0x2116:  // №
        return {typography, false};
    default:
        break;
    }
    if (c >= 0x400 && c <= 0x45F)
        return {other_cyrillic, c < 0x430};
    return {junk, false};
}
