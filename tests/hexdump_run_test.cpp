// The hex dump end to end.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

const std::string producing = "Producing HEX dump ...\n";

}  // namespace

TEST(HexDump, SeventeenBytesToAFileAndToStandardOutput) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "0123456789abcdef\x80");
    const std::string expected =
        "000000  30313233 34353637 38396162 63646566  0123456789abcdef\n"
        "000010  80                                   .\n";
    ToolResult result = run_tool(
        {.arguments = {"--h", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(read_file(scratch / "out"), expected);
    EXPECT_EQ(result.err, banner + producing + all_done);
    EXPECT_EQ(result.status, 0);

    result = run_tool({.arguments = {"--h", "in"}, .directory = scratch.path()});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err,
              banner + using_standard_output + producing + all_done);
}

TEST(HexDump, EmptyInputWritesNothing) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "");
    const ToolResult result = run_tool(
        {.arguments = {"--h", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(read_file(scratch / "out"), "");
    EXPECT_EQ(result.status, 0);
}

TEST(HexDump, AgreesWithAPlainModelAcrossBlocksAndShortReads) {
    ScratchDirectory scratch;
    std::string input(600001, '\0');
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string expected = reference_dump(input);
    write_file(scratch / "in", input);
    ToolResult result = run_tool(
        {.arguments = {"--h", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read_file(scratch / "out") == expected);

    // Through a FIFO the reads come in pieces that split lines.
    ASSERT_EQ(mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::thread producer(feed_fifo, scratch / "fifo", input, 4093);
    result = run_tool(
        {.arguments = {"--h", "fifo", "out"}, .directory = scratch.path()});
    producer.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read_file(scratch / "out") == expected);
}

TEST(HexDump, FailedWriteKeepsTheOldTarget) {
    ScratchDirectory scratch;
    write_file(scratch / "in", letters(100000));
    write_file(scratch / "out", "old");
    const ToolResult result =
        run_tool({.arguments = {"--h", "in", "out"},
                  .directory = scratch.path(),
                  .file_size_limit = 50000});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              banner + producing +
                  "\n\a\tUnable to write file \"out\": File too large.\n" +
                  all_done);
    EXPECT_EQ(read_file(scratch / "out"), "old");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}
