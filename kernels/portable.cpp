// The portable kernel set: plain loops, the reference for every other set.
#include "portable.hpp"

#include <array>
#include <cstring>

#include "kernels.hpp"

namespace {

constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> pairs{};
    for (int byte = 0; byte < 256; ++byte)
        pairs[byte] = {digits[byte >> 4], digits[byte & 0xF]};
    return pairs;
}();

// A table of digit pairs, one per byte value.
void format_full_hex_lines_portable(char* out, std::uint32_t offset,
                                    const unsigned char* bytes,
                                    std::size_t lines) {
    for (; lines > 0; --lines, offset += 16, bytes += 16,
                      out += full_hex_line_length) {
        format_short_offset(out, offset);
        char* hex = out + 8;
        char* shown = out + 45;
        for (int group = 0; group < 4; ++group) {
            for (int i = 0; i < 4; ++i) {
                const unsigned char byte = bytes[4 * group + i];
                std::memcpy(hex + 9 * group + 2 * i, hex_pairs[byte].data(), 2);
                shown[4 * group + i] =
                    byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
            }
            hex[9 * group + 8] = ' ';
        }
        out[44] = ' ';
        out[61] = '\n';
    }
}

}  // namespace

void translate_portable(const unsigned char* table, const unsigned char* from,
                        unsigned char* to, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) to[i] = table[from[i]];
}

std::uint64_t count_lines_portable(const unsigned char* data,
                                   std::size_t size) {
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    return lines;
}

const KernelSet portable_kernels = {
    "portable",
    translate_portable,
    count_lines_portable,
    format_full_hex_lines_portable,
};
