// Named outputs end to end, across the options: writes that fail, a
// replacement that fails, devices and FIFOs written directly, and the
// permissions a replaced or new file gets.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "expected.hpp"
#include "tool_runner.hpp"
#include "unchanged.hpp"

namespace {

const std::string privet_koi = "\xF0\xD2\xC9\xD7\xC5\xD4";  // Привет
const std::string privet_win = "\xCF\xF0\xE8\xE2\xE5\xF2";
const std::string privet_report =
    "Lines: 0, chars: 6, time: 0 sec, speed: 7 cps.\n";

// A write that fails under a file size limit: status 2, no signal, the
// old target untouched, its permissions too, and nothing left beside it.
struct LimitCase : Row {
    const char* option;
    std::string input;
    long limit;
    std::string err;  // after the banner
};

std::vector<LimitCase> limit_cases() {
    const std::string too_large =
        "\n\a\tUnable to write file \"out\": File too large.\n";
    return {
        {{"Conversion"}, "-kw", letters(1 << 20), 10000,
         "[KOI -> WIN] " + too_large + all_done},
        // Three passes fit in the limit; the fourth fails.
        {{"AllTables"}, "-a", letters(3000), 10000,
         "[DOS -> KOI] done.\n[KOI -> DOS] done.\n[DOS -> WIN] done.\n"
         "[WIN -> DOS] " + too_large + all_done},
        {{"HexDump"}, "--h", letters(100000), 50000,
         "Producing HEX dump ...\n" + too_large + all_done},
    };
}

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

}  // namespace

TEST_P(FileSizeLimit, KeepsTheOldTarget) {
    const LimitCase& c = GetParam();
    ScratchDirectory scratch;
    write_in_and_out(scratch, c.input, "old content");
    chmod((scratch / "out").c_str(), 0640);
    const ToolResult result =
        run_tool({.arguments = {c.option, "in", "out"},
                  .directory = scratch.path(),
                  .file_size_limit = c.limit});
    EXPECT_EQ(result.signal, 0);
    expect_failed_leaving_out_as_it_was(result, scratch, c.err, "old content",
                                        c.option);
    EXPECT_EQ(permissions_of(scratch / "out"), 0640u);
}

INSTANTIATE_TEST_SUITE_P(, FileSizeLimit, testing::ValuesIn(limit_cases()),
                         RowName());

namespace {

// The converted text is written but cannot be put in the target's place:
// status 2, the reason, and the text kept in a file whose name is given.
enum class Obstacle {
    // The target turns into a directory while the tool waits for input.
    target_becomes_a_directory,
    // Windows does not replace a read-only file.
    read_only_target,
};

struct ReplacementCase : Row {
    Obstacle obstacle;
    bool windows_only;
};

const ReplacementCase replacement_cases[] = {
    {{"TargetBecomesADirectory"}, Obstacle::target_becomes_a_directory, false},
    {{"ReadOnlyTargetOnWindows"}, Obstacle::read_only_target, true},
};

class FailedReplacement : public testing::TestWithParam<ReplacementCase> {};

}  // namespace

TEST_P(FailedReplacement, KeepsTheConvertedTextAndNamesIt) {
    const ReplacementCase& c = GetParam();
    const bool windows = driving_windows_build();
    if (c.windows_only && !windows)
        GTEST_SKIP() << "Windows only: POSIX replaces a read-only file and "
                        "keeps its mode (see Permissions)";
    ScratchDirectory scratch;
    ToolResult result;
    std::string reason = "Permission denied";
    if (c.obstacle == Obstacle::target_becomes_a_directory) {
        const int feed = open_new_fifo(scratch / "in");
        ASSERT_GE(feed, 0);
        ASSERT_EQ(write(feed, privet_koi.data(), privet_koi.size()),
                  static_cast<ssize_t>(privet_koi.size()));
        write_file(scratch / "out", "old");
        // Once the temporary file is there and has taken over what the
        // target has, while the tool waits for more input (held by the
        // preload library at its second read, or on the FIFO under Wine),
        // the target becomes a directory, which a file cannot replace.
        DirectoryWatch watch(scratch.path());
        ToolHold hold("read", 2);
        ToolRun run{.arguments = {"-kw", "in", "out"}, .directory = scratch.path()};
        if (!windows) hold.add_to(run);
        const pid_t tool = start_tool(run);
        if (!windows) hold.started();
        const bool created = !watch.wait_for_new(".tavrink-", tool).empty() &&
                             (windows || hold.reached());
        if (!created) close(feed);
        ASSERT_TRUE(created) << finish_tool(tool).err;
        ASSERT_EQ(unlink((scratch / "out").c_str()), 0);
        ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
        write_file(scratch / "out/keep", "");
        if (!windows) hold.release();
        close(feed);
        result = finish_tool(tool);
        if (!windows) reason = is_a_directory;
    } else {
        write_file(scratch / "in", privet_koi);
        write_file(scratch / "out", "old");
        chmod((scratch / "out").c_str(), 0444);
        result = run_tool(
            {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
        EXPECT_EQ(read_file(scratch / "out"), "old");
    }

    EXPECT_EQ(result.status, 2);
    const std::vector<std::string> entries = scratch.entries();
    ASSERT_EQ(entries.size(), 3u);
    const std::string kept = entries[0];
    EXPECT_EQ(kept.rfind(".tavrink-", 0), 0u) << kept;
    EXPECT_EQ(read_file(scratch / kept), privet_win);
    const std::string directory = windows ? ".\\" : "./";
    EXPECT_EQ(result.err, banner + "[KOI -> WIN] " +
                              unable_to_open("out", reason) +
                              "\tThe converted text is kept in \"" +
                              directory + kept + "\".\n" + all_done);
}

INSTANTIATE_TEST_SUITE_P(, FailedReplacement,
                         testing::ValuesIn(replacement_cases), RowName());

namespace {

// Devices, standard output and FIFOs are written directly: no temporary
// file beside them, and a device stays a device.
struct DirectCase : Row {
    std::string target;           // on the command line; empty: none
    std::string standard_output;  // a path; empty: captured
    bool fifo;                    // the target is a FIFO made for the test
    bool windows_only;
    int status;
    std::string err;  // after the banner and the pass label
};

std::vector<DirectCase> direct_cases() {
    const std::string written = "done.\n" + privet_report + all_done;
    return {
        {{"NullDevice"}, "/dev/null", "", false, false, 0, written},
        {{"NulOnWindows"}, "NUL", "", false, true, 0, written},
        {{"FullDevice"}, "/dev/full", "", false, false, 2,
         "\n\a\tUnable to write file \"/dev/full\": No space left on "
         "device.\n" + all_done},
        {{"FullStandardOutput"}, "", "/dev/full", false, false, 2,
         using_standard_output +
             "\n\a\tUnable to write standard output: No space left on "
             "device.\n" + all_done},
        {{"Fifo"}, "pipe", "", true, false, 0, written},
    };
}

class DirectOutput : public testing::TestWithParam<DirectCase> {};

}  // namespace

TEST_P(DirectOutput, IsWrittenInPlace) {
    const DirectCase& c = GetParam();
    if (c.windows_only && !driving_windows_build())
        GTEST_SKIP() << "Windows only: elsewhere NUL is a plain file name";
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    ToolRun run{.arguments = {"-kw", "in"},
                .directory = scratch.path(),
                .standard_output = c.standard_output};
    if (!c.target.empty()) run.arguments.push_back(c.target);
    std::vector<std::string> entries = {"in"};
    int fifo = -1;
    if (c.fifo) {
        // The few bytes wait in the FIFO until the run is over.
        fifo = open_new_fifo(scratch / c.target);
        ASSERT_GE(fifo, 0);
        entries.push_back(c.target);
    }
    const ToolResult result = run_tool(run);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, banner + "[KOI -> WIN] " + c.err);
    if (c.fifo) {
        char received[64];
        const ssize_t count = read(fifo, received, sizeof received);
        close(fifo);
        EXPECT_EQ(std::string(received, count > 0 ? count : 0), privet_win);
    }
    for (const std::string& device : {c.target, c.standard_output}) {
        struct stat info {};
        if (device.rfind("/dev/", 0) == 0) {
            EXPECT_TRUE(stat(device.c_str(), &info) == 0 &&
                        S_ISCHR(info.st_mode))
                << device;
        }
    }
    EXPECT_EQ(scratch.entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(, DirectOutput, testing::ValuesIn(direct_cases()),
                         RowName());

namespace {

// The permission bits of a replaced file are kept; a new file gets what the
// umask allows; root keeps the replaced file's owner.  Run as nobody when
// root, so that permission bits count.
struct PermissionCase : Row {
    std::optional<unsigned> old_mode;  // of the target before; none: absent
    unsigned umask_value;
    bool owned_by_another_user;        // a replacement made by root
};

const PermissionCase permission_cases[] = {
    {{"Replaced0644"}, 0644, 022, false},
    {{"Replaced0600"}, 0600, 022, false},
    {{"Replaced0755"}, 0755, 022, false},
    // Only root replaces a file it may not write (see WritePermission).
    {{"Replaced0444"}, 0444, 022, true},
    {{"Replaced0640"}, 0640, 077, false},
    {{"NewUnderUmask022"}, std::nullopt, 022, false},
    {{"NewUnderUmask077"}, std::nullopt, 077, false},
    {{"NewUnderUmask002"}, std::nullopt, 002, false},
    {{"ReplacedKeepsItsOwnerWhenRunAsRoot"}, 0644, 022, true},
};

class Permissions : public testing::TestWithParam<PermissionCase> {};

}  // namespace

TEST_P(Permissions, AreKeptOrFollowTheUmask) {
    const PermissionCase& c = GetParam();
    if (c.owned_by_another_user && geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    if (c.old_mode) write_file(scratch / "out", "old");
    if (c.owned_by_another_user) {
        ASSERT_EQ(chown((scratch / "out").c_str(), 4321, 8765), 0);
    } else {
        scratch.hand_to_nobody();
    }
    if (c.old_mode) chmod((scratch / "out").c_str(), *c.old_mode);
    const ToolResult result =
        run_tool({.arguments = {"-kw", "in", "out"},
                  .directory = scratch.path(),
                  .umask_value = c.umask_value,
                  .as_nobody = !c.owned_by_another_user});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(scratch / "out"), privet_win);
    EXPECT_EQ(permissions_of(scratch / "out"),
              c.old_mode ? *c.old_mode : 0666u & ~c.umask_value);
    if (c.owned_by_another_user) {
        struct stat info {};
        ASSERT_EQ(stat((scratch / "out").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 8765u);
    }
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

INSTANTIATE_TEST_SUITE_P(, Permissions, testing::ValuesIn(permission_cases),
                         RowName());
