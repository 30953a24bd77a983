// UTF-8 to page bytes, sequence by sequence: the one statement of which
// sequences are valid, which the vector sets leave every hard case to.
#include <algorithm>

#include "codepages/utf8_rules.hpp"
#include "portable.hpp"

Utf8Decoded decode_utf8_portable(const Utf8Tables& tables,
                                 const unsigned char* from, std::size_t size,
                                 unsigned char* to) {
    Utf8Decoded result{0, 0, 0, false};
    std::size_t i = 0;
    unsigned char* out = to;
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
        bool fits = present < 2 || (from[i + 1] >= second_low &&
                                    from[i + 1] <= second_high);
        for (std::size_t k = 2; fits && k < present; ++k)
            fits = utf8_continuation(from[i + k]);
        if (!fits) {
            result.invalid = true;
            break;
        }
        if (present < length) break;
        if (length == 2) {
            put(tables.decode_short[(lead & 0x1Fu) << 6 | (from[i + 1] & 0x3Fu)]);
        } else if (length == 3) {
            put(page_byte_of(tables, (lead & 0x0Fu) << 12 |
                                            (from[i + 1] & 0x3Fu) << 6 |
                                            (from[i + 2] & 0x3Fu)));
        } else {
            put(not_in_page);  // no page has anything past U+FFFF
        }
        i += length;
    }
    result.read = i;
    result.written = static_cast<std::size_t>(out - to);
    return result;
}
