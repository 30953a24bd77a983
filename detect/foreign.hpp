// The alphabets of the two languages whose text is most often taken for
// Cyrillic in an 8-bit page: Greek in ISO-8859-7 and German in Latin-1.
// The detector scores a short file's bytes as text in each of them, by
// their letter pairs, and when one reads the bytes far better than the
// best Cyrillic reading does, the file is not Cyrillic text.  The model
// generator counts the pairs with the same classes, so the counts mean
// the same thing to both.
#pragma once

#include <cstdint>

namespace foreign {

enum Language : std::uint8_t { greek, german, language_count };

// Classes of a byte, case set aside: what separates words (ASCII that is
// no letter), an ASCII letter where the language does not write them
// (Latin in Greek), typography (quotes, dashes, no-break space), junk
// (controls, places the page leaves empty) and each letter.
enum Class : std::uint8_t {
    boundary,
    latin,
    typography,
    junk,
    first_letter,
    // Greek: α ... ω at their places in the page (ς where Σ's small form
    // would be), then ά έ ή ί ό ύ ώ ϊ ϋ ΐ ΰ.  German: a ... z, ä ö ü ß,
    // then the other letters of Latin-1 as one.
    class_count = first_letter + 36,
};

inline constexpr bool is_ascii_letter_byte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// The class of a byte of Greek in ISO-8859-7.
inline constexpr int greek_class(unsigned char b) {
    if (b < 0x80) return is_ascii_letter_byte(b) ? latin : boundary;
    if (b < 0xA0 || b == 0xAE || b == 0xD2 || b == 0xFF) return junk;
    // Α-Ω 0xC1-0xD9 and α-ω 0xE1-0xF9 share their low five bits; 0xF2 is
    // ς, at the place 0xD2 leaves empty.
    if ((b >= 0xC1 && b <= 0xD9) || (b >= 0xE1 && b <= 0xF9))
        return first_letter + (b & 0x1F) - 1;
    switch (b) {
    case 0xDC: case 0xB6: return first_letter + 25;  // ά Ά
    case 0xDD: case 0xB8: return first_letter + 26;  // έ Έ
    case 0xDE: case 0xB9: return first_letter + 27;  // ή Ή
    case 0xDF: case 0xBA: return first_letter + 28;  // ί Ί
    case 0xFC: case 0xBC: return first_letter + 29;  // ό Ό
    case 0xFD: case 0xBE: return first_letter + 30;  // ύ Ύ
    case 0xFE: case 0xBF: return first_letter + 31;  // ώ Ώ
    case 0xFA: case 0xDA: return first_letter + 32;  // ϊ Ϊ
    case 0xFB: case 0xDB: return first_letter + 33;  // ϋ Ϋ
    case 0xC0: return first_letter + 34;             // ΐ
    case 0xE0: return first_letter + 35;             // ΰ
    default: return typography;
    }
}

// The class of a byte of German in Latin-1.
inline constexpr int german_class(unsigned char b) {
    if (b < 0x80) {
        if (b >= 'a' && b <= 'z') return first_letter + (b - 'a');
        if (b >= 'A' && b <= 'Z') return first_letter + (b - 'A');
        return boundary;
    }
    if (b < 0xA0) return junk;
    switch (b) {
    case 0xE4: case 0xC4: return first_letter + 26;  // ä Ä
    case 0xF6: case 0xD6: return first_letter + 27;  // ö Ö
    case 0xFC: case 0xDC: return first_letter + 28;  // ü Ü
    case 0xDF: return first_letter + 29;             // ß
    case 0xD7: case 0xF7: return typography;         // × ÷
    default: return b >= 0xC0 ? first_letter + 30 : typography;
    }
}

inline constexpr int class_of(int language, unsigned char b) {
    return language == greek ? greek_class(b) : german_class(b);
}

}  // namespace foreign
