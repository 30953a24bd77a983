// The size of a block of input, and the one buffer into which blocks that
// are read (not mapped) land.
#pragma once

#include <cstddef>
#include <new>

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
// buffer for each thread that reads (a folder run on Windows converts
// files on several threads at once), made when it first reads, so only one
// of them reads into it at a time.  Reached through a pointer, as a
// thread's own objects with destructors crash the MinGW build as the
// thread ends.
inline ReadBuffer read_buffer() {
    thread_local unsigned char* block = nullptr;
    if (block == nullptr)
        block = static_cast<unsigned char*>(
            ::operator new(block_size, std::align_val_t{4096}));
    return {block, block_size};
}
