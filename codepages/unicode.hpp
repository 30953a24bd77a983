// A code page's mapping to Unicode, put in the shape the UTF-8 kernels use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "unicode_pages.hpp"

// What the UTF-8 kernels know of one code page.
struct Utf8Tables {
    // Page byte to UTF-8: the sequence's bytes from bit 0 up, its length
    // (1 to 3) in bits 24-31.
    std::array<std::uint32_t, 256> encode;
    // Code points below 0x800 (one- and two-byte sequences) to the page
    // byte, or `not_in_page`.
    std::array<std::uint16_t, 0x800> decode_short;
    // The three-byte characters the page has, in ascending order, and the
    // page byte of each.
    std::array<char32_t, 128> long_points;
    std::array<std::uint8_t, 128> long_bytes;
    std::size_t long_count;
};
inline constexpr std::uint16_t not_in_page = 0x100;
// What a character the page does not have becomes.
inline constexpr unsigned char replacement_byte = '?';

Utf8Tables make_utf8_tables(const UpperHalf& upper);

// The page byte of a character, or `not_in_page`.
std::uint16_t page_byte_of(const Utf8Tables& tables, char32_t point);
