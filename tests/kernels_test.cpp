// Every translation kernel this CPU can run against the scalar reference.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codepages/kernels.hpp"
#include "codepages/modes.hpp"
#include "engine/line_count.hpp"

namespace {

std::vector<unsigned char> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

}  // namespace

TEST(Kernels, MatchTheScalarKernelOnEveryTableLengthAndAlignment) {
    constexpr std::size_t guard = 64;
    for (InstructionSet set : supported_instruction_sets()) {
        const TranslateKernel kernel = translate_kernel_for(set);
        for (const TranslationMode& mode : translation_modes()) {
            const unsigned char* table = mode.table->data();
            for (std::size_t length = 0; length <= 300; ++length) {
                for (std::size_t start : {0u, 1u, 7u, 31u, 33u, 63u}) {
                    const std::vector<unsigned char> input = random_bytes(
                        start + length + guard, static_cast<unsigned>(length));
                    // In place.
                    std::vector<unsigned char> expected = input;
                    std::vector<unsigned char> actual = input;
                    translate_scalar(table, expected.data() + start,
                                     expected.data() + start, length);
                    kernel(table, actual.data() + start,
                           actual.data() + start, length);
                    ASSERT_EQ(actual, expected)
                        << instruction_set_name(set) << " " << mode.option
                        << " in place, length " << length << " start "
                        << start;
                    // From one buffer into another, whose other bytes
                    // stay as they were.
                    std::vector<unsigned char> into(input.size(), 0xEE);
                    kernel(table, input.data() + start, into.data() + start,
                           length);
                    for (std::size_t i = 0; i < into.size(); ++i)
                        ASSERT_EQ(into[i], i >= start && i < start + length
                                               ? expected[i]
                                               : 0xEE)
                            << instruction_set_name(set) << " "
                            << mode.option << " length " << length
                            << " start " << start << " at " << i;
                }
            }
        }
    }
}

TEST(Kernels, MatchOnMostlyAsciiText) {
    // Long runs of ASCII take the copy-through path of some kernels.
    std::vector<unsigned char> text = random_bytes(4096, 7);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i % 97 != 0) text[i] &= 0x7F;
    for (InstructionSet set : supported_instruction_sets())
        for (const TranslationMode& mode : translation_modes()) {
            std::vector<unsigned char> expected(text.size()),
                actual(text.size());
            translate_scalar(mode.table->data(), text.data(), expected.data(),
                             text.size());
            translate_kernel_for(set)(mode.table->data(), text.data(),
                                      actual.data(), text.size());
            ASSERT_EQ(actual, expected)
                << instruction_set_name(set) << " " << mode.option;
        }
}

TEST(Kernels, ScalarIsAlwaysAvailableAndLast) {
    EXPECT_EQ(supported_instruction_sets().back(), InstructionSet::scalar);
}

TEST(Kernels, LineCountersMatchTheScalarOne) {
    std::vector<unsigned char> bytes = random_bytes(1000, 11);
    for (std::size_t i = 0; i < bytes.size(); i += 3) bytes[i] = '\n';
    for (InstructionSet set : supported_instruction_sets()) {
        const CountLinesKernel count = count_lines_kernel_for(set);
        for (std::size_t length = 0; length <= 300; ++length)
            for (std::size_t start : {0u, 1u, 31u, 63u})
                ASSERT_EQ(count(bytes.data() + start, length),
                          count_lines_scalar(bytes.data() + start, length))
                    << instruction_set_name(set) << " length " << length
                    << " start " << start;
    }
}
