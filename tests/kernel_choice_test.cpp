// TAVRINK_KERNEL and TAVRINK_SHOW_KERNEL, through the built program: every
// kernel set writes the same bytes, and a set that cannot be had is an
// error rather than a quiet fallback.

#include <gtest/gtest.h>

#include <string>

#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

const std::string cannot_run_prefix = "\n\a\tThis CPU cannot run the kernel set \"";

class ForcedKernelSet : public testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(ForcedKernelSet, WritesThePublishedTablesAndTheDumpModel) {
    const std::string name = GetParam();
    ScratchDirectory scratch;
    std::string input = letters(100000);
    for (std::size_t i = 0; i < input.size(); i += 3)
        input[i] = static_cast<char>(i * 31);
    write_file(scratch / "in", input);
    for (const char* option : {"-kw", "-ki", "--ae", "--h"}) {
        auto run_with = [&](const std::string& set) {
            return run_tool({.arguments = {option, "in"},
                             .directory = scratch.path(),
                             .environment = {"TAVRINK_KERNEL=" + set,
                                             "TAVRINK_SHOW_KERNEL=1"}});
        };
        const ToolResult result = run_with(name);
        // A build or CPU without the set says so; nothing else is allowed.
        if (result.status == 2 &&
            result.err == banner + cannot_run_prefix + name +
                               "\" named in TAVRINK_KERNEL.\n")
            GTEST_SKIP() << "this CPU cannot run the " << name
                         << " kernel set";
        if (result.status == 2 &&
            result.err.find("Unknown kernel set") != std::string::npos)
            GTEST_SKIP() << "this build has no " << name << " kernel set";
        ASSERT_EQ(result.status, 0) << option << "\n" << result.err;
        EXPECT_EQ(result.err.substr(banner.size(), 10 + name.size()),
                  "Kernels: " + name + "\n")
            << option;
        // The output is the tests' own: the published table, or the hex
        // dump model; and it is what the portable set writes.
        const std::string expected =
            std::string(option) == "--h"
                ? reference_dump(input)
                : translated(published_by_option(option).mode, input);
        EXPECT_TRUE(result.out == expected) << option;
        if (name != "portable") {
            const ToolResult reference = run_with("portable");
            ASSERT_EQ(reference.status, 0) << option;
            EXPECT_TRUE(result.out == reference.out) << option;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Conversion, ForcedKernelSet,
                         testing::Values("portable", "avx2", "avx512vbmi"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(KernelChoice, UnknownNameIsAnErrorThatListsTheSets) {
    const ToolResult result =
        run_tool({.arguments = {"-kw", "in", "out"},
                  .environment = {"TAVRINK_KERNEL=scalar"}});
    EXPECT_EQ(result.status, 2);
    const std::string start =
        "\n\a\tUnknown kernel set \"scalar\" in TAVRINK_KERNEL: this build has ";
    ASSERT_EQ(result.err.substr(0, banner.size() + start.size()),
              banner + start)
        << result.err;
    // The list ends with the portable set, which every build has.
    EXPECT_TRUE(result.err.ends_with("portable.\n")) << result.err;
}

TEST(KernelChoice, NothingIsShownUnlessAsked) {
    for (const char* show : {"TAVRINK_SHOW_KERNEL=", "TAVRINK_UNRELATED=1"}) {
        const ToolResult result =
            run_tool({.arguments = {"-v"}, .environment = {show}});
        EXPECT_EQ(result.err.find("Kernels:"), std::string::npos) << show;
    }
}
