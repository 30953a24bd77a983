// The hex dump end to end.

#include <gtest/gtest.h>

#include <string>

#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

// The progress line a hex dump run writes to standard error, between the banner and the closing
// line.
const std::string producing = "Producing HEX dump ...\n";

}  // namespace

TEST(HexDump, SeventeenBytesToAFileAndToStandardOutput) {
    ScratchDirectory scratch;
    // Sixteen bytes fill the first line; the seventeenth, 0x80, opens a second line at offset
    // 000010 and shows as a dot because it is not printable ASCII.
    write_file(scratch / "in", "0123456789abcdef\x80");
    const std::string expected =
        "000000  30313233 34353637 38396162 63646566  0123456789abcdef\n"
        "000010  80                                   .\n";
    ToolResult result = run_tool(
        {.arguments = {"--h", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(read_file(scratch / "out"), expected);
    EXPECT_EQ(result.err, banner + producing + all_done);
    EXPECT_EQ(result.status, 0);

    // With no output name, the same dump goes to standard output, and standard error gains the
    // standard-output notice.
    result = run_tool({.arguments = {"--h", "in"}, .directory = scratch.path()});
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err,
              banner + using_standard_output + producing + all_done);
}

