// Inputs end to end, across the options: what cannot be read, what can be
// read only once, and what is empty or counted.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "case_table.hpp"
#include "expected.hpp"
#include "tool_runner.hpp"

namespace {

const std::string ten_passes =
    "[DOS -> KOI] done.\n[KOI -> DOS] done.\n[DOS -> WIN] done.\n"
    "[WIN -> DOS] done.\n[ISO -> KOI] done.\n[KOI -> ISO] done.\n"
    "[KOI -> MAC] done.\n[MAC -> KOI] done.\n[KOI -> WIN] done.\n"
    "[WIN -> KOI] done.\n";

// An input that cannot be read: a message naming it, no "done.", no
// report; a target named on the command line keeps its old content.
struct UnreadableCase : Row {
    std::vector<std::string> arguments;
    std::string err;          // after the banner
    std::string out = "";     // standard output
    int status = 2;
    std::string windows_err = "";  // where the Windows build says otherwise
    bool as_nobody = false;   // a permission case
};

std::vector<UnreadableCase> unreadable_cases() {
    const std::string missing = unable_to_open("missing", no_such_file);
    const std::string denied = "Permission denied";
    return {
        {{"ConversionOfAMissingFile"}, {"-kw", "missing", "out"},
         "[KOI -> WIN] " + missing + all_done},
        // The name comes back as it was given, in UTF-8, on every system.
        {{"ConversionOfAMissingCyrillicName"}, {"-kw", "нет.koi", "out"},
         "[KOI -> WIN] " + unable_to_open("нет.koi", no_such_file) + all_done},
        {{"ConversionOfANameWithFormatDirectivesAndNonUtf8Bytes"},
         {"-kw", "%s%n%x\xFF", "out"},
         "[KOI -> WIN] " + unable_to_open("%s%n%x\xFF", no_such_file) + all_done},
        {{"ConversionOfAnEmptyName"}, {"-kw", "", "out"},
         "[KOI -> WIN] \n\a\tMissing file name.\n" + all_done},
        // A directory opens on POSIX and fails at the first read; Windows
        // refuses to open it, and the tool says the same.
        {{"ConversionOfADirectory"}, {"-kw", "folder", "out"},
         "[KOI -> WIN] \n\a\tUnable to read file \"folder\": Is a directory.\n" +
             all_done},
        {{"ConversionWithoutReadPermission"}, {"-kw", "locked", "out"},
         "[KOI -> WIN] " + unable_to_open("locked", denied) + all_done, "", 2,
         "", true},
        {{"AllTablesOfAMissingFile"}, {"-a", "missing", "out"}, missing + all_done},
        {{"HexDumpOfAMissingFile"}, {"--h", "missing", "out"}, missing + all_done},
        // A statistics report that cannot be made fails like a run.
        {{"StatisticsOfAMissingFile"}, {"-s", "missing"}, missing,
         "Statistic information about \"missing\"... ", 2},
        {{"StatisticsOfADirectory"}, {"-statistics", "folder"},
         "\n\a\tUnable to read file \"folder\": Is a directory.\n",
         "Statistic information about \"folder\"... ", 2},
        {{"StatisticsOfANameWithFormatDirectives"}, {"-statistics", "%n%s"},
         unable_to_open("%n%s", no_such_file),
         "Statistic information about \"%n%s\"... ", 2},
        {{"StatisticsOfAnEmptyName"}, {"-s", ""}, "\n\a\tMissing file name.\n", "",
         2},
        {{"StatisticsWithoutReadPermission"}, {"-s", "locked"},
         unable_to_open("locked", denied),
         "Statistic information about \"locked\"... ", 2, "", true},
    };
}

class UnreadableInput : public testing::TestWithParam<UnreadableCase> {};

}  // namespace

TEST_P(UnreadableInput, IsNamedAndTheTargetKept) {
    const UnreadableCase& c = GetParam();
    ScratchDirectory scratch;
    mkdir((scratch / "folder").c_str(), 0755);
    write_file(scratch / "locked", "abc");
    write_file(scratch / "out", "old");
    if (c.as_nobody) scratch.hand_to_nobody();
    chmod((scratch / "locked").c_str(), 0);
    const ToolResult result =
        run_tool({.arguments = c.arguments,
                  .directory = scratch.path(),
                  .as_nobody = c.as_nobody});
    const bool windows = driving_windows_build() && !c.windows_err.empty();
    EXPECT_EQ(result.err, banner + (windows ? c.windows_err : c.err));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(read_file(scratch / "out"), "old");
    EXPECT_EQ(scratch.entries(),
              (std::vector<std::string>{"folder", "locked", "out"}));
}

INSTANTIATE_TEST_SUITE_P(, UnreadableInput,
                         testing::ValuesIn(unreadable_cases()), RowName());

namespace {

// Input read in full from a file, a FIFO or a pipe on standard input: an
// input that cannot be read twice is spooled for the all-tables run.
enum class Source { file, fifo, standard_input };

struct SourceCase : Row {
    const char* option;
    Source source;
    std::string (*input)();
    std::size_t piece;  // bytes per write into the FIFO
    std::string (*expected)(const std::string& input);
    int passes;  // over the input, for the report's count; 0: no report
};

std::string text_and_every_byte() { return letters(300000) + every_byte(); }

std::string scattered_bytes() {
    std::string input(600001, '\0');
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>((i * 2654435761u) >> 13);
    return input;
}

std::string dos_to_koi(const std::string& input) {
    return translated(Mode::dos_koi, input);
}

const SourceCase source_cases[] = {
    {{"AllTablesFromAFifo"}, "-a", Source::fifo, text_and_every_byte, 4099,
     all_sections, 10},
    {{"AllTablesFromStandardInput"}, "-a", Source::standard_input,
     text_and_every_byte, 4099, all_sections, 10},
    {{"ConversionFromStandardInput"}, "-dk", Source::standard_input,
     text_and_every_byte, 1000, dos_to_koi, 1},
    // Through a FIFO the reads come in pieces that split lines.
    {{"HexDumpFromAFile"}, "--h", Source::file, scattered_bytes, 0,
     reference_dump, 0},
    {{"HexDumpFromAFifo"}, "--h", Source::fifo, scattered_bytes, 4093,
     reference_dump, 0},
};

class InputSource : public testing::TestWithParam<SourceCase> {};

}  // namespace

TEST_P(InputSource, IsReadInFull) {
    const SourceCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string input = c.input();
    ToolRun run{.arguments = {c.option, "in", "out"},
                .directory = scratch.path()};
    std::optional<FifoFeed> feed;
    if (c.source == Source::file) {
        write_file(scratch / "in", input);
    } else {
        feed.emplace(scratch / "in", input, c.piece);
        if (c.source == Source::standard_input) {
            run.arguments[1] = "/dev/stdin";
            run.standard_input = scratch / "in";
        }
    }
    const ToolResult result = run_tool(run);
    feed.reset();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(read_file(scratch / "out") == c.expected(input));
    if (c.passes > 0) {
        const std::string count =
            ", chars: " + std::to_string(c.passes * input.size()) + ",";
        EXPECT_NE(result.err.find(count), std::string::npos) << result.err;
    }
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}));
}

INSTANTIATE_TEST_SUITE_P(, InputSource, testing::ValuesIn(source_cases),
                         RowName());

namespace {

// Empty inputs under every option, and the line and byte counts in the run
// report and the statistics.
struct CountCase : Row {
    std::vector<std::string> arguments;
    std::string input;
    std::string err;   // after the banner
    std::string out;   // standard output
    std::string file;  // "out" after the run; it held "old" before
    int status;
};

std::string statistics(const std::string& counts) {
    return "Statistic information about \"in\"... \n" + counts + "\n";
}

std::vector<CountCase> count_cases() {
    const std::string nothing_counted =
        "Lines: 0, chars: 0, time: 0 sec, speed: 1 cps.\n";
    return {
        {{"ConversionOfEmptyInput"}, {"-dk", "in", "out"}, "",
         "[DOS -> KOI] done.\n" + nothing_counted + all_done, "", "", 0},
        {{"AllTablesOfEmptyInput"}, {"-a", "in", "out"}, "",
         ten_passes + nothing_counted + all_done, "", all_sections(""), 0},
        {{"HexDumpOfEmptyInput"}, {"--h", "in", "out"}, "",
         "Producing HEX dump ...\n" + all_done, "", "", 0},
        {{"StatisticsOfEmptyInput"}, {"-s", "in"}, "", done,
         statistics("Lines: 0, chars: 0"), "old", 1},
        {{"ConversionCountsLineEnds"}, {"-wk", "in", "out"},
         std::string(397, 'a') + "\n\n\n",
         "[WIN -> KOI] done.\nLines: 3, chars: 400, time: 0 sec, "
         "speed: 401 cps.\n" + all_done,
         "", std::string(397, 'a') + "\n\n\n", 0},
        {{"StatisticsWithoutAFinalLineEnd"}, {"-s", "in"}, "a\nb\nc", done,
         statistics("Lines: 2, chars: 5"), "old", 1},
        {{"StatisticsWithAFinalLineEnd"}, {"-s", "in"}, "a\nb\nc\n", done,
         statistics("Lines: 3, chars: 6"), "old", 1},
        {{"StatisticsOfAMillionBytes"}, {"-s", "in"}, letters(1000000), done,
         statistics("Lines: 15625, chars: 1000000"), "old", 1},
    };
}

class Counts : public testing::TestWithParam<CountCase> {};

}  // namespace

TEST_P(Counts, AreReported) {
    const CountCase& c = GetParam();
    ScratchDirectory scratch;
    write_in_and_out(scratch, c.input, "old");
    const ToolResult result =
        run_tool({.arguments = c.arguments, .directory = scratch.path()});
    EXPECT_EQ(result.err, banner + c.err);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(read_file(scratch / "out"), c.file);
}

INSTANTIATE_TEST_SUITE_P(, Counts, testing::ValuesIn(count_cases()),
                         RowName());
