/*
 * Turns an input stream into a hex listing. write_hex_dump pulls blocks from InputReader, regroups
 * them into 16-byte lines numbered from base_offset, and formats each line into Listing's 64 KiB
 * block of a BlockWriter. Runs of lines whose offsets fit in 32 bits go to the selected
 * format_full_hex_lines kernel. A partial last line, or any line at 4 GiB or beyond, goes through
 * format_hex_line. Listing checks that the input is intact before every flush.
 */
#include "hexdump.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "block_writer.hpp"
#include "input.hpp"
#include "kernels/byte_classes.hpp"
#include "kernels/kernels.hpp"

namespace {

constexpr std::size_t bytes_per_line = 16;
constexpr std::size_t hex_field_column = 8;
// From the start of the hexadecimal field to the start of the characters.
constexpr std::size_t character_field_offset = 45 - hex_field_column;

// Maps each byte to the character shown for it: 0x20-0x7E as themselves, every other byte as a
// dot.
constexpr std::array<char, 256> shown_characters = [] {
    std::array<char, 256> shown{};
    for (int byte = 0; byte < 256; ++byte)
        shown[byte] = byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte)
                                                   : '.';
    return shown;
}();

}  // namespace

std::size_t format_hex_line(char* line, std::uint64_t offset,
                            const unsigned char* bytes, std::size_t count) {
    // The offset takes six digits, plus one for each further nonzero nibble, up to sixteen; for
    // example, 0x1234567 takes seven and 0x100000000 takes nine.
    std::size_t digits = 6;
    while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
    for (std::size_t i = 0; i < digits; ++i)
        line[i] = hex_digits[(offset >> (4 * (digits - 1 - i))) & 0xF];

    std::size_t hex_start = hex_field_column;
    // Fewer than eight digits are padded with spaces up to column 8, and eight fill it exactly.
    // Nine or more push the rest of the line right, after one space.
    if (digits < hex_field_column)
        std::memset(line + digits, ' ', hex_field_column - digits);
    else if (digits > hex_field_column) {
        line[digits] = ' ';
        hex_start = digits + 1;
    }

    char* hex = line + hex_start;
    char* shown = hex + character_field_offset;
    // The blanks cover the whole hexadecimal field, so a short line still puts its characters at
    // the same column.
    std::memset(hex, ' ', character_field_offset);
    // Bytes 0, 4, 8 and 12 land at 0, 9, 18 and 27 from hex, which are columns 8, 17, 26 and 35 in
    // the fixed layout.
    for (std::size_t i = 0; i < count; ++i) {
        char* pair = hex + 2 * i + i / 4;  // one space after each group
        pair[0] = hex_digits[bytes[i] >> 4];
        pair[1] = hex_digits[bytes[i] & 0xF];
        shown[i] = shown_characters[bytes[i]];
    }
    shown[count] = '\n';
    // The length runs through the line end; for 16 bytes with an offset of at most eight digits it
    // is 8 + 37 + 16 + 1 = 62.
    return static_cast<std::size_t>(shown + count + 1 - line);
}

namespace {

// The listing on its way to the output, many lines to a write.  Nothing
// leaves before the input is known to still hold the bytes it was made of.
class Listing {
public:
    Listing(InputReader& input, int output)
        : input_(input), output_(output, capacity, input, false) {}

    // Room for at least `size` more characters, flushing if need be.
    PassOutcome reserve(std::size_t size) {
        // The buffer is flushed when the request would overrun it, so afterwards size characters
        // fit provided size does not exceed capacity.
        return used_ + size <= capacity ? PassOutcome::done : flush();
    }
    char* end() { return text() + used_; }
    std::size_t room() const { return capacity - used_; }
    void advance(std::size_t size) { used_ += size; }
    PassOutcome flush() {
        // Checked before anything is written, since a mapped block may hold zeros once the file
        // has shrunk.
        if (!input_.intact()) return output_.fail(PassOutcome::input_changed);
        const bool written = output_.write(used_);
        used_ = 0;
        return written ? PassOutcome::done : output_.failure();
    }
    // The listing is complete: every line written, or why not.
    PassOutcome finish() {
        const PassOutcome flushed = flush();
        // The BlockWriter's own finish runs only after the last flush has succeeded.
        return flushed == PassOutcome::done ? output_.finish() : flushed;
    }
    // The pass fails on its own: see BlockWriter::fail.
    PassOutcome fail(PassOutcome outcome) { return output_.fail(outcome); }

private:
    static constexpr std::size_t capacity = 64 * 1024;

    char* text() { return reinterpret_cast<char*>(output_.block()); }

    InputReader& input_;
    BlockWriter output_;
    std::size_t used_ = 0;
};

}  // namespace

PassOutcome write_hex_dump(int input_descriptor, int output,
                           std::uint64_t base_offset) {
    const auto full_lines = kernels().format_full_hex_lines;
    InputReader input(input_descriptor);
    Listing listing(input, output);
    // Holds the bytes of a line that is split across blocks, so lines stay 16 bytes apart from
    // base_offset whatever the block sizes.
    unsigned char pending[bytes_per_line];  // a line begun in the last block
    std::size_t pending_count = 0;
    std::uint64_t offset = base_offset;

    // Lists whole lines while their offsets fit the fixed layout, and any
    // other line one at a time.
    auto add_lines = [&](const unsigned char* bytes, std::size_t count) {
        while (count > 0) {
            // This reserves room for the longest single line; a kernel run is further bounded by
            // room().
            if (const PassOutcome room = listing.reserve(hex_line_capacity);
                room != PassOutcome::done)
                return room;
            std::size_t lines = std::min(count / bytes_per_line,
                                         listing.room() / full_hex_line_length);
            // The kernel takes a 32-bit offset, so a run stops before 4 GiB. For example, offset
            // 0xFFFFFFF0 with 32 bytes gives one kernel line, and the next line takes the
            // single-line path with nine digits.
            if (offset + lines * bytes_per_line > 0x100000000)
                lines = offset >= 0x100000000
                            ? 0
                            : (0x100000000 - offset) / bytes_per_line;
            if (lines > 0) {
                full_lines(listing.end(), static_cast<std::uint32_t>(offset),
                           bytes, lines);
                listing.advance(lines * full_hex_line_length);
            } else {
                lines = 1;
                const std::size_t size = std::min(count, bytes_per_line);
                listing.advance(format_hex_line(listing.end(), offset, bytes, size));
                // A line shorter than 16 bytes can only come from the final call, so nothing
                // follows it.
                if (size < bytes_per_line) return PassOutcome::done;
            }
            bytes += lines * bytes_per_line;
            count -= lines * bytes_per_line;
            offset += lines * bytes_per_line;
        }
        return PassOutcome::done;
    };

    const unsigned char* next;
    std::size_t left;
    PassOutcome outcome = PassOutcome::done;
    for (;;) {
        // A read failure and a shrunken file both end the pass through the writer's fail path.
        if (!input.next(next, left))
            return listing.fail(input.failure());
        if (left == 0) break;
        if (pending_count > 0) {
            const std::size_t taken =
                std::min(left, bytes_per_line - pending_count);
            std::memcpy(pending + pending_count, next, taken);
            pending_count += taken;
            next += taken;
            left -= taken;
            // The block ran out before the line was complete, so the rest comes from the next
            // block.
            if (pending_count < bytes_per_line) continue;
            outcome = add_lines(pending, bytes_per_line);
            if (outcome != PassOutcome::done) return outcome;
            pending_count = 0;
        }
        // Only whole lines are listed from the block; a tail of fewer than 16 bytes waits in
        // pending.
        const std::size_t whole = left - left % bytes_per_line;
        outcome = add_lines(next, whole);
        if (outcome != PassOutcome::done) return outcome;
        std::memcpy(pending, next + whole, left - whole);
        pending_count = left - whole;
    }
    // This lists the final partial line; when pending_count is 0 it adds nothing.
    outcome = add_lines(pending, pending_count);
    if (outcome != PassOutcome::done) return outcome;
    return listing.finish();
}
