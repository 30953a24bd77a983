// Every kernel set built in, the portable one included, held against
// references of the tests' own: the published tables, plain loops, the hex
// line model, and UTF-8 through glibc's iconv with a decoder written here
// from RFC 3629.  Vector sets are also held against the portable set.  A
// set that this CPU cannot run is skipped, and says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <random>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "engine/hexdump.hpp"
#include "hex_model.hpp"
#include "iconv_oracle.hpp"
#include "kernels/kernels.hpp"
#include "published_tables.hpp"

namespace {

// iconv's name of the page that a UTF-8 mode's label names.
const char* charset_of(const char* label) {
    const std::string name = label;
    if (name == "DOS") return "CP866";
    if (name == "KOI") return "KOI8-R";
    if (name == "WIN") return "CP1251";
    if (name == "ISO") return "ISO-8859-5";
    return "MAC-CYRILLIC";
}

// The code point of every byte of the page, as iconv has it.  WIN-1251
// leaves 0x98 unassigned; the tool lets it stand for U+0098.
std::vector<char32_t> page_code_points(const char* charset) {
    std::vector<char32_t> points(256);
    for (int byte = 0; byte < 256; ++byte) {
        const std::optional<std::string> utf32 = through_iconv(
            "UTF-32LE", charset, std::string(1, static_cast<char>(byte)));
        if (utf32 && utf32->size() == 4) {
            std::memcpy(&points[byte], utf32->data(), 4);
        } else {
            EXPECT_TRUE(std::string(charset) == "CP1251" && byte == 0x98)
                << charset << " has no character at " << byte;
            points[byte] = static_cast<char32_t>(byte);
        }
    }
    return points;
}

std::string utf8_of(char32_t point) {
    std::string text;
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
    return text;
}

// Page bytes to UTF-8, byte by byte through iconv's mapping.
std::vector<unsigned char> reference_encoded(const std::vector<char32_t>& points,
                                             const unsigned char* from,
                                             std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += utf8_of(points[from[i]]);
    return {text.begin(), text.end()};
}

// UTF-8 to page bytes as RFC 3629 reads it: no overlong forms, no
// surrogates, nothing past U+10FFFF; a character the page lacks becomes
// '?'.  Stops at the first byte that cannot begin or continue a sequence
// (invalid), or at a sequence the end cuts off while all of it that is
// there could still be right (not invalid).
struct ReferenceDecoded {
    std::vector<unsigned char> bytes;
    std::size_t read = 0;
    std::uint64_t replaced = 0;
    bool invalid = false;
};

ReferenceDecoded reference_decoded(const std::vector<char32_t>& points,
                                   const unsigned char* from, std::size_t size) {
    ReferenceDecoded decoded;
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = from[i];
        std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0
                           : lead < 0xE0 ? 2 : lead < 0xF0 ? 3
                           : lead < 0xF8 ? 4 : 0;
        if (length == 0) {
            decoded.invalid = true;
            break;
        }
        char32_t point = length == 1 ? lead
                       : lead & (0xFF >> (length + 1));
        std::size_t k = 1;
        for (; k < length && i + k < size; ++k) {
            if ((from[i + k] & 0xC0) != 0x80) break;
            point = (point << 6) | (from[i + k] & 0x3F);
        }
        if (k < length && i + k < size) {  // a byte that does not continue
            decoded.invalid = true;
            break;
        }
        // What is there of the sequence already rules out some: a form
        // that is too long, a surrogate, a point past U+10FFFF.
        const std::size_t shift = 6 * (length - k);
        const char32_t lowest = point << shift;
        const char32_t highest = lowest | ((char32_t{1} << shift) - 1);
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool wrong = highest < smallest[length] || lowest > 0x10FFFF ||
                           (lowest <= 0xDFFF && highest >= 0xD800 &&
                            (k == length || (lowest >= 0xD800 && highest <= 0xDFFF)));
        if (wrong) {
            decoded.invalid = true;
            break;
        }
        if (k < length) break;  // cut off by the end
        const auto found = std::find(points.begin(), points.end(), point);
        if (found == points.end()) {
            decoded.bytes.push_back('?');
            ++decoded.replaced;
        } else {
            decoded.bytes.push_back(static_cast<unsigned char>(found - points.begin()));
        }
        i += length;
    }
    decoded.read = i;
    return decoded;
}

// The profile that a plain loop counts.
ByteProfile reference_profile(const unsigned char* data, std::size_t size) {
    ByteProfile profile;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] >= 0x80)
            ++profile.ranges[data[i] / 16 - 8];
        else if (data[i] < 0x20 && data[i] != '\t' && data[i] != '\n' &&
                 data[i] != '\v' && data[i] != '\f' && data[i] != '\r' &&
                 data[i] != 0x1A && data[i] != 0x1B)
            ++profile.binary;
    }
    return profile;
}

// How much of the start is text ASCII (no control bytes but tab, line
// feed, vertical tab, form feed, carriage return, 0x1A and escape) and
// whole two-byte UTF-8 sequences.
std::size_t reference_short_utf8_length(const unsigned char* data,
                                        std::size_t size) {
    std::size_t i = 0;
    for (;;) {
        if (i < size && data[i] < 0x80 &&
            (data[i] >= 0x20 || std::string_view("\t\n\v\f\r\x1A\x1B").find(
                                    static_cast<char>(data[i])) !=
                                    std::string_view::npos)) {
            i += 1;
        } else if (i + 1 < size && data[i] >= 0xC2 && data[i] <= 0xDF &&
                   data[i + 1] >= 0x80 && data[i + 1] <= 0xBF) {
            i += 2;
        } else {
            return i;
        }
    }
}

std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

class KernelSetTest : public testing::TestWithParam<const KernelSet*> {
protected:
    void SetUp() override {
        if (!cpu_runs(set()))
            GTEST_SKIP() << "this CPU cannot run the " << set().name
                         << " kernel set";
    }
    const KernelSet& set() const { return *GetParam(); }
};

}  // namespace

TEST_P(KernelSetTest, TranslatesByThePublishedTablesOnEveryLengthAndStart) {
    constexpr std::size_t guard = 64;
    for (const PublishedTable& mode : published_tables) {
        const unsigned char* table = mode.bytes;
        for (std::size_t length = 0; length <= 300; ++length) {
            for (std::size_t start : {0u, 1u, 7u, 31u, 33u, 63u}) {
                const std::vector<unsigned char> input = random_bytes(
                    start + length + guard, static_cast<unsigned>(length));
                // In place.
                std::vector<unsigned char> expected = input;
                std::vector<unsigned char> actual = input;
                for (std::size_t i = start; i < start + length; ++i)
                    expected[i] = table[expected[i]];
                set().translate(table, actual.data() + start,
                                actual.data() + start, length);
                ASSERT_EQ(actual, expected)
                    << mode.option << " in place, length " << length
                    << " start " << start;
                // From one buffer into another, whose other bytes stay as
                // they were.
                std::vector<unsigned char> into(input.size(), 0xEE);
                set().translate(table, input.data() + start,
                                into.data() + start, length);
                for (std::size_t i = 0; i < into.size(); ++i)
                    ASSERT_EQ(into[i], i >= start && i < start + length
                                           ? expected[i]
                                           : 0xEE)
                        << mode.option << " length " << length << " start "
                        << start << " at " << i;
            }
        }
    }
}

TEST_P(KernelSetTest, TranslatesMostlyAsciiTextByThePublishedTables) {
    // Long runs of ASCII take the copy-through path of some kernels.
    std::vector<unsigned char> text = random_bytes(4096, 7);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i % 97 != 0) text[i] &= 0x7F;
    for (const PublishedTable& mode : published_tables) {
        std::vector<unsigned char> expected(text.size()), actual(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            expected[i] = mode.bytes[text[i]];
        set().translate(mode.bytes, text.data(), actual.data(), text.size());
        ASSERT_EQ(actual, expected) << mode.option;
        // And the program's own table gives the same.
        set().translate(find_mode(mode.mode)->table->data(), text.data(),
                        actual.data(), text.size());
        ASSERT_EQ(actual, expected) << mode.option << ", the program's table";
    }
}

TEST_P(KernelSetTest, CountsLinesLikeAPlainCount) {
    std::vector<unsigned char> bytes = random_bytes(1000, 11);
    for (std::size_t i = 0; i < bytes.size(); i += 3) bytes[i] = '\n';
    for (std::size_t length = 0; length <= 300; ++length)
        for (std::size_t start : {0u, 1u, 31u, 63u})
            ASSERT_EQ(set().count_lines(bytes.data() + start, length),
                      static_cast<std::uint64_t>(
                          std::count(bytes.begin() + start,
                                     bytes.begin() + start + length, '\n')))
                << "length " << length << " start " << start;
}

TEST_P(KernelSetTest, ProfilesBytesLikeAPlainLoop) {
    // Every byte value once: sixteen in each range; the binary controls
    // are 0x00-0x08, 0x0E-0x19 and 0x1C-0x1F.
    std::vector<unsigned char> every(256);
    for (int byte = 0; byte < 256; ++byte) every[byte] = static_cast<unsigned char>(byte);
    ByteProfile once;
    set().profile_bytes(every.data(), every.size(), once);
    for (const std::uint64_t count : once.ranges) EXPECT_EQ(count, 16u);
    EXPECT_EQ(once.binary, 25u);
    // Long enough that byte-wide counters would overflow.
    const std::vector<unsigned char> bytes = random_bytes(20000, 13);
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 300u, 8159u, 8160u, 8161u, 19900u})
        for (std::size_t start : {0u, 1u, 63u}) {
            ByteProfile actual;
            const ByteProfile expected = reference_profile(bytes.data() + start, length);
            set().profile_bytes(bytes.data() + start, length, actual);
            for (int range = 0; range < 8; ++range)
                ASSERT_EQ(actual.ranges[range], expected.ranges[range])
                    << "length " << length << " start " << start;
            ASSERT_EQ(actual.binary, expected.binary)
                << "length " << length << " start " << start;
        }
}

TEST_P(KernelSetTest, PlacesFiguresLikeTheDefinition) {
    // A shape like the detector's, and random classes and case codes, for
    // pieces of every length about the vectors' widths.
    const ScoreShape shape = {70, 140, 6};
    std::mt19937 generator(31);
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 65u, 511u, 512u}) {
        std::vector<unsigned char> classes(size + 3), codes(size + 3);
        for (unsigned char& one : classes) one = static_cast<unsigned char>(generator() % 140);
        for (unsigned char& one : codes)
            one = static_cast<unsigned char>(generator() % 6 | (generator() % 2) << 3 |
                                             (generator() % 2) << 4);
        // The state of the bytes at k - 1 and k of the window.
        const auto state = [&](std::size_t k) {
            const bool letter_before = (codes[k - 1] & 16) != 0;
            return (codes[k] & 7) + (letter_before && (codes[k] & 8) ? 1 : 0);
        };
        std::vector<std::uint16_t> row_at(size), case_at(size);
        set().place_figures(shape, classes.data(), codes.data(), size, row_at.data(),
                            case_at.data());
        for (std::size_t i = 0; i < size; ++i) {
            // Byte i of the piece is byte i + 3 of the window.
            const unsigned row = classes[i + 2] / 2 * 70u + classes[i + 3] / 2;
            const unsigned letter_case =
                (state(i + 1) * 6u + state(i + 2)) * 140u + classes[i + 3];
            ASSERT_EQ(row_at[i], row) << "size " << size << " at " << i;
            ASSERT_EQ(case_at[i], letter_case) << "size " << size << " at " << i;
        }
    }
}

// What the detector notes of a piece, from the definitions: `window` holds
// the byte before the piece, then the piece.
PieceNotes reference_notes(const std::vector<unsigned char>& window,
                           const unsigned char* byte_notes) {
    const auto letter = [](unsigned char byte) {
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    };
    PieceNotes notes;
    for (std::size_t i = 1; i < window.size(); ++i) {
        const unsigned char byte = window[i], before = window[i - 1];
        notes.high += byte >= 0x80;
        notes.glued += (byte >= 0x80 && letter(before)) + (letter(byte) && before >= 0x80);
        notes.pairs += ((byte_notes[byte] & 1) && (byte_notes[before] & 2)) ||
                       ((byte_notes[before] & 1) && (byte_notes[byte] & 2));
        notes.letters = notes.letters || letter(byte);
        notes.controls = notes.controls ||
                         (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' &&
                          byte != '\f' && byte != '\r' && byte != 0x1A && byte != 0x1B);
    }
    return notes;
}

TEST_P(KernelSetTest, NotesAPieceLikeTheDefinitions) {
    // Notes as the detector's KOI8-U ones: bit 0 on a few bytes 0xA0-0xBF,
    // bit 1 on the bytes 0xC0-0xFF and 0xA3.
    unsigned char byte_notes[256] = {};
    for (const int byte : {0xA4, 0xA6, 0xA7, 0xAD, 0xB4, 0xB6, 0xB7, 0xBD})
        byte_notes[byte] = 1;
    for (int byte = 0xC0; byte < 0x100; ++byte) byte_notes[byte] = 2;
    byte_notes[0xA3] = 2;
    // "z" before the piece "\xC1b\xA4\xC2 \x01\xA6", then the same
    // with "\t\x1A\x1B" in place of the control byte.
    const std::string text = "z\xC1" "b\xA4\xC2 \x01\xA6";
    PieceNotes notes;
    set().note_piece(reinterpret_cast<const unsigned char*>(text.data()),
                     text.size() - 1, byte_notes, notes);
    EXPECT_EQ(notes.high, 4u);
    EXPECT_EQ(notes.glued, 3u);  // z|C1, C1|b, b|A4
    EXPECT_EQ(notes.pairs, 1u);  // A4 beside C2
    EXPECT_TRUE(notes.letters);
    EXPECT_TRUE(notes.controls);
    const std::string plain = "\xC1\t\x1A\x1B\r\n";
    PieceNotes more = notes;
    set().note_piece(reinterpret_cast<const unsigned char*>(plain.data()),
                     plain.size() - 1, byte_notes, more);
    EXPECT_EQ(more.high, 4u);
    EXPECT_TRUE(more.controls);  // kept from before
    PieceNotes alone;
    set().note_piece(reinterpret_cast<const unsigned char*>(plain.data()),
                     plain.size() - 1, byte_notes, alone);
    EXPECT_FALSE(alone.controls);
    EXPECT_FALSE(alone.letters);
    // Random pieces of every length about the vectors' widths, with bytes
    // above 0x7F rare, half and nearly all, letters and control bytes.
    std::mt19937 generator(29);
    for (const unsigned share : {2u, 50u, 97u})
        for (const std::size_t length : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 129u, 512u}) {
            std::vector<unsigned char> window(1 + length);
            for (unsigned char& byte : window)
                byte = static_cast<unsigned char>(
                    generator() % 100 < share ? 0x80 + generator() % 128
                    : generator() % 8 == 0    ? generator() % 0x20
                                              : 'A' + generator() % 60);
            PieceNotes actual;
            actual.high = 5;
            set().note_piece(window.data(), length, byte_notes, actual);
            PieceNotes wanted = reference_notes(window, byte_notes);
            wanted.high += 5;
            ASSERT_EQ(actual.high, wanted.high) << share << " " << length;
            ASSERT_EQ(actual.glued, wanted.glued) << share << " " << length;
            ASSERT_EQ(actual.pairs, wanted.pairs) << share << " " << length;
            ASSERT_EQ(actual.letters, wanted.letters) << share << " " << length;
            ASSERT_EQ(actual.controls, wanted.controls) << share << " " << length;
        }
}

// The places the detector scores, from their definition: a byte above 0x7F
// among the place's own and the three before it; in the core when it is
// the place's own or the one before.
std::vector<std::uint16_t> reference_scored(const std::vector<unsigned char>& window,
                                            std::size_t first) {
    std::vector<std::uint16_t> places;
    for (std::size_t i = first; i + 3 < window.size(); ++i) {
        const auto high = [&](std::size_t k) { return window[k] >= 0x80; };
        if (!high(i) && !high(i + 1) && !high(i + 2) && !high(i + 3)) continue;
        places.push_back(static_cast<std::uint16_t>(
            i | (high(i + 3) || high(i + 2) ? score_core_mark : 0)));
    }
    return places;
}

TEST_P(KernelSetTest, FindsTheCharactersToScore) {
    // The window's three bytes before the piece, then "abcd\xC0efgh ijkl\xE0":
    // 0xC0 and the three after it, and 0xE0, are scored.
    const std::string text = std::string("abc") + "abcd\xC0" "efgh ijkl\xE0";
    std::vector<std::uint16_t> found(text.size());
    std::uint64_t core = 7;
    const std::size_t count = set().find_scored(
        reinterpret_cast<const unsigned char*>(text.data()), text.size() - 3, 0,
        found.data(), core);
    found.resize(count);
    const std::vector<std::uint16_t> expected = {
        4 | score_core_mark, 5 | score_core_mark, 6, 7, 14 | score_core_mark};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(core, 7u + 3u);
    // Bytes above 0x7F rare, half, and nearly all, in pieces of every
    // length about the vectors' widths, from every first place.
    std::mt19937 generator(23);
    for (const unsigned share : {2u, 50u, 97u})
        for (const std::size_t length : {0u, 1u, 2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u,
                                         127u, 128u, 129u, 512u})
            for (const std::size_t first : {0u, 1u, 2u}) {
                std::vector<unsigned char> window(3 + length);
                for (unsigned char& byte : window)
                    byte = static_cast<unsigned char>(
                        generator() % 100 < share ? 0x80 + generator() % 128
                                                  : generator() % 128);
                std::vector<std::uint16_t> actual(length + 1);
                std::uint64_t actual_core = 0;
                actual.resize(set().find_scored(window.data(), length, first,
                                                actual.data(), actual_core));
                const std::vector<std::uint16_t> wanted = reference_scored(window, first);
                std::uint64_t wanted_core = 0;
                for (const std::uint16_t place : wanted)
                    wanted_core += (place & score_core_mark) != 0;
                ASSERT_EQ(actual, wanted)
                    << "share " << share << " length " << length << " first " << first;
                ASSERT_EQ(actual_core, wanted_core)
                    << "share " << share << " length " << length << " first " << first;
            }
}

TEST_P(KernelSetTest, ProfilesEachControlByteAloneInText) {
    // One control byte amid text, so that no other binary byte hides a
    // wrong answer for it: a vector set that sees binary data recounts the
    // whole block.  The binary controls are 0x00-0x08, 0x0E-0x19 and
    // 0x1C-0x1F.
    auto binary = [](int byte) {
        return byte <= 0x08 || (byte >= 0x0E && byte <= 0x19) || byte >= 0x1C;
    };
    for (int byte = 0; byte < 0x20; ++byte)
        for (std::size_t at : {5u, 100u, 250u}) {
            std::vector<unsigned char> text(300, 'a');
            text[at] = static_cast<unsigned char>(byte);
            ByteProfile profile;
            set().profile_bytes(text.data(), text.size(), profile);
            EXPECT_EQ(profile.binary, binary(byte) ? 1u : 0u)
                << "byte " << byte << " at " << at;
        }
}

TEST_P(KernelSetTest, MeasuresShortUtf8LikeLiterals) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xD0\x9F\xD1\x80\xD0\xB8", 6},  // Пр and и
        {"a\xD0", 1},                   // a lead cut off by the end
        {"a\xD0z", 1},                  // a lead without continuation
        {"a\x80", 1},                   // a stray continuation
        {"a\xC1\x81", 1},              // an overlong form
        {"\xC2\xA0\xE2\x80\x94", 2},   // a three-byte dash stops it
        {"\t\n\v\f\r\x1A\x1B", 7},      // control bytes that text holds
        {"ab\x01", 2},                  // one that binary data holds
        {"\xD0\xB0\x1F", 2},
    };
    for (const auto& [text, length] : cases) {
        std::string padded = std::string(40, 'x') + text;  // past one vector
        EXPECT_EQ(set().short_utf8_length(
                      reinterpret_cast<const unsigned char*>(padded.data()),
                      padded.size()),
                  40 + length)
            << testing::PrintToString(text);
    }
}

TEST_P(KernelSetTest, MeasuresShortUtf8LikeTheReference) {
    // Mostly whole Cyrillic letters and text ASCII, some stray bytes and
    // binary control bytes.
    std::mt19937 generator(17);
    std::vector<unsigned char> bytes;
    while (bytes.size() < 4000) {
        const unsigned pick = generator() % 200;
        if (pick < 90) {
            bytes.push_back(static_cast<unsigned char>(0xD0 + generator() % 2));
            bytes.push_back(static_cast<unsigned char>(0x80 + generator() % 64));
        } else if (pick < 190) {
            bytes.push_back(static_cast<unsigned char>(
                pick % 10 == 0 ? '\n' : 0x20 + generator() % 95));
        } else if (pick < 195) {
            bytes.push_back(static_cast<unsigned char>(generator() % 0x20));
        } else {
            bytes.push_back(static_cast<unsigned char>(generator()));
        }
    }
    for (std::size_t start = 0; start < 64; ++start)
        for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 64u, 65u, 500u, 3900u})
            ASSERT_EQ(set().short_utf8_length(bytes.data() + start, length),
                      reference_short_utf8_length(bytes.data() + start,
                                                  length))
                << "start " << start << " length " << length;
    // Long clean runs, with one fault far in: a lone continuation byte, a
    // binary control byte, a lead without its continuation.
    std::vector<unsigned char> clean;
    while (clean.size() < 3000) {
        clean.push_back(0xD0);
        clean.push_back(static_cast<unsigned char>(0x90 + clean.size() % 32));
        if (clean.size() % 7 == 0) clean.push_back(' ');
    }
    for (const unsigned char fault : {0x80, 0x00, 0xD1})
        for (std::size_t at : {0u, 63u, 64u, 255u, 256u, 257u, 1000u, 2990u}) {
            std::vector<unsigned char> spoilt = clean;
            spoilt[at] = fault;
            if (fault == 0xD1) spoilt[at + 1] = 'x';
            for (std::size_t start : {0u, 1u, 2u})
                ASSERT_EQ(set().short_utf8_length(spoilt.data() + start,
                                                  spoilt.size() - start),
                          reference_short_utf8_length(
                              spoilt.data() + start, spoilt.size() - start))
                    << "fault " << int(fault) << " at " << at << " start "
                    << start;
        }
}

TEST_P(KernelSetTest, WholeHexLinesMatchTheLineWriter) {
    constexpr std::size_t lines = 50;
    const std::vector<unsigned char> bytes = random_bytes(16 * lines, 99);
    // Offsets whose width changes from six to seven to eight digits inside
    // the run, and a run that ends just below 4 GiB.
    const std::uint32_t starts[] = {0, 0xFFFF00, 0xFFFFF00,
                                    0xFFFFFFFF - 16 * lines + 1};
    for (std::uint32_t start : starts) {
        std::string expected;
        for (std::size_t line = 0; line < lines; ++line) {
            char text[hex_line_capacity];
            expected.append(text, format_hex_line(text, start + 16 * line,
                                                  bytes.data() + 16 * line,
                                                  16));
        }
        std::string actual(lines * full_hex_line_length, '?');
        set().format_full_hex_lines(actual.data(), start, bytes.data(), lines);
        EXPECT_EQ(actual, expected) << "from " << start;
        std::string model;
        for (std::size_t line = 0; line < lines; ++line)
            model += model_hex_line(start + 16 * line, bytes.data() + 16 * line, 16);
        EXPECT_EQ(actual, model) << "from " << start;
    }
}

namespace {

// UTF-8 of Russian text mixed with ASCII, box drawing, "№" and a few
// four-byte characters, so that every length of sequence meets every
// alignment; or, when `rare` is set, with those others only now and then,
// so that long stretches of letters and ASCII take the vector kernels' own
// path.  "ї" is missing from some pages, "Ѣ" from all.
std::vector<unsigned char> mixed_utf8(std::size_t size, unsigned seed,
                                      bool rare = false) {
    const char* pieces[] = {"а", "Я", "ё", "Ё", " ", "x", "\n", "ї", "ж",
                            "Ѣ", "№", "─", "€", "😀", "Ґ", "\xC2\xA0"};
    std::mt19937 generator(seed);
    std::vector<unsigned char> text;
    while (text.size() < size) {
        unsigned pick = generator() % 16;
        if (rare && pick >= 10 && generator() % 16 != 0) pick %= 10;
        const std::string piece = pieces[pick];
        text.insert(text.end(), piece.begin(), piece.end());
    }
    return text;
}

// Page bytes of the same kind: mostly Cyrillic letters and ASCII, now and
// then any byte at all.
std::vector<unsigned char> russian_bytes(const Utf8Tables& tables,
                                         std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes) {
        const unsigned pick = generator() % 64;
        byte = static_cast<unsigned char>(
            pick < 48   ? tables.decode_short[0x410 + generator() % 64]
            : pick < 62 ? ' ' + generator() % 95
                        : generator());
    }
    return bytes;
}

struct Decoded {
    std::vector<unsigned char> bytes;
    Utf8Decoded result;
};

Decoded decoded_by(const KernelSet& set, const Utf8Tables& tables,
                   const unsigned char* from, std::size_t size) {
    // Guard bytes after the room the kernel may use.
    std::vector<unsigned char> out(size + utf8_output_slack + 64, 0xEE);
    Decoded decoded{{}, set.decode_utf8(tables, from, size, out.data())};
    for (std::size_t i = size + utf8_output_slack; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xEE) << "written past the room at " << i;
    out.resize(decoded.result.written);
    decoded.bytes = out;
    return decoded;
}

}  // namespace

TEST_P(KernelSetTest, EncodesUtf8LikeIconv) {
    for (const UnicodeMode& mode : unicode_modes()) {
        if (!mode.to_utf8) continue;
        const Utf8Tables tables = make_utf8_tables(*mode.page);
        const std::vector<char32_t> points =
            page_code_points(charset_of(mode.source_label));
        for (const std::vector<unsigned char>& bytes :
             {random_bytes(400, 5), russian_bytes(tables, 400, 6)}) {
            for (std::size_t length = 0; length <= 300; ++length) {
                for (std::size_t start = 0; start < 64; ++start) {
                    const std::vector<unsigned char> expected =
                        reference_encoded(points, bytes.data() + start, length);
                    std::vector<unsigned char> actual(
                        3 * length + utf8_output_slack + 64, 0xEE);
                    const std::size_t expected_size = expected.size();
                    const std::size_t actual_size = set().encode_utf8(
                        tables, bytes.data() + start, length, actual.data());
                    const std::string where = std::string(mode.option) +
                                              " length " + std::to_string(length) +
                                              " start " + std::to_string(start);
                    ASSERT_EQ(actual_size, expected_size) << where;
                    ASSERT_TRUE(std::equal(expected.begin(),
                                           expected.begin() + expected_size,
                                           actual.begin()))
                        << where;
                    for (std::size_t i = 3 * length + utf8_output_slack;
                         i < actual.size(); ++i)
                        ASSERT_EQ(actual[i], 0xEE) << "written past the room, " << where;
                }
            }
        }
    }
}

TEST_P(KernelSetTest, DecodesUtf8LikeTheReference) {
    for (const UnicodeMode& mode : unicode_modes()) {
        if (mode.to_utf8) continue;
        const Utf8Tables tables = make_utf8_tables(*mode.page);
        const std::vector<char32_t> points =
            page_code_points(charset_of(mode.target_label));
        for (bool rare : {false, true}) {
            std::vector<unsigned char> text = mixed_utf8(500, 3, rare);
            // Cut sequences and bad bytes at some places, in a second copy.
            std::vector<unsigned char> spoiled = text;
            for (std::size_t i = 37; i < spoiled.size(); i += 97)
                spoiled[i] = static_cast<unsigned char>(0x80 + i % 0x80);
            // Forms that look like UTF-8 and are not: surrogates (high, low
            // and cut short), overlong forms, points past U+10FFFF, and a
            // lead that cannot begin anything, each at some places.
            std::vector<unsigned char> forged = text;
            const std::string forgeries[] = {
                "\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xB0", "\xC0\xAF",
                "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xF4\x90\x80\x80",
                "\xF5\x80\x80\x80", "\xFE"};
            for (std::size_t i = 29, k = 0; i + 4 < forged.size(); i += 53, ++k) {
                const std::string& forgery = forgeries[k % std::size(forgeries)];
                std::copy(forgery.begin(), forgery.end(), forged.begin() + i);
            }
            for (const std::vector<unsigned char>* input :
                 {&text, &spoiled, &forged}) {
                for (std::size_t length = 0; length <= 300; ++length) {
                    for (std::size_t start = 0; start < 64; ++start) {
                        const unsigned char* from = input->data() + start;
                        const ReferenceDecoded expected =
                            reference_decoded(points, from, length);
                        const Decoded actual = decoded_by(set(), tables, from, length);
                        const std::string where =
                            std::string(mode.option) + (rare ? " rare" : "") +
                            (input == &spoiled ? " spoiled" : "") +
                            (input == &forged ? " forged" : "") + " length " +
                            std::to_string(length) + " start " + std::to_string(start);
                        ASSERT_EQ(actual.result.invalid, expected.invalid) << where;
                        ASSERT_EQ(actual.result.read, expected.read) << where;
                        ASSERT_EQ(actual.result.replaced, expected.replaced)
                            << where;
                        ASSERT_TRUE(actual.bytes == expected.bytes) << where;
                    }
                }
            }
        }
    }
}

TEST(PortableUtf8, DecodesWhatItEncodesForEveryByteOfEveryPage) {
    for (const UnicodeMode& mode : unicode_modes()) {
        const Utf8Tables tables = make_utf8_tables(*mode.page);
        std::vector<unsigned char> bytes(256);
        for (int i = 0; i < 256; ++i) bytes[i] = static_cast<unsigned char>(i);
        std::vector<unsigned char> utf8(3 * 256 + utf8_output_slack);
        const std::size_t size =
            portable_kernels.encode_utf8(tables, bytes.data(), 256, utf8.data());
        const Decoded back = decoded_by(portable_kernels, tables, utf8.data(), size);
        EXPECT_FALSE(back.result.invalid) << mode.option;
        EXPECT_EQ(back.result.read, size) << mode.option;
        EXPECT_EQ(back.result.replaced, 0u) << mode.option;
        EXPECT_TRUE(back.bytes == bytes) << mode.option;
    }
}

// The detector's sums, worked out sum by sum: each page's slot walks the
// characters in order on its own, the term made in float and added as a
// double.
ScoreSums reference_sums(const std::vector<float>& rows,
                         const std::vector<float>& cases,
                         const std::vector<std::uint16_t>& row_at,
                         const std::vector<std::uint16_t>& case_at,
                         std::size_t stride,
                         const std::vector<std::uint16_t>& characters,
                         const ScoreSums& start) {
    ScoreSums sums = start;
    for (int page = 0; page < score_readings; ++page)
        for (int slot = 0; slot < score_slots; ++slot) {
            double all = start.all[page][slot], core = start.core[page][slot];
            for (const std::uint16_t character : characters) {
                const std::size_t place = page * stride + (character & 0x7FFF);
                const float row = rows[score_slots * row_at[place] + slot];
                const float term = row + cases[case_at[place]];
                all += static_cast<double>(term);
                if (character & 0x8000) core += static_cast<double>(term);
            }
            sums.all[page][slot] = all;
            sums.core[page][slot] = core;
        }
    return sums;
}

TEST_P(KernelSetTest, ScoresCharactersInFloatAndSumsInDoubleInOrder) {
    // Two characters; the second counts in the core.  1 + 2^-24 is 1 in
    // float, 1 + 2^-23 is not.
    const std::vector<float> rows = {1, 1, 1, 1, 1, 1, 1, 1,
                                     -3, -3.5, -5, -6, -7, 0, 0, 0};
    const std::vector<float> cases = {0x1p-24f, 0x1p-23f};
    const std::vector<std::uint16_t> row_at = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    const std::vector<std::uint16_t> case_at = {0, 1, 1, 0, 0, 0, 1, 1, 0, 1};
    const std::uint16_t characters[] = {0, 1 | score_core_mark};
    ScoreSums sums{};
    sums.all[4][0] = 100;
    set().score_characters(rows.data(), cases.data(), row_at.data(),
                           case_at.data(), 2, characters, 2, sums);
    // In float, the case figure is lost beside -3 ... -7 (half an ulp or
    // less, a tie to even), kept beside 0.
    const double with_half[] = {-3, -3.5, -5, -6, -7, 0x1p-23, 0x1p-23, 0x1p-23};
    const double with_quarter[] = {-3, -3.5, -5, -6, -7, 0x1p-24, 0x1p-24, 0x1p-24};
    for (int slot = 0; slot < score_slots; ++slot) {
        // Page 0: 1 + 2^-24 is 1; then the second row + 2^-23.
        EXPECT_EQ(sums.all[0][slot], 1 + with_half[slot]) << slot;
        EXPECT_EQ(sums.core[0][slot], with_half[slot]) << slot;
        // Page 1: 1 + 2^-23; then the second row + 2^-24.
        EXPECT_EQ(sums.all[1][slot], 1 + 0x1p-23 + with_quarter[slot]) << slot;
        EXPECT_EQ(sums.core[1][slot], with_quarter[slot]) << slot;
        EXPECT_EQ(sums.all[2][slot], 1 + with_quarter[slot]) << slot;
        EXPECT_EQ(sums.all[3][slot], 1 + 0x1p-23 + with_half[slot]) << slot;
        EXPECT_EQ(sums.core[3][slot], with_half[slot]) << slot;
    }
    EXPECT_EQ(sums.all[4][0], 98);
    EXPECT_EQ(sums.core[4][7], 0x1p-23);
}

TEST_P(KernelSetTest, ScoresCharactersLikeTheReference) {
    // Figures of every size, so that adding them in any other order, or
    // the float terms in double, changes the sums.
    std::mt19937 generator(19);
    std::uniform_real_distribution<float> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 12);
    const auto figure = [&] { return std::ldexp(mantissa(generator), exponent(generator)); };
    constexpr std::size_t row_count = 300, case_count = 70, stride = 600;
    std::vector<float> rows(row_count * score_slots), cases(case_count);
    for (float& row : rows) row = figure();
    for (float& one : cases) one = figure();
    std::vector<std::uint16_t> row_at(score_readings * stride), case_at(score_readings * stride);
    for (std::uint16_t& at : row_at) at = static_cast<std::uint16_t>(generator() % row_count);
    for (std::uint16_t& at : case_at) at = static_cast<std::uint16_t>(generator() % case_count);
    for (std::size_t count : {0u, 1u, 2u, 7u, 64u, 599u, 2000u}) {
        // Places in any order, some more than once, about one in four not
        // in the core.
        std::vector<std::uint16_t> characters(count);
        for (std::uint16_t& character : characters)
            character = static_cast<std::uint16_t>(
                generator() % stride | (generator() % 4 ? score_core_mark : 0));
        ScoreSums start{};
        for (int page = 0; page < score_readings; ++page)
            for (int slot = 0; slot < score_slots; ++slot) {
                start.all[page][slot] = count % 2 ? figure() * 1000.0 : 0.0;
                start.core[page][slot] = count % 2 ? figure() * 1000.0 : 0.0;
            }
        const ScoreSums expected = reference_sums(rows, cases, row_at, case_at, stride,
                                                  characters, start);
        ScoreSums actual = start;
        set().score_characters(rows.data(), cases.data(), row_at.data(), case_at.data(),
                               stride, characters.data(), count, actual);
        for (int page = 0; page < score_readings; ++page)
            for (int slot = 0; slot < score_slots; ++slot) {
                ASSERT_EQ(actual.all[page][slot], expected.all[page][slot])
                    << "count " << count << " page " << page << " slot " << slot;
                ASSERT_EQ(actual.core[page][slot], expected.core[page][slot])
                    << "count " << count << " page " << page << " slot " << slot;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Built, KernelSetTest, testing::ValuesIn(built_kernel_sets()),
    [](const testing::TestParamInfo<const KernelSet*>& info) {
        return std::string(info.param->name);
    });

TEST(KernelChoice, PortableIsBuiltInAndLast) {
    EXPECT_STREQ(built_kernel_sets().back()->name, "portable");
    EXPECT_TRUE(cpu_runs(portable_kernels));
}
