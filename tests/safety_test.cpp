// Holes in the Safety promise found by hostile use (issue 17): a file the
// user may not write, "-" as the output, a UTF-8 input that shrinks while
// it is read, crash safety of a replacement, the command that -g suggests
// and its sample line, and options given without a file.

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

const std::string privet_koi = "\xF0\xD2\xC9\xD7\xC5\xD4";  // Привет
const std::string privet_win = "\xCF\xF0\xE8\xE2\xE5\xF2";

std::string encoded(const char* charset, const std::string& utf8) {
    const std::optional<std::string> bytes =
        through_iconv(charset, "UTF-8", utf8);
    EXPECT_TRUE(bytes) << charset;
    return bytes.value_or("");
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The line of standard output that starts with `start`, without it.
std::string line_after(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "(no line \"" + start + "\")";
    const std::size_t from = at + 1 + start.size();
    return text.substr(from, text.find('\n', from) - from);
}

struct Ownership {
    uid_t user;
    gid_t group;
    unsigned mode;
};

Ownership ownership_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, info.st_mode & 07777u};
}

bool operator==(const Ownership& a, const Ownership& b) {
    return a.user == b.user && a.group == b.group && a.mode == b.mode;
}

// The operations of a run that the fault library logged, in order.
std::vector<std::string> logged_operations(const std::string& log) {
    std::vector<std::string> names;
    std::istringstream lines(read_file(log));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

std::ptrdiff_t position_of(const std::vector<std::string>& names,
                           const std::string& name) {
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : at - names.begin();
}

}  // namespace

// ---- 1. A file the user may not write is not replaced --------------------
// As a shell redirection refuses it.  Run as nobody when the suite runs as
// root, for whom permission bits do not count.

TEST(WritePermission, ReadOnlyFileInTheUsersOwnFolderIsLeftAlone) {
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    write_file(scratch / "mine", "old");
    scratch.hand_to_nobody();
    ASSERT_EQ(chmod((scratch / "mine").c_str(), 0444), 0);
    const Ownership before = ownership_of(scratch / "mine");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-kw", "in", "mine"},
          std::vector<std::string>{"-kw", "mine", "mine"}}) {
        const ToolResult result = run_tool({.arguments = arguments,
                                            .directory = scratch.path(),
                                            .as_nobody = true});
        EXPECT_EQ(result.status, 2) << arguments[1];
        EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                                  unable_to_open("mine", "Permission denied") +
                                  all_done)
            << arguments[1];
        EXPECT_EQ(read_file(scratch / "mine"), "old") << arguments[1];
        EXPECT_TRUE(ownership_of(scratch / "mine") == before) << arguments[1];
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "mine"}))
            << arguments[1];
    }
}

TEST(WritePermission, AnotherUsersFileInTheUsersFolderIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to someone else";
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    scratch.hand_to_nobody();
    write_file(scratch / "theirs", "old");
    ASSERT_EQ(chown((scratch / "theirs").c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod((scratch / "theirs").c_str(), 0644), 0);
    const ToolResult result = run_tool({.arguments = {"-kw", "in", "theirs"},
                                        .directory = scratch.path(),
                                        .as_nobody = true});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              unable_to_open("theirs", "Permission denied") +
                              all_done);
    EXPECT_EQ(read_file(scratch / "theirs"), "old");
    EXPECT_TRUE(ownership_of(scratch / "theirs") == (Ownership{4321, 8765, 0644}));
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "theirs"}));
}

// The system's own rules decide: an access control list that lets the user
// write a file of someone else's lets the tool replace it.
TEST(WritePermission, FileThatAnAccessControlListLetsTheUserWriteIsReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to someone else";
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    scratch.hand_to_nobody();
    write_file(scratch / "shared", "old");
    ASSERT_EQ(chown((scratch / "shared").c_str(), 4321, 8765), 0);
    acl_t acl = acl_from_text("u::rw-,u:nobody:rw-,g::r--,m::rw-,o::r--");
    ASSERT_NE(acl, nullptr);
    const int set = acl_set_file((scratch / "shared").c_str(), ACL_TYPE_ACCESS, acl);
    const int reason = errno;
    acl_free(acl);
    if (set != 0) GTEST_SKIP() << "no access control lists here: " << strerror(reason);
    const ToolResult result = run_tool({.arguments = {"-kw", "in", "shared"},
                                        .directory = scratch.path(),
                                        .as_nobody = true});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(scratch / "shared"), privet_win);
}

// Root writes where a redirection by root would.
TEST(WritePermission, RootKeepsItsPowers) {
    if (geteuid() != 0) GTEST_SKIP() << "runs as root";
    ScratchDirectory scratch;
    write_file(scratch / "locked", privet_koi);
    ASSERT_EQ(chown((scratch / "locked").c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod((scratch / "locked").c_str(), 0444), 0);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "locked", "locked"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(scratch / "locked"), privet_win);
    EXPECT_TRUE(ownership_of(scratch / "locked") == (Ownership{4321, 8765, 0444}));
}

// The owner and group of a replaced file.  The superuser gives the new file
// the old one's; should that fail, the file would pass to root unnoticed,
// so the run fails and the target stays as it was.
TEST(OwnerAndGroup, RootThatCannotGiveTheFileBackLeavesItAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "runs as root";
    const struct {
        const char* fault;
        const char* reason;
    } cases[] = {
        // A file system that maps root to nobody, a dropped privilege.
        {"fchown:1:EPERM:onward", "Operation not permitted"},
        // An owner that root's user namespace cannot name.
        {"fchown:1:EINVAL:onward", "Invalid argument"},
    };
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        write_file(scratch / "in", privet_koi);
        write_file(scratch / "theirs", "old");
        ASSERT_EQ(chown((scratch / "theirs").c_str(), 4321, 8765), 0);
        ASSERT_EQ(chmod((scratch / "theirs").c_str(), 0640), 0);
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", "theirs"},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                             std::string("TAVRINK_FAULT=") + c.fault}});
        EXPECT_EQ(result.status, 2) << c.fault;
        EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                                  unable_to_open("theirs", c.reason) + all_done)
            << c.fault;
        EXPECT_EQ(read_file(scratch / "theirs"), "old") << c.fault;
        EXPECT_TRUE(ownership_of(scratch / "theirs") == (Ownership{4321, 8765, 0640}))
            << c.fault;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "theirs"}))
            << c.fault;
    }
}

// Anyone else may not give a file a group they are not in: the new file
// keeps the group it was made with and the run succeeds.  A failure of any
// other kind fails the run, the target as it was.
TEST(OwnerAndGroup, OrdinaryUserKeepsTheirGroupWhereTheOldOneIsNotTheirsToGive) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to someone else";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const unsigned mode = 0640;
    for (const bool failing : {false, true}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", privet_koi);
        write_file(scratch / "mine", "old");
        scratch.hand_to_nobody();
        ASSERT_EQ(chown((scratch / "mine").c_str(), nobody->pw_uid, 8765), 0);
        ASSERT_EQ(chmod((scratch / "mine").c_str(), mode), 0);
        ToolRun run{.arguments = {"-kw", "in", "mine"},
                    .directory = scratch.path(),
                    .as_nobody = true};
        // A copy of the library that nobody may read, wherever the build
        // lies (a checkout in a private folder keeps nobody out of it).
        ScratchDirectory library;
        if (failing) {
            std::filesystem::copy_file(FAULT_LIBRARY, library / "fault.so");
            library.hand_to_nobody();
            run.environment = {"LD_PRELOAD=" + library / "fault.so",
                               "TAVRINK_FAULT=fchown:1:EIO:onward"};
        }
        const ToolResult result = run_tool(run);
        if (failing) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err,
                      banner + label(Mode::koi_win) +
                          unable_to_open("mine", "Input/output error") + all_done);
            EXPECT_EQ(read_file(scratch / "mine"), "old");
            EXPECT_TRUE(ownership_of(scratch / "mine") ==
                        (Ownership{nobody->pw_uid, 8765, mode}));
        } else {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(read_file(scratch / "mine"), privet_win);
            EXPECT_TRUE(ownership_of(scratch / "mine") ==
                        (Ownership{nobody->pw_uid, nobody->pw_gid, mode}));
        }
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "mine"}))
            << failing;
    }
}

// ---- 2. "-" as the output is standard output ------------------------------

TEST(Output, DashIsStandardOutputForEveryOptionThatWrites) {
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi + "\n");
    write_file(scratch / "in.utf8", "Привет\n");
    const std::vector<std::vector<std::string>> runs = {
        {"-kw", "in"}, {"-ku", "in"}, {"-uw", "in.utf8"}, {"-a", "in"},
        {"--h", "in"}, {"--ae", "in"}};
    for (const std::vector<std::string>& run : runs) {
        std::vector<std::string> with_dash = run;
        with_dash.push_back("-");
        const ToolResult dash =
            run_tool({.arguments = with_dash, .directory = scratch.path()});
        const ToolResult plain =
            run_tool({.arguments = run, .directory = scratch.path()});
        EXPECT_EQ(dash.status, 0) << run[0] << dash.err;
        EXPECT_EQ(dash.out, plain.out) << run[0];
        EXPECT_EQ(dash.err, plain.err) << run[0];
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "in.utf8"}))
            << run[0];
    }
    // printf 'Привет\n' | tavrink -uw - -
    const ToolResult piped = run_tool({.arguments = {"-uw", "-", "-"},
                                       .directory = scratch.path(),
                                       .standard_input = scratch / "in.utf8"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, privet_win + "\n");
    EXPECT_EQ(piped.err, banner + "[UTF-8 -> WIN] " + using_standard_output +
                             done + run_report(1, 13) + all_done);
    // A file of that name is still there as "./-".
    const ToolResult named = run_tool(
        {.arguments = {"-kw", "in", "./-"}, .directory = scratch.path()});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(read_file(scratch / "-"), privet_win + "\n");
}

// ---- 3. A UTF-8 input that shrinks is not blamed for invalid sequences -----
// The input loses its end while the tool waits on a full FIFO as output, in
// the middle of a two-byte sequence: the lead byte is then followed by the
// zeros of the vanished page, which are not the file's.

TEST(Utf8Shrinking, ReportedAsChangedNotAsAnInvalidSequence) {
    signal(SIGPIPE, SIG_IGN);
    std::string input;
    while (input.size() < 1000000) input += "Ж";  // 0xD0 0x96
    for (const char* option : {"-uw", "-uk"}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", input);
        ASSERT_EQ(mkfifo((scratch / "out").c_str(), 0600), 0);
        const pid_t tool = start_tool(
            {.arguments = {option, "in", "out"}, .directory = scratch.path()});
        const int fifo = open((scratch / "out").c_str(), O_RDONLY);
        ASSERT_GE(fifo, 0);
        // The first block makes 128 KiB of output, twice what the FIFO
        // holds: after 4 KiB of it the tool still waits in that write.
        std::string received = read_exactly(fifo, 4096);
        // 999991 bytes: the last is the lead byte of a cut sequence.
        ASSERT_EQ(truncate((scratch / "in").c_str(), 999991), 0);
        received += drain(fifo);
        close(fifo);
        const ToolResult result = finish_tool(tool);
        EXPECT_EQ(result.status, 2) << option;
        // After the banner, the label and spinner steps.
        const std::string ending =
            "\n\a\tUnable to read file \"in\": it changed while it was read.\n" +
            all_done;
        ASSERT_GT(result.err.size(), ending.size()) << option;
        EXPECT_EQ(result.err.substr(result.err.size() - ending.size()), ending)
            << option << ": " << result.err;
        const char letter = option[2] == 'w' ? '\xC6' : '\xF6';  // Ж
        EXPECT_LT(received.size(), input.size() / 2) << option;
        EXPECT_EQ(received.find_first_not_of(letter), std::string::npos) << option;
    }
}

// ---- 4. A replaced file is on the disk before it takes the old one's name --

TEST(Durability, ReplacementIsSyncedBeforeTheRenameAndItsFolderAfter) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool old_target;
    };
    const Case cases[] = {
        {"new file", {"-kw", "in", "out"}, false},
        {"replaced file", {"-kw", "in", "out"}, true},
        {"in place", {"-kw", "in", "in"}, true},
        {"all tables over a file", {"-a", "in", "out"}, true},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        write_file(scratch / "in", privet_koi);
        if (c.old_target && c.arguments[2] == "out") write_file(scratch / "out", "old");
        const std::string log = scratch.path() + ".log";
        const ToolResult result = run_tool(
            {.arguments = c.arguments,
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                             "TAVRINK_FAULT_LOG=" + log}});
        const std::vector<std::string> calls = logged_operations(log);
        std::remove(log.c_str());
        EXPECT_EQ(result.status, 0) << c.name << result.err;
        const std::ptrdiff_t synced = position_of(calls, "fdatasync");
        const std::ptrdiff_t renamed = position_of(calls, "rename");
        const std::ptrdiff_t folder = position_of(calls, "fsync");
        ASSERT_GE(renamed, 0) << c.name;
        if (!c.old_target) {
            EXPECT_EQ(synced, -1) << c.name << ": a new file needs no sync";
            EXPECT_EQ(folder, -1) << c.name << ": a new file needs no sync";
            continue;
        }
        EXPECT_GE(synced, 0) << c.name;
        EXPECT_LT(synced, renamed) << c.name;
        EXPECT_GT(folder, renamed) << c.name;
    }
}

TEST(Durability, FailingDataSyncLeavesTheTargetAsItWas) {
    for (const bool in_place : {false, true}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", privet_koi);
        const std::string target = in_place ? "in" : "out";
        if (!in_place) write_file(scratch / "out", "old");
        const std::string old = read_file(scratch / target);
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", target},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                             "TAVRINK_FAULT=fdatasync:1:EIO:once"}});
        EXPECT_EQ(result.status, 2) << target;
        EXPECT_EQ(result.err,
                  banner + label(Mode::koi_win) + "\n\a\tUnable to write file \"" +
                      target + "\": Input/output error.\n" + all_done)
            << target;
        EXPECT_EQ(read_file(scratch / target), old) << target;
        const std::vector<std::string> names =
            in_place ? std::vector<std::string>{"in"}
                     : std::vector<std::string>{"in", "out"};
        EXPECT_EQ(scratch.entries(), names) << target;
    }
}

// A folder that cannot be synced after the rename: the target holds the
// complete new text by then, and the run says so.
TEST(Durability, FailingFolderSyncAfterTheRenameStillSucceeds) {
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    write_file(scratch / "out", "old");
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"},
         .directory = scratch.path(),
         .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                         "TAVRINK_FAULT=fsync:1:EIO:once"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(scratch / "out"), privet_win);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

// A file converted in place that another program changes after the tool
// has read it: the tool's text would throw that change away, so the file
// is left as the other program made it.  The tool is held at its first
// data sync, after reading and before the rename, while the file changes:
// written to at its end, saved anew under its name, or overwritten with
// as many bytes and its modification time set back to what it was
// (`touch -d`, a copy that keeps times), where the name, the size and the
// modification time are all as the tool read them and only the change
// time, which no program can set back, tells.
TEST(InPlace, FileChangedByAnotherProgramAfterItWasReadIsLeftAsItIsNow) {
    if (driving_windows_build())
        GTEST_SKIP() << "needs the preload library, which the Windows build "
                        "does not load";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string file;
        std::string said;  // what the run says of the file, on either stream
    };
    const std::string changed = "it changed while it was read.";
    const Case cases[] = {
        {"one table", {"-kw", "in", "in"}, "in",
         "Unable to read file \"in\": " + changed},
        {"found page", {"-gu", "in", "in"}, "in",
         "Unable to read file \"in\": " + changed},
        {"folder", {"-Gu", "-j", "1", "tree"}, "tree/in",
         "tree/in: KOI, failed: Unable to read file \"tree/in\": " + changed},
    };
    enum class Change { added_to, saved_anew, overwritten_with_old_time };
    const struct timespec then[2] = {{1577836800, 0}, {1577836800, 0}};
    for (const Case& c : cases) {
        for (const Change change : {Change::added_to, Change::saved_anew,
                                    Change::overwritten_with_old_time}) {
            SCOPED_TRACE(std::string(c.name) + ", change " +
                         std::to_string(static_cast<int>(change)));
            ScratchDirectory scratch;
            mkdir((scratch / "tree").c_str(), 0755);
            const std::string text = privet_koi + " \xD7\xD3\xC5\xCD\n";  // Привет всем
            write_file(scratch / c.file, text);
            ASSERT_EQ(utimensat(AT_FDCWD, (scratch / c.file).c_str(), then, 0), 0);
            ToolHold hold("fdatasync", 1);
            ToolRun run{.arguments = c.arguments, .directory = scratch.path()};
            hold.add_to(run);
            const pid_t tool = start_tool(run);
            hold.started();
            const bool reached = hold.reached();
            std::string now = text;
            if (reached && change == Change::added_to) {
                now += "more\n";
                const int file = open((scratch / c.file).c_str(), O_WRONLY | O_APPEND);
                EXPECT_EQ(write(file, "more\n", 5), 5);
                close(file);
            } else if (reached && change == Change::saved_anew) {
                now = "saved anew\n";
                write_file(scratch / "saved", now);
                rename((scratch / "saved").c_str(), (scratch / c.file).c_str());
            } else if (reached) {
                // The change time has the grain of the kernel's clock tick:
                // an overwrite in the tick the tool opened the file in would
                // leave it as the tool saw it.  The test waits for the next
                // tick, touching the file's mode, as a slower writer would.
                struct stat seen {}, now_status {};
                ASSERT_EQ(stat((scratch / c.file).c_str(), &seen), 0);
                do {
                    ASSERT_EQ(chmod((scratch / c.file).c_str(), seen.st_mode & 07777), 0);
                    ASSERT_EQ(stat((scratch / c.file).c_str(), &now_status), 0);
                } while (now_status.st_ctim.tv_sec == seen.st_ctim.tv_sec &&
                         now_status.st_ctim.tv_nsec == seen.st_ctim.tv_nsec);
                now.replace(0, 5, "NEW! ");
                const int file = open((scratch / c.file).c_str(), O_WRONLY);
                EXPECT_EQ(pwrite(file, "NEW! ", 5, 0), 5);
                close(file);
                EXPECT_EQ(utimensat(AT_FDCWD, (scratch / c.file).c_str(), then, 0), 0);
            }
            hold.release();
            const ToolResult result = finish_tool(tool);
            ASSERT_TRUE(reached) << result.err;
            EXPECT_EQ(result.status, 2);
            EXPECT_NE((result.out + result.err).find(c.said), std::string::npos)
                << result.out << result.err;
            EXPECT_EQ(read_file(scratch / c.file), now);
            const std::vector<std::string> left =
                c.file == "in" ? std::vector<std::string>{"in", "tree"}
                               : std::vector<std::string>{"tree"};
            EXPECT_EQ(scratch.entries(), left);
            if (c.file != "in") {
                EXPECT_EQ(directory_entries(scratch / "tree"),
                          std::vector<std::string>{"in"});
            }
        }
    }
}

// ---- 10. -g: the suggested command quoted, the sample line cut ------------

TEST(Detection, SuggestedCommandIsQuotedForTheShellItIsPastedInto) {
    const bool windows = driving_windows_build();
    struct Case {
        std::string name;
        std::string posix;    // the word in a POSIX shell
        std::string windows;  // in cmd.exe
    };
    const Case cases[] = {
        {"sample", "sample", "sample"},
        {"Письмо.koi", "Письмо.koi", "Письмо.koi"},
        {"my letter;date.txt", "'my letter;date.txt'", "\"my letter;date.txt\""},
        {"it's.koi", "'it'\\''s.koi'", "it's.koi"},
        {"$HOME.koi", "'$HOME.koi'", "$HOME.koi"},
        {"100%.koi", "100%.koi", "\"100%.koi\""},
        {"a&b(1).koi", "'a&b(1).koi'", "\"a&b(1).koi\""},
    };
    ScratchDirectory scratch;
    const std::string text =
        encoded("KOI8-R", "Не спеши, а то успеешь.\nВторая строка.\n");
    for (const Case& c : cases) {
        write_file(scratch / c.name, text);
        const ToolResult result =
            run_tool({.arguments = {"-g", c.name}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(first_line(result.out), "KOI") << c.name;
        EXPECT_EQ(line_after(result.out, "To UTF-8: "),
                  "tavrink -ku " + (windows ? c.windows : c.posix))
            << c.name;
    }
}

// At most 240 bytes of UTF-8, cut between two characters.
TEST(Detection, SampleLineIsCutAt240BytesOfWhatIsShown) {
    struct Case {
        const char* charset;
        const char* answer;
        std::string text;
        std::string shown;
    };
    std::string koi_text = "1. ", win_text, utf8_text = "Ж";
    for (int i = 0; i < 20; ++i) koi_text += "Не спеши, а то успеешь. ";
    for (int i = 0; i < 10; ++i) win_text += "Заказ № 7 — готов… Цена — сто рублей. ";
    for (int i = 0; i < 5; ++i)
        utf8_text += "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    const Case cases[] = {
        // Two-byte letters: 239 bytes, the 240th being half a letter.
        {"KOI8-R", "KOI", koi_text,
         "1. Не спеши, а то успеешь. Не спеши, а то успеешь. Не спеши, а то "
         "успеешь. Не спеши, а то успеешь. Не спеши, а то успеешь. Не спеши, "
         "а то усп"},
        // Three-byte marks: 238 bytes, before an ellipsis.
        {"CP1251", "WIN", win_text,
         "Заказ № 7 — готов… Цена — сто рублей. Заказ № 7 — готов… Цена — "
         "сто рублей. Заказ № 7 — готов… Цена — сто рублей. Заказ № 7 — "
         "готов"},
        // UTF-8 as it is: the sequence that 240 bytes cut is left out.
        {"UTF-8", "UTF-8", utf8_text,
         "ЖСъешь же ещё этих мягких французских булок, да выпей чаю. Съешь "
         "же ещё этих мягких французских булок, да выпей чаю. Съешь же ещё "
         "эти"},
    };
    ScratchDirectory scratch;
    for (const Case& c : cases) {
        write_file(scratch / "sample", encoded(c.charset, c.text + "\n"));
        const ToolResult result = run_tool(
            {.arguments = {"-g", "sample"}, .directory = scratch.path()});
        EXPECT_EQ(first_line(result.out), c.answer);
        EXPECT_EQ(line_after(result.out, "Line: "), c.shown) << c.charset;
        EXPECT_LE(line_after(result.out, "Line: ").size(), 240u) << c.charset;
    }
}

// ---- 11. An option of this project's without a file ------------------------

TEST(FrontEnd, AddedOptionsWithoutAFileSayTheFileNameIsMissing) {
    const std::string missing = "\n\a\tMissing file name.\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-g"}, banner + missing},
        {{"-ku"}, banner + "[KOI -> UTF-8] " + missing},
        {{"-um"}, banner + "[UTF-8 -> MAC] " + missing},
        // The original options keep their answers.
        {{"-s"}, banner + "\n\a\tInvalid options set.\n"},
        {{"-kw"}, banner + label(Mode::koi_win) + usage},
    };
    for (const auto& [arguments, err] : cases) {
        ScratchDirectory scratch;
        const ToolResult result =
            run_tool({.arguments = arguments, .directory = scratch.path()});
        EXPECT_EQ(result.status, 1) << arguments[0];
        EXPECT_EQ(result.err, err) << arguments[0];
        EXPECT_EQ(result.out, "") << arguments[0];
    }
}
