// Hostile surroundings: whatever the process is started with or meets, the
// target holds its old or its complete new content, nothing is left behind,
// and the status and a message say what happened.

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected.hpp"
#include "tool_runner.hpp"
#include "unchanged.hpp"

namespace {

const std::string changed_while_read =
    "\n\a\tUnable to read file \"in\": it changed while it was read.\n";

// Text with every byte value, so a misplaced or made-up byte shows.
std::string varied_text(std::size_t size) {
    std::string text = letters(size);
    for (std::size_t i = 0; i < size; i += 7)
        text[i] = static_cast<char>(0x80 + (i / 7) % 128);
    return text;
}

// Writes the content to a FIFO as the tool reads it, ignoring a reader
// that goes away or a tool that ends without opening it.
void write_fifo(const std::string& path, const std::string& content,
                pid_t tool) {
    const int fifo = open_fifo_end(path, O_WRONLY, tool);
    if (fifo < 0) return;
    for (std::size_t at = 0; at < content.size();) {
        const ssize_t written = write(fifo, content.data() + at,
                                      std::min<std::size_t>(4096, content.size() - at));
        if (written <= 0) break;
        at += static_cast<std::size_t>(written);
    }
    close(fifo);
}

std::vector<std::string> without(std::vector<std::string> names,
                                 const std::string& name) {
    std::erase(names, name);
    return names;
}

struct ShrinkCase {
    const char* option;
    std::string (*expected)(const std::string& input);
};

std::string converted_koi_win(const std::string& input) {
    return translated(Mode::koi_win, input);
}

std::string ends_with_message(const std::string& err) {
    return err.size() >= changed_while_read.size() + all_done.size()
               ? err.substr(err.size() - changed_while_read.size() -
                            all_done.size())
               : err;
}

}  // namespace

// The input loses its last ten bytes while the tool writes to a FIFO: they
// are inside the last mapped page, where they would read as zeros.
TEST(Shrinking, InsideTheLastPageFailsBeforeAnyMadeUpByte) {
    signal(SIGPIPE, SIG_IGN);
    const ShrinkCase cases[] = {
        {"-kw", converted_koi_win},
        {"--h", reference_dump},
        {"-a", all_sections},
    };
    for (const ShrinkCase& c : cases) {
        ScratchDirectory scratch;
        const std::string input = varied_text(1000000);
        write_file(scratch / "in", input);
        ASSERT_EQ(mkfifo((scratch / "out").c_str(), 0600), 0);
        const pid_t tool = start_tool(
            {.arguments = {c.option, "in", "out"}, .directory = scratch.path()});
        const int fifo = open_fifo_end(scratch / "out", O_RDONLY, tool);
        ASSERT_GE(fifo, 0);
        // The tool now waits on the full FIFO with most of the file to go.
        std::string received = read_exactly(fifo, 65536);
        ASSERT_EQ(truncate((scratch / "in").c_str(), 999990), 0);
        received += drain(fifo);
        close(fifo);
        const ToolResult result = finish_tool(tool);
        EXPECT_EQ(result.status, 2) << c.option;
        EXPECT_EQ(ends_with_message(result.err), changed_while_read + all_done)
            << c.option;
        const std::string expected = c.expected(input);
        ASSERT_LT(received.size(), expected.size()) << c.option;
        EXPECT_TRUE(received == expected.substr(0, received.size()))
            << c.option << ": bytes that were never in the input";
    }
}

// Which call of `operation` comes last before the `nth` call of `before`,
// in a run of the tool with these arguments: a moment of the run named by
// what the tool does there, found in a run like the one to be held.
long last_call_before(const std::vector<std::string>& arguments,
                      const std::string& directory, const std::string& operation,
                      const std::string& before, long nth) {
    const std::string log = directory + ".calls";
    run_tool({.arguments = arguments,
              .directory = directory,
              .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                              "TAVRINK_FAULT_LOG=" + log}});
    std::istringstream lines(read_file(log));
    std::remove(log.c_str());
    long calls = 0, last = 0, seen = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == before && ++seen == nth) return last;
        if (line == operation) last = ++calls;
    }
    return 0;
}

// Every pass of -a must read what the first one read.  The file is cut
// while the tool is held at the seek back to the start that ends the first
// pass (the last seek before the second pass maps the file, which that
// pass's reader seeks just before), so the second pass reads the shorter
// file from its start, and the run fails at its end.
TEST(Shrinking, BetweenThePassesOfAllTables) {
    signal(SIGPIPE, SIG_IGN);
    ScratchDirectory scratch;
    const std::string input = varied_text(200000);
    write_file(scratch / "in", input);
    const std::vector<std::string> arguments = {"-a", "in", "out"};
    // Counted on a run into standard output, which is written as it goes,
    // as the FIFO is (into a new file both threads would read chunks at
    // their places, mapping nothing).
    const long seek_back =
        last_call_before({"-a", "in", "-"}, scratch.path(), "lseek", "mmap", 2) - 1;
    ASSERT_GT(seek_back, 0);
    ASSERT_EQ(mkfifo((scratch / "out").c_str(), 0600), 0);
    ToolHold hold("lseek", seek_back);
    ToolRun run{.arguments = arguments, .directory = scratch.path()};
    hold.add_to(run);
    const pid_t tool = start_tool(run);
    hold.started();
    const int fifo = open_fifo_end(scratch / "out", O_RDONLY, tool);
    ASSERT_GE(fifo, 0);
    std::string received;
    std::thread reader([&] { received = drain(fifo); });
    const bool held = hold.reached();
    const bool cut = held && truncate((scratch / "in").c_str(), 100000) == 0;
    hold.release();
    const ToolResult result = finish_tool(tool);
    reader.join();
    close(fifo);
    ASSERT_TRUE(held) << result.err;
    ASSERT_TRUE(cut);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(ends_with_message(result.err), changed_while_read + all_done);
    // The first section whole, then the second banner and the second
    // pass's conversion of the shorter file; never a third section.
    const std::string sections = all_sections(input);
    const std::string shorter = all_sections(input.substr(0, 100000));
    const std::size_t second_banner = sections.find("\n\n-----", 10);
    const std::size_t third_banner = shorter.find("\n\n-----", second_banner - 100000 + 10);
    const std::string expected =
        sections.substr(0, second_banner) +
        shorter.substr(second_banner - 100000,
                       third_banner - (second_banner - 100000));
    EXPECT_TRUE(received == expected)
        << received.size() << " bytes against " << expected.size();
}

// A file that is read, not mapped (here standard input left past its
// first byte), and is cut while the tool is held at its second read: the
// read comes to the new end, which is short of the size the file had, so
// the run fails rather than take the shorter file for the whole.
TEST(Shrinking, AtTheEndOfAFileThatIsRead) {
    ScratchDirectory scratch;
    const std::string input = varied_text(1000000);
    write_file(scratch / "in", input);
    write_file(scratch / "out", "old");
    const int in = open((scratch / "in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_EQ(lseek(in, 1, SEEK_SET), 1);
    ToolHold hold("read", 2);
    ToolRun run{.arguments = {"-kw", "-", "out"},
                .directory = scratch.path(),
                .inherited = {{0, in}}};
    hold.add_to(run);
    const pid_t tool = start_tool(run);
    hold.started();
    close(in);
    const bool held = hold.reached();
    const bool cut = held && truncate((scratch / "in").c_str(), 500000) == 0;
    hold.release();
    const ToolResult result = finish_tool(tool);
    ASSERT_TRUE(held) << result.err;
    ASSERT_TRUE(cut);
    EXPECT_EQ(result.status, 2);
    const std::string message =
        "\n\a\tUnable to read file \"-\": it changed while it was read.\n" +
        all_done;
    ASSERT_GE(result.err.size(), message.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - message.size()), message);
    EXPECT_EQ(read_file(scratch / "out"), "old");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

// Started without some of its standard descriptors, the tool must not let
// a file of its own take their numbers: messages would land in it.
TEST(Descriptors, ClosedAtStartDoNotCatchMessages) {
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<int> closed;
        bool fifo_input;
        std::string (*expected)(const std::string& input);
    };
    const Case cases[] = {
        {"-kw, 0 and 2 closed", {"-kw", "in", "out"}, {0, 2}, false,
         converted_koi_win},
        {"-kw, 1 and 2 closed", {"-kw", "in", "out"}, {1, 2}, false,
         converted_koi_win},
        {"-a from a FIFO, 0 and 2 closed", {"-a", "in", "out"}, {0, 2}, true,
         all_sections},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const std::string input = varied_text(100000);
        if (c.fifo_input) {
            ASSERT_EQ(mkfifo((scratch / "in").c_str(), 0600), 0);
        } else {
            write_file(scratch / "in", input);
        }
        const pid_t tool = start_tool({.arguments = c.arguments,
                                       .directory = scratch.path(),
                                       .closed_descriptors = c.closed});
        if (c.fifo_input) write_fifo(scratch / "in", input, tool);
        const ToolResult result = finish_tool(tool);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_TRUE(read_file(scratch / "out") == c.expected(input)) << c.name;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
            << c.name;
    }
}

// A closed descriptor that the run itself needs fails the run, as it would
// have: nothing is read from nowhere or written into nowhere with status 0.
TEST(Descriptors, ClosedAtStartAndNeededFailTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int closed;
        std::string message;
    };
    const Case cases[] = {
        {"standard output closed", {"-kw", "in"}, 1,
         "[KOI -> WIN] \nUsing standart output file...\n\n\a\tUnable to write "
         "standard output: Bad file descriptor.\n" + all_done},
        {"standard input closed", {"-kw", "-", "out"}, 0,
         "[KOI -> WIN] \n\a\tUnable to read file \"-\": Bad file "
         "descriptor.\n" + all_done},
        {"standard output closed under -s", {"-s", "in"}, 1,
         "\n\a\tUnable to write standard output: Bad file descriptor.\n"},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        write_in_and_out(scratch, "\xF0\xD2\xC9\n", "old");
        const ToolResult result = run_tool({.arguments = c.arguments,
                                            .directory = scratch.path(),
                                            .closed_descriptors = {c.closed}});
        expect_failed_leaving_out_as_it_was(result, scratch, c.message, "old",
                                            c.name);
    }
}

// Every signal whose default action ends the process removes the temporary
// file first and ends the process by that same signal.
TEST(Signals, EveryFatalSignalRemovesTheTemporaryFile) {
    signal(SIGPIPE, SIG_IGN);
    for (int signal_number :
         {SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
          SIGPROF, SIGPOLL, SIGPWR, SIGSTKFLT, SIGSYS, SIGTRAP, SIGABRT, SIGSEGV,
          SIGFPE, SIGILL, SIGBUS, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
        ScratchDirectory scratch;
        ASSERT_EQ(mkfifo((scratch / "in").c_str(), 0600), 0);
        write_file(scratch / "out", "old");
        DirectoryWatch watch(scratch.path());
        const pid_t tool = start_tool(
            {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
        const int feed = open_fifo_end(scratch / "in", O_WRONLY, tool);
        ASSERT_GE(feed, 0);
        (void)!write(feed, "abc", 3);
        // Hold the run mid-way: the input stays open, the temporary file
        // exists (made with the signals held off, so it is the handler's
        // to remove from the moment it is seen).
        const bool created = !watch.wait_for_new(".tavrink-", tool).empty();
        if (!created) close(feed);
        ASSERT_TRUE(created) << strsignal(signal_number) << ": "
                             << finish_tool(tool).err;
        kill(tool, signal_number);
        const ToolResult result = finish_tool(tool);
        close(feed);
        EXPECT_EQ(result.signal, signal_number) << strsignal(signal_number);
        EXPECT_EQ(read_file(scratch / "out"), "old");
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
            << strsignal(signal_number);
    }
}

TEST(Signals, OneIgnoredAtStartStaysIgnored) {
    signal(SIGPIPE, SIG_IGN);
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo((scratch / "in").c_str(), 0600), 0);
    DirectoryWatch watch(scratch.path());
    const pid_t tool = start_tool({.arguments = {"-kw", "in", "out"},
                                   .directory = scratch.path(),
                                   .ignored_signals = {SIGUSR1}});
    const int feed = open_fifo_end(scratch / "in", O_WRONLY, tool);
    ASSERT_GE(feed, 0);
    (void)!write(feed, "\xF0\xD2\xC9", 3);
    // The tool has set up its signals once it makes its temporary file.
    const bool created = !watch.wait_for_new(".tavrink-", tool).empty();
    if (!created) close(feed);
    ASSERT_TRUE(created) << finish_tool(tool).err;
    kill(tool, SIGUSR1);
    ASSERT_EQ(write(feed, "\xD7\xC5\xD4", 3), 3);
    close(feed);
    const ToolResult result = finish_tool(tool);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), "\xCF\xF0\xE8\xE2\xE5\xF2");
}

// Standard error is a pipe whose reader goes away mid-run: the next
// spinner step raises SIGPIPE, which must not leave the temporary file.
TEST(Signals, StandardErrorWhoseReaderGoesAway) {
    signal(SIGPIPE, SIG_IGN);
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo((scratch / "in").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((scratch / "err").c_str(), 0600), 0);
    write_file(scratch / "out", "old");
    const pid_t tool = start_tool({.arguments = {"-kw", "in", "out"},
                                   .directory = scratch.path(),
                                   .standard_error = scratch / "err"});
    const int err = open_fifo_end(scratch / "err", O_RDONLY, tool);
    ASSERT_GE(err, 0);
    const std::string first = banner + label(Mode::koi_win);
    EXPECT_EQ(read_exactly(err, first.size()), first);
    close(err);
    write_fifo(scratch / "in", varied_text(200000), tool);
    const ToolResult result = finish_tool(tool);
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(read_file(scratch / "out"), "old");
    EXPECT_EQ(without(scratch.entries(), "err"),
              (std::vector<std::string>{"in", "out"}));
}

// A signal right after a failed rename must not remove the file that holds
// the only converted text.
TEST(Signals, RightAfterAFailedRenameTheConvertedTextStays) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
    write_file(scratch / "out", "old");
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"},
         .directory = scratch.path(),
         .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                         "TAVRINK_FAULT=rename:1:EXDEV:once",
                         "TAVRINK_FAULT_SIGNAL=" + std::to_string(SIGTERM)}});
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(read_file(scratch / "out"), "old");
    const std::vector<std::string> entries = scratch.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].rfind(".tavrink-", 0), 0u);
    EXPECT_EQ(read_file(scratch / entries[0]), "\xCF\xF0\xE8\xE2\xE5\xF2");
}

// A temporary file that cannot be removed after a failure is named.
TEST(Failures, TemporaryFileThatCannotBeRemovedIsNamed) {
    ScratchDirectory scratch;
    write_file(scratch / "in", letters(100000));
    write_file(scratch / "out", "old");
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"},
         .directory = scratch.path(),
         .file_size_limit = 50000,
         .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                         "TAVRINK_FAULT=unlink:1:EROFS:once"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_file(scratch / "out"), "old");
    const std::vector<std::string> entries = scratch.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(result.err,
              banner + label(Mode::koi_win) +
                  "\n\a\tUnable to write file \"out\": File too large.\n" +
                  "\tThe temporary file \"./" + entries[0] +
                  "\" could not be removed: Read-only file system.\n" +
                  all_done);
}

// The output path is a FIFO when the tool looks at it and a regular file
// when it opens it: the file must be replaced, not overwritten in place.
TEST(Output, FifoSwappedForAFileAtTheOpening) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
    ASSERT_EQ(mkfifo((scratch / "out").c_str(), 0600), 0);
    write_file(scratch / "swap", std::string(1000, 'o'));
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"},
         .directory = scratch.path(),
         .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                         "TAVRINK_SWAP_AT_OPEN=out=swap"}});
    EXPECT_EQ(result.status, 0) << result.err;
    // Read only what is a file by now: a tool that failed early leaves the
    // FIFO, which would wait for a writer for ever.
    struct stat info {};
    ASSERT_EQ(lstat((scratch / "out").c_str(), &info), 0);
    ASSERT_TRUE(S_ISREG(info.st_mode)) << "out is still not a regular file";
    EXPECT_EQ(read_file(scratch / "out"), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

// A path that names one of the tool's own descriptors writes through it,
// so a file opened to append keeps what it held, and a deleted file is not
// brought back under a new name.
TEST(Output, OwnDescriptorsAreWrittenThrough) {
    const std::string input = "\xF0\xD2\xC9\xD7\xC5\xD4";
    const std::string output = "\xCF\xF0\xE8\xE2\xE5\xF2";
    ScratchDirectory held;
    write_file(held / "log", "");
    // This test process's own descriptor for a file that is the tool's
    // standard output too, as a script's /proc/$$/fd/1 is.
    const std::string other_process = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const std::string& path :
         {std::string("/dev/stdout"), std::string("/dev/fd/1"),
          std::string("/proc/self/fd/1"), std::string("/proc/thread-self/fd/1"),
          std::string("/dev/fd/../fd/1"), std::string("/proc/self/fd/../fd/01"),
          std::string("/proc/./self/fd/1"), std::string("/dev/./stdout"),
          other_process}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", input);
        write_file(scratch / "log", "old\n");
        const int ours = open((scratch / "log").c_str(), O_RDONLY | O_CLOEXEC);
        const std::string named =
            path == other_process ? path + std::to_string(ours) : path;
        const ToolResult result =
            run_tool({.arguments = {"-kw", "in", named},
                      .directory = scratch.path(),
                      .standard_output = scratch / "log",
                      .append_output = true});
        close(ours);
        EXPECT_EQ(result.status, 0) << path;
        EXPECT_EQ(read_file(scratch / "log"), "old\n" + output) << path;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "log"}))
            << path;
    }
    for (const char* path : {"/dev/fd/3", "/proc/self/fd/3"}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", input);
        write_file(scratch / "log", "old\n");
        const int log =
            open((scratch / "log").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        ASSERT_GE(log, 0);
        ASSERT_EQ(unlink((scratch / "log").c_str()), 0);
        const ToolResult result = run_tool({.arguments = {"-kw", "in", path},
                                            .directory = scratch.path(),
                                            .inherited = {{3, log}}});
        EXPECT_EQ(result.status, 0) << path << "\n" << result.err;
        char held[64] = {};
        const ssize_t size = pread(log, held, sizeof held, 0);
        close(log);
        EXPECT_EQ(std::string(held, size > 0 ? static_cast<std::size_t>(size) : 0),
                  "old\n" + output)
            << path;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in"})) << path;
    }
    // A descriptor the tool was not given is no name for one of its own.
    ScratchDirectory scratch;
    write_file(scratch / "in", input);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "/dev/fd/7"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              unable_to_open("/dev/fd/7", "Bad file descriptor") +
                              all_done);
    EXPECT_EQ(read_file(scratch / "in"), input);
}

// Standard output (or an output written as it goes) that is the input
// file would be read back as it grows.
// `tavrink -kw f >> f`, in a POSIX shell or in cmd.
TEST(Output, InputThatIsAlsoWhereTheOutputGoesIsRefused) {
    std::vector<std::vector<std::string>> runs = {
        {"-kw", "f"}, {"-a", "f"}, {"--h", "f"}};
    // Windows has no name for standard output.
    if (!driving_windows_build()) runs.push_back({"-kw", "f", "/dev/stdout"});
    for (const std::vector<std::string>& arguments : runs) {
        ScratchDirectory scratch;
        write_file(scratch / "f", "\xF0\xD2\xC9\n");
        const ToolResult result = run_tool({.arguments = arguments,
                                            .directory = scratch.path(),
                                            .standard_output = scratch / "f",
                                            .append_output = true});
        EXPECT_EQ(result.status, 2) << arguments[0];
        EXPECT_NE(result.err.find("\n\a\tInput file \"f\" is also the output; "
                                  "nothing was converted.\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(scratch / "f"), "\xF0\xD2\xC9\n") << arguments[0];
    }
}

TEST(Output, SameFifoAsInputAndOutputIsRefused) {
    // The tool may have refused and gone before the line below is written.
    signal(SIGPIPE, SIG_IGN);
    ScratchDirectory scratch;
    ASSERT_EQ(mkfifo((scratch / "p").c_str(), 0600), 0);
    const pid_t tool = start_tool(
        {.arguments = {"-kw", "p", "p"}, .directory = scratch.path()});
    const int feed = open_fifo_end(scratch / "p", O_WRONLY, tool);
    ASSERT_GE(feed, 0);
    (void)!write(feed, "hi\n", 3);
    const ToolResult result = finish_tool(tool);
    close(feed);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              "\n\a\tInput file \"p\" is also the output; "
                              "nothing was converted.\n" + all_done);
}

// `tavrink -kw f out 2> f`: the messages would end up in the converted
// text.
TEST(Output, InputThatIsAlsoStandardErrorIsRefused) {
    ScratchDirectory scratch;
    write_file(scratch / "f", "\xF0\xD2\xC9\n");
    const ToolResult result = run_tool({.arguments = {"-kw", "f", "out"},
                                        .directory = scratch.path(),
                                        .standard_error = scratch / "f"});
    EXPECT_EQ(result.status, 2);
    // Standard error was made the file (emptied, as the runner opens it);
    // the messages went there, and nothing was read back or converted.
    EXPECT_EQ(read_file(scratch / "f"),
              banner + label(Mode::koi_win) +
                  "\n\a\tInput file \"f\" is also the output; nothing was "
                  "converted.\n" + all_done);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"f"}));
}

TEST(Output, EmptyOutputNameIsNoRequestForStandardOutput) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "abc");
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", ""}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              "\n\a\tMissing file name.\n" + all_done);
}

// Files in /proc say their size is 0 and still have content: nothing
// shrank.
TEST(Inputs, ProcFilesAreReadWhole) {
    const std::string version = read_file("/proc/version");
    if (version.empty()) GTEST_SKIP() << "no /proc/version here";
    const ToolResult result = run_tool({.arguments = {"-kw", "/proc/version"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, translated(Mode::koi_win, version));
}

// Files in /sys say their size is a page and hold a line: into a named
// output, on one thread or two, the file is read to the end a read finds,
// as into standard output.  Their text is ASCII, which every conversion
// here keeps as it is.
TEST(Inputs, SysFilesLongerThanTheirTextAreReadWhole) {
    const char* const candidates[] = {
        "/sys/kernel/mm/transparent_hugepage/enabled",
        "/sys/devices/system/cpu/online", "/sys/kernel/uevent_seqnum",
        "/sys/power/state", "/sys/kernel/profiling"};
    std::string path;
    std::string text;
    for (const char* candidate : candidates) {
        struct stat status;
        text = read_file(candidate);
        if (stat(candidate, &status) == 0 && !text.empty() &&
            static_cast<std::size_t>(status.st_size) > text.size()) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) GTEST_SKIP() << "no /sys file that says more than it holds";
    for (const char* option : {"-kw", "-ku", "-uw"}) {
        for (const char* threads : {"1", "2"}) {
            const std::string where =
                std::string(option) + " threads " + threads + " " + path;
            ScratchDirectory scratch;
            const ToolResult result =
                run_tool({.arguments = {option, path, "out"},
                          .directory = scratch.path(),
                          .environment = {std::string("TAVRINK_THREADS=") +
                                          threads}});
            EXPECT_EQ(result.status, 0) << where << result.err;
            EXPECT_EQ(read_file(scratch / "out"), text) << where;
            EXPECT_EQ(scratch.entries(), std::vector<std::string>{"out"})
                << where;
        }
    }
}

// -a through standard input starts each pass where standard input stood
// when the tool got it.
TEST(Inputs, AllTablesFromStandardInputStartWhereItStands) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "0123456789ABCDEFGHIJ\n");
    const int input = open((scratch / "in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(lseek(input, 10, SEEK_SET), 10);
    const ToolResult result = run_tool({.arguments = {"-a", "-", "out"},
                                        .directory = scratch.path(),
                                        .inherited = {{0, input}}});
    close(input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), all_sections("ABCDEFGHIJ\n"));
}

TEST(Statistics, ReportThatCannotBeWritten) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "a\nb\n");
    const ToolResult result = run_tool({.arguments = {"-s", "in"},
                                        .directory = scratch.path(),
                                        .standard_output = "/dev/full"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              banner + "\n\a\tUnable to write standard output: No space left "
                       "on device.\n");
}

namespace {

std::string access_acl_text(const std::string& path) {
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return "";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    const std::string result = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return result;
}

bool set_acl(const std::string& path, acl_type_t type, const char* text) {
    acl_t acl = acl_from_text(text);
    const bool set = acl && acl_set_file(path.c_str(), type, acl) == 0;
    if (acl) acl_free(acl);
    return set;
}

}  // namespace

TEST(Attributes, ReplacedFileKeepsItsAclAndUserAttributes) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
    write_file(scratch / "out", "old");
    if (!set_acl(scratch / "out", ACL_TYPE_ACCESS,
                 "u::rw-,u:65534:r--,g::r--,m::r--,o::---"))
        GTEST_SKIP() << "no access control lists here: " << strerror(errno);
    if (setxattr((scratch / "out").c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here: " << strerror(errno);
    const std::string acl = access_acl_text(scratch / "out");
    ASSERT_NE(acl.find("user:65534:r--"), std::string::npos) << acl;

    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(access_acl_text(scratch / "out"), acl);
    char note[16] = {};
    EXPECT_EQ(getxattr((scratch / "out").c_str(), "user.note", note, sizeof note),
              4);
    EXPECT_STREQ(note, "kept");
}

// ENODATA from the attribute calls says there is no attribute to carry
// over (one listed but gone by the time it is read, or a file system that
// answers so for a file without any), not that the replacement failed.
TEST(Attributes, NoAttributeToCarryOverIsNoFailure) {
    for (const char* fault :
         {"TAVRINK_FAULT=llistxattr:1:ENODATA:onward",
          "TAVRINK_FAULT=getxattr:1:ENODATA:onward"}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
        write_file(scratch / "out", "old");
        if (setxattr((scratch / "out").c_str(), "user.note", "kept", 4, 0) != 0)
            GTEST_SKIP() << "no user extended attributes here: " << strerror(errno);
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", "out"},
             .directory = scratch.path(),
             .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY, fault}});
        EXPECT_EQ(result.status, 0) << fault << "\n" << result.err;
        EXPECT_EQ(result.err.find("Unable"), std::string::npos) << result.err;
        EXPECT_EQ(read_file(scratch / "out"), "\xCF\xF0\xE8\xE2\xE5\xF2") << fault;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
            << fault;
    }
}

TEST(Attributes, NewFileHonoursTheDirectoryDefaultAcl) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
    if (!set_acl(scratch.path(), ACL_TYPE_DEFAULT,
                 "u::rwx,u:65534:rw-,g::r-x,m::rwx,o::---"))
        GTEST_SKIP() << "no default access control lists here: "
                     << strerror(errno);
    // What a plain create gives a new file in that directory, under the
    // same umask (which a default ACL overrides).
    const mode_t old_mask = umask(077);
    const int plain = open((scratch / "plain").c_str(),
                           O_WRONLY | O_CREAT | O_EXCL, 0666);
    umask(old_mask);
    ASSERT_GE(plain, 0);
    close(plain);
    const ToolResult result =
        run_tool({.arguments = {"-kw", "in", "out"},
                  .directory = scratch.path(),
                  .umask_value = 077});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(access_acl_text(scratch / "out"), access_acl_text(scratch / "plain"));
    EXPECT_NE(access_acl_text(scratch / "out").find("user:65534:rw-"),
              std::string::npos);
    EXPECT_EQ(permissions_of(scratch / "out"), permissions_of(scratch / "plain"));
}

// The libraries the tests preload into the tool stand in for open() and
// open64(): the mode of a file the tool creates reaches the system intact.
TEST(PreloadedLibraries, PassTheModeOfANewFileOn) {
    for (const char* library : {FAULT_LIBRARY, TREE_STOP_LIBRARY}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
        const ToolResult result =
            run_tool({.arguments = {"-kw", "in", "out"},
                      .directory = scratch.path(),
                      .umask_value = 027,
                      .environment = {std::string("LD_PRELOAD=") + library}});
        EXPECT_EQ(result.status, 0) << library << "\n" << result.err;
        EXPECT_EQ(permissions_of(scratch / "out"), 0640u) << library;
    }
}

// What an ordinary user may not do; run as nobody when the suite runs as
// root, which permission bits do not hold back.
TEST(OrdinaryUser, RefusedWithTheReasonAndNothingChanged) {
    ScratchDirectory scratch;
    const std::string input = "\xF0\xD2\xC9\xD7\xC5\xD4";
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
    write_file(scratch / "in", input);
    ASSERT_EQ(chmod((scratch / "in").c_str(), 0644), 0);
    write_file(scratch / "secret", input);
    ASSERT_EQ(chmod((scratch / "secret").c_str(), 0), 0);
    ASSERT_EQ(mkdir((scratch / "closed").c_str(), 0555), 0);

    const ToolResult unreadable =
        run_tool({.arguments = {"-kw", "secret", "/dev/null"},
                  .directory = scratch.path(),
                  .as_nobody = true});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_EQ(unreadable.err, banner + label(Mode::koi_win) +
                                  unable_to_open("secret", "Permission denied") +
                                  all_done);

    const ToolResult closed =
        run_tool({.arguments = {"-kw", "in", "closed/out"},
                  .directory = scratch.path(),
                  .as_nobody = true});
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, banner + label(Mode::koi_win) +
                              unable_to_open("closed/out", "Permission denied") +
                              all_done);
    EXPECT_EQ(scratch.entries(),
              (std::vector<std::string>{"closed", "in", "secret"}));

    // Someone else's file in a directory with the sticky bit, as in /tmp:
    // writable, but not to be renamed over.  The converted text is kept.
    if (!root) GTEST_SKIP() << "needs root to give a file to someone else";
    ASSERT_EQ(mkdir((scratch / "sticky").c_str(), 0700), 0);
    ASSERT_EQ(chmod((scratch / "sticky").c_str(), 01777), 0);
    write_file(scratch / "sticky/in", input);
    write_file(scratch / "sticky/out", "old");
    ASSERT_EQ(chmod((scratch / "sticky/out").c_str(), 0666), 0);
    const ToolResult sticky =
        run_tool({.arguments = {"-kw", "in", "out"},
                  .directory = scratch / "sticky",
                  .as_nobody = true});
    EXPECT_EQ(sticky.status, 2) << sticky.err;
    EXPECT_EQ(read_file(scratch / "sticky/out"), "old");
    std::vector<std::string> entries = directory_entries(scratch / "sticky");
    ASSERT_EQ(entries.size(), 3u) << sticky.err;
    EXPECT_EQ(sticky.err,
              banner + label(Mode::koi_win) +
                  unable_to_open("out", "Operation not permitted") +
                  "\tThe converted text is kept in \"./" + entries[0] +
                  "\".\n" + all_done);
    EXPECT_EQ(read_file(scratch / ("sticky/" + entries[0])),
              "\xCF\xF0\xE8\xE2\xE5\xF2");
}
