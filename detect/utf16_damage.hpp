// Where UTF-16 is damaged: a surrogate without its partner, or half a unit
// left at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codepages/utf16_rules.hpp"

class Utf16Damage {
public:
    explicit Utf16Damage(bool big_endian) : big_endian_(big_endian) {}

    // The next bytes of the file, from its first byte on.
    void feed(const unsigned char* data, std::size_t size) {
        // Runs of whole units with no surrogate among them are passed over
        // a block at a time; a block with one is taken a byte at a time.
        constexpr std::size_t run = 128;
        std::size_t i = 0;
        while (i < size) {
            while (!have_byte_ && !high_open_ && size - i >= run &&
                   !has_surrogate(data + i, run)) {
                i += run;
                offset_ += run;
            }
            const std::size_t end = size - i < run ? size : i + run;
            for (; i < end; ++i) take(data[i]);
        }
    }

    // At the end of the file.
    void finish() {
        if (high_open_) lone(high_at_);
        high_open_ = false;
        cut_ = have_byte_;
    }

    std::uint64_t lone_surrogates() const { return lone_; }
    std::uint64_t first_lone() const { return first_lone_; }
    bool cut() const { return cut_; }
    std::uint64_t cut_at() const { return offset_; }

private:
    // Whether the whole units of `data` hold a surrogate.
    bool has_surrogate(const unsigned char* data, std::size_t size) const {
        unsigned char any = 0;
        for (std::size_t k = big_endian_ ? 0 : 1; k < size; k += 2)
            any |= static_cast<unsigned char>((data[k] & 0xF8) == 0xD8);
        return any != 0;
    }

    void take(unsigned char next) {
        if (!have_byte_) {
            byte_ = next;
            have_byte_ = true;
            return;
        }
        have_byte_ = false;
        const char32_t unit = utf16_unit(byte_, next, big_endian_);
        const std::uint64_t at = offset_;
        offset_ += 2;
        const bool high = utf16_high_surrogate(unit);
        const bool low = utf16_low_surrogate(unit);
        if (high_open_ && !low) lone(high_at_);
        if (low && !high_open_) lone(at);
        high_open_ = high;
        high_at_ = at;
    }

    void lone(std::uint64_t at) {
        if (lone_++ == 0) first_lone_ = at;
    }

    bool big_endian_;
    bool have_byte_ = false;
    unsigned char byte_ = 0;
    bool high_open_ = false;
    std::uint64_t high_at_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t lone_ = 0;
    std::uint64_t first_lone_ = 0;
    bool cut_ = false;
};
