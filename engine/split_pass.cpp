#include "split_pass.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "block_writer.hpp"
#include "read_buffer.hpp"
#include "kernels/kernels.hpp"
#include "output.hpp"
#include "platform/os.hpp"
#include "progress.hpp"

namespace {

// Small enough that a chunk and what it becomes stay in the cache of the
// processor that reads, converts and writes it.
constexpr std::size_t chunk_size = TAVRINK_BLOCK_KIB * 1024;
constexpr std::uint64_t no_chunk = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t alignment = 64;

// One thread's room: a chunk as read, with the bytes looked at past it, and
// as converted.
class Room {
public:
    explicit Room(const ChunkConversion& conversion) {
        const std::size_t in_size = chunk_size + conversion.look_ahead;
        const std::size_t out_size =
            in_size * conversion.most_per_byte + conversion.slack;
        memory_.reset(new unsigned char[in_size + out_size + 2 * alignment]);
        const auto start = reinterpret_cast<std::uintptr_t>(memory_.get());
        in = memory_.get() + (alignment - start % alignment) % alignment;
        out = in + (in_size + alignment - 1) / alignment * alignment;
    }
    unsigned char* in;
    unsigned char* out;

private:
    std::unique_ptr<unsigned char[]> memory_;
};

// How many of the `available` bytes at a nominal place come before the
// first piece converted there.
std::size_t skipped(const ChunkConversion& conversion, const unsigned char* at,
                    std::size_t available, bool input_start) {
    if (!conversion.skip) return 0;
    return conversion.skip(at, std::min(available, conversion.look_ahead),
                           input_start);
}

class Split {
public:
    Split(int input, int output, const ChunkConversion& conversion,
          std::uint64_t input_end, std::uint64_t output_start,
          std::uint64_t counted_start)
        : input_(input),
          output_(output),
          conversion_(conversion),
          input_end_(input_end),
          chunks_((input_end + chunk_size - 1) / chunk_size),
          output_start_(output_start),
          counted_start_(counted_start),
          shown_(counted_start),
          placed_end_(output_start) {}

    // One thread's share: chunks until there are none left or one failed.
    // Only the thread that `shows` steps the spinner.
    void run(Room& room, std::size_t thread, bool shows) {
        for (;;) {
            std::uint64_t chunk;
            {
                std::lock_guard<std::mutex> held(lock_);
                if (next_ >= chunks_ || failed_chunk_ < next_) return;
                chunk = current_[thread] = next_++;
            }
            if (!convert_and_write(room, chunk)) return;
            if (shows) show_progress();
        }
    }

    // Steps the spinner for the chunks written from the start on.
    void show_progress() {
        std::uint64_t written;
        {
            std::lock_guard<std::mutex> held(lock_);
            written = std::min({current_[0], current_[1], next_});
        }
        const std::uint64_t counted =
            counted_start_ + std::min(written * chunk_size, input_end_);
        spin_progress(shown_, counted);
        shown_ = counted;
    }

    std::uint64_t chunks() const { return chunks_; }

    // Once both threads are done.
    bool failed() const { return failed_chunk_ != no_chunk; }
    SplitOutcome failure() const { return failure_; }
    int error() const { return error_; }
    std::uint64_t counted() const { return counted_; }
    std::uint64_t lines() const { return lines_; }
    std::uint64_t replaced() const { return replaced_; }
    const std::vector<unsigned char>& rest() const { return rest_; }
    std::uint64_t output_end() const {
        return conversion_.same_size ? output_start_ + input_end_ : placed_end_;
    }

private:
    bool convert_and_write(Room& room, std::uint64_t chunk) {
        const std::uint64_t from = chunk * chunk_size;
        const std::size_t size = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk_size, input_end_ - from));
        // The chunk and the bytes past it that tell where the next starts.
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(
            size + conversion_.look_ahead, input_end_ - from));
        const long got = os_read_at(input_, room.in, wanted, from);
        if (got < 0) return fail(chunk, PassOutcome::read_failed, errno);
        // The file ends before where it ended at the start.
        if (static_cast<std::size_t>(got) < wanted)
            return fail(chunk, PassOutcome::input_changed, 0);
        const std::uint64_t lines = kernels().count_lines(room.in, size);
        const std::size_t start =
            skipped(conversion_, room.in, wanted, chunk == 0);
        const std::size_t end =
            size + skipped(conversion_, room.in + size, wanted - size, false);
        const ChunkConverted converted = conversion_.convert(
            conversion_.context, room.in + start, end - start, room.out);
        // A piece cut off where the next chunk starts is not whole in the
        // input either; one cut off by the end may be completed by bytes
        // the file gains, and waits for them.
        const std::size_t rest = end - start - converted.taken;
        const bool at_input_end = from + end == input_end_;
        if (converted.invalid || (rest > 0 && !at_input_end))
            return fail(chunk, PassOutcome::input_invalid, 0,
                        from + start + converted.taken);
        std::uint64_t at = output_start_ + from;
        if (!conversion_.same_size) {
            // Its place is where the chunk before ends.
            std::unique_lock<std::mutex> held(lock_);
            place_known_.wait(held, [&] {
                return placed_ == chunk || failed_chunk_ < chunk;
            });
            if (failed_chunk_ < chunk) return false;
            at = placed_end_;
            placed_end_ += converted.made;
            ++placed_;
            place_known_.notify_all();
        }
        if (!os_write_at(output_, room.out, converted.made, at))
            return fail(chunk, PassOutcome::write_failed, errno);
        std::lock_guard<std::mutex> held(lock_);
        counted_ += size;
        lines_ += lines;
        replaced_ += converted.replaced;
        // Of the chunks that reach the end (a last one may hold only what
        // continues the one before), only one can have a rest.
        if (rest > 0) rest_.assign(room.in + end - rest, room.in + end);
        current_[0] = current_[0] == chunk ? no_chunk : current_[0];
        current_[1] = current_[1] == chunk ? no_chunk : current_[1];
        return true;
    }

    // The earliest failure is the pass's.
    bool fail(std::uint64_t chunk, PassOutcome outcome, int error,
              std::uint64_t bad_offset = 0) {
        std::lock_guard<std::mutex> held(lock_);
        if (chunk < failed_chunk_) {
            failed_chunk_ = chunk;
            failure_ = {outcome, 0, bad_offset};
            error_ = error;
        }
        place_known_.notify_all();
        return false;
    }

    const int input_;
    const int output_;
    const ChunkConversion& conversion_;
    const std::uint64_t input_end_;
    const std::uint64_t chunks_;
    const std::uint64_t output_start_;
    const std::uint64_t counted_start_;
    std::uint64_t shown_;  // the showing thread's

    std::mutex lock_;
    std::condition_variable place_known_;
    // Under the lock.
    std::uint64_t next_ = 0;  // the first chunk not yet taken
    std::uint64_t current_[2] = {no_chunk, no_chunk};  // each thread's
    std::uint64_t placed_ = 0;  // chunks whose place in the output is known
    std::uint64_t placed_end_;  // where the last of them ends
    std::uint64_t failed_chunk_ = no_chunk;
    SplitOutcome failure_;  // its outcome and offset
    int error_ = 0;
    std::uint64_t counted_ = 0;  // bytes of the chunks written
    std::uint64_t lines_ = 0;
    std::uint64_t replaced_ = 0;
    // What the end of the input cut off, when the chunk there is written.
    std::vector<unsigned char> rest_;
};

}  // namespace

bool runs_split(int input, int output) {
    std::uint64_t size;
    return passes_use_two_threads() && os_has_positional_io() &&
           is_temporary_output(output) &&
           os_regular_file_from_start(input, size);
}

SplitOutcome split_pass(int input, int output,
                        const ChunkConversion& conversion, bool spinning) {
    std::uint64_t input_end;
    FileStatus written;
    if (!os_regular_file_from_start(input, input_end))
        return {PassOutcome::read_failed};
    if (!os_file_status(output, written)) return {PassOutcome::write_failed};
    // Room on the disk for the output, most likely no more than twice the
    // input, nor more than the conversion can make of it; what is left
    // over is given back at the end, also after a failure to set it aside,
    // which may have set some aside.
    const std::uint64_t expected =
        input_end * std::min<std::uint64_t>(conversion.most_per_byte, 2);
    const bool reserved = expected > 0;
    if (reserved) os_reserve_space(output, written.size, expected);

    // An input of one chunk is read here alone, in the way bytes the file
    // gains are, to the end that reads find: a file that says it is longer
    // than it is (those in /sys say a page) is read whole, as one thread
    // reads it, and one that shrinks is still found by its length at the
    // end.
    const std::uint64_t split_end = input_end > chunk_size ? input_end : 0;
    Split split(input, output, conversion, split_end, written.size,
                counted_bytes());
    Room rooms[2] = {Room(conversion), Room(conversion)};
    std::thread second;
    if (split.chunks() > 1) {
        try {
            second = os_start_thread([&] { split.run(rooms[1], 1, false); });
        } catch (const std::system_error&) {
            // No second thread to be had (a limit on threads): this one
            // does every chunk.
        }
    }
    split.run(rooms[0], 0, spinning);
    if (second.joinable()) second.join();
    if (spinning) split.show_progress();
    run_counts().bytes += split.counted();
    run_counts().lines += split.lines();
    SplitOutcome result{PassOutcome::done, split.replaced()};
    auto ended = [&](PassOutcome outcome, std::uint64_t bad_offset = 0) {
        result.outcome = outcome;
        result.bad_offset = bad_offset;
        return result;
    };
    if (split.failed()) {
        errno = split.error();
        return ended(split.failure().outcome, split.failure().bad_offset);
    }

    // What the file gained while it was read (or all of an input of one
    // chunk), one read after another; the piece that the end of one cut
    // off goes ahead of the next.
    unsigned char* const in = rooms[0].in;
    std::size_t kept = split.rest().size();
    std::copy(split.rest().begin(), split.rest().end(), in);
    std::uint64_t in_at = split_end;
    std::uint64_t out_at = split.output_end();
    for (;;) {
        const long got = os_read_at(input, in + kept, chunk_size, in_at);
        if (got < 0) return ended(PassOutcome::read_failed);
        if (got == 0) break;
        const std::size_t size = static_cast<std::size_t>(got);
        const std::uint64_t before = counted_bytes();
        count_block(in + kept, size);
        // While nothing is taken yet, these bytes are the input's start,
        // where what the conversion drops there (a byte-order mark) goes.
        const std::size_t start =
            in_at == kept ? skipped(conversion, in, kept + size, true) : 0;
        const ChunkConverted converted = conversion.convert(
            conversion.context, in + start, kept + size - start, rooms[0].out);
        if (converted.invalid)
            return ended(PassOutcome::input_invalid,
                         in_at - kept + start + converted.taken);
        if (!os_write_at(output, rooms[0].out, converted.made, out_at))
            return ended(PassOutcome::write_failed);
        result.replaced += converted.replaced;
        if (spinning) spin_progress_since(before);
        in_at += size;
        out_at += converted.made;
        kept = kept + size - start - converted.taken;
        std::memmove(in, in + start + converted.taken, kept);
    }
    // A file that ends shorter than it was at the start was cut.
    FileStatus status;
    if (os_file_status(input, status) && status.size < input_end)
        return ended(PassOutcome::input_changed);
    // A piece that the end of the input cuts off is not whole.
    if (kept > 0) return ended(PassOutcome::input_invalid, in_at - kept);
    // The input is left read to its end, as a reader that reads in turn
    // leaves it (standard input may be read on by whatever runs next).
    if (!os_seek(input, in_at)) return ended(PassOutcome::read_failed);
    // Whatever comes next in the output follows this pass's part.
    if (!os_seek(output, out_at)) return ended(PassOutcome::write_failed);
    if (reserved && !os_cut_at_size(output))
        return ended(PassOutcome::write_failed);
    return result;
}
