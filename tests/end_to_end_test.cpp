// The built tool run as a user runs it: arguments in; standard output,
// standard error, exit status and files compared byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "case_table.hpp"
#include "codepages/modes.hpp"
#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"


// Runs that end before any conversion starts.
TEST(FrontEnd, AnswersWithoutConverting) {
    // Each case gives the arguments and the whole expected standard error. Every case must also
    // leave standard output empty, exit with status 1 and create no file.
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // Expected for an option word with no leading '-' or '/' ("kw"), for an empty argument, and
    // for -s with no file. So -s alone does not get the missing-name text that -ku and -uw get.
    const std::string invalid = "\n\a\tInvalid options set.\n";
    // For the options this project added; -s keeps the original's text.
    const std::string missing = "\n\a\tMissing file name.\n";
    // The option is quoted exactly as typed, so printf-like text such as "%s%n%x" must come back
    // literally rather than be treated as a format.
    auto unknown = [](const std::string& option) {
        return "\n\a\tUnknown option: \"" + option + "\".\n";
    };
    // Every help spelling prints the usage, and extra arguments don't change that: "-?" with one
    // name and "-H" or "/?" with two get the same text as bare "-h". A conversion option with no
    // file differs by option: -ku and -uw print their label and then the missing-name message,
    // while -kw and --ea print their label and then the usage.
    const Case cases[] = {
        {{}, banner + usage},
        {{"-h"}, banner + usage},
        {{"-?", "in"}, banner + usage},
        {{"-H", "in", "out"}, banner + usage},
        {{"/?"}, banner + usage},
        {{"/?", "in", "out"}, banner + usage},
        {{"-ku"}, banner + "[KOI -> UTF-8] " + missing},
        {{"-uw"}, banner + "[UTF-8 -> WIN] " + missing},
        {{"-help"}, banner + usage},
        {{"-v"}, banner + identification},
        {{"-Version", "in"}, banner + identification},
        {{"kw", "in", "out"}, banner + invalid},
        {{"", "in"}, banner + invalid},
        {{"-s"}, banner + invalid},
        {{"-x", "in"}, banner + unknown("-x")},
        {{"-", "in"}, banner + unknown("-")},
        {{"-kwx", "in", "out"}, banner + unknown("-kwx")},
        {{"-%s%n%x", "in"}, banner + unknown("-%s%n%x")},
        {{"-kw"}, banner + label(Mode::koi_win) + usage},
        {{"--ea"}, banner + label(Mode::ebcdic_ascii) + usage},
        {{"-all"}, banner + usage},
        {{"--h"}, banner + usage},
    };
    // A fresh scratch directory holding only "in" per case. The entries check below then proves
    // that no output or temporary file was left behind.
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        write_file(scratch / "in", "abc");
        ToolRun run{.arguments = c.arguments, .directory = scratch.path()};
        const ToolResult result = run_tool(run);
        // Quoting each argument makes an empty argument visible as '' in failure messages.
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += "'" + argument + "' ";
        EXPECT_EQ(result.err, c.err) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(result.status, 1) << shown;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in"}) << shown;
    }
}

// 0xFF 0xFE is not valid UTF-8. The expected message holds those raw bytes, so the tool may
// neither replace nor escape them when echoing an unknown option.
TEST(FrontEnd, ArgumentsThatAreNotUtf8ArePrintedAsGiven) {
    ScratchDirectory scratch;
    const ToolResult result = run_tool(
        {.arguments = {"-\xFF\xFE", "in"}, .directory = scratch.path()});
    EXPECT_EQ(result.err,
              banner + "\n\a\tUnknown option: \"-\xFF\xFE\".\n");
    EXPECT_EQ(result.status, 1);
}

TEST(Conversion, EveryOptionToStandardOutputAndToAFile) {
    // Two copies of every_byte() joined by a newline. The expected report counts 3 lines for this
    // input.
    const std::string input = every_byte() + "\n" + every_byte();
    for (const PublishedTable& mode : published_tables) {
        ScratchDirectory scratch;
        write_file(scratch / "in", input);
        // The expected output comes from translated() for the mode, not from the tool. Both runs
        // below must match it byte for byte.
        const std::string expected = translated(mode.mode, input);
        const std::string report = run_report(3, input.size());

        // Without an output name, the translation goes to standard output, and standard error
        // gains the using_standard_output line between the label and "done.".
        ToolRun to_stdout{.arguments = {std::string(mode.option), "in"},
                          .directory = scratch.path()};
        ToolResult result = run_tool(to_stdout);
        EXPECT_EQ(result.out, expected) << mode.option;
        EXPECT_EQ(result.err, banner + label(mode.mode) +
                                  using_standard_output + done + report +
                                  all_done)
            << mode.option;
        EXPECT_EQ(result.status, 0) << mode.option;

        // With an output name, nothing reaches standard output and the directory ends with exactly
        // "in" and "out".
        ToolRun to_file{.arguments = {std::string(mode.option), "in", "out"},
                        .directory = scratch.path()};
        result = run_tool(to_file);
        EXPECT_EQ(read_file(scratch / "out"), expected) << mode.option;
        EXPECT_EQ(result.out, "") << mode.option;
        EXPECT_EQ(result.err,
                  banner + label(mode.mode) + done + report + all_done)
            << mode.option;
        EXPECT_EQ(result.status, 0) << mode.option;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
    }
}

TEST(Conversion, FileOntoItself) {
    ScratchDirectory scratch;
    // Six KOI8-R bytes plus a newline, converted in place by naming the same file as input and
    // output.
    const std::string input = "\xF0\xD2\xC9\xD7\xC5\xD4\n";  // Привет
    write_file(scratch / "text", input);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "text", "text"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    // The same word in CP1251. The single remaining entry shows that no temporary name survives
    // the in-place run.
    EXPECT_EQ(read_file(scratch / "text"), "\xCF\xF0\xE8\xE2\xE5\xF2\n");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"text"});
}

// Names are UTF-8 on the command line, whatever the system keeps them as.
TEST(Conversion, CyrillicFileNames) {
    ScratchDirectory scratch;
    write_file(scratch / "письмо.koi", "\xF0\xD2\xC9\xD7\xC5\xD4\n");
    const ToolResult result =
        run_tool({.arguments = {"-kw", "письмо.koi", "письмо.win"},
                  .directory = scratch.path()});
    // 7 bytes give "chars: 7". With a 0-second time the expected speed is one more than the chars:
    // 7 gives 8 here, and 400 gives 401 in the clock test below.
    EXPECT_EQ(result.err, banner + "[KOI -> WIN] done.\nLines: 1, chars: 7, "
                                   "time: 0 sec, speed: 8 cps.\n" + all_done);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "письмо.win"), "\xCF\xF0\xE8\xE2\xE5\xF2\n");
    EXPECT_EQ(scratch.entries(),
              (std::vector<std::string>{"письмо.koi", "письмо.win"}));
}

// A fourth argument sends the result to standard output and no "out" is created. "abc" is ASCII,
// so -kw leaves it unchanged.
TEST(Conversion, ExtraArgumentsSendTheOutputToStandardOutput) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "abc");
    const ToolResult result =
        run_tool({.arguments = {"-kw", "in", "out", "extra"},
                  .directory = scratch.path()});
    EXPECT_EQ(result.out, "abc");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in"});
}

// CLOCK_JUMP_LIBRARY is preloaded into the tool. The report must still read "time: 0 sec, speed:
// 401 cps", as in an undisturbed run of 400 bytes.
TEST(Conversion, ReportIgnoresTheSettableClock) {
    ScratchDirectory scratch;
    write_file(scratch / "in", std::string(400, 'a'));
    const ToolResult result =
        run_tool({.arguments = {"-kw", "in", "out"},
                  .directory = scratch.path(),
                  .environment = {std::string("LD_PRELOAD=") +
                                  CLOCK_JUMP_LIBRARY}});
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) + done +
                              "Lines: 0, chars: 400, time: 0 sec, speed: "
                              "401 cps.\n" +
                              all_done);
}

// 2^32 + 3 = 4294967299 bytes. A 32-bit counter would wrap and report 3. Writing to /dev/null
// keeps the run from storing 4 GiB.
TEST(Conversion, CountsGoPastFourGibibytes) {
    ScratchDirectory scratch;
    make_sparse_file(scratch / "sparse", (1ull << 32) + 3);
    ToolResult result =
        run_tool({.arguments = {"-kw", "sparse", "/dev/null"},
                  .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("Lines: 1, chars: 4294967299, time: "),
              std::string::npos)
        << result.err.substr(result.err.size() - 200);
    // -s prints its statistics on standard output, with the same line and char counts as the
    // conversion report.
    result = run_tool(
        {.arguments = {"-s", "sparse"}, .directory = scratch.path()});
    EXPECT_EQ(result.out, "Statistic information about \"sparse\"... \n"
                          "Lines: 1, chars: 4294967299\n");
}

TEST(Conversion, SpinnerStepsEvery32768BytesOnlyForAFile) {
    ScratchDirectory scratch;
    struct Case {
        std::size_t size;
        std::string steps;
    };
    const Case cases[] = {
        {32767, ""},
        {65536, "\\\b|\b"},
        {5 * 32768 + 1, "\\\b|\b/\b-\b\\\b"},
    };
    for (const Case& c : cases) {
        write_file(scratch / "in", letters(c.size));
        ToolResult result = run_tool(
            {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
        // The expected line count is size / 64 for letters() of that size.
        EXPECT_EQ(result.err, banner + label(Mode::koi_win) + c.steps + done +
                                  run_report(c.size / 64, c.size) + all_done)
            << c.size;
        // The same input written to standard output shows no spinner at all.
        result = run_tool(
            {.arguments = {"-kw", "in"}, .directory = scratch.path()});
        EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                                  using_standard_output + done +
                                  run_report(c.size / 64, c.size) + all_done)
            << c.size;
        EXPECT_EQ(result.out, letters(c.size));
    }
}

TEST(Conversion, LargeInputCrossesManyBlocks) {
    ScratchDirectory scratch;
    // 3 MiB + 7 bytes, so the input does not end on a power-of-two boundary. (i * 7919) >> 3
    // spreads the byte values.
    std::string input(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>((i * 7919) >> 3);
    write_file(scratch / "in", input);
    const ToolResult result = run_tool(
        {.arguments = {"-dk", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    // EXPECT_TRUE on == keeps googletest from printing two 3 MiB strings when they differ.
    EXPECT_TRUE(read_file(scratch / "out") == translated(Mode::dos_koi, input));
}


// Regular files are read through 4 MiB mapped windows: three whole windows
// and an odd remainder, of text that never repeats with the window's
// period, so a window read from the wrong place, twice or not at all shows.
TEST(Conversion, InputCrossesSeveralMappingWindows) {
    // ASCII and the 66 Russian letters, which KOI-8R and WIN-1251 both have.
    std::string alphabet = "\n !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMN"
                           "OPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    // 96 ASCII characters, 64 bytes 0xC0–0xFF and two more make a 162-character alphabet.
    for (int byte = 0xC0; byte <= 0xFF; ++byte) alphabet += static_cast<char>(byte);
    alphabet += "\xA3\xB3";  // ё, Ё
    // Three 4 MiB windows plus 54321 bytes, so the last window is partial.
    std::string input(3 * (std::size_t{4} << 20) + 54321, '\0');
    // A fixed-seed linear congruential generator wrapping mod 2^32 makes the input identical on
    // every run. Dropping the low 8 bits avoids their short periods.
    std::uint32_t state = 12345;
    for (char& c : input) {
        state = state * 1664525u + 1013904223u;
        c = alphabet[(state >> 8) % alphabet.size()];
    }
    ScratchDirectory scratch;
    write_file(scratch / "in", input);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string output = read_file(scratch / "out");
    // through_iconv takes the target charset first, so this converts KOI8-R to CP1251, the same
    // direction as -kw.
    const std::string expected =
        through_iconv("CP1251", "KOI8-R", input).value_or("");
    // The sizes are checked first because mismatch with three iterators reads expected for as long
    // as output lasts.
    ASSERT_EQ(output.size(), expected.size());
    // Only the first differing offset is reported, instead of dumping 12 MiB.
    const auto differ = std::mismatch(output.begin(), output.end(), expected.begin());
    EXPECT_TRUE(differ.first == output.end())
        << "first difference at byte " << differ.first - output.begin();
}

// Failed runs: status 2, a message naming the file, no "done.", no report,
// and the target exactly as it was.
TEST(Failures, DirectoryAsOutput) {
    // The message replaces "done." and the report. "folder" stays empty and no other entry
    // appears.
    ScratchDirectory scratch;
    write_file(scratch / "in", "abc");
    mkdir((scratch / "folder").c_str(), 0755);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "folder"}, .directory = scratch.path()});
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              unable_to_open("folder", is_a_directory) + all_done);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"folder", "in"}));
}

// "nowhere" does not exist, so opening the output fails with no_such_file.
TEST(Failures, OutputInAMissingOrClosedDirectory) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "abc");
    ToolResult result = run_tool({.arguments = {"-kw", "in", "nowhere/out"},
                                  .directory = scratch.path()});
    EXPECT_EQ(result.err, banner + label(Mode::koi_win) +
                              unable_to_open("nowhere/out", no_such_file) + all_done);
    EXPECT_EQ(result.status, 2);
}

// Where and how a named output is written.
TEST(Output, SymbolicLinksStayLinks) {
    // "link" points at an existing file, while "dangling" points at "real/new", which does not
    // exist yet. After each run, lstat must still see a symbolic link, and the text must arrive at
    // the file it names.
    ScratchDirectory scratch;
    mkdir((scratch / "real").c_str(), 0755);
    write_file(scratch / "in", "abc");
    write_file(scratch / "real/file", "old");
    ASSERT_EQ(symlink("real/file", (scratch / "link").c_str()), 0);
    ASSERT_EQ(symlink("real/new", (scratch / "dangling").c_str()), 0);
    for (const char* link : {"link", "dangling"}) {
        const ToolResult result = run_tool(
            {.arguments = {"-kw", "in", link}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0) << link;
        struct stat info {};
        ASSERT_EQ(lstat((scratch / link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
        EXPECT_EQ(read_file(scratch / link), "abc") << link;
    }
    EXPECT_EQ(read_file(scratch / "real/file"), "abc");
    // Writing through the dangling link created its target.
    EXPECT_EQ(read_file(scratch / "real/new"), "abc");
    EXPECT_EQ(scratch.entries(),
              (std::vector<std::string>{"dangling", "in", "link", "real"}));
}

// The output is a FIFO, so the tool blocks once the pipe fills. The test reads 1 MiB, truncates
// the 32 MiB input to zero and drains the rest. The tool must then exit on its own (signal 0) with
// status 2, ending with the changed-file message, even though reading past the new end of a mapped
// file would raise SIGBUS.
TEST(Failures, InputThatShrinksDuringTheRun) {
    ScratchDirectory scratch;
    write_file(scratch / "in", letters(32 << 20));
    ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
    const pid_t tool = start_tool(
        {.arguments = {"-kw", "in", "pipe"}, .directory = scratch.path()});
    FILE* pipe = fdopen(open_fifo_end(scratch / "pipe", O_RDONLY, tool), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<char> received(1 << 20);
    ASSERT_EQ(std::fread(received.data(), 1, received.size(), pipe),
              received.size());
    // The tool is blocked on the full pipe with most of the file to go.
    ASSERT_EQ(truncate((scratch / "in").c_str(), 0), 0);
    // Reading to end of file keeps the tool from blocking on a full pipe, so it can reach its
    // exit.
    while (std::fread(received.data(), 1, received.size(), pipe) > 0) {
    }
    std::fclose(pipe);
    const ToolResult result = finish_tool(tool);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 2);
    const std::string expected_end =
        "\n\a\tUnable to read file \"in\": it changed while it was read.\n" +
        all_done;
    ASSERT_GE(result.err.size(), expected_end.size());
    EXPECT_EQ(result.err.substr(result.err.size() - expected_end.size()),
              expected_end);
}

// For each signal and option, the input is a FIFO held open, so the tool waits mid-run. Once a
// ".tavrink-" entry appears, the signal is sent. The tool must die of that signal, "out" must keep
// "old", and the temporary file must be gone.
TEST(Signals, InterruptedRunRemovesItsTemporaryFileAndDiesOfTheSignal) {
    // A tool that ended before reading must not end the test instead.
    signal(SIGPIPE, SIG_IGN);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* option : {"-kw", "-a", "--h"}) {
            ScratchDirectory scratch;
            ASSERT_EQ(mkfifo((scratch / "in").c_str(), 0600), 0);
            write_file(scratch / "out", "old");
            DirectoryWatch watch(scratch.path());
            const pid_t tool = start_tool({.arguments = {option, "in", "out"},
                                           .directory = scratch.path()});
            const int feed = open_fifo_end(scratch / "in", O_WRONLY, tool);
            ASSERT_GE(feed, 0);
            // Less than the FIFO holds: the write never waits.
            const std::string some = letters(30000);
            (void)!write(feed, some.data(), some.size());
            // Hold the run mid-way: the input stays open, the temporary
            // file exists.
            const bool created = !watch.wait_for_new(".tavrink-", tool).empty();
            // Closing the feed first gives a tool still waiting on its input end of file, so
            // finish_tool can collect it before the assertion fails.
            if (!created) close(feed);
            ASSERT_TRUE(created) << option << ": " << finish_tool(tool).err;
            kill(tool, signal_number);
            const ToolResult result = finish_tool(tool);
            close(feed);
            EXPECT_EQ(result.signal, signal_number) << option;
            EXPECT_EQ(read_file(scratch / "out"), "old") << option;
            EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
                << option << " signal " << signal_number;
        }
    }
}

// "out" and "other" share one inode before the run. "abc" under "out" while "other" still reads
// "old" means that inode was neither truncated nor rewritten.
TEST(Output, SecondHardLinkKeepsTheOldContent) {
    ScratchDirectory scratch;
    write_file(scratch / "in", "abc");
    write_file(scratch / "out", "old");
    ASSERT_EQ(link((scratch / "out").c_str(), (scratch / "other").c_str()), 0);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "out"}, .directory = scratch.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), "abc");
    // The name given is replaced by a new file; the other name still
    // reaches the old one.
    EXPECT_EQ(read_file(scratch / "other"), "old");
}

TEST(Output, LinkIntoAnotherFileSystemReplacesTheFileWhereItIs) {
    // /dev/shm is used as a directory expected to lie on a file system other than the scratch
    // directory's. The test is skipped where it is not a directory.
    const std::string elsewhere = "/dev/shm";
    struct stat info {};
    if (stat(elsewhere.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        GTEST_SKIP() << "no /dev/shm";
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory.
    char name[] = "/dev/shm/tavrink-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string real_directory = name;
    ScratchDirectory scratch;
    write_file(scratch / "in", "\xF0\xD2\xC9\xD7\xC5\xD4");
    write_file(real_directory + "/file", "old");
    ASSERT_EQ(symlink((real_directory + "/file").c_str(),
                      (scratch / "link").c_str()),
              0);
    const ToolResult result = run_tool(
        {.arguments = {"-kw", "in", "link"}, .directory = scratch.path()});
    // The link's target is converted in place, from the KOI8-R bytes to their CP1251 form.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(real_directory + "/file"), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "link"}));
    // Only "file" may remain beside the target, and only "in" and "link" in scratch. No temporary
    // file may be left on either file system.
    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(real_directory))
        there.push_back(entry.path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{"file"});
    std::filesystem::remove_all(real_directory);
}

namespace {

// A very long argument is printed whole in the message about it.
struct LongArgumentCase : Row {
    // The braced name first in each case initialises the Row base, and these fields follow it.
    std::vector<std::string> arguments;
    int status;
    std::string err;          // after the banner
    // Empty means the Windows build expects err as well.
    std::string windows_err;  // where the Windows build says otherwise
};

// long_option is 1 + 100000 + 2 = 100003 characters ending in "%n". long_path is 5000 'p's plus
// "%s". Each must appear whole and literal in its message, with status 1 for the unknown option
// and 2 for the failed open.
std::vector<LongArgumentCase> long_argument_cases() {
    // Built by appending: GCC 12 misreads `"-" + std::string(...)` as an
    // overlapping copy (-Wrestrict).
    std::string long_option = "-";
    long_option.append(100000, 'k').append("%n");
    std::string long_path(5000, 'p');
    long_path.append("%s");
    return {
        {{"Option"}, {long_option, "in"}, 1,
         "\n\a\tUnknown option: \"" + long_option + "\".\n"},
        // Windows's C library reports a name past the path limit as not
        // found.
        {{"InputPath"}, {"-kw", long_path, "out"}, 2,
         "[KOI -> WIN] " + unable_to_open(long_path, "File name too long") +
             all_done,
         "[KOI -> WIN] " + unable_to_open(long_path, no_such_file) + all_done},
    };
}

class LongArgument : public testing::TestWithParam<LongArgumentCase> {};

}  // namespace

TEST_P(LongArgument, IsPrintedWhole) {
    const LongArgumentCase& c = GetParam();
    ScratchDirectory scratch;
    const ToolResult result =
        run_tool({.arguments = c.arguments, .directory = scratch.path()});
    EXPECT_EQ(result.status, c.status);
    // windows_err is used only when the Windows build is under test and the case gives one.
    const bool windows = driving_windows_build() && !c.windows_err.empty();
    EXPECT_EQ(result.err, banner + (windows ? c.windows_err : c.err));
}

// Each case from long_argument_cases() becomes one test, named by RowName(), under an empty
// prefix.
INSTANTIATE_TEST_SUITE_P(, LongArgument,
                         testing::ValuesIn(long_argument_cases()), RowName());
