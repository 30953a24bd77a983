// The portable kernel set: plain loops, the reference for every other set,
// one file per kernel family.  The other sets call these to finish the
// bytes that do not fill a whole vector, and to take the rare cases their
// vectors leave alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

// translate.cpp
void translate_portable(const unsigned char* table, const unsigned char* from,
                        unsigned char* to, std::size_t size);
// count_lines.cpp
std::uint64_t count_lines_portable(const unsigned char* data,
                                   std::size_t size);
// hex_lines.cpp
void format_full_hex_lines_portable(char* out, std::uint32_t offset,
                                    const unsigned char* bytes,
                                    std::size_t lines);
// encode_utf8.cpp
std::size_t encode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to);
// decode_utf8.cpp
Utf8Decoded decode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to);
// text_scan.cpp
void profile_bytes_portable(const unsigned char* data, std::size_t size,
                            ByteProfile& profile);
std::size_t short_utf8_length_portable(const unsigned char* data,
                                       std::size_t size);
