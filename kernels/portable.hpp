// The portable kernels, for the other sets to finish the bytes that do not
// fill a whole vector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.hpp"

// Declared so the vector sets can finish their tails with these. As in the portable loop, from may
// equal to.
void translate_portable(const unsigned char* table, const unsigned char* from,
                        unsigned char* to, std::size_t size);
std::uint64_t count_lines_portable(const unsigned char* data,
                                   std::size_t size);
std::size_t encode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to);
// Read stops before a sequence cut off by the end, and that is not marked invalid, so a caller can
// carry those bytes into its next block.
Utf8Decoded decode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to);
void profile_bytes_portable(const unsigned char* data, std::size_t size,
                            ByteProfile& profile);
// The result always ends on a sequence boundary, never inside a two-byte sequence.
std::size_t short_utf8_length_portable(const unsigned char* data,
                                       std::size_t size);
