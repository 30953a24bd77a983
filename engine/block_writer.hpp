// The output side of a pass: the pass converts its input a block at a time
// and hands each converted block over, and the blocks are written in the
// order handed over.
//
// With one thread each block is written at once.  With two, a second thread
// writes while the pass reads and converts the next blocks: the blocks and
// the writes are the same, so the output is byte for byte the same.  A few
// blocks at most wait to be written, so memory stays bounded.  Into the
// tool's own temporary output file, which no one sees before it is
// complete and which goes on any failure, the blocks gathered are written
// together, into disk space set aside ahead of them (given back at the
// end): the same bytes, in fewer and cheaper writes.
//
// Every promise of a single thread holds:
//  - A block leaves the process only while the input file still holds every
//    byte it was made of: when it is written on the second thread, the
//    file's length is looked at again just before (see
//    InputReader::length_to_keep), and once more after the last block.
//  - Failures keep their order: once a write fails or the input is found
//    cut, nothing after it is written; a pass that fails on its own (a
//    read, a cut input, invalid input) first lets the blocks it handed over
//    be written, as one thread would have written them before getting that
//    far, and a failure among them is then the pass's outcome, being the
//    earlier one.
//  - The spinner (progress.hpp) steps for a block once it is written, as
//    many steps as one thread shows, none for a block not written.
//  - When a call returns, no write is under way and none starts unless
//    another block is handed over; the destructor ends the second thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "input.hpp"
#include "pass.hpp"

// How many threads a pass runs on: 1, 2, or 0 to decide by the number of
// processors the process may use (2 when there are several).
void set_pass_threads(unsigned threads);

// Whether passes run on two threads.
bool passes_use_two_threads();

class BlockWriter {
public:
    // Converted blocks of at most `capacity` bytes each, made from `input`
    // (which must outlive the writer) and written to `output`; `spinning`
    // if the spinner steps for them.
    BlockWriter(int output, std::size_t capacity, const InputReader& input,
                bool spinning);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Where to put the next block, room for `capacity` bytes.
    unsigned char* block() const { return blocks_[current_] + filled_; }

    // Hands the first `size` bytes at block() over to be written, once the
    // input was found intact().  False once a write failed or the input was
    // found cut on the second thread: the pass is to end with write_failed
    // or input_changed, which failure() tells (errno says why a write
    // failed).  `counted_before` is the byte counter before the block's
    // input was counted: the spinner steps for what it counted since then.
    bool write(std::size_t size, std::uint64_t counted_before);
    // A block of which the spinner takes no notice.
    bool write(std::size_t size) { return write(size, byte_counter_now()); }

    // Why write() returned false.
    PassOutcome failure() const { return failure_; }

    // Waits until every block handed over is written: done, or the first
    // failure.
    PassOutcome finish();

    // For a pass that fails on its own with `outcome`: waits until the
    // blocks handed over are written, and returns the first failure among
    // them, else `outcome` with errno as it was.
    PassOutcome fail(PassOutcome outcome);

private:
    // A slot gathers several blocks, so that handing over costs less; each
    // is still written on its own, after its own look at the input.
    static constexpr std::size_t slots = 3;
    static constexpr std::size_t pieces_per_slot = 16;
    struct Piece {
        std::size_t size;
        std::uint64_t length_to_keep;
        std::uint64_t counted_before;  // the byte counter before and after
        std::uint64_t counted_after;   // its input was counted
    };

    static std::uint64_t byte_counter_now();
    // Steps the spinner for the blocks written since it last stepped.
    void show_progress();

    void write_slots();  // the second thread
    void write_whole_slot(std::size_t slot, PassOutcome& outcome, int& error);
    void finish_slot(PassOutcome outcome, int error);
    bool hand_over();
    bool wait_until_written();
    bool failed_now();

    int output_;
    const InputReader& input_;
    bool threaded_;
    bool spinning_;
    std::unique_ptr<unsigned char[]> memory_;
    unsigned char* blocks_[slots] = {};
    std::size_t count_ = 1;         // slots in use: 1, or `slots` threaded
    std::size_t capacity_ = 0;      // of a block
    std::size_t slot_size_ = 0;
    std::size_t current_ = 0;       // the slot being filled
    std::size_t filled_ = 0;        // bytes in it
    std::uint64_t longest_ = 0;     // the largest length_to_keep so far
    std::uint64_t slots_handed_ = 0;  // ever
    std::uint64_t slots_shown_ = 0; // slots the spinner stepped for
    std::size_t pieces_shown_ = 0;  // pieces of the next slot it stepped for
    PassOutcome failure_ = PassOutcome::done;

    // With two threads into the tool's own output file (output.hpp): a
    // slot is written whole, into disk space set aside ahead, and the space
    // left over is given back at the end.  Kept by the second thread while
    // it writes; looked at by the first only once every slot is written.
    bool whole_slots_ = false;
    bool reserving_ = true;        // until setting space aside fails
    bool reserved_ = false;        // some was asked for
    std::uint64_t file_end_ = 0;   // the output file's size
    std::uint64_t reserved_end_ = 0;

    // Shared with the second thread, under the lock.
    std::mutex lock_;
    std::condition_variable handed_over_;
    std::condition_variable written_;
    Piece pieces_[slots][pieces_per_slot] = {};
    std::size_t piece_counts_[slots] = {};
    std::size_t next_written_ = 0;  // the oldest slot not yet written
    std::uint64_t slots_written_ = 0;  // ever
    std::size_t pieces_written_ = 0;   // of the slot being written
    std::size_t waiting_ = 0;       // slots handed over, not yet written
    PassOutcome failed_ = PassOutcome::done;
    int error_ = 0;
    bool closing_ = false;
    std::thread writer_;
};
