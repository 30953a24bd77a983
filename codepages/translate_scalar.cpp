// The portable kernel, and the reference for all others.
#include "kernels.hpp"

void translate_scalar(const unsigned char* table, const unsigned char* from,
                      unsigned char* to, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) to[i] = table[from[i]];
}
