// The one block buffer through which every pass moves its data.
#pragma once

#include <cstddef>

struct IoBuffer {
    unsigned char* data;
    std::size_t size;
};

inline IoBuffer io_buffer() {
    // Large enough that system calls cost little per byte, small enough to
    // stay in the second-level cache while a block is translated.
    alignas(4096) static unsigned char block[256 * 1024];
    return {block, sizeof block};
}
