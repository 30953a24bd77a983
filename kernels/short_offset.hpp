// The offset field of the hex dump lines that the kernels write.
#pragma once

#include <cstdint>

#include "byte_classes.hpp"

// The offset field of a line below 4 GiB: six to eight upper-case digits,
// then spaces up to the hexadecimal field at column 8.
inline void format_short_offset(char* line, std::uint32_t offset) {
    const int width = offset >> 28 ? 8 : offset >> 24 ? 7 : 6;
    line[6] = line[7] = ' ';
    for (int i = width - 1; i >= 0; --i, offset >>= 4)
        line[i] = hex_digits[offset & 0xF];
}
