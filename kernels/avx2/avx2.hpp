// The AVX2 kernel set, one file per kernel family.  The AVX-512 set borrows
// the hex lines whole, and the detector's scans for the bytes that do not
// fill its vectors.
#pragma once

#if defined(__x86_64__)
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

#define AVX2_TARGET __attribute__((target("avx2,popcnt")))

// translate.cpp
void translate_avx2(const unsigned char* table, const unsigned char* from,
                    unsigned char* to, std::size_t size);
// count_lines.cpp
std::uint64_t count_lines_avx2(const unsigned char* data, std::size_t size);
// hex_lines.cpp
void format_full_hex_lines_avx2(char* out, std::uint32_t offset,
                                const unsigned char* bytes, std::size_t lines);
// encode_utf8.cpp
std::size_t encode_utf8_avx2(const Utf8Tables& tables,
                             const unsigned char* from, std::size_t size,
                             unsigned char* to);
// decode_utf8.cpp
Utf8Decoded decode_utf8_avx2(const Utf8Tables& tables,
                             const unsigned char* from, std::size_t size,
                             unsigned char* to);
// text_scan.cpp
void profile_bytes_avx2(const unsigned char* data, std::size_t size,
                        ByteProfile& profile);
std::size_t short_utf8_length_avx2(const unsigned char* data,
                                   std::size_t size);
#endif
