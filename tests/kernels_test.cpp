// Every kernel set built in, held against the portable set.  A set that
// this CPU cannot run is skipped, and says so.

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(
    Built, KernelSetTest, testing::ValuesIn(built_kernel_sets()),
    [](const testing::TestParamInfo<const KernelSet*>& info) {
        return std::string(info.param->name);
    });

TEST(KernelChoice, PortableIsBuiltInAndLast) {
    EXPECT_STREQ(built_kernel_sets().back()->name, "portable");
    EXPECT_TRUE(cpu_runs(portable_kernels));
}
