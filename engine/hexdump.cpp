#include "hexdump.hpp"

#include <array>
#include <cstring>

#include "io_buffer.hpp"
#include "os.hpp"
#include "run.hpp"

namespace {

constexpr std::size_t bytes_per_line = 16;
constexpr std::size_t hex_field_column = 8;
// From the start of the hexadecimal field to the start of the characters.
constexpr std::size_t character_field_offset = 45 - hex_field_column;

constexpr char hex_digits[] = "0123456789ABCDEF";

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
    std::size_t digits = 6;
    while (digits < 16 && (offset >> (4 * digits)) != 0) ++digits;
    for (std::size_t i = 0; i < digits; ++i)
        line[i] = hex_digits[(offset >> (4 * (digits - 1 - i))) & 0xF];

    std::size_t hex_start = hex_field_column;
    if (digits < hex_field_column)
        std::memset(line + digits, ' ', hex_field_column - digits);
    else if (digits > hex_field_column) {
        line[digits] = ' ';
        hex_start = digits + 1;
    }

    char* hex = line + hex_start;
    char* shown = hex + character_field_offset;
    std::memset(hex, ' ', character_field_offset);
    for (std::size_t i = 0; i < count; ++i) {
        char* pair = hex + 2 * i + i / 4;  // one space after each group
        pair[0] = hex_digits[bytes[i] >> 4];
        pair[1] = hex_digits[bytes[i] & 0xF];
        shown[i] = shown_characters[bytes[i]];
    }
    shown[count] = '\n';
    return static_cast<std::size_t>(shown + count + 1 - line);
}

int write_hex_dump(RunStreams& streams, std::uint64_t base_offset) {
    const IoBuffer input = io_buffer();
    static char listing[64 * 1024];
    std::size_t listed = 0;
    unsigned char pending[bytes_per_line];  // a line begun in the last block
    std::size_t pending_count = 0;
    std::uint64_t offset = base_offset;

    auto flush = [&] {
        const bool written = write_output(streams.output, listing, listed);
        listed = 0;
        return written;
    };
    auto add_line = [&](const unsigned char* bytes, std::size_t count) {
        if (listed + hex_line_capacity > sizeof listing && !flush())
            return false;
        listed += format_hex_line(listing + listed, offset, bytes, count);
        offset += count;
        return true;
    };

    for (;;) {
        const long got = os_read(streams.input, input.data, input.size);
        if (got < 0) return report_read_failure(streams);
        if (got == 0) break;
        const unsigned char* next = input.data;
        std::size_t left = static_cast<std::size_t>(got);
        if (pending_count > 0) {
            const std::size_t taken =
                std::min(left, bytes_per_line - pending_count);
            std::memcpy(pending + pending_count, next, taken);
            pending_count += taken;
            next += taken;
            left -= taken;
            if (pending_count < bytes_per_line) continue;
            if (!add_line(pending, bytes_per_line))
                return report_write_failure(streams.output);
            pending_count = 0;
        }
        for (; left >= bytes_per_line;
             next += bytes_per_line, left -= bytes_per_line)
            if (!add_line(next, bytes_per_line))
                return report_write_failure(streams.output);
        std::memcpy(pending, next, left);
        pending_count = left;
    }
    if ((pending_count > 0 && !add_line(pending, pending_count)) || !flush())
        return report_write_failure(streams.output);
    return run_done;
}
