// The size of a block of input, and the one buffer into which blocks that
// are read (not mapped) land.
#pragma once

#include <cstddef>

#ifndef TAVRINK_BLOCK_KIB
#define TAVRINK_BLOCK_KIB 256
#endif

// Large enough that system calls cost little per byte, small enough to
// stay in the second-level cache while a block is translated.  A pass's
// output blocks are the output's own (BlockWriter), sized from this.
inline constexpr std::size_t block_size = TAVRINK_BLOCK_KIB * 1024;

struct ReadBuffer {
    unsigned char* data;
    std::size_t size;
};

// The buffer that reads land in: the input reader's, for an input it does
// not map, and the copy made of an input that cannot be read twice.  One
// buffer for the process, so only one of them reads at a time.
inline ReadBuffer read_buffer() {
    alignas(4096) static unsigned char block[block_size];
    return {block, sizeof block};
}
