// Fault sweeps: every system operation the tool uses is made to fail at its
// first call, its second, and so on until a run no longer reaches the fault,
// once and from then on.  After every run the target holds exactly its old
// content or exactly the complete new one, no stray file is left beside it,
// the status is 0 only for a complete output, and a failure is explained.
// Each scenario also names the operations it reaches, so that one that
// silently stops being reached (and so swept) shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <tuple>
#include <thread>

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

struct Operation {
    const char* name;
    const char* error_name;
    int error;
};

const Operation operations[] = {
    {"open", "EACCES", EACCES},     {"read", "EIO", EIO},
    {"write", "ENOSPC", ENOSPC},    {"close", "EIO", EIO},
    {"rename", "EXDEV", EXDEV},     {"fchmod", "EPERM", EPERM},
    {"fchown", "EPERM", EPERM},     {"mkostemp", "EROFS", EROFS},
    {"mmap", "ENOMEM", ENOMEM},     {"lseek", "ESPIPE", ESPIPE},
    {"fstat", "EIO", EIO},          {"stat", "EIO", EIO},
    {"lstat", "EIO", EIO},          {"readlink", "EIO", EIO},
    {"unlink", "EROFS", EROFS},     {"getxattr", "EIO", EIO},
    {"llistxattr", "EIO", EIO},     {"fsetxattr", "EIO", EIO},
    {"setxattr", "EIO", EIO},       {"acl_set_fd", "EIO", EIO},
    {"fdatasync", "EIO", EIO},      {"fsync", "EIO", EIO},
    {"fallocate", "ENOSPC", ENOSPC}, {"ftruncate", "EIO", EIO},
};

// Whether the tool runs its passes on two threads here: it does when the
// process may use more than one processor.
bool two_threads_here() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

// Gives the file a user attribute and an access control list beyond its
// mode; what could not be given, or "".
std::string give_attributes(const std::string& path) {
    if (setxattr(path.c_str(), "user.note", "kept", 4, 0) != 0)
        return std::string("user attribute: ") + std::strerror(errno);
    acl_t acl = acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::r--");
    const bool set = acl && acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    const int error = errno;
    if (acl) acl_free(acl);
    if (!set) return std::string("access control list: ") + std::strerror(error);
    return "";
}

std::string sweep_input() {
    std::string input = letters(600000);
    for (std::size_t i = 0; i < input.size(); i += 5)
        input[i] = static_cast<char>(0xC0 + i % 64);
    return input;
}

struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
    std::string target;              // the file the run replaces
    std::optional<std::string> old;  // its content before; none: absent
    // Its content after a good run, made from the input when the scenario
    // runs: registering the tests computes nothing.
    std::string (*expected)(const std::string& input);
    std::set<std::string> reached;   // the operations a good run calls
    bool fifo_input = false;         // "in" is a FIFO fed as the run reads
    bool linked = false;             // the target is reached through a link
    // The old target has an access control list and a user attribute, both
    // copied to the new file.
    bool attributes = false;
    std::string (*input)() = sweep_input;  // made when the scenario runs
};

// A scenario made ready to run: its input, and what it must give.
struct Prepared {
    Scenario scenario;
    std::string input;
    std::optional<std::string> old;
    std::string expected;

    explicit Prepared(const Scenario& row)
        : scenario(row), input(row.input()), old(row.old),
          expected(row.expected(input)) {
        if (row.target == "in") old = input;
    }
};

std::string koi_win(const std::string& input) {
    return translated(Mode::koi_win, input);
}

// The sweep's text as WIN-1251 read as such, in UTF-8, by iconv: Cyrillic
// letters of two bytes among ASCII, across every chunk's edge somewhere.
std::string utf8_sweep_input() {
    return through_iconv("UTF-8", "CP1251", sweep_input()).value_or("");
}

std::string win_of_utf8(const std::string& input) {
    return through_iconv("CP1251", "UTF-8", input).value_or("");
}

// The scenarios' names, in the order of scenarios(): all that registering
// the tests needs.
const char* const scenario_names[] = {
    "new file",   "replaced file", "in place",   "through a link",
    "all tables", "hex dump",      "FIFO input", "FIFO input, all tables",
    "replaced file with an ACL and attributes", "from UTF-8",
};

std::vector<Scenario> scenarios() {
    // A mapped input is read once more at its end, in case it grew.
    std::set<std::string> mapped_new = {
        "open", "close", "fstat", "lseek", "lstat", "mmap", "read",
        "rename", "stat", "write"};
    // Replacing a file takes over its attributes; only the superuser
    // gives the new file an owner (anyone else only a different group).
    // It is also forced to the disk before the rename, and its folder after.
    std::set<std::string> mapped_replacing = mapped_new;
    mapped_replacing.insert(
        {"fchmod", "getxattr", "llistxattr", "fdatasync", "fsync"});
    if (geteuid() == 0) mapped_replacing.insert("fchown");
    std::set<std::string> linked = mapped_replacing;
    linked.insert("readlink");
    // A FIFO is read, never mapped or sought; -a keeps it in a spool that
    // is sought and mapped as a file.
    std::set<std::string> fifo = mapped_replacing;
    fifo.erase("mmap");
    fifo.erase("lseek");
    std::set<std::string> fifo_spooled = mapped_replacing;
    // An access control list beyond the mode is set on the new file through
    // libacl, which writes it as an attribute; user attributes are copied
    // by name.
    std::set<std::string> with_attributes = mapped_replacing;
    with_attributes.insert({"acl_set_fd", "fsetxattr", "setxattr"});
    // With two threads the output file has disk space set aside ahead of
    // what is written, given back at the end; and a one-table conversion
    // of a file read from its start reads its chunks at their places
    // rather than mapping them.
    std::set<std::string> hex_dump = mapped_replacing;
    if (two_threads_here()) {
        for (auto* set : {&mapped_new, &mapped_replacing, &linked, &fifo,
                          &fifo_spooled, &with_attributes, &hex_dump}) {
            set->insert({"fallocate", "ftruncate"});
            if (set != &fifo && set != &hex_dump) set->erase("mmap");
        }
    }
    return {
        {"new file", {"-kw", "in", "out"}, "out", std::nullopt,
         koi_win, mapped_new},
        {"replaced file", {"-kw", "in", "out"}, "out", "old content",
         koi_win, mapped_replacing},
        // The old content of "in" is the input itself.
        {"in place", {"-kw", "in", "in"}, "in", "", koi_win,
         mapped_replacing},
        {"through a link", {"-kw", "in", "link"}, "out", "old content",
         koi_win, linked, false, true},
        {"all tables", {"-a", "in", "out"}, "out", "old content",
         all_sections, mapped_replacing},
        {"hex dump", {"--h", "in", "out"}, "out", "old content",
         reference_dump, hex_dump},
        {"FIFO input", {"-kw", "in", "out"}, "out", "old content",
         koi_win, fifo, true},
        {"FIFO input, all tables", {"-a", "in", "out"}, "out", "old content",
         all_sections, fifo_spooled, true},
        {"replaced file with an ACL and attributes", {"-kw", "in", "out"},
         "out", "old content", koi_win, with_attributes, false, false, true},
        {"from UTF-8", {"-uw", "in", "out"}, "out", "old content",
         win_of_utf8, mapped_replacing, false, false, false, utf8_sweep_input},
    };
}

std::set<std::string> operations_in(const std::string& log, bool faults) {
    std::set<std::string> names;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const bool fault = line.rfind("fault ", 0) == 0;
        if (fault == faults) names.insert(fault ? line.substr(6) : line);
    }
    return names;
}

struct Outcome {
    bool fault_reached;
    int status;
};

// One run with the Nth call of the operation failing; checks the promise
// and says whether the fault was reached at all.
Outcome run_with_fault(const Prepared& prepared, const Operation& operation,
                       long nth, bool onward,
                       std::set<std::string>* called = nullptr) {
    const Scenario& scenario = prepared.scenario;
    const std::string& input = prepared.input;
    ScratchDirectory scratch;
    if (!scenario.fifo_input) write_file(scratch / "in", input);
    if (scenario.old && scenario.target != "in")
        write_file(scratch / scenario.target, *scenario.old);
    if (scenario.attributes) give_attributes(scratch / scenario.target);
    if (scenario.linked) {
        EXPECT_EQ(symlink(scenario.target.c_str(), (scratch / "link").c_str()),
                  0);
    }
    std::vector<std::string> before = scratch.entries();
    if (scenario.fifo_input) before.push_back("in");
    const std::string log = scratch.path() + ".faults";
    const std::string fault = std::string(operation.name) + ":" +
                              std::to_string(nth) + ":" + operation.error_name +
                              (onward ? ":onward" : ":once");
    ToolResult result;
    {
        // The FIFO is written as the tool reads it; a run that fails before
        // opening it, or stops reading, is not waited for.
        std::optional<FifoFeed> feed;
        if (scenario.fifo_input) feed.emplace(scratch / "in", input, input.size());
        result = run_tool({.arguments = scenario.arguments,
                           .directory = scratch.path(),
                           .environment = {std::string("LD_PRELOAD=") +
                                               FAULT_LIBRARY,
                                           "TAVRINK_FAULT=" + fault,
                                           "TAVRINK_FAULT_LOG=" + log}});
    }
    const std::string calls = read_file(log);
    const bool reached = !operations_in(calls, true).empty();
    if (called) *called = operations_in(calls, false);
    std::remove(log.c_str());
    const std::string where = std::string(scenario.name) + ", " + fault;

    EXPECT_EQ(result.signal, 0) << where;
    EXPECT_TRUE(result.status == 0 || result.status == 2)
        << where << ": status " << result.status;
    const bool exists = access((scratch / scenario.target).c_str(), F_OK) == 0;
    const std::string content = exists ? read_file(scratch / scenario.target) : "";
    if (result.status == 0) {
        EXPECT_TRUE(exists && content == prepared.expected)
            << where << ": status 0 without the complete output";
    } else {
        EXPECT_TRUE(prepared.old ? exists && content == *prepared.old : !exists)
            << where << ": failed run changed the target";
        EXPECT_NE(result.err.find("\n\a\t"), std::string::npos) << where;
        EXPECT_NE(result.err.find(std::strerror(operation.error)),
                  std::string::npos)
            << where << ": no reason in " << result.err;
        EXPECT_TRUE(result.err.find("\"in\"") != std::string::npos ||
                    result.err.find("\"out\"") != std::string::npos ||
                    result.err.find("\"link\"") != std::string::npos)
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
            EXPECT_TRUE(read_file(scratch / *kept) == prepared.expected) << where;
            after.erase(kept);
        }
    }
    EXPECT_EQ(after, before) << where;
    return {reached, result.status};
}

// The scenario, ready to run; none when this file system cannot give it.
std::optional<Prepared> prepare(std::size_t index) {
    const Scenario row = scenarios()[index];
    if (row.attributes) {
        ScratchDirectory scratch;
        write_file(scratch / "probe", "");
        if (!give_attributes(scratch / "probe").empty()) return std::nullopt;
    }
    return std::optional<Prepared>(std::in_place, row);
}

// An interrupted call made again forever would never end: EINTR once only.
struct Interruption {
    const char* name;
    Operation operation;
    bool onward;  // every call from the Nth on, or only the Nth
};

const Interruption interruptions[] = {
    {"open_EINTR", {"open", "EINTR", EINTR}, false},
    {"read_EINTR", {"read", "EINTR", EINTR}, false},
    {"write_EINTR", {"write", "EINTR", EINTR}, false},
    {"short_read", {"read", "SHORT", 0}, false},
    {"short_write", {"write", "SHORT", 0}, false},
    {"short_reads_onward", {"read", "SHORT", 0}, true},
    {"short_writes_onward", {"write", "SHORT", 0}, true},
};

std::string test_name(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

const char* const no_attributes =
    "no access control lists or user attributes here";

}  // namespace

// A run that reaches no fault shows what a good run calls: each scenario
// reaches exactly the operations it names, so that one that silently stops
// being reached (and so swept) shows.
class FaultSweep : public testing::TestWithParam<std::size_t> {};

TEST_P(FaultSweep, ReachesTheOperationsItNames) {
    signal(SIGPIPE, SIG_IGN);
    const std::optional<Prepared> prepared = prepare(GetParam());
    if (!prepared) GTEST_SKIP() << no_attributes;
    const Scenario& scenario = prepared->scenario;
    std::set<std::string> called;
    const Outcome clean = run_with_fault(
        *prepared, {"no-such-operation", "EIO", EIO}, 1, false, &called);
    EXPECT_EQ(clean.status, 0) << scenario.name;
    std::set<std::string> swept;
    for (const Operation& operation : operations)
        if (called.count(operation.name)) swept.insert(operation.name);
    EXPECT_EQ(swept, scenario.reached) << scenario.name;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweep,
    testing::Range<std::size_t>(0, std::size(scenario_names)),
    [](const testing::TestParamInfo<std::size_t>& info) {
        return test_name(scenario_names[info.param]);
    });

// One operation of one scenario failing at its first call, its second, and
// so on until the run no longer reaches it, once and from then on.
class FaultSweepCall
    : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FaultSweepCall, FailingAtEveryCall) {
    // A FIFO whose reader gave up must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    const auto [scenario_index, operation_index] = GetParam();
    const std::optional<Prepared> prepared = prepare(scenario_index);
    if (!prepared) GTEST_SKIP() << no_attributes;
    const Scenario& scenario = prepared->scenario;
    const Operation& operation = operations[operation_index];
    long runs = 0, failed_runs = 0, fault_points = 0;
    for (bool onward : {false, true}) {
        long nth = 1;
        for (; nth <= 400; ++nth) {
            const Outcome outcome =
                run_with_fault(*prepared, operation, nth, onward);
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
    std::cout << "[ sweep    ] " << scenario.name << ", " << operation.name
              << ": " << fault_points << " fault points, " << runs
              << " runs, " << failed_runs << " failed cleanly\n";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweepCall,
    testing::Combine(testing::Range<std::size_t>(0, std::size(scenario_names)),
                     testing::Range<std::size_t>(0, std::size(operations))),
    [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
        return test_name(std::string(scenario_names[std::get<0>(info.param)]) +
                         "_" + operations[std::get<1>(info.param)].name);
    });

// A call interrupted by a signal (EINTR) is made again, and a read or
// write that moves less than asked for is carried on where it stopped:
// at whichever call it happens, the run completes as if nothing happened.
class FaultSweepInterruption
    : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(FaultSweepInterruption, IsCarriedOn) {
    signal(SIGPIPE, SIG_IGN);
    const auto [scenario_index, interruption_index] = GetParam();
    const std::optional<Prepared> prepared = prepare(scenario_index);
    if (!prepared) GTEST_SKIP() << no_attributes;
    const Scenario& scenario = prepared->scenario;
    const Interruption& interruption = interruptions[interruption_index];
    long points = 0;
    long nth = 1;
    for (; nth <= 400; ++nth) {
        const Outcome outcome = run_with_fault(
            *prepared, interruption.operation, nth, interruption.onward);
        EXPECT_EQ(outcome.status, 0)
            << scenario.name << ", " << interruption.name << " at call " << nth;
        if (!outcome.fault_reached) break;
        ++points;
        if (testing::Test::HasFailure()) return;
    }
    EXPECT_LE(nth, 400) << "sweep did not end";
    std::cout << "[ sweep    ] " << scenario.name << ", " << interruption.name
              << ": " << points << " calls carried on\n";
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweepInterruption,
    testing::Combine(testing::Range<std::size_t>(0, std::size(scenario_names)),
                     testing::Range<std::size_t>(0, std::size(interruptions))),
    [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
        return test_name(std::string(scenario_names[std::get<0>(info.param)]) +
                         "_" + interruptions[std::get<1>(info.param)].name);
    });
