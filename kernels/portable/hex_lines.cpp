// Hex dump lines: a table of digit pairs, one per byte value.
#include <array>
#include <cstring>

#include "kernels/byte_classes.hpp"
#include "kernels/short_offset.hpp"
#include "portable.hpp"

namespace {

// Built at compile time from hex_digits, so the digits are upper case. For example, 0x3C gives
// {'3', 'C'}.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int byte = 0; byte < 256; ++byte)
        pairs[byte] = {hex_digits[byte >> 4], hex_digits[byte & 0xF]};
    return pairs;
}();

}  // namespace

void format_full_hex_lines_portable(char* out, std::uint32_t offset,
                                    const unsigned char* bytes,
                                    std::size_t lines) {
    // The caller must provide sixteen input bytes and 62 output characters for each line.
    for (; lines > 0; --lines, offset += 16, bytes += 16,
                      out += full_hex_line_length) {
        format_short_offset(out, offset);
        char* hex = out + 8;
        char* shown = out + 45;
        for (int group = 0; group < 4; ++group) {
            for (int i = 0; i < 4; ++i) {
                const unsigned char byte = bytes[4 * group + i];
                // Groups are nine columns wide, eight digits and a space, so group g, byte i
                // starts at column 8 + 9g + 2i.
                std::memcpy(hex + 9 * group + 2 * i, hex_pairs[byte].data(), 2);
                shown[4 * group + i] =
                    byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
            }
            // This space after the last group and the one written at column 44 make the two-space
            // gap before the shown text.
            hex[9 * group + 8] = ' ';
        }
        out[44] = ' ';
        out[61] = '\n';
    }
}
