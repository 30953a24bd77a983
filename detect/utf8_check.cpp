#include "utf8_check.hpp"

#include <array>

#include "codepages/utf8_rules.hpp"
#include "kernels/kernels.hpp"

namespace {

// Whether a character is one that text in a Cyrillic language, or in the
// other languages a file may hold beside it, has: not a code point left
// unassigned, private, or of a script that turns up in UTF-8 only when
// bytes of another page happen to form it (the scripts of South and
// South-East Asia, Braille, the rarer ideographs).
bool is_plausible(char32_t c) {
    return c < 0x300 || (c >= 0x370 && c < 0x530) ||
           (c >= 0x1E00 && c < 0x2800) || (c >= 0x2900 && c < 0x2C00) ||
           (c >= 0x2E00 && c < 0x3400) || (c >= 0x4E00 && c < 0xA000) ||
           (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xF900 && c < 0xFFFE) ||
           (c >= 0x1F000 && c < 0x1FB00);
}

// The short UTF-8 kernel's length (ASCII without binary control bytes,
// and two-byte sequences), its first bytes looked at by the portable one,
// so that the short runs between the bytes above 0x7F of a page's text
// cost no start of a vector loop.  The bytes split into such sequences one
// way only, so taking over at a sequence boundary gives the same length.
std::size_t short_utf8_run(const unsigned char* data, std::size_t size) {
    constexpr std::size_t looked_at = 32;
    if (size <= looked_at) return portable_kernels.short_utf8_length(data, size);
    const std::size_t run = portable_kernels.short_utf8_length(data, looked_at);
    // Stopped by a byte, not by the end of the bytes looked at.
    if (run + 1 < looked_at) return run;
    return run + kernels().short_utf8_length(data + run, size - run);
}

// utf8_lead of every byte, looked up.
constexpr std::array<Utf8Lead, 256> leads = [] {
    std::array<Utf8Lead, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        table[byte] = utf8_lead(static_cast<unsigned char>(byte));
    return table;
}();

}  // namespace

void Utf8Check::feed(const unsigned char* data, std::size_t size,
                     std::uint64_t offset, ControlBytes* controls,
                     std::uint64_t enough_errors) {
    // The state in locals while the bytes are looked at, which the bytes
    // (read through a pointer that may point anywhere) cannot touch.
    int needed = needed_;
    unsigned char low = low_, high = high_;
    std::uint64_t start = start_;
    char32_t point = point_;
    std::uint64_t errors = errors_, first_error = first_error_;
    std::uint64_t long_characters = long_, foreign = foreign_;
    const auto error = [&](std::uint64_t at) {
        if (errors++ == 0) first_error = at;
    };
    std::size_t i = 0;
    while (i < size) {
        if (needed == 0) {
            // ASCII and Cyrillic letters in bulk, the rest one by one; a
            // byte above 0x7F that starts no two-byte sequence (in a page's
            // text, most) starts no run.
            const unsigned char first = data[i];
            if (first < 0x80 || (leads[first].following == 1 && i + 1 < size &&
                                 utf8_continuation(data[i + 1])))
                i += short_utf8_run(data + i, size - i);
            if (i == size) break;
            const unsigned char lead = data[i++];
            if (lead < 0x80) {
                if (controls && is_binary_control(lead))
                    controls->note(offset + i - 1, lead);
                continue;
            }
            const Utf8Lead rules = leads[lead];
            start = offset + i - 1;
            // A byte that starts no sequence, and a sequence the next byte
            // cuts short at once (that byte starts afresh), are the same
            // fault here; in a page's text most bytes above 0x7F are one
            // or the other, in no order a branch foresees.
            const unsigned char next = i < size ? data[i] : 0;
            const bool goes_on = (next >= rules.second_low) & (next <= rules.second_high);
            if (rules.following > 0 && (goes_on || i == size)) {
                needed = rules.following;
                point = rules.bits;
                low = rules.second_low;
                high = rules.second_high;
            } else {
                error(start);
                if (errors >= enough_errors) break;
            }
        } else {
            const unsigned char next = data[i];
            if (next < low || next > high) {
                // The sequence is cut short; the byte starts afresh.
                error(start);
                needed = 0;
                if (errors >= enough_errors) break;
                continue;
            }
            ++i;
            point = point << 6 | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
            if (--needed == 0) {
                ++long_characters;
                if (!is_plausible(point)) ++foreign;
            }
        }
    }
    needed_ = needed;
    low_ = low;
    high_ = high;
    start_ = start;
    point_ = point;
    errors_ = errors;
    first_error_ = first_error;
    long_ = long_characters;
    foreign_ = foreign;
}
