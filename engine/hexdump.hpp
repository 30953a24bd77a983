// The hex dump: sixteen bytes a line, as offset, hexadecimal and characters.
//
//   000000  48690A80 7A                          Hi..z
//
// Columns from 0: the offset in at least six upper-case hexadecimal digits;
// the four groups of four bytes at columns 8, 17, 26 and 35; the characters
// from column 45, a byte outside 0x20-0x7E shown as ".".  A seven-digit
// offset leaves one space before the hexadecimal field and an eight-digit
// one runs straight into it.  An offset of nine digits or more (4 GiB and
// beyond) is printed in full followed by one space, and the rest of the line
// moves right by as much, keeping its own layout.  Every line ends right
// after its last character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pass.hpp"

// Longest line format_hex_line() can produce, line end included.
inline constexpr std::size_t hex_line_capacity = 16 + 1 + 37 + 16 + 1;

// Writes the line for `count` (1 to 16) bytes at `offset` into `line`,
// ended by "\n"; returns its length.
std::size_t format_hex_line(char* line, std::uint64_t offset,
                            const unsigned char* bytes, std::size_t count);

// Dumps the rest of `input` into `output`, numbering the bytes from
// `base_offset`.
PassOutcome write_hex_dump(int input, int output, std::uint64_t base_offset);
