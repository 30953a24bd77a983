// The passes from UTF-16 (either byte order) to UTF-8 or to a Cyrillic
// page.
//
// A byte-order mark at the very start is dropped.  Text with a surrogate
// that has no partner, or with an odd byte at its end, is not UTF-16: the
// check pass finds the first such fault without writing anything, so that
// a run can refuse the file before it writes a byte.  To a page, a
// character the page does not have becomes '?' and is counted.
#pragma once

#include <cstdint>

#include "codepages/unicode.hpp"
#include "pass.hpp"

enum class Utf16Fault { none, lone_surrogate, odd_end };

struct Utf16Check {
    PassOutcome outcome = PassOutcome::done;  // input_invalid: see fault
    Utf16Fault fault = Utf16Fault::none;
    std::uint64_t bad_offset = 0;  // of the fault's first byte
};

// Reads the input to its end.
Utf16Check check_utf16_pass(int input, bool big_endian);

struct Utf16PassResult {
    PassOutcome outcome = PassOutcome::done;
    std::uint64_t replaced = 0;  // characters written as '?'
};

// To UTF-8 when `page` is null, else to that page.
Utf16PassResult decode_utf16_pass(int input, int output, bool big_endian,
                                  const Utf8Tables* page, bool spinning);
