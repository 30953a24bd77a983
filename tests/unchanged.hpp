// The check that a run failed and changed nothing, for the folder of the
// usual run from "in" to "out" (write_in_and_out).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected.hpp"
#include "tool_runner.hpp"

// Status 2, the banner and then `message` on standard error, "out" still
// holding `old`, and nothing beside "in" and "out".  `context` names the
// case in a failure.
inline void expect_failed_leaving_out_as_it_was(const ToolResult& result,
                                                const ScratchDirectory& scratch,
                                                const std::string& message,
                                                const std::string& old,
                                                const std::string& context) {
    EXPECT_EQ(result.status, 2) << context;
    EXPECT_EQ(result.err, banner + message) << context;
    EXPECT_EQ(read_file(scratch / "out"), old) << context;
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
        << context;
}
