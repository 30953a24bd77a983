// A pass that both threads run side by side, for a conversion that takes
// each input byte on its own (a table, or a page into UTF-8).
//
// The input is cut into chunks; each thread takes the next chunk not yet
// taken, reads it at its place, converts it and writes it at its place in
// the output, which is known as soon as the chunk before is converted.  So
// the copying into the system's file cache, which is most of the time of
// a pass, runs on both processors, each on data still in its own cache.
//
// It runs only where nothing can see the order of the writes: the output
// is the tool's own temporary file (output.hpp), which is removed on any
// failure and put in place only when complete, and the input is a regular
// file read from its start.  The result is byte for byte the one of a
// single thread, and so are the failures:
//  - What a chunk is made of is what a read of the file gave, so a file
//    that shrinks is found by a read that ends early, or at the end by its
//    length being less than at the start; either fails the run as changed.
//    Bytes the file gains meanwhile are still read, after the rest.
//  - Of several failures, the one of the earliest chunk is the run's, as
//    one thread would have met it first; no chunk after a failed one is
//    started.
//  - The spinner steps for the chunks written from the start on, as many
//    steps as one thread shows; the counters count what was read.
//  - The second thread has ended when the pass returns.
#pragma once

#include <cstddef>

#include "pass.hpp"

// A conversion of a chunk: `size` bytes at `from` into `to`, which has room
// for `most_per_byte` bytes for every byte and `slack` more; the number of
// bytes made.
struct ChunkConversion {
    std::size_t (*convert)(const void* context, const unsigned char* from,
                           std::size_t size, unsigned char* to);
    const void* context;
    std::size_t most_per_byte;
    std::size_t slack;
    bool same_size;  // every byte makes one
};

// Whether a pass from `input` into `output` runs split (see above).
bool runs_split(int input, int output);

PassOutcome split_pass(int input, int output, const ChunkConversion& conversion,
                       bool spinning);
