// glibc's iconv(3), as an oracle that owes nothing to the program's tables.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>

// What iconv makes of `text`, or nothing if it refuses any of it.
inline std::optional<std::string> through_iconv(const char* to,
                                                const char* from,
                                                const std::string& text) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = text;
    std::string out(4 * text.size() + 16, '\0');
    char* in_next = in.data();
    char* out_next = out.data();
    std::size_t in_left = in.size(), out_left = out.size();
    const std::size_t result =
        iconv(converter, &in_next, &in_left, &out_next, &out_left);
    iconv_close(converter);
    if (result == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - out_left);
    return out;
}
