// Page bytes to UTF-8: each byte's sequence from the page's table.
#include <cstring>

#include "portable.hpp"

std::size_t encode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to) {
    unsigned char* const start = to;
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time go through as they are.
        std::uint64_t eight;
        if (i + 8 <= size) {
            std::memcpy(&eight, from + i, 8);
            if ((eight & 0x8080808080808080u) == 0) {
                std::memcpy(to, &eight, 8);
                to += 8;
                i += 8;
                continue;
            }
        }
        const std::uint32_t sequence = tables.encode[from[i++]];
        // Three bytes stored, the length kept.
        to[0] = static_cast<unsigned char>(sequence);
        to[1] = static_cast<unsigned char>(sequence >> 8);
        to[2] = static_cast<unsigned char>(sequence >> 16);
        to += sequence >> 24;
    }
    return static_cast<std::size_t>(to - start);
}
