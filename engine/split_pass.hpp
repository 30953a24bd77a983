// A pass that both threads run side by side, for a conversion that takes
// its input piece by piece: a byte at a time (a table, or a page into
// UTF-8), or a UTF-8 sequence at a time (UTF-8 into a page).
//
// The input is cut into chunks; each thread takes the next chunk not yet
// taken, reads it at its place, converts it and writes it at its place in
// the output, which is known as soon as the chunk before is converted.  So
// the copying into the system's file cache, which is most of the time of
// a pass, runs on both processors, each on data still in its own cache.
//
// A chunk has a nominal place, a multiple of the chunk size on, which the
// conversion may move a few bytes forward to where a piece of its input
// starts; a thread reads those few bytes past its chunk too, to find where
// the next one starts and so where its own ends.  The same bytes give the
// same place to both chunks, so every byte is converted once.
//
// It runs only where nothing can see the order of the writes: the output
// is the tool's own temporary file (output.hpp), which is removed on any
// failure and put in place only when complete, and the input is a regular
// file read from its start.  The result is byte for byte the one of a
// single thread, and so are the failures:
//  - What a chunk is made of is what a read of the file gave, so a file
//    that shrinks is found by a read that ends early, or at the end by its
//    length being less than at the start; either fails the run as changed.
//    Bytes the file gains meanwhile are still read, after the rest, with
//    a piece that the old end cut off completed by them.
//  - Input the conversion cannot take fails the run at its offset, and so
//    does a piece that the end of the input cuts off.
//  - Of several failures, the one of the earliest chunk is the run's, as
//    one thread would have met it first; no chunk after a failed one is
//    started.
//  - The spinner steps for the chunks written from the start on, as many
//    steps as one thread shows in a run that succeeds (after a failure it
//    may have shown fewer); the counters count what was read, by the
//    nominal places.
//  - An input no longer than one chunk is read by one thread to the end
//    its reads find, as bytes the file gains are: files that say they are
//    longer than they are (in /sys) are read whole.
//  - The second thread has ended when the pass returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pass.hpp"

// What a conversion made of the bytes it was given: it takes them from
// the start in whole pieces, and stops either at a piece it cannot take
// (`invalid`) or before one that the end of the bytes cuts off.
struct ChunkConverted {
    std::size_t taken;       // bytes converted
    std::size_t made;        // bytes written
    std::uint64_t replaced;  // characters written as a stand-in
    bool invalid;
};

// A conversion of a chunk: `size` bytes at `from` into `to`, which has room
// for `most_per_byte` bytes for every byte and `slack` more.
struct ChunkConversion {
    ChunkConverted (*convert)(const void* context, const unsigned char* from,
                              std::size_t size, unsigned char* to);
    const void* context;
    std::size_t most_per_byte;
    std::size_t slack;
    bool same_size;  // every byte makes one, and a chunk starts where it is
    // How many of the `available` bytes (at most `look_ahead`) at a
    // chunk's nominal place come before the first piece it converts; at
    // the very start of the input (`input_start`), what is dropped there.
    // No whole piece may run across the place it gives, so that a piece
    // cut off there is not whole in the input either; and a piece is at
    // most `look_ahead` + 1 bytes.  None when null.
    std::size_t (*skip)(const unsigned char* at, std::size_t available,
                        bool input_start) = nullptr;
    std::size_t look_ahead = 0;
};

// Every byte taken, as many made.
inline ChunkConverted all_taken(std::size_t size, std::size_t made) {
    return {size, made, 0, false};
}

struct SplitOutcome {
    PassOutcome outcome = PassOutcome::done;
    std::uint64_t replaced = 0;    // of the chunks converted
    std::uint64_t bad_offset = 0;  // of the input, when input_invalid
};

// Whether a pass from `input` into `output` runs split (see above).
bool runs_split(int input, int output);

SplitOutcome split_pass(int input, int output,
                        const ChunkConversion& conversion, bool spinning);
