#include "block_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "output.hpp"
#include "platform/os.hpp"
#include "progress.hpp"

namespace {

unsigned chosen_threads = 0;

bool two_threads() {
    if (chosen_threads != 0) return chosen_threads >= 2;
    static const bool several = os_usable_processors() > 1;
    return several;
}

constexpr std::size_t alignment = 64;

// With two threads a slot gathers blocks until less than one more fits in
// this much beyond the first: the threads then pass a slot to each other a
// few hundred times for 256 MiB rather than a thousand.
constexpr std::size_t gathered = 1024 * 1024;

// How far ahead of what is written the tool's own output file has its disk
// space set aside.
constexpr std::uint64_t reserved_ahead = 16 * 1024 * 1024;

}  // namespace

void set_pass_threads(unsigned threads) { chosen_threads = threads; }

bool passes_use_two_threads() { return two_threads(); }

BlockWriter::BlockWriter(int output, std::size_t capacity,
                         const InputReader& input, bool spinning)
    : output_(output),
      input_(input),
      threaded_(two_threads()),
      spinning_(spinning) {
    count_ = threaded_ ? slots : 1;
    capacity_ = capacity;
    slot_size_ = threaded_ ? capacity + gathered : capacity;
    const std::size_t stride =
        (slot_size_ + alignment - 1) / alignment * alignment;
    memory_.reset(new unsigned char[stride * count_ + alignment]);
    const auto start = reinterpret_cast<std::uintptr_t>(memory_.get());
    unsigned char* aligned =
        memory_.get() + (alignment - start % alignment) % alignment;
    for (std::size_t i = 0; i < count_; ++i) blocks_[i] = aligned + i * stride;
    if (!threaded_) return;
    FileStatus status;
    if (is_temporary_output(output) && os_file_status(output, status)) {
        whole_slots_ = true;
        file_end_ = reserved_end_ = status.size;
    }
    try {
        writer_ = os_start_thread([this] { write_slots(); });
    } catch (const std::system_error&) {
        // No second thread to be had (a limit on threads): one does it all.
        threaded_ = false;
        count_ = 1;
    }
}

BlockWriter::~BlockWriter() {
    if (!writer_.joinable()) return;
    const int saved = errno;
    {
        std::lock_guard<std::mutex> held(lock_);
        closing_ = true;
    }
    handed_over_.notify_one();
    writer_.join();
    errno = saved;
}

void BlockWriter::write_slots() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        handed_over_.wait(held, [this] { return waiting_ > 0 || closing_; });
        if (waiting_ == 0) return;
        const std::size_t slot = next_written_;
        held.unlock();
        // The slot is the writer's until it is given back below.
        PassOutcome outcome = PassOutcome::done;
        int error = 0;
        const unsigned char* data = blocks_[slot];
        if (whole_slots_) {
            write_whole_slot(slot, outcome, error);
            held.lock();
            finish_slot(outcome, error);
            continue;
        }
        for (std::size_t i = 0; i < piece_counts_[slot]; ++i) {
            const Piece& piece = pieces_[slot][i];
            if (!input_.still_holds(piece.length_to_keep)) {
                outcome = PassOutcome::input_changed;
                break;
            }
            if (!os_write_all(output_, data, piece.size)) {
                outcome = PassOutcome::write_failed;
                error = errno;
                break;
            }
            data += piece.size;
            held.lock();
            ++pieces_written_;
            held.unlock();
        }
        held.lock();
        finish_slot(outcome, error);
    }
}

// Called with the lock held, once the writer is done with the oldest slot.
void BlockWriter::finish_slot(PassOutcome outcome, int error) {
    if (outcome == PassOutcome::done) {
        next_written_ = (next_written_ + 1) % count_;
        --waiting_;
        ++slots_written_;
        pieces_written_ = 0;
    } else {
        // Nothing after a failure is written.
        failed_ = outcome;
        error_ = error;
        waiting_ = 0;
    }
    written_.notify_one();
}

// The tool's own output file is removed on any failure and seen by no one
// before it is complete, so what it gets between two failures does not
// matter: a slot goes in one write, once the input is seen to hold every
// byte that any of its blocks was made of, into disk space set aside ahead.
void BlockWriter::write_whole_slot(std::size_t slot, PassOutcome& outcome,
                                   int& error) {
    std::uint64_t keep = 0;
    std::size_t size = 0;
    for (std::size_t i = 0; i < piece_counts_[slot]; ++i) {
        keep = std::max(keep, pieces_[slot][i].length_to_keep);
        size += pieces_[slot][i].size;
    }
    if (!input_.still_holds(keep)) {
        outcome = PassOutcome::input_changed;
        return;
    }
    if (reserving_ && file_end_ + size > reserved_end_) {
        const std::uint64_t end = file_end_ + size + reserved_ahead;
        // Given back at the end, also after a failure, which may have set
        // some aside.
        reserved_ = true;
        if (os_reserve_space(output_, reserved_end_, end - reserved_end_)) {
            reserved_end_ = end;
        } else {
            // Not to be had here (or no room for so much): the file grows
            // as it is written.
            reserving_ = false;
        }
    }
    if (!os_write_all(output_, blocks_[slot], size)) {
        outcome = PassOutcome::write_failed;
        error = errno;
        return;
    }
    file_end_ += size;
}

// Called with the lock held: whether the second thread failed, and if so
// sets errno and failure_.
bool BlockWriter::failed_now() {
    if (failed_ == PassOutcome::done) return false;
    failure_ = failed_;
    errno = error_;
    return true;
}

std::uint64_t BlockWriter::byte_counter_now() { return counted_bytes(); }

void BlockWriter::show_progress() {
    if (!spinning_) return;
    const int saved = errno;
    std::uint64_t slots_written;
    std::size_t pieces_written;
    {
        std::lock_guard<std::mutex> held(lock_);
        slots_written = slots_written_;
        pieces_written = pieces_written_;
    }
    auto show = [this](std::size_t slot, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            spin_progress(pieces_[slot][i].counted_before,
                          pieces_[slot][i].counted_after);
    };
    // The slots written whole; they are not filled again before this.
    for (; slots_shown_ < slots_written; ++slots_shown_, pieces_shown_ = 0) {
        const std::size_t slot = slots_shown_ % count_;
        show(slot, pieces_shown_, piece_counts_[slot]);
    }
    // The slot being written, as far as it is (its pieces are set).
    if (slots_shown_ < slots_handed_) {
        const std::size_t slot = slots_shown_ % count_;
        show(slot, pieces_shown_, pieces_written);
        pieces_shown_ = pieces_written;
    }
    errno = saved;
}

bool BlockWriter::write(std::size_t size, std::uint64_t counted_before) {
    if (!threaded_) {
        if (!os_write_all(output_, blocks_[0], size)) {
            failure_ = PassOutcome::write_failed;
            return false;
        }
        if (spinning_) spin_progress_since(counted_before);
        return true;
    }
    std::size_t& pieces = piece_counts_[current_];
    pieces_[current_][pieces++] = {size, input_.length_to_keep(),
                                   counted_before, counted_bytes()};
    if (input_.length_to_keep() > longest_) longest_ = input_.length_to_keep();
    filled_ += size;
    if (slot_size_ - filled_ < capacity_ || pieces == pieces_per_slot)
        return hand_over();
    // Room for another block: it is handed over later, unless the second
    // thread failed meanwhile.
    std::unique_lock<std::mutex> held(lock_);
    if (!failed_now()) return true;
    held.unlock();
    show_progress();
    return false;
}

bool BlockWriter::hand_over() {
    std::unique_lock<std::mutex> held(lock_);
    if (failed_now()) {
        held.unlock();
        show_progress();
        return false;
    }
    filled_ = 0;
    ++waiting_;
    ++slots_handed_;
    handed_over_.notify_one();
    current_ = (current_ + 1) % count_;
    // The next slot to fill must not be one still waiting to be written.
    written_.wait(held, [this] {
        return waiting_ < count_ || failed_ != PassOutcome::done;
    });
    const bool failed = failed_now();
    held.unlock();
    show_progress();
    if (failed) return false;
    piece_counts_[current_] = 0;
    return true;
}

bool BlockWriter::wait_until_written() {
    if (!threaded_) return true;
    if (piece_counts_[current_] > 0 && !hand_over()) return false;
    std::unique_lock<std::mutex> held(lock_);
    written_.wait(held, [this] { return waiting_ == 0; });
    const bool failed = failed_now();
    held.unlock();
    show_progress();
    return !failed;
}

PassOutcome BlockWriter::finish() {
    if (!wait_until_written()) return failure_;
    // The last block left while the file was whole; one thread would look
    // at its length only after that write.
    if (threaded_ && !input_.still_holds(longest_))
        return PassOutcome::input_changed;
    // The space set aside past the end is given back.
    if (reserved_ && !os_cut_at_size(output_)) {
        failure_ = PassOutcome::write_failed;
        return failure_;
    }
    return PassOutcome::done;
}

PassOutcome BlockWriter::fail(PassOutcome outcome) {
    const int saved = errno;
    if (!wait_until_written()) return failure_;
    errno = saved;
    return outcome;
}
