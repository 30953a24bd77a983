// The Windows program as a Windows user meets it: file attributes, files
// that other programs hold open, disks that fill up, console output and
// Ctrl-C.  These run only against the Windows build, under Wine, which
// tests/wine/run_end_to_end.sh tells the tests about; attributes are
// set and read with the system's own attrib command, so that what the tool
// did is judged by Windows itself.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "expected.hpp"
#include "tool_runner.hpp"
#include "unchanged.hpp"

namespace {

#define SKIP_UNLESS_WINDOWS()                                               \
    if (!driving_windows_build())                                           \
    GTEST_SKIP() << "runs against the Windows build only, under Wine: "     \
                    "cmake --workflow --preset windows-x64 (or windows-x86)"

// Names outside ASCII reach Wine as bytes and become UTF-16 by the locale.
const std::string utf8_locale = "LC_ALL=C.UTF-8";

// Runs a program of the Windows system (through Wine) in `directory` and
// returns what it wrote on standard output.
std::string windows_command(const std::string& directory,
                            std::vector<std::string> words) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(directory.c_str()) != 0) _exit(125);
        words.insert(words.begin(), "wine");
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp("wine", argv.data());
        _exit(126);
    }
    close(pipe_ends[1]);
    std::string said;
    char piece[4096];
    ssize_t count;
    while ((count = read(pipe_ends[0], piece, sizeof piece)) > 0)
        said.append(piece, static_cast<std::size_t>(count));
    close(pipe_ends[0]);
    waitpid(child, nullptr, 0);
    return said;
}

void set_attributes(const std::string& directory, const std::string& name,
                    const std::string& change) {
    windows_command(directory, {"attrib", change, name});
}

// The attribute letters attrib shows for a file, such as "AH": the
// columns before the file's full path.
std::string attributes_of(const std::string& directory, const std::string& name) {
    const std::string line = windows_command(directory, {"attrib", name});
    const std::size_t drive = line.find(':');
    if (drive == std::string::npos || drive == 0) return "attrib said: " + line;
    std::string letters;
    for (char c : line.substr(0, drive - 1))
        if (c != ' ') letters += c;
    return letters;
}

// A run on a console of its own (a pseudo-terminal): what reached the
// screen, with the terminal's control sequences taken out, and the exit
// status.  `while_running` is called once the tool is started, with the
// terminal to type into.
struct ConsoleRun {
    std::string screen;
    int status = -1;
};

ConsoleRun run_on_console(const std::string& directory,
                          std::vector<std::string> arguments,
                          void (*while_running)(int terminal,
                                                const std::string& directory)) {
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(125);
        setenv("LC_ALL", "C.UTF-8", 1);
        const char* program = std::getenv("TAVRINK_TOOL");
        if (program == nullptr) _exit(127);
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(126);
    }
    ConsoleRun run;
    if (child < 0) return run;
    if (while_running != nullptr) while_running(terminal, directory);
    std::string raw;
    char piece[4096];
    ssize_t count;
    // The terminal reports an error instead of an end once the tool and
    // everything it started have closed it.
    while ((count = read(terminal, piece, sizeof piece)) > 0)
        raw.append(piece, static_cast<std::size_t>(count));
    close(terminal);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] == '\x1b' && at + 1 < raw.size() && raw[at + 1] == '[') {
            at += 2;
            while (at < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[at])))
                ++at;
            continue;
        }
        run.screen += raw[at];
    }
    return run;
}

bool has_temporary_file(const std::string& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().rfind(".tavrink-", 0) == 0)
            return true;
    return false;
}

}  // namespace

// A read-only file is not replaced, as Windows' own copy does not replace
// it: the attribute asks that the file stay as it is.
TEST(Windows, ReadOnlyTargetIsRefusedAndLeftAsItWas) {
    SKIP_UNLESS_WINDOWS();
    struct Case {
        std::string option;
        std::string before_message;
    };
    const Case cases[] = {
        {"-kw", label(Mode::koi_win)},
        {"-a", ""},
        {"--h", ""},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
        write_file(scratch / "out", "old");
        set_attributes(scratch.path(), "out", "+R");
        ASSERT_EQ(attributes_of(scratch.path(), "out"), "AR");
        const ToolResult result = run_tool(
            {.arguments = {c.option, "in", "out"}, .directory = scratch.path()});
        EXPECT_EQ(result.err, banner + c.before_message +
                                  unable_to_open("out", "Permission denied") +
                                  all_done)
            << c.option;
        EXPECT_EQ(result.status, 2) << c.option;
        EXPECT_EQ(read_file(scratch / "out"), "old") << c.option;
        EXPECT_EQ(attributes_of(scratch.path(), "out"), "AR") << c.option;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
            << c.option;
    }
}

// Hidden and system files stay so when their content is replaced.
TEST(Windows, ReplacedFileKeepsItsHiddenAndSystemAttributes) {
    SKIP_UNLESS_WINDOWS();
    struct Case {
        std::string change;
        std::string attributes;
    };
    const Case cases[] = {{"+H", "AH"}, {"+S", "AS"}, {"-A", "A"}};
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
        write_file(scratch / "out", "old");
        set_attributes(scratch.path(), "out", c.change);
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0) << c.change;
        EXPECT_EQ(read_file(scratch / "out"), "\xCF\xF0\xE8\xE2\xE5\xF2")
            << c.change;
        EXPECT_EQ(attributes_of(scratch.path(), "out"), c.attributes)
            << c.change;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
            << c.change;
    }
}

// Another run reads the target, and holds it open without letting it be
// replaced, until its own output is read.  The rename is refused; the
// target keeps its content and the converted text stays, named.
TEST(Windows, TargetHeldOpenElsewhereKeepsItsContentAndTheConvertedText) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    const std::string held_content = letters(4 << 20);
    write_file(scratch / "out", held_content);
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
    const pid_t holder = start_tool({.arguments = {"-kw", "out"},
                                     .directory = scratch.path(),
                                     .standard_output = scratch / "pipe"});
    FILE* pipe = std::fopen((scratch / "pipe").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // Once output arrives the holder has the file open; it then stays
    // blocked on the full pipe with most of the file to go.
    std::vector<char> received(1 << 16);
    ASSERT_EQ(std::fread(received.data(), 1, received.size(), pipe),
              received.size());

    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});

    while (std::fread(received.data(), 1, received.size(), pipe) > 0) {
    }
    std::fclose(pipe);
    EXPECT_EQ(finish_tool(holder).status, 0);
    EXPECT_EQ(result.status, 2);
    std::vector<std::string> entries = scratch.entries();
    ASSERT_EQ(entries.size(), 4u);
    const std::string kept = entries[0];
    EXPECT_EQ(kept.rfind(".tavrink-", 0), 0u) << kept;
    EXPECT_EQ(read_file(scratch / kept), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_TRUE(read_file(scratch / "out") == held_content);
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              unable_to_open("out", "Permission denied") +
                              "\tThe converted text is kept in \".\\" + kept +
                              "\".\n" + all_done);
}

// The tool writes into a pipe that is read slowly, so it is held mid-run
// while the input is cut short.
TEST(Windows, InputThatShrinksDuringTheRun) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "in", letters(32 << 20));
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
    const pid_t tool = start_tool({.arguments = {"-kw", "in"},
                                   .directory = scratch.path(),
                                   .standard_output = scratch / "pipe"});
    FILE* pipe = std::fopen((scratch / "pipe").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<char> received(1 << 20);
    ASSERT_EQ(std::fread(received.data(), 1, received.size(), pipe),
              received.size());
    ASSERT_EQ(truncate((scratch / "in").c_str(), 0), 0);
    std::size_t after_cut = 0;
    std::size_t count;
    while ((count = std::fread(received.data(), 1, received.size(), pipe)) > 0)
        after_cut += count;
    std::fclose(pipe);
    const ToolResult result = finish_tool(tool);
    EXPECT_EQ(result.status, 2);
    EXPECT_LT(after_cut, std::size_t{31} << 20);
    EXPECT_EQ(result.err,
              banner + label(Mode::koi_win) + using_standard_output +
                  "\n\a\tUnable to read file \"in\": it changed while it "
                  "was read.\n" +
                  all_done);
}

// A disk that fills up partway through a write: the system's reason is
// given and the old target stays.  A small memory file system stands in
// for the disk.
TEST(Windows, DiskThatFillsUpPartwayThroughAWrite) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    const std::string small = scratch / "small";
    const MemoryFileSystem disk(small, "64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    write_file(scratch / "in", letters(1 << 20));
    write_file(small + "/out", "old");
    const ToolResult result =
        run_tool({.arguments = {"-kw", "in", "small/out"},
                  .directory = scratch.path()});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              banner + label(Mode::koi_win) +
                  "\n\a\tUnable to write file \"small/out\": No space left on "
                  "device.\n" +
                  all_done);
    EXPECT_EQ(read_file(small + "/out"), "old");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(small))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"out"});
}

// What Windows refuses, said as on POSIX where a POSIX system has the same
// reason, and in words that fit where it has not.
TEST(Windows, NamesWindowsRefusesAreReportedWithTheReason) {
    SKIP_UNLESS_WINDOWS();
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string invalid_name = "Invalid argument";
    const Case cases[] = {
        {{"-kw", "folder", "out"},
         label(Mode::koi_win) +
             "\n\a\tUnable to read file \"folder\": Is a directory.\n" + all_done},
        {{"-a", "folder", "out"},
         "[DOS -> KOI] \n\a\tUnable to read file \"folder\": Is a "
         "directory.\n" +
             all_done},
        {{"-s", "folder"},
         "\n\a\tUnable to read file \"folder\": Is a directory.\n"},
        {{"-kw", "a*b", "out"},
         label(Mode::koi_win) + unable_to_open("a*b", invalid_name) + all_done},
        {{"-kw", "in", "a?b"},
         label(Mode::koi_win) + unable_to_open("a?b", invalid_name) + all_done},
        {{"-kw", "\\\\nohost\\share\\in", "out"},
         label(Mode::koi_win) +
             unable_to_open("\\\\nohost\\share\\in", no_such_file) + all_done},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        mkdir((scratch / "folder").c_str(), 0755);
        write_file(scratch / "in", "abc");
        write_file(scratch / "out", "old");
        const ToolResult result =
            run_tool({.arguments = c.arguments, .directory = scratch.path()});
        const std::string shown = c.arguments[0] + " " + c.arguments[1];
        EXPECT_EQ(result.err, banner + c.err) << shown;
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(read_file(scratch / "out"), "old") << shown;
        EXPECT_EQ(scratch.entries(),
                  (std::vector<std::string>{"folder", "in", "out"}))
            << shown;
    }
}

// Redirected, messages carry file names as UTF-8, for whatever reads them.
TEST(Windows, NamesOutsideAsciiAreWrittenAsUtf8WhenRedirected) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    const std::string input = "Привет.koi";
    const std::string output = "Мир.win";
    write_file(scratch / input, "\xF0\xD2\xC9\xD7\xC5\xD4");
    write_file(scratch / "Только.txt", "old");
    set_attributes(scratch.path(), "Только.txt", "+R");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {{"-kw", input, output}, done + run_report(0, 6) + all_done, 0},
        {{"-kw", "Нет.koi", output},
         unable_to_open("Нет.koi", no_such_file) + all_done, 2},
        {{"-kw", input, "Только.txt"},
         unable_to_open("Только.txt", "Permission denied") + all_done, 2},
    };
    for (const Case& c : cases) {
        const ToolResult result = run_tool({.arguments = c.arguments,
                                            .directory = scratch.path(),
                                            .environment = {utf8_locale}});
        EXPECT_EQ(result.err, banner + label(Mode::koi_win) + c.err)
            << c.arguments[1];
        EXPECT_EQ(result.status, c.status) << c.arguments[1];
    }
    EXPECT_EQ(read_file(scratch / output), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(read_file(scratch / "Только.txt"), "old");
}

// On a console, a name outside ASCII reads as itself, whatever the
// console's code page.
TEST(Windows, NamesOutsideAsciiReadRightOnTheConsole) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    const ConsoleRun run =
        run_on_console(scratch.path(), {"-kw", "Ничего.koi", "out"}, nullptr);
    EXPECT_NE(run.screen.find("Unable to open file \"Ничего.koi\"."),
              std::string::npos)
        << run.screen;
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(scratch.entries().empty());
}

// Ctrl-C while the tool waits for typed input: the temporary file goes and
// the target stays as it was.  (Wine gives no exit status to go by: it
// reports 0 for a process that Ctrl-C ended.)
TEST(Windows, CtrlCRemovesTheTemporaryFile) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "out", "old");
    const ConsoleRun run = run_on_console(
        scratch.path(), {"-kw", "CONIN$", "out"},
        [](int terminal, const std::string& directory) {
            // The temporary file is made before the first read, which then
            // waits for the keyboard.
            int wait = 0;
            while (!has_temporary_file(directory) && ++wait < 3000) usleep(10000);
            EXPECT_TRUE(has_temporary_file(directory))
                << "the tool never made its temporary file";
            EXPECT_EQ(write(terminal, "\x03", 1), 1);
        });
    EXPECT_EQ(run.screen.find("done."), std::string::npos) << run.screen;
    EXPECT_EQ(read_file(scratch / "out"), "old");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"out"});
}

// Ctrl-C during a folder run: every file holds its old or its complete
// new content, no temporary file is left, and the summary says where the
// run stopped.  Under Wine nothing holds a folder run at a known file, so
// the key goes as soon as the first temporary file is seen, and where it
// lands is up to the clock: in a tree of this size nearly always within
// the run.  The checks hold wherever it lands; one that lands after the
// last file finds the whole summary instead.  (Wine gives no exit status
// to go by.)
TEST(Windows, CtrlCStopsAFolderRunWithItsSummary) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    ASSERT_EQ(mkdir((scratch / "tree").c_str(), 0755), 0);
    // "Привет, мир. " in KOI-8R and in UTF-8.
    const std::string koi_words = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2. ";
    const std::string utf8_words = "Привет, мир. ";
    std::string koi, utf8;
    for (int i = 0; i < 600; ++i) {
        koi += koi_words;
        utf8 += utf8_words;
    }
    constexpr int files = 300;
    auto name = [&](int number) {
        char text[32];
        std::snprintf(text, sizeof text, "tree/%03d.txt", number);
        return scratch / text;
    };
    for (int number = 0; number < files; ++number) write_file(name(number), koi);
    const ConsoleRun run = run_on_console(
        scratch.path(), {"-Gu", "tree"},
        [](int terminal, const std::string& directory) {
            int wait = 0;
            while (!has_temporary_file(directory + "/tree") && ++wait < 3000)
                usleep(10000);
            EXPECT_EQ(write(terminal, "\x03", 1), 1);
        });
    int converted = 0;
    for (int number = 0; number < files; ++number) {
        const std::string now = read_file(name(number));
        EXPECT_TRUE(now == koi || now == utf8) << name(number);
        converted += now == utf8 ? 1 : 0;
    }
    EXPECT_FALSE(has_temporary_file(scratch / "tree"));
    // The console breaks long lines: the texts are looked for without them.
    std::string screen;
    for (const char c : run.screen)
        if (c != '\r' && c != '\n') screen += c;
    if (screen.find("Stopped by Ctrl-C at \"tree/") != std::string::npos) {
        EXPECT_NE(screen.find("it and what follows it were not reached or "
                                  "not finished, but for the files listed; "
                                  "every file holds its old or its new content."),
                  std::string::npos)
            << run.screen;
        EXPECT_LT(converted, files);
    } else if (screen.find("Stopped by Ctrl-C after the last file: every "
                           "file was done.") == std::string::npos) {
        EXPECT_NE(screen.find("Converted: 300 files"), std::string::npos)
            << run.screen;
        EXPECT_EQ(converted, files);
    }
    std::printf("Ctrl-C landed after %d of %d files\n", converted, files);
}

namespace {

// The other program of a case: tests/wine/helper.cpp, which the Wine job
// builds beside tavrink.exe and names in TAVRINK_WINDOWS_HELPER.  It says
// "ready" once it holds what it holds; its standard input ending tells it
// to let go.
struct Helper {
    pid_t process = -1;
    int input = -1;   // the helper's standard input, written here
    int output = -1;  // the helper's standard output, read here
};

const char* helper_program() { return std::getenv("TAVRINK_WINDOWS_HELPER"); }

#define SKIP_WITHOUT_HELPER()                                               \
    if (helper_program() == nullptr)                                        \
    GTEST_SKIP() << "needs the Windows helper program, which "              \
                    "tests/wine/run_end_to_end.sh names in "                \
                    "TAVRINK_WINDOWS_HELPER"

Helper start_helper(const std::string& directory, std::vector<std::string> words) {
    int to_helper[2], from_helper[2];
    Helper helper;
    if (pipe(to_helper) != 0) return helper;
    if (pipe(from_helper) != 0) return helper;
    helper.process = fork();
    if (helper.process == 0) {
        dup2(to_helper[0], 0);
        dup2(from_helper[1], 1);
        for (int end : {to_helper[0], to_helper[1], from_helper[0], from_helper[1]})
            close(end);
        if (chdir(directory.c_str()) != 0) _exit(125);
        words.insert(words.begin(), {"wine", helper_program()});
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp("wine", argv.data());
        _exit(126);
    }
    close(to_helper[0]);
    close(from_helper[1]);
    helper.input = to_helper[1];
    helper.output = from_helper[0];
    return helper;
}

// The helper's first line: "ready", or what went wrong.
std::string first_line_of(const Helper& helper) {
    std::string line;
    char c;
    while (read(helper.output, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// Tells the helper to let go, and returns the rest of what it wrote.
std::string finish_helper(Helper& helper) {
    close(helper.input);
    std::string rest;
    char piece[4096];
    ssize_t count;
    while ((count = read(helper.output, piece, sizeof piece)) > 0)
        rest.append(piece, static_cast<std::size_t>(count));
    close(helper.output);
    waitpid(helper.process, nullptr, 0);
    return rest;
}

const std::string privet_koi = "\xF0\xD2\xC9\xD7\xC5\xD4";
const std::string privet_win = "\xCF\xF0\xE8\xE2\xE5\xF2";

}  // namespace

// `tavrink -kw f >> f` in cmd: standard output is the input file, opened
// to append.  (Output.InputThatIsAlsoWhereTheOutputGoesIsRefused and
// Output.InputThatIsAlsoStandardErrorIsRefused run under Wine too.)
// Here the input comes as standard input and standard error is the file.
TEST(Windows, StandardInputThatIsAlsoStandardErrorIsRefused) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "f", privet_koi);
    const ToolResult result = run_tool({.arguments = {"-kw", "-", "out"},
                                        .directory = scratch.path(),
                                        .standard_input = scratch / "f",
                                        .standard_error = scratch / "f"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(read_file(scratch / "f").find("\n\a\tInput file \"-\" is also the "
                                            "output; nothing was converted.\n"),
              std::string::npos)
        << read_file(scratch / "f");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"f"});
}

// A named pipe as output is written through, as a device: finding out
// what the name is must not connect to the pipe, which would take the
// server's only instance.
TEST(Windows, NamedPipeAsOutputIsWrittenThrough) {
    SKIP_UNLESS_WINDOWS();
    SKIP_WITHOUT_HELPER();
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    const std::string name = "tavrink-test-" + std::to_string(getpid());
    for (const std::string& path :
         {"\\\\.\\pipe\\" + name, "//./PIPE/" + name}) {
        Helper server = start_helper(scratch.path(), {"pipe", name});
        ASSERT_EQ(first_line_of(server), "ready");
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", path}, .directory = scratch.path()});
        EXPECT_EQ(finish_helper(server), privet_win) << path;
        EXPECT_EQ(result.status, 0) << path;
        EXPECT_EQ(result.err,
                  banner + label(Mode::koi_win) + done + run_report(0, 6) + all_done)
            << path;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in"}) << path;
    }
}

// Names that no file can have are found out before anything is written,
// and nothing is left behind: devices that are not there (PRN and LPT1
// without a printer) and a name longer than a folder can hold.  A long
// name that a folder can hold still works.
TEST(Windows, OutputNamesThatCannotBeCreatedLeaveNothing) {
    SKIP_UNLESS_WINDOWS();
    const std::string too_long(256, 'n');
    const std::string longest(250, 'n');
    for (const std::string& name : {std::string("PRN"), std::string("LPT1"),
                                    std::string("prn.txt"), too_long}) {
        ScratchDirectory scratch;
        write_file(scratch / "in", privet_koi);
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", name}, .directory = scratch.path()});
        const std::string shown = name.substr(0, 12);
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.err.rfind(banner + label(Mode::koi_win) +
                                       "\n\a\tUnable to open file \"" + name +
                                       "\".\n\t",
                                   0),
                  0u)
            << shown << ": " << result.err;
        EXPECT_EQ(result.err.find("kept"), std::string::npos) << shown;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in"}) << shown;
    }
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", longest}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(scratch / longest), privet_win);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", longest}));
}

// The statistics and the code page report on a console read as
// themselves, whatever the console's code page.
TEST(Windows, ReportsOnStandardOutputReadRightOnTheConsole) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "Письмо.koi", privet_koi + "\n");
    write_file(scratch / "utf8.txt", "Съешь же ещё этих мягких булок\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string shown;
        int status;
    };
    const Case cases[] = {
        {{"-s", "Письмо.koi"}, "Statistic information about \"Письмо.koi\"...", 1},
        {{"-g", "utf8.txt"}, "Line: Съешь же ещё этих мягких булок", 0},
        {{"-g", "Письмо.koi"}, "To UTF-8: tavrink -ku Письмо.koi", 0},
    };
    for (const Case& c : cases) {
        const ConsoleRun run = run_on_console(scratch.path(), c.arguments, nullptr);
        EXPECT_EQ(run.status, c.status) << c.arguments[0];
        EXPECT_NE(run.screen.find(c.shown), std::string::npos) << run.screen;
    }
}

// Redirected, the same reports are the UTF-8 bytes.
TEST(Windows, ReportsOnStandardOutputAreUtf8WhenRedirected) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "Письмо.koi", privet_koi + "\n");
    const ToolResult result = run_tool({.arguments = {"-s", "Письмо.koi"},
                                        .directory = scratch.path(),
                                        .environment = {utf8_locale}});
    EXPECT_EQ(result.status, 1);  // as every statistics run
    EXPECT_EQ(result.out,
              "Statistic information about \"Письмо.koi\"... \nLines: 1, chars: 7\n");
}

// A pipe whose reader has gone is a broken pipe, whichever error number
// the system gives for it.
TEST(Windows, StandardOutputWhoseReaderGoesAwayIsABrokenPipe) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "in", letters(8 << 20));
    // The tool's standard output is a pipe that only this test reads: it
    // reads a little and leaves.  Should the tool end without writing, the
    // read meets the end of the pipe rather than waiting for ever.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const pid_t tool = start_tool({.arguments = {"-kw", "in"},
                                   .directory = scratch.path(),
                                   .inherited = {{1, ends[1]}}});
    close(ends[1]);
    std::vector<char> received(1 << 16);
    std::size_t got = 0;
    ssize_t count;
    while (got < received.size() &&
           (count = read(ends[0], received.data() + got, received.size() - got)) > 0)
        got += static_cast<std::size_t>(count);
    close(ends[0]);
    EXPECT_EQ(got, received.size());
    const ToolResult result = finish_tool(tool);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) + using_standard_output +
                              "\n\a\tUnable to write standard output: Broken "
                              "pipe.\n" +
                              all_done);
}

// A standard handle the process was started without fails the run that
// needs it, as a closed descriptor does on POSIX.
TEST(Windows, StandardHandlesMissingFailTheRunThatNeedsThem) {
    SKIP_UNLESS_WINDOWS();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<int> closed;
        std::string standard_input;
        std::string message;
    };
    const std::string no_input =
        label(Mode::koi_win) + unable_to_open("-", "Bad file descriptor") + all_done;
    const Case cases[] = {
        {"standard input", {"-kw", "-", "out"}, {0}, "/dev/null", no_input},
        {"standard input under -s", {"-s", "-"}, {0}, "/dev/null",
         unable_to_open("-", "Bad file descriptor")},
        // What Wine may make of a closed descriptor 0: the current
        // folder, when its start-up opened that under the number.
        {"standard input a folder", {"-kw", "-", "out"}, {}, ".", no_input},
        {"standard output", {"-kw", "in"}, {1}, "/dev/null",
         label(Mode::koi_win) + using_standard_output +
             "\n\a\tUnable to write standard output: Bad file descriptor.\n" +
             all_done},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        write_in_and_out(scratch, privet_koi, "old");
        const ToolResult result = run_tool({.arguments = c.arguments,
                                            .directory = scratch.path(),
                                            .standard_input = c.standard_input,
                                            .closed_descriptors = c.closed});
        expect_failed_leaving_out_as_it_was(result, scratch, c.message, "old",
                                            c.name);
    }
}

// Without standard error the run goes on, unseen: a missing handle is
// no file, so it cannot be the input.
TEST(Windows, StandardErrorMissingIsNoReasonToRefuse) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    const ToolResult result = run_tool({.arguments = {"-kw", "in", "out"},
                                        .directory = scratch.path(),
                                        .closed_descriptors = {2}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), privet_win);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

// A file that another program holds open, sharing it with no one, is said
// to be in use, not to be forbidden.
TEST(Windows, FileThatAnotherProgramUsesIsSaidToBeInUse) {
    SKIP_UNLESS_WINDOWS();
    SKIP_WITHOUT_HELPER();
    ScratchDirectory scratch;
    write_file(scratch / "in", privet_koi);
    write_file(scratch / "out", "old");
    Helper holder = start_helper(scratch.path(), {"hold", "in"});
    ASSERT_EQ(first_line_of(holder), "ready");
    const ToolResult converted = run_tool(
        {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
    const ToolResult counted =
        run_tool({.arguments = {"-s", "in"}, .directory = scratch.path()});
    finish_helper(holder);
    EXPECT_EQ(converted.status, 2);
    EXPECT_EQ(converted.err, banner + label(Mode::koi_win) +
                                 unable_to_open("in", "Used by another program") +
                                 all_done);
    EXPECT_EQ(counted.status, 2);
    EXPECT_EQ(counted.err,
              banner + unable_to_open("in", "Used by another program"));
    EXPECT_EQ(read_file(scratch / "out"), "old");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

// What the tool asks of the system when it replaces a file: the new data
// is flushed to the disk before the move, and the move is written through,
// so that a power failure right after it cannot leave the target empty.
// A new file needs no flush.  No power can be cut here; Wine's trace of
// the calls the tool makes shows what it asks for.
TEST(Windows, ReplacedFileIsFlushedBeforeTheMove) {
    SKIP_UNLESS_WINDOWS();
    ScratchDirectory scratch;
    const std::string key = "HKCU\\Software\\Wine\\Debug";
    windows_command(scratch.path(), {"reg", "add", key, "/v", "RelayInclude", "/t",
                                     "REG_SZ", "/d",
                                     "KERNEL32.FlushFileBuffers;KERNEL32.MoveFileExW",
                                     "/f"});
    windows_command(scratch.path(), {"reg", "add", key, "/v", "RelayFromInclude",
                                     "/t", "REG_SZ", "/d", "tavrink", "/f"});
    write_file(scratch / "in", privet_koi);
    write_file(scratch / "old", "old");
    // The calls, in order, with the moved-to name and the move's flags.
    auto calls = [&](const std::string& output) {
        const ToolResult result =
            run_tool({.arguments = {"-kw", "in", output},
                      .directory = scratch.path(),
                      .environment = {"WINEDEBUG=+relay"}});
        EXPECT_EQ(result.status, 0) << output;
        std::string seen;
        std::size_t at = 0;
        while ((at = result.err.find(":Call KERNEL32.", at)) != std::string::npos) {
            at += std::strlen(":Call KERNEL32.");
            const std::size_t end = result.err.find('\n', at);
            const std::string call = result.err.substr(at, end - at);
            if (call.rfind("FlushFileBuffers(", 0) == 0) seen += "flush ";
            if (call.rfind("MoveFileExW(", 0) == 0) {
                const std::size_t flags = call.find(") ret=");
                seen += "move to " + output + " " +
                        (call.find("L\"" + output + "\"") != std::string::npos
                             ? call.substr(flags - 8, 8)
                             : call);
            }
        }
        return seen;
    };
    // MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
    EXPECT_EQ(calls("old"), "flush move to old 00000009");
    EXPECT_EQ(calls("new"), "move to new 00000009");
    windows_command(scratch.path(), {"reg", "delete", key, "/v", "RelayInclude", "/f"});
    windows_command(scratch.path(),
                    {"reg", "delete", key, "/v", "RelayFromInclude", "/f"});
    EXPECT_EQ(read_file(scratch / "old"), privet_win);
    EXPECT_EQ(read_file(scratch / "new"), privet_win);
}
