// The walk of the vector UTF-8 decoders, the same for every vector width.
//
// A window of `width` bytes is checked with three masks: it is ASCII,
// 0xD0/0xD1 leads and continuation bytes only, and the continuations are
// exactly the bytes after the leads (a lead that ends a window has its
// trail first in the next).  That proves every sequence in it whole and
// valid, so nothing else needs validating here.  Where a window breaks
// this, it is decoded up to the sequence boundary before the break, the
// portable kernel takes the sequence there, and the next window starts
// after it: where decoding stops and why is decided by the portable kernel
// alone.
//
// A set's `Windows` type does the vector work on one window:
//
//   width, Mask, Vector     the bytes in a window, a bit per byte, a register
//   Windows(tables)         loads the lookups
//   load(at), store(at, v)  a whole window from and to memory
//   upper(v)                bytes above 0x7F
//   leads(v)                0xD0 and 0xD1
//   trails(v)               continuation bytes, 0x80-0xBF
//   moved_up(v)             the window one byte later, for the first window,
//                           which has no byte before it (byte 0 is anything)
//   decode(v, previous, trails, missing)
//                           the window with each trail made its page byte
//                           ('?' and a bit in `missing` where the page lacks
//                           it); `previous` is the window one byte earlier
//   write_without_leads(at, v, leads)
//                           the window without its leads, packed; may write
//                           up to a whole window
//
// The including file defines VECTOR_TARGET, the target attribute of its
// set, before the include; each set gets its own copy of the walk.
#pragma once

#ifndef VECTOR_TARGET
#error "define VECTOR_TARGET as the including set's target attribute"
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/kernels.hpp"
#include "kernels/portable/portable.hpp"

namespace {

template <class Windows>
VECTOR_TARGET Utf8Decoded decode_utf8_by_windows(const Utf8Tables& tables,
                                                 const unsigned char* from,
                                                 std::size_t size,
                                                 unsigned char* to) {
    using Mask = typename Windows::Mask;
    constexpr std::size_t width = Windows::width;
    static_assert(width == 8 * sizeof(Mask));
    // Not const: GCC then keeps its vectors in registers, where a const
    // object had them read from the stack in every window (some 10% of the
    // kernel's time).
    Windows windows(tables);
    // Kept in locals: stores through `out` could alias a result in memory.
    unsigned char* out = to;
    std::size_t i = 0;
    std::uint64_t replaced = 0;
    bool invalid = false;
    Mask carried = 0;  // the byte before from + i is a lead
    auto portable = [&](std::size_t span) {
        const Utf8Decoded part = decode_utf8_portable(tables, from + i, span, out);
        i += part.read;
        out += part.written;
        replaced += part.replaced;
        invalid = part.invalid;
    };
    while (i + width <= size && !invalid) {
        const auto bytes = windows.load(from + i);
        const Mask upper = windows.upper(bytes);
        if ((upper | carried) == 0) {
            windows.store(out, bytes);
            out += width;
            i += width;
            continue;
        }
        const Mask leads = windows.leads(bytes);
        const Mask trails = windows.trails(bytes);
        const Mask follows = static_cast<Mask>(leads << 1 | carried);
        const Mask breaks =
            (upper & static_cast<Mask>(~(leads | trails))) | (trails ^ follows);
        // Decoded here: the whole window, or the bytes before the first
        // break, and not a lead right before it (which may be the last
        // window's).
        Mask taken = static_cast<Mask>(~Mask{0});
        std::ptrdiff_t advance = width;
        if (breaks != 0) {
            const int first_break = std::countr_zero(breaks);
            taken = static_cast<Mask>((Mask{1} << first_break) - 1);
            advance = first_break - static_cast<int>(follows >> first_break & 1);
        }

        // Only a trail needs the byte before it, and the first window starts
        // with none.
        const auto previous =
            i > 0 ? windows.load(from + i - 1) : windows.moved_up(bytes);
        Mask missing = 0;
        const auto decoded = windows.decode(bytes, previous, trails, missing);
        // Seldom any: a branch costs less than counting every window.
        const Mask counted = static_cast<Mask>(missing & trails & taken);
        if (counted != 0)
            replaced += static_cast<std::uint64_t>(std::popcount(counted));
        windows.write_without_leads(out, decoded, leads);
        out += static_cast<std::size_t>(
            std::popcount(static_cast<Mask>(~leads & taken)));
        i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + advance);
        if (breaks == 0) {
            carried = leads >> (width - 1);
        } else {
            // The sequence at the break: a few bytes, or a run of them when
            // it stood first.
            carried = 0;
            portable(std::min<std::size_t>(advance > 0 ? 4 : width, size - i));
        }
    }
    // A lead whose trail the last window did not hold.
    i -= carried;
    if (!invalid) portable(size - i);
    return {i, static_cast<std::size_t>(out - to), replaced, invalid};
}

}  // namespace
