// Line count: the 0x0A bytes, byte by byte.
#include "portable.hpp"

std::uint64_t count_lines_portable(const unsigned char* data,
                                   std::size_t size) {
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    return lines;
}
