// Fault sweeps: every system operation the tool uses is made to fail at its
// first call, its second, and so on until a run no longer reaches the fault,
// once and from then on.  After every run the target holds exactly its old
// content or exactly the complete new one, no stray file is left beside it,
// the status is 0 only for a complete output, and a failure is explained.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

struct Operation {
    const char* name;
    const char* error_name;
    int error;
};

const Operation operations[] = {
    {"open", "EACCES", EACCES},   {"read", "EIO", EIO},
    {"write", "ENOSPC", ENOSPC},  {"close", "EIO", EIO},
    {"rename", "EXDEV", EXDEV},   {"fchmod", "EPERM", EPERM},
    {"fchown", "EPERM", EPERM},   {"mkostemp", "EROFS", EROFS},
    {"mmap", "ENOMEM", ENOMEM},   {"lseek", "ESPIPE", ESPIPE},
    {"fstat", "EIO", EIO},        {"stat", "EIO", EIO},
};

struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
    std::string target;              // the file the run replaces
    std::optional<std::string> old;  // its content before; none: absent
    std::string expected;            // its content after a good run
};

std::string sweep_input() {
    std::string input = letters(600000);
    for (std::size_t i = 0; i < input.size(); i += 5)
        input[i] = static_cast<char>(0xC0 + i % 64);
    return input;
}

std::vector<Scenario> scenarios() {
    const std::string input = sweep_input();
    return {
        {"new file", {"-kw", "in", "out"}, "out", std::nullopt,
         translated(Mode::koi_win, input)},
        {"replaced file", {"-kw", "in", "out"}, "out", "old content",
         translated(Mode::koi_win, input)},
        {"in place", {"-kw", "in", "in"}, "in", input,
         translated(Mode::koi_win, input)},
        {"all tables", {"-a", "in", "out"}, "out", "old content",
         all_sections(input)},
        {"hex dump", {"--h", "in", "out"}, "out", "old content",
         reference_dump(input)},
    };
}

struct Outcome {
    bool fault_reached;
    int status;
};

// One run with the Nth call of the operation failing; checks the promise
// and says whether the fault was reached at all.
Outcome run_with_fault(const Scenario& scenario, const Operation& operation,
                       long nth, bool onward) {
    ScratchDirectory scratch;
    write_file(scratch / "in", sweep_input());
    if (scenario.old && scenario.target != "in")
        write_file(scratch / scenario.target, *scenario.old);
    std::vector<std::string> before = scratch.entries();
    const std::string log = scratch.path() + ".faults";
    const std::string fault = std::string(operation.name) + ":" +
                              std::to_string(nth) + ":" + operation.error_name +
                              (onward ? ":onward" : ":once");
    const ToolResult result =
        run_tool({.arguments = scenario.arguments,
                  .directory = scratch.path(),
                  .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                                  "TAVRINK_FAULT=" + fault,
                                  "TAVRINK_FAULT_LOG=" + log}});
    const bool reached = !read_file(log).empty();
    std::remove(log.c_str());
    const std::string where = std::string(scenario.name) + ", " + fault;

    EXPECT_EQ(result.signal, 0) << where;
    EXPECT_TRUE(result.status == 0 || result.status == 2)
        << where << ": status " << result.status;
    const bool exists = access((scratch / scenario.target).c_str(), F_OK) == 0;
    const std::string content = exists ? read_file(scratch / scenario.target) : "";
    if (result.status == 0) {
        EXPECT_TRUE(exists && content == scenario.expected)
            << where << ": status 0 without the complete output";
    } else {
        EXPECT_TRUE(scenario.old ? exists && content == *scenario.old : !exists)
            << where << ": failed run changed the target";
        EXPECT_NE(result.err.find("\n\a\t"), std::string::npos) << where;
        EXPECT_NE(result.err.find(std::strerror(operation.error)),
                  std::string::npos)
            << where << ": no reason in " << result.err;
        EXPECT_TRUE(result.err.find("\"in\"") != std::string::npos ||
                    result.err.find("\"out\"") != std::string::npos)
            << where << ": no file named in " << result.err;
    }

    // Nothing new beside the target, but the target itself and, after a
    // failed rename, the file that keeps the converted text, named in the
    // message.
    if (result.status == 0 && !scenario.old) before.push_back(scenario.target);
    std::sort(before.begin(), before.end());
    std::vector<std::string> after = scratch.entries();
    if (std::string(operation.name) == "rename" && result.status != 0) {
        auto kept = std::find_if(after.begin(), after.end(), [](const auto& n) {
            return n.rfind(".tavrink-", 0) == 0;
        });
        if (kept != after.end()) {
            EXPECT_NE(result.err.find("kept in \"./" + *kept + "\""),
                      std::string::npos)
                << where;
            EXPECT_TRUE(read_file(scratch / *kept) == scenario.expected) << where;
            after.erase(kept);
        }
    }
    EXPECT_EQ(after, before) << where;
    return {reached, result.status};
}

}  // namespace

TEST(FaultSweep, EveryOperationFailingAtEveryCall) {
    for (const Scenario& scenario : scenarios()) {
        long runs = 0, failed_runs = 0, fault_points = 0;
        for (const Operation& operation : operations) {
            for (bool onward : {false, true}) {
                long nth = 1;
                for (; nth <= 400; ++nth) {
                    const Outcome outcome =
                        run_with_fault(scenario, operation, nth, onward);
                    ++runs;
                    if (outcome.status != 0) ++failed_runs;
                    if (!outcome.fault_reached) {
                        EXPECT_EQ(outcome.status, 0)
                            << scenario.name << ", " << operation.name;
                        break;
                    }
                    ++fault_points;
                    if (testing::Test::HasFailure()) return;
                }
                EXPECT_LE(nth, 400) << "sweep did not end";
            }
        }
        std::cout << "[ sweep    ] " << scenario.name << ": " << fault_points
                  << " fault points, " << runs << " runs, " << failed_runs
                  << " failed cleanly\n";
    }
}
