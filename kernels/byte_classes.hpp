// What single bytes are, where more than one part of the program asks: the
// kernels, the hex dump and the detector.
#pragma once

#include <array>

// The digits of the hex dump, upper case.
inline constexpr std::array<char, 16> hex_digits = {
    '0', '1', '2', '3', '4', '5', '6', '7',
    '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Control bytes that make a file binary data: all but tab, line feed,
// vertical tab, form feed, carriage return, 0x1A (which ends many DOS
// text files) and escape (which colours terminal text).
inline constexpr bool is_binary_control(unsigned char byte) {
    return byte < 0x20 && !(byte >= 0x09 && byte <= 0x0D) && byte != 0x1A &&
           byte != 0x1B;
}

// The binary control bytes as two sixteen-entry lookups, the shape the
// vector kernels' byte shuffles take: a byte is binary when the entry of its
// low nibble in `by_low_nibble` and the entry of its high nibble in
// `by_high_nibble` share a bit.  Bit 0 stands for 0x00-0x0F, bit 1 for
// 0x10-0x1F.
struct BinaryControlNibbles {
    std::array<unsigned char, 16> by_low_nibble;
    std::array<unsigned char, 16> by_high_nibble;
};

inline constexpr BinaryControlNibbles binary_control_nibbles = [] {
    BinaryControlNibbles nibbles{};
    for (int high = 0; high < 2; ++high) {
        nibbles.by_high_nibble[high] = static_cast<unsigned char>(1 << high);
        for (int low = 0; low < 16; ++low)
            if (is_binary_control(static_cast<unsigned char>(high << 4 | low)))
                nibbles.by_low_nibble[low] |=
                    static_cast<unsigned char>(1 << high);
    }
    return nibbles;
}();
