// Every kernel set built in, held against the portable set.  A set that
// this CPU cannot run is skipped, and says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "engine/hexdump.hpp"
#include "kernels/kernels.hpp"

namespace {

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

TEST_P(KernelSetTest, TranslatesLikePortableOnEveryTableLengthAndStart) {
    constexpr std::size_t guard = 64;
    for (const TranslationMode& mode : translation_modes()) {
        const unsigned char* table = mode.table->data();
        for (std::size_t length = 0; length <= 300; ++length) {
            for (std::size_t start : {0u, 1u, 7u, 31u, 33u, 63u}) {
                const std::vector<unsigned char> input = random_bytes(
                    start + length + guard, static_cast<unsigned>(length));
                // In place.
                std::vector<unsigned char> expected = input;
                std::vector<unsigned char> actual = input;
                portable_kernels.translate(table, expected.data() + start,
                                           expected.data() + start, length);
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

TEST_P(KernelSetTest, TranslatesMostlyAsciiTextLikePortable) {
    // Long runs of ASCII take the copy-through path of some kernels.
    std::vector<unsigned char> text = random_bytes(4096, 7);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i % 97 != 0) text[i] &= 0x7F;
    for (const TranslationMode& mode : translation_modes()) {
        std::vector<unsigned char> expected(text.size()), actual(text.size());
        portable_kernels.translate(mode.table->data(), text.data(),
                                   expected.data(), text.size());
        set().translate(mode.table->data(), text.data(), actual.data(),
                        text.size());
        ASSERT_EQ(actual, expected) << mode.option;
    }
}

TEST_P(KernelSetTest, CountsLinesLikePortable) {
    std::vector<unsigned char> bytes = random_bytes(1000, 11);
    for (std::size_t i = 0; i < bytes.size(); i += 3) bytes[i] = '\n';
    for (std::size_t length = 0; length <= 300; ++length)
        for (std::size_t start : {0u, 1u, 31u, 63u})
            ASSERT_EQ(set().count_lines(bytes.data() + start, length),
                      portable_kernels.count_lines(bytes.data() + start,
                                                   length))
                << "length " << length << " start " << start;
}

TEST_P(KernelSetTest, ProfilesBytesLikePortable) {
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
            ByteProfile expected, actual;
            portable_kernels.profile_bytes(bytes.data() + start, length, expected);
            set().profile_bytes(bytes.data() + start, length, actual);
            for (int range = 0; range < 8; ++range)
                ASSERT_EQ(actual.ranges[range], expected.ranges[range])
                    << "length " << length << " start " << start;
            ASSERT_EQ(actual.binary, expected.binary)
                << "length " << length << " start " << start;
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

TEST_P(KernelSetTest, MeasuresShortUtf8LikePortable) {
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
                      portable_kernels.short_utf8_length(bytes.data() + start,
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
                          portable_kernels.short_utf8_length(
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

TEST_P(KernelSetTest, EncodesUtf8LikePortable) {
    for (const UnicodeMode& mode : unicode_modes()) {
        if (!mode.to_utf8) continue;
        const Utf8Tables tables = make_utf8_tables(*mode.page);
        for (const std::vector<unsigned char>& bytes :
             {random_bytes(400, 5), russian_bytes(tables, 400, 6)}) {
            for (std::size_t length = 0; length <= 300; ++length) {
                for (std::size_t start = 0; start < 64; ++start) {
                    std::vector<unsigned char> expected(3 * length +
                                                        utf8_output_slack);
                    std::vector<unsigned char> actual(
                        3 * length + utf8_output_slack + 64, 0xEE);
                    const std::size_t expected_size = portable_kernels.encode_utf8(
                        tables, bytes.data() + start, length, expected.data());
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

TEST_P(KernelSetTest, DecodesUtf8LikePortable) {
    for (const UnicodeMode& mode : unicode_modes()) {
        if (mode.to_utf8) continue;
        const Utf8Tables tables = make_utf8_tables(*mode.page);
        for (bool rare : {false, true}) {
            std::vector<unsigned char> text = mixed_utf8(500, 3, rare);
            // Cut sequences and bad bytes at some places, in a second copy.
            std::vector<unsigned char> spoiled = text;
            for (std::size_t i = 37; i < spoiled.size(); i += 97)
                spoiled[i] = static_cast<unsigned char>(0x80 + i % 0x80);
            for (const std::vector<unsigned char>* input : {&text, &spoiled}) {
                for (std::size_t length = 0; length <= 300; ++length) {
                    for (std::size_t start = 0; start < 64; ++start) {
                        const unsigned char* from = input->data() + start;
                        const Decoded expected =
                            decoded_by(portable_kernels, tables, from, length);
                        const Decoded actual = decoded_by(set(), tables, from, length);
                        const std::string where =
                            std::string(mode.option) + (rare ? " rare" : "") +
                            (input == &spoiled ? " spoiled" : "") + " length " +
                            std::to_string(length) + " start " + std::to_string(start);
                        ASSERT_EQ(actual.result.invalid, expected.result.invalid) << where;
                        ASSERT_EQ(actual.result.read, expected.result.read) << where;
                        ASSERT_EQ(actual.result.replaced, expected.result.replaced)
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

INSTANTIATE_TEST_SUITE_P(
    Built, KernelSetTest, testing::ValuesIn(built_kernel_sets()),
    [](const testing::TestParamInfo<const KernelSet*>& info) {
        return std::string(info.param->name);
    });

TEST(KernelChoice, PortableIsBuiltInAndLast) {
    EXPECT_STREQ(built_kernel_sets().back()->name, "portable");
    EXPECT_TRUE(cpu_runs(portable_kernels));
}
