// The statistics report end to end.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "expected.hpp"
#include "tool_runner.hpp"

// The count is of line feeds rather than lines: "a\nb\nc" has two feeds in five bytes, so its
// unterminated last line adds nothing, while a trailing feed adds one.
TEST(Statistics, CountsBytesAndLineEnds) {
    struct Case {
        std::string content;
        std::string counts;
    };
    const Case cases[] = {
        {"a\nb\nc", "Lines: 2, chars: 5"},
        {"a\nb\nc\n", "Lines: 3, chars: 6"},
        {"", "Lines: 0, chars: 0"},
        {letters(1000000), "Lines: 15625, chars: 1000000"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh directory, so the single name "file" never carries over between
        // cases.
        ScratchDirectory scratch;
        write_file(scratch / "file", c.content);
        const ToolResult result = run_tool(
            {.arguments = {"-s", "file"}, .directory = scratch.path()});
        EXPECT_EQ(result.out, "Statistic information about \"file\"... \n" +
                                  c.counts + "\n");
        EXPECT_EQ(result.err, banner + done);
        // A successful statistics run still exits with status 1.
        EXPECT_EQ(result.status, 1);
    }
}

TEST(Statistics, FileThatCannotBeRead) {
    ScratchDirectory scratch;
    mkdir((scratch / "folder").c_str(), 0755);
    // A file that cannot be opened, and one that opens but cannot be read.
    const std::pair<std::string, std::string> cases[] = {
        {"missing", unable_to_open("missing", no_such_file)},
        {"%n%s", unable_to_open("%n%s", no_such_file)},
        {"folder",
         "\n\a\tUnable to read file \"folder\": Is a directory.\n"},
    };
    // "%n%s" makes sure a name made of printf conversions comes back verbatim in both the heading
    // and the message.
    for (const auto& [path, message] : cases) {
        const ToolResult result = run_tool(
            {.arguments = {"-statistics", path}, .directory = scratch.path()});
        // The heading is printed before the failure, and the line stays unterminated.
        EXPECT_EQ(result.out,
                  "Statistic information about \"" + path + "\"... ");
        EXPECT_EQ(result.err, banner + message);
        EXPECT_EQ(result.status, 2);
    }
}

TEST(Statistics, EmptyPath) {
    // An empty name is refused before any heading is printed, so stdout stays empty.
    const ToolResult result = run_tool({.arguments = {"-s", ""}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, banner + "\n\a\tMissing file name.\n");
    EXPECT_EQ(result.status, 2);
}
