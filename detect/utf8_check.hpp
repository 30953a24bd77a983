// Whether a file's bytes are UTF-8, checked as they come, piece by piece:
// how many bytes start no valid sequence (and where the first does), whether
// the last sequence is cut short (and where it starts), and how many of the
// characters of three and four bytes (and of two, when they come among
// those) are ones no text would hold (code points left unassigned or
// private, Braille, the rarer ideographs, the scripts of South and
// South-East Asia), which bytes of another page happen to form.
// The sequence rules are those of codepages/utf8_rules.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

// Control bytes that no text holds, met between characters: NUL bytes,
// the others, and the first of them.
struct ControlBytes {
    std::uint64_t nuls = 0, others = 0;
    std::uint64_t first_offset = 0;
    unsigned char first_byte = 0;

    void note(std::uint64_t offset, unsigned char byte) {
        if (nuls + others == 0) {
            first_offset = offset;
            first_byte = byte;
        }
        if (byte == 0) ++nuls;
        else ++others;
    }
};

class Utf8Check {
public:
    // The next `size` bytes, which start at `offset` in the file.  When
    // `controls` is given, the binary control bytes among them are noted
    // there.  The bytes are looked at only until `enough_errors` bytes in
    // all are not UTF-8: a caller that knows more cannot change what it
    // makes of the check passes that count, and the check is then left
    // where it stopped (the counts no more than a floor, the state not to
    // be fed again).
    void feed(const unsigned char* data, std::size_t size, std::uint64_t offset,
              ControlBytes* controls = nullptr,
              std::uint64_t enough_errors = ~std::uint64_t{0});

    // Bytes that are not UTF-8: they start no sequence, or a sequence that
    // the next byte cuts short (counted once, where it starts).
    std::uint64_t errors() const { return errors_; }
    std::uint64_t first_error() const { return first_error_; }
    // Bytes taken as not UTF-8 without being looked at.
    void add_errors(std::uint64_t count) { errors_ += count; }
    // A sequence still open: at the end of the file, a cut last character.
    bool open() const { return needed_ > 0; }
    std::uint64_t open_at() const { return start_; }
    // Characters looked at one by one (all of three and four bytes, some
    // of two), and those of them no text would hold.
    std::uint64_t long_characters() const { return long_; }
    std::uint64_t foreign_characters() const { return foreign_; }

private:
    // What the sequence in progress still needs, the range its next byte
    // must be in, where it started and the code point so far.
    int needed_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
    std::uint64_t start_ = 0;
    char32_t point_ = 0;
    std::uint64_t errors_ = 0, first_error_ = 0;
    std::uint64_t long_ = 0, foreign_ = 0;
};
