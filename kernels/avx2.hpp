// The AVX2 kernels that the AVX-512 set uses too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels.hpp"

void format_full_hex_lines_avx2(char* out, std::uint32_t offset,
                                const unsigned char* bytes, std::size_t lines);
void profile_bytes_avx2(const unsigned char* data, std::size_t size,
                        ByteProfile& profile);
std::size_t short_utf8_length_avx2(const unsigned char* data,
                                   std::size_t size);
