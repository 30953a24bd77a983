/*
 * Builds a page's Utf8Tables, with bytes below 0x80 as ASCII and the rest from its UpperHalf, and
 * looks code points up in them. Encoding is one direct entry per byte. Decoding uses a direct
 * array for points below 0x800 and a sorted array with binary search for the rest.
 */
#include "unicode.hpp"

#include <algorithm>

namespace {

// The UTF-8 form of a code point below U+10000, packed as Utf8Tables holds
// it.
std::uint32_t packed_sequence(char32_t point) {
    if (point < 0x80) return 1u << 24 | point;
    // For example, U+0416 gives the first byte 0xC0|0x10 = 0xD0 and the second 0x80|0x16 = 0x96,
    // with length 2 on top: 0x020096D0.
    if (point < 0x800)
        return 2u << 24 | (0x80 | (point & 0x3F)) << 8 | (0xC0 | point >> 6);
    return 3u << 24 | (0x80 | (point & 0x3F)) << 16 |
           (0x80 | (point >> 6 & 0x3F)) << 8 | (0xE0 | point >> 12);
}

}  // namespace

Utf8Tables make_utf8_tables(const UpperHalf& upper) {
    Utf8Tables tables{};
    tables.decode_short.fill(not_in_page);
    struct Long {
        char32_t point;
        std::uint8_t byte;
    };
    std::array<Long, 128> longs{};
    std::size_t long_count = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char32_t point = byte < 0x80 ? byte : upper[byte - 0x80];
        tables.encode[byte] = packed_sequence(point);
        // If two bytes give the same point below 0x800, the later byte overwrites the earlier one
        // in decode_short.
        if (point < 0x800)
            tables.decode_short[point] = static_cast<std::uint16_t>(byte);
        else
            longs[long_count++] = {point, static_cast<std::uint8_t>(byte)};
    }
    std::sort(longs.begin(), longs.begin() + long_count,
              [](const Long& a, const Long& b) { return a.point < b.point; });
    for (std::size_t i = 0; i < long_count; ++i) {
        tables.long_points[i] = longs[i].point;
        tables.long_bytes[i] = longs[i].byte;
    }
    tables.long_count = long_count;
    return tables;
}

std::uint16_t page_byte_of(const Utf8Tables& tables, char32_t point) {
    if (point < tables.decode_short.size()) return tables.decode_short[point];
    const char32_t* begin = tables.long_points.data();
    const char32_t* end = begin + tables.long_count;
    // long_points is sorted by the build step, which lower_bound relies on; a point that is absent
    // gives not_in_page.
    const char32_t* found = std::lower_bound(begin, end, point);
    return found != end && *found == point
               ? tables.long_bytes[static_cast<std::size_t>(found - begin)]
               : not_in_page;
}
