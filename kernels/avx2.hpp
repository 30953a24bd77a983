// The AVX2 hex line kernel, which the AVX-512 set uses too.
#pragma once

#include <cstddef>
#include <cstdint>

void format_full_hex_lines_avx2(char* out, std::uint32_t offset,
                                const unsigned char* bytes, std::size_t lines);
