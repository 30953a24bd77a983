#include "utf8_check.hpp"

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

}  // namespace

void Utf8Check::feed(const unsigned char* data, std::size_t size,
                     std::uint64_t offset, ControlBytes* controls) {
    const auto short_utf8_length = kernels().short_utf8_length;
    std::size_t i = 0;
    while (i < size) {
        if (needed_ == 0) {
            // ASCII and Cyrillic letters in bulk, the rest one by one.
            i += short_utf8_length(data + i, size - i);
            if (i == size) break;
            const unsigned char lead = data[i++];
            if (lead < 0x80) {
                if (controls && is_binary_control(lead))
                    controls->note(offset + i - 1, lead);
                continue;
            }
            const Utf8Lead rules = utf8_lead(lead);
            start_ = offset + i - 1;
            if (rules.following > 0) {
                needed_ = rules.following;
                point_ = rules.bits;
                low_ = rules.second_low;
                high_ = rules.second_high;
            } else {
                error(offset + i - 1);
            }
        } else {
            const unsigned char next = data[i];
            if (next < low_ || next > high_) {
                // The sequence is cut short; the byte starts afresh.
                error(start_);
                needed_ = 0;
                continue;
            }
            ++i;
            point_ = point_ << 6 | (next & 0x3F);
            low_ = 0x80;
            high_ = 0xBF;
            if (--needed_ == 0) {
                ++long_;
                if (!is_plausible(point_)) ++foreign_;
            }
        }
    }
}
