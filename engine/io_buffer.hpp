// The one block buffer through which every pass moves its data.
#pragma once

#include <cstddef>

#ifndef TAVRINK_BLOCK_KIB
#define TAVRINK_BLOCK_KIB 256
#endif

struct IoBuffer {
    unsigned char* data;
    std::size_t size;
};

inline IoBuffer io_buffer() {
    // Large enough that system calls cost little per byte, small enough to
    // stay in the second-level cache while a block is translated.
    alignas(4096) static unsigned char block[TAVRINK_BLOCK_KIB * 1024];
    return {block, sizeof block};
}
