// The portable kernel, and the reference for all others.
#include "kernels.hpp"

void translate_scalar(const unsigned char* table, unsigned char* data,
                      std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) data[i] = table[data[i]];
}
