// The all-tables run end to end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

// The ten pass labels, each with its "done.", and the given spinner steps
// placed before the "done." of the passes that take them.
std::string pass_lines(const std::vector<std::string>& steps = {}) {
    std::string lines;
    std::size_t pass = 0;
    for (const PublishedTable& table : cyrillic_tables()) {
        lines += label(table.mode);
        if (pass < steps.size()) lines += steps[pass];
        lines += done;
        ++pass;
    }
    return lines;
}

}  // namespace

TEST(AllTables, TenSectionsInTheFixedOrder) {
    ScratchDirectory scratch;
    const std::string input = "abc";
    write_file(scratch / "in", input);
    ToolResult result = run_tool(
        {.arguments = {"-a", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              banner + pass_lines() + run_report(0, 30) + all_done);
    const std::string output = read_file(scratch / "out");
    EXPECT_EQ(output, all_sections(input));
    EXPECT_EQ(output.rfind("\n\n-----=====@@@@@##### DOS -> KOI", 0), 0u);
    EXPECT_NE(output.find("##### WIN -> KOI #####@@@@@=====-----\n\nabc"),
              std::string::npos);

    // -all is -a too, and standard output takes the sections without a file.
    result = run_tool({.arguments = {"-all", "in"}, .directory = scratch.path()});
    EXPECT_EQ(result.out, all_sections(input));
    EXPECT_EQ(result.err, banner + using_standard_output + pass_lines() +
                              run_report(0, 30) + all_done);
}

TEST(AllTables, EveryByteThroughEveryTable) {
    ScratchDirectory scratch;
    const std::string input = every_byte();
    write_file(scratch / "in", input);
    const ToolResult result = run_tool(
        {.arguments = {"-a", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(read_file(scratch / "out") == all_sections(input));
    EXPECT_EQ(result.err,
              banner + pass_lines() + run_report(10, 2560) + all_done);
}

TEST(AllTables, InPlace) {
    ScratchDirectory scratch;
    const std::string input = "\xF0\xD2\xC9\xD7\xC5\xD4\n";
    write_file(scratch / "text", input);
    const ToolResult result = run_tool(
        {.arguments = {"-a", "text", "text"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "text"), all_sections(input));
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"text"});
}

TEST(AllTables, SpinnerRunsOnTheCountOfAllPasses) {
    ScratchDirectory scratch;
    write_file(scratch / "in", letters(10000));
    // 100000 bytes in all: steps at 32768, 65536 and 98304, which fall in
    // the fourth, seventh and tenth passes.
    const ToolResult result = run_tool(
        {.arguments = {"-a", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.err,
              banner +
                  pass_lines({"", "", "", "\\\b", "", "", "|\b", "", "", "/\b"}) +
                  run_report(1560, 100000) + all_done);
}

