// Translation through a 256-byte table, byte by byte.
#include "portable.hpp"

void translate_portable(const unsigned char* table, const unsigned char* from,
                        unsigned char* to, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) to[i] = table[from[i]];
}
