// The portable kernel set: plain loops, the reference for every other set.
#include "portable.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "codepages/utf8_rules.hpp"
#include "kernels.hpp"

namespace {

// Two upper-case digits for each byte value, for example 0xA7 gives {'A', '7'}, so each byte costs
// one two-byte copy.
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
    // Each line moves the offset and the input on by 16 and the output on by 62 characters.
    for (; lines > 0; --lines, offset += 16, bytes += 16,
                      out += full_hex_line_length) {
        format_short_offset(out, offset);
        // The hex digits start at column 8, after the offset field, and the shown characters start
        // at column 45.
        char* hex = out + 8;
        char* shown = out + 45;
        for (int group = 0; group < 4; ++group) {
            for (int i = 0; i < 4; ++i) {
                const unsigned char byte = bytes[4 * group + i];
                // Each group holds eight digits and then a space. Byte 1 of group 2 therefore
                // lands at column 8 + 18 + 2 = 28.
                std::memcpy(hex + 9 * group + 2 * i, hex_pairs[byte].data(), 2);
                // Only printable ASCII from 0x20 to 0x7E appears as itself; every other byte shows
                // as '.'.
                shown[4 * group + i] =
                    byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
            }
            // After the last group this writes column 43, and column 44 is written next, which
            // puts two spaces before the text.
            hex[9 * group + 8] = ' ';
        }
        out[44] = ' ';
        out[61] = '\n';
    }
}

}  // namespace

void translate_portable(const unsigned char* table, const unsigned char* from,
                        unsigned char* to, std::size_t size) {
    // Each byte is read before its own slot is written and at the same index, so from may equal
    // to.
    for (std::size_t i = 0; i < size; ++i) to[i] = table[from[i]];
}

std::uint64_t count_lines_portable(const unsigned char* data,
                                   std::size_t size) {
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    return lines;
}

std::size_t encode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to) {
    unsigned char* const start = to;
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time go through as they are.
        std::uint64_t eight;
        if (i + 8 <= size) {
            std::memcpy(&eight, from + i, 8);
            // This tests the top bit of all eight bytes at once. If any byte is high, a single
            // byte goes through the table and the next pass tries eight again from one byte
            // further on.
            if ((eight & 0x8080808080808080u) == 0) {
                std::memcpy(to, &eight, 8);
                to += 8;
                i += 8;
                continue;
            }
        }
        // An entry holds up to three bytes, lowest first, and their count in bits 24-31. All three
        // bytes are always stored, but the output moves on only by the count, so the next write
        // covers the extra ones.
        const std::uint32_t sequence = tables.encode[from[i++]];
        // Three bytes stored, the length kept.
        to[0] = static_cast<unsigned char>(sequence);
        to[1] = static_cast<unsigned char>(sequence >> 8);
        to[2] = static_cast<unsigned char>(sequence >> 16);
        to += sequence >> 24;
    }
    return static_cast<std::size_t>(to - start);
}

namespace {

// The page byte for a code point of three UTF-8 bytes, or not_in_page.
std::uint16_t long_point_byte(const Utf8Tables& tables, char32_t point) {
    // A lower-bound search over long_points, which must be sorted ascending. It ends at the first
    // entry not below point.
    std::size_t low = 0, high = tables.long_count;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (tables.long_points[middle] < point)
            low = middle + 1;
        else
            high = middle;
    }
    // A hit needs an exact match; anything else counts as not in the page.
    return low < tables.long_count && tables.long_points[low] == point
               ? tables.long_bytes[low]
               : not_in_page;
}

}  // namespace

Utf8Decoded decode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to) {
    Utf8Decoded result{0, 0, 0, false};
    std::size_t i = 0;
    unsigned char* out = to;
    // A character not in the page is written as replacement_byte and counted in replaced.
    auto put = [&](std::uint16_t byte) {
        if (byte == not_in_page) {
            *out++ = replacement_byte;
            ++result.replaced;
        } else {
            *out++ = static_cast<unsigned char>(byte);
        }
    };
    while (i < size) {
        const unsigned char lead = from[i];
        if (lead < 0x80) {
            *out++ = lead;
            ++i;
            continue;
        }
        const Utf8Lead rules = utf8_lead(lead);
        // A following count of zero or less means the byte cannot start a sequence, and decoding
        // stops there as invalid.
        if (rules.following <= 0) {
            result.invalid = true;
            break;
        }
        const std::size_t length = static_cast<std::size_t>(rules.following) + 1;
        const unsigned char second_low = rules.second_low;
        const unsigned char second_high = rules.second_high;
        // Each byte there is must fit; one that the end cuts off is not an
        // error yet.
        const std::size_t present = std::min(length, size - i);
        // The second byte must lie in the range that utf8_lead gives for this lead. Every later
        // byte only has to be a continuation byte.
        bool fits = present < 2 || (from[i + 1] >= second_low &&
                                    from[i + 1] <= second_high);
        for (std::size_t k = 2; fits && k < present; ++k)
            fits = utf8_continuation(from[i + k]);
        if (!fits) {
            result.invalid = true;
            break;
        }
        // For example, with lead 0xE2 and two bytes left, present is 2 and length is 3. The loop
        // stops without invalid, and read stays at the lead.
        if (present < length) break;
        if (length == 2) {
            // The eleven payload bits index decode_short. For example, D0 9F gives 0x10 << 6 |
            // 0x1F = 0x41F.
            put(tables.decode_short[(lead & 0x1Fu) << 6 | (from[i + 1] & 0x3Fu)]);
        } else if (length == 3) {
            // The sixteen payload bits form the code point. For example, E2 82 AC gives 0x20AC,
            // which is then searched for.
            put(long_point_byte(tables, (lead & 0x0Fu) << 12 |
                                            (from[i + 1] & 0x3Fu) << 6 |
                                            (from[i + 2] & 0x3Fu)));
        } else {
            put(not_in_page);  // no page has anything past U+FFFF
        }
        i += length;
    }
    // Read ends before any invalid or cut-off sequence, so the caller can start again from there.
    result.read = i;
    result.written = static_cast<std::size_t>(out - to);
    return result;
}

void profile_bytes_portable(const unsigned char* data, std::size_t size,
                            ByteProfile& profile) {
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        // Each high byte counts in its range of sixteen; for example, 0xD0 goes to ranges[5].
        if (byte >= 0x80)
            ++profile.ranges[(byte - 0x80) >> 4];
        else if (is_binary_control(byte))
            ++profile.binary;
    }
}

std::size_t short_utf8_length_portable(const unsigned char* data,
                                       std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        // Printable ASCII and the tab-like controls step one byte, and a lead from 0xC2 to 0xDF
        // followed by a continuation byte steps two. Anything else stops the scan, including such
        // a lead in the last byte.
        if (data[i] < 0x80 && !is_binary_control(data[i])) {
            ++i;
        } else if (data[i] >= 0xC2 && data[i] <= 0xDF && i + 1 < size &&
                   (data[i + 1] & 0xC0) == 0x80) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

const KernelSet portable_kernels = {
    "portable",
    translate_portable,
    count_lines_portable,
    format_full_hex_lines_portable,
    encode_utf8_portable,
    decode_utf8_portable,
    profile_bytes_portable,
    short_utf8_length_portable,
};
