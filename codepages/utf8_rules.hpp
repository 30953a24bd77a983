// What a UTF-8 sequence may be, by its first byte (RFC 3629).  Every
// reader of UTF-8 here (the decoding kernels' reference, the detector and
// the model generator) takes its rules from this one place: how many bytes
// follow the first, the bits of the character the first one holds, and the
// range the second byte must fall in, which is what rules out overlong
// forms, surrogates and anything past U+10FFFF.
#pragma once

struct Utf8Lead {
    int following = -1;  // bytes after the first; -1: it starts no sequence
    unsigned char bits = 0;  // the part of the character in the first byte
    unsigned char second_low = 0x80, second_high = 0xBF;
};

constexpr Utf8Lead utf8_lead(unsigned char lead) {
    if (lead < 0x80) return {0, lead};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, static_cast<unsigned char>(lead & 0x1F)};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {2, static_cast<unsigned char>(lead & 0x0F),
                static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF)};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {3, static_cast<unsigned char>(lead & 0x07),
                static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF)};
    return {};  // a continuation byte, C0, C1 or F5-FF
}

constexpr bool utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Appends the UTF-8 form of `point` (at most U+10FFFF) to `out`, a string
// or vector of bytes.
template <class Bytes>
void append_utf8(Bytes& out, char32_t point) {
    using Byte = typename Bytes::value_type;
    auto put = [&](unsigned value) { out.push_back(static_cast<Byte>(value)); };
    if (point < 0x80) {
        put(point);
    } else if (point < 0x800) {
        put(0xC0 | point >> 6);
        put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        put(0xE0 | point >> 12);
        put(0x80 | (point >> 6 & 0x3F));
        put(0x80 | (point & 0x3F));
    } else {
        put(0xF0 | point >> 18);
        put(0x80 | (point >> 12 & 0x3F));
        put(0x80 | (point >> 6 & 0x3F));
        put(0x80 | (point & 0x3F));
    }
}
