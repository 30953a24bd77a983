// What the vector UTF-8 kernels look up, in the shapes their shuffles and
// permutes take.
//
// They take the common case alone: page bytes whose UTF-8 form has at most
// two bytes, and UTF-8 made of ASCII and the two-byte forms of U+0400-U+047F
// (leads 0xD0 and 0xD1), which is nearly all Russian text.  Everything else
// goes through the portable kernel, which stays the one statement of the
// rules.
#pragma once

#include <array>
#include <cstdint>

#include "codepages/unicode.hpp"

// The two bytes of each upper-half byte's UTF-8 form.  A lead of 0, which
// no form has, marks a byte whose form is not two bytes long.
struct TwoByteForms {
    std::array<unsigned char, 128> lead;
    std::array<unsigned char, 128> trail;
};

inline TwoByteForms two_byte_forms(const Utf8Tables& tables) {
    TwoByteForms forms{};
    for (int i = 0; i < 128; ++i) {
        const std::uint32_t sequence = tables.encode[0x80 + i];
        if (sequence >> 24 != 2) continue;
        forms.lead[i] = static_cast<unsigned char>(sequence);
        forms.trail[i] = static_cast<unsigned char>(sequence >> 8);
    }
    return forms;
}

// The page byte of U+0400 + i, for i = (lead & 1) << 6 | (trail & 0x3F) of
// a form led by 0xD0 or 0xD1; 0 where the page lacks the character (byte 0
// is NUL in every page, so it stands for no Cyrillic letter).
inline std::array<unsigned char, 128> cyrillic_bytes(const Utf8Tables& tables) {
    std::array<unsigned char, 128> bytes{};
    for (int i = 0; i < 128; ++i) {
        const std::uint16_t byte = tables.decode_short[0x400 + i];
        bytes[i] = byte == not_in_page ? 0 : static_cast<unsigned char>(byte);
    }
    return bytes;
}

// Encoding: eight page bytes become eight (first, trail) pairs, where first
// is the byte itself when ASCII and the lead otherwise.  For the mask of the
// upper-half ones, the shuffle control that keeps every first byte and only
// their trails, packed to the front.
inline constexpr auto widen_controls = [] {
    std::array<std::array<unsigned char, 16>, 256> controls{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int byte = 0; byte < 8; ++byte) {
            controls[mask][out++] = static_cast<unsigned char>(2 * byte);
            if (mask >> byte & 1)
                controls[mask][out++] = static_cast<unsigned char>(2 * byte + 1);
        }
        while (out < 16) controls[mask][out++] = 0x80;
    }
    return controls;
}();

// Decoding: for the mask of the leads among eight bytes, the shuffle
// control that drops them and packs the rest to the front.
inline constexpr auto narrow_controls = [] {
    std::array<std::array<unsigned char, 8>, 256> controls{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int byte = 0; byte < 8; ++byte)
            if (!(mask >> byte & 1))
                controls[mask][out++] = static_cast<unsigned char>(byte);
        while (out < 8) controls[mask][out++] = 0x80;
    }
    return controls;
}();

// For a mask of up to 64 bytes, in byte g: the set bits in its bytes 0 to
// g, where each group of eight bytes starts or ends.  Shifts and adds, no
// multiply: the multiplier's port is the one the bit extracts need.
inline std::uint64_t running_counts(std::uint64_t mask) {
    std::uint64_t counts = mask - (mask >> 1 & 0x5555555555555555u);
    counts = (counts & 0x3333333333333333u) + (counts >> 2 & 0x3333333333333333u);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    counts += counts << 8;
    counts += counts << 16;
    return counts + (counts << 32);
}
