// Fault sweeps: every system operation the tool uses is made to fail at its
// first call, its second, and so on until a run no longer reaches the fault,
// once and from then on.  After every run the target holds exactly its old
// content or exactly the complete new one, no stray file is left beside it,
// the status is 0 only for a complete output, and a failure is explained.
// Each scenario also names the operations it reaches, so that one that
// silently stops being reached (and so swept) shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include <algorithm>
#include <cctype>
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
    {"open", "EACCES", EACCES},     {"read", "EIO", EIO},
    {"write", "ENOSPC", ENOSPC},    {"close", "EIO", EIO},
    {"rename", "EXDEV", EXDEV},     {"fchmod", "EPERM", EPERM},
    {"fchown", "EPERM", EPERM},     {"mkostemp", "EROFS", EROFS},
    {"mmap", "ENOMEM", ENOMEM},     {"lseek", "ESPIPE", ESPIPE},
    {"fstat", "EIO", EIO},          {"stat", "EIO", EIO},
    {"lstat", "EIO", EIO},          {"readlink", "EIO", EIO},
    {"unlink", "EROFS", EROFS},     {"getxattr", "EIO", EIO},
    {"llistxattr", "EIO", EIO},     {"fdatasync", "EIO", EIO},
    {"fsync", "EIO", EIO},
};

struct Scenario {
    const char* name;
    std::vector<std::string> arguments;
    std::string target;              // the file the run replaces
    std::optional<std::string> old;  // its content before; none: absent
    std::string expected;            // its content after a good run
    std::set<std::string> reached;   // the operations a good run calls
    bool fifo_input = false;         // "in" is a FIFO fed as the run reads
    bool linked = false;             // the target is reached through a link
};

std::string sweep_input() {
    std::string input = letters(600000);
    for (std::size_t i = 0; i < input.size(); i += 5)
        input[i] = static_cast<char>(0xC0 + i % 64);
    return input;
}

std::vector<Scenario> scenarios() {
    const std::string input = sweep_input();
    // A mapped input is read once more at its end, in case it grew.
    const std::set<std::string> mapped_new = {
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
    return {
        {"new file", {"-kw", "in", "out"}, "out", std::nullopt,
         translated(Mode::koi_win, input), mapped_new},
        {"replaced file", {"-kw", "in", "out"}, "out", "old content",
         translated(Mode::koi_win, input), mapped_replacing},
        {"in place", {"-kw", "in", "in"}, "in", input,
         translated(Mode::koi_win, input), mapped_replacing},
        {"through a link", {"-kw", "in", "link"}, "out", "old content",
         translated(Mode::koi_win, input), linked, false, true},
        {"all tables", {"-a", "in", "out"}, "out", "old content",
         all_sections(input), mapped_replacing},
        {"hex dump", {"--h", "in", "out"}, "out", "old content",
         reference_dump(input), mapped_replacing},
        {"FIFO input", {"-kw", "in", "out"}, "out", "old content",
         translated(Mode::koi_win, input), fifo, true},
        {"FIFO input, all tables", {"-a", "in", "out"}, "out", "old content",
         all_sections(input), fifo_spooled, true},
    };
}

// Feeds the FIFO "in" whenever the tool opens it, until told to stop; a
// run that fails before opening it, or stops reading, is not waited for.
class FifoFeeder {
public:
    FifoFeeder(const std::string& path, const std::string& content)
        : thread_([this, path, content] { feed(path, content); }) {}
    ~FifoFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    void feed(const std::string& path, const std::string& content) {
        int fifo = -1;
        while (!stop_ && fifo < 0) {
            fifo = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fifo < 0) usleep(200);
        }
        if (fifo < 0) return;
        std::size_t at = 0;
        while (!stop_ && at < content.size()) {
            const ssize_t written =
                write(fifo, content.data() + at, content.size() - at);
            if (written > 0) at += static_cast<std::size_t>(written);
            else if (errno == EAGAIN) usleep(100);
            else break;
        }
        close(fifo);
    }

    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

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
Outcome run_with_fault(const Scenario& scenario, const Operation& operation,
                       long nth, bool onward,
                       std::set<std::string>* called = nullptr) {
    ScratchDirectory scratch;
    if (scenario.fifo_input) {
        EXPECT_EQ(mkfifo((scratch / "in").c_str(), 0600), 0);
    } else {
        write_file(scratch / "in", sweep_input());
    }
    if (scenario.old && scenario.target != "in")
        write_file(scratch / scenario.target, *scenario.old);
    if (scenario.linked) {
        EXPECT_EQ(symlink(scenario.target.c_str(), (scratch / "link").c_str()),
                  0);
    }
    std::vector<std::string> before = scratch.entries();
    const std::string log = scratch.path() + ".faults";
    const std::string fault = std::string(operation.name) + ":" +
                              std::to_string(nth) + ":" + operation.error_name +
                              (onward ? ":onward" : ":once");
    ToolResult result;
    {
        std::optional<FifoFeeder> feeder;
        if (scenario.fifo_input) feeder.emplace(scratch / "in", sweep_input());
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
            EXPECT_TRUE(read_file(scratch / *kept) == scenario.expected) << where;
            after.erase(kept);
        }
    }
    EXPECT_EQ(after, before) << where;
    return {reached, result.status};
}

}  // namespace

class FaultSweep : public testing::TestWithParam<std::size_t> {};

TEST_P(FaultSweep, EveryOperationFailingAtEveryCall) {
    // A FIFO whose reader gave up must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    const Scenario scenario = scenarios()[GetParam()];
    // A fault the run never reaches: it shows what a good run calls.
    std::set<std::string> called;
    const Outcome clean = run_with_fault(
        scenario, {"no-such-operation", "EIO", EIO}, 1, false, &called);
    EXPECT_EQ(clean.status, 0) << scenario.name;
    std::set<std::string> swept;
    for (const Operation& operation : operations)
        if (called.count(operation.name)) swept.insert(operation.name);
    EXPECT_EQ(swept, scenario.reached) << scenario.name;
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

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweep, testing::Range<std::size_t>(0, scenarios().size()),
    [](const testing::TestParamInfo<std::size_t>& info) {
        std::string name = scenarios()[info.param].name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });
