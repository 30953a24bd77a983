// What a UTF-16 code unit is: how two bytes make one in either byte order,
// and which units are surrogates, halves of a character past U+FFFF.  Every
// reader of UTF-16 here (the conversion from it, the detector and the line
// it shows) takes them from this one place.
#pragma once

constexpr char32_t utf16_unit(unsigned char first, unsigned char second,
                              bool big_endian) {
    return big_endian ? (char32_t{first} << 8 | second)
                      : (char32_t{second} << 8 | first);
}

constexpr bool utf16_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit < 0xDC00;
}

constexpr bool utf16_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit < 0xE000;
}

constexpr bool utf16_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit < 0xE000;
}

// The character a high and a low surrogate make together.
constexpr char32_t utf16_pair(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
