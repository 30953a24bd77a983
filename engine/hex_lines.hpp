// Kernels that lay out whole hex dump lines below 4 GiB, where every column
// is fixed and only the offset's width (six to eight digits) varies:
//
//   000010  41424344 45464748 494A4B4C 4D4E4F50  ABCDEFGHIJKLMNOP
//
// One kernel per instruction set, each in a file of its own; the scalar one
// is the reference, and format_hex_line() in hexdump.cpp, which handles
// every line, is the reference for both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codepages/kernels.hpp"

inline constexpr std::size_t full_hex_line_length = 62;

// Writes `lines` lines of sixteen bytes each, the first at `offset`, into
// `out` (lines * full_hex_line_length characters).  The last line's offset
// must be below 4 GiB.
using FullHexLinesKernel = void (*)(char* out, std::uint32_t offset,
                                    const unsigned char* bytes,
                                    std::size_t lines);

void format_full_hex_lines_scalar(char* out, std::uint32_t offset,
                                  const unsigned char* bytes,
                                  std::size_t lines);
void format_full_hex_lines_ssse3(char* out, std::uint32_t offset,
                                 const unsigned char* bytes,
                                 std::size_t lines);

FullHexLinesKernel full_hex_lines_kernel_for(InstructionSet set);

// The offset field: six to eight upper-case digits, then spaces up to the
// hexadecimal field at column 8.
inline void format_short_offset(char* line, std::uint32_t offset) {
    constexpr char digits[] = "0123456789ABCDEF";
    const int width = offset >> 28 ? 8 : offset >> 24 ? 7 : 6;
    line[6] = line[7] = ' ';
    for (int i = width - 1; i >= 0; --i, offset >>= 4)
        line[i] = digits[offset & 0xF];
}
