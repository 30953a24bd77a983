// The passes between a Cyrillic page and UTF-8.
//
// To UTF-8 every byte becomes one to three; from UTF-8 each whole sequence
// becomes one byte, '?' for a character the page does not have.  A
// sequence split between two blocks of input is decoded as if whole; a
// byte-order mark at the very start is dropped; input that is not UTF-8
// ends the pass, and nothing from the block holding the bad sequence is
// written.
#pragma once

#include <cstdint>

#include "codepages/unicode.hpp"
#include "pass.hpp"

struct Utf8PassResult {
    PassOutcome outcome = PassOutcome::done;
    std::uint64_t replaced = 0;     // characters written as '?'
    std::uint64_t bad_offset = 0;   // of the first bad sequence, when invalid
};

Utf8PassResult encode_utf8_pass(int input, int output,
                                const Utf8Tables& tables, bool spinning);
Utf8PassResult decode_utf8_pass(int input, int output,
                                const Utf8Tables& tables, bool spinning);
