// The AVX-512 VBMI kernel set, one file per kernel family.  Its hex lines
// are the AVX2 kernel's: each line is sixteen bytes, which 128-bit shuffles
// already cover, and wider registers would only shuffle lines apart.
#pragma once

#if defined(__x86_64__)
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"

#define AVX512_TARGET \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2,popcnt")))

// translate.cpp
void translate_avx512vbmi(const unsigned char* table, const unsigned char* from,
                          unsigned char* to, std::size_t size);
// count_lines.cpp
std::uint64_t count_lines_avx512vbmi(const unsigned char* data,
                                     std::size_t size);
// encode_utf8.cpp
std::size_t encode_utf8_avx512vbmi(const Utf8Tables& tables,
                                   const unsigned char* from, std::size_t size,
                                   unsigned char* to);
// decode_utf8.cpp
Utf8Decoded decode_utf8_avx512vbmi(const Utf8Tables& tables,
                                   const unsigned char* from, std::size_t size,
                                   unsigned char* to);
// text_scan.cpp
void profile_bytes_avx512vbmi(const unsigned char* data, std::size_t size,
                              ByteProfile& profile);
std::size_t short_utf8_length_avx512vbmi(const unsigned char* data,
                                         std::size_t size);
#endif
