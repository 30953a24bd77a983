// A plain model of the hex dump layout, one formatted print at a time, for
// checking the program's listing and its line writer.  No test framework
// is needed to use it.
//
// A line: the offset in at least six hexadecimal digits, padded to eight
// columns (an offset wider than eight digits is followed by one space);
// then 37 columns for up to sixteen bytes in hexadecimal, a space after
// every fourth; then each byte as itself if it is printable ASCII, else
// '.'; then a line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string model_hex_line(std::uint64_t offset,
                                  const unsigned char* bytes,
                                  std::size_t count) {
    char text[32];
    std::snprintf(text, sizeof text, "%06llX",
                  static_cast<unsigned long long>(offset));
    std::string line = text;
    if (line.size() < 8)
        line.resize(8, ' ');
    else if (line.size() > 8)
        line += ' ';
    const std::size_t hex_start = line.size();
    line.resize(hex_start + 37, ' ');
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "%02X", bytes[i]);
        line.replace(hex_start + 2 * i + i / 4, 2, text);
    }
    for (std::size_t i = 0; i < count; ++i)
        line += bytes[i] >= 0x20 && bytes[i] <= 0x7E
                    ? static_cast<char>(bytes[i])
                    : '.';
    return line + "\n";
}

// The whole listing of `input`, sixteen bytes a line.
inline std::string reference_dump(const std::string& input) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    std::string listing;
    for (std::size_t start = 0; start < input.size(); start += 16) {
        const std::size_t count =
            input.size() - start < 16 ? input.size() - start : 16;
        listing += model_hex_line(start, bytes + start, count);
    }
    return listing;
}
