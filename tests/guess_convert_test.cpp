// `-gX`: the page found as `-g` finds it, then the conversion to X, end to
// end.  Expected bytes come from glibc's iconv(3) or are written out here.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "cli/guess_convert.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

// Written for these tests: long enough that every page reads it apart.
const char text[] =
    "Осенью в нашем городе рано темнеет, и фонари зажигают уже к пяти "
    "часам. Старый библиотекарь закрывает зал и выходит на улицу, где его "
    "ждёт рыжая собака по кличке Ёлка.\n";

struct Page {
    const char* name;     // as the pass label names it
    const char* charset;  // glibc's name
    char letter;
};

const Page pages[] = {
    {"DOS", "CP866", 'd'},      {"KOI", "KOI8-R", 'k'},
    {"WIN", "CP1251", 'w'},     {"ISO", "ISO-8859-5", 'i'},
    {"MAC", "MAC-CYRILLIC", 'm'},
};

std::string iconv_or_fail(const char* to, const char* from,
                          const std::string& bytes) {
    const std::optional<std::string> out = through_iconv(to, from, bytes);
    EXPECT_TRUE(out) << from << " -> " << to;
    return out.value_or("");
}

// The ways a run can be given its input and output.
enum class Way { new_file, in_place, standard_output, standard_input };
const Way ways[] = {Way::new_file, Way::in_place, Way::standard_output,
                    Way::standard_input};

const char* way_name(Way way) {
    switch (way) {
    case Way::new_file: return "new file";
    case Way::in_place: return "in place";
    case Way::standard_output: return "standard output";
    default: return "standard input";
    }
}

// Runs `option` on `input` the given way; returns the run and what the
// output holds afterwards (the file, or what standard output got).
ToolResult run_way(const ScratchDirectory& scratch, const std::string& option,
                   const std::string& input, Way way, std::string& output) {
    write_file(scratch / "in", input);
    ToolRun run{.directory = scratch.path()};
    switch (way) {
    case Way::new_file:
        run.arguments = {option, "in", "out"};
        break;
    case Way::in_place:
        run.arguments = {option, "in", "in"};
        break;
    case Way::standard_output:
        run.arguments = {option, "in"};
        break;
    case Way::standard_input:
        run.arguments = {option, "-", "out"};
        run.standard_input = scratch / "in";
        break;
    }
    const ToolResult result = run_tool(run);
    switch (way) {
    case Way::new_file:
    case Way::standard_input:
        output = read_file(scratch / "out");
        break;
    case Way::in_place:
        output = read_file(scratch / "in");
        break;
    case Way::standard_output:
        output = result.out;
        break;
    }
    return result;
}

TEST(GuessConvert, EveryPageToUtf8EveryWay) {
    for (const Page& page : pages)
        for (const Way way : ways) {
            SCOPED_TRACE(std::string(page.name) + ", " + way_name(way));
            ScratchDirectory scratch;
            std::string output;
            const ToolResult result = run_way(
                scratch, "-gu", iconv_or_fail(page.charset, "UTF-8", text),
                way, output);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(output, text);
            EXPECT_NE(result.err.find(std::string("[") + page.name +
                                      " (found) -> UTF-8] done."),
                      std::string::npos)
                << result.err;
        }
}

TEST(GuessConvert, PagesAndUtf8ToWinAsIconvDoes) {
    const std::string win = iconv_or_fail("CP1251", "UTF-8", text);
    struct Case {
        const char* from;  // charset of the input
        const char* label;
    };
    // KOI and DOS have tables to WIN; UTF-8 goes as -uw does.
    const Case cases[] = {{"KOI8-R", "[KOI (found) -> WIN] done."},
                          {"CP866", "[DOS (found) -> WIN] done."},
                          {"UTF-8", "[UTF-8 (found) -> WIN] done."}};
    for (const Case& c : cases)
        for (const Way way : ways) {
            SCOPED_TRACE(std::string(c.from) + ", " + way_name(way));
            ScratchDirectory scratch;
            std::string output;
            const ToolResult result = run_way(
                scratch, "-gw", iconv_or_fail(c.from, "UTF-8", text), way,
                output);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(output, win);
            EXPECT_NE(result.err.find(c.label), std::string::npos) << result.err;
        }
}

// UTF-16 in either byte order, with or without a byte-order mark (which
// is dropped), to UTF-8 and to a page, every way, as iconv converts it.
TEST(GuessConvert, Utf16EveryWayAsIconvDoes) {
    struct Case {
        const char* charset;  // glibc's name; "UTF-16" writes a mark
        const char* label;
    };
    const Case cases[] = {{"UTF-16LE", "[UTF-16LE (found) -> "},
                          {"UTF-16BE", "[UTF-16BE (found) -> "},
                          {"UTF-16", "[UTF-16"}};
    for (const Case& c : cases)
        for (const Page& target : {Page{"UTF-8", "UTF-8", 'u'}, pages[2]})
            for (const Way way : ways) {
                SCOPED_TRACE(std::string(c.charset) + " to " + target.name +
                             ", " + way_name(way));
                ScratchDirectory scratch;
                const std::string input = iconv_or_fail(c.charset, "UTF-8", text);
                std::string output;
                const ToolResult result =
                    run_way(scratch, std::string("-g") + target.letter, input,
                            way, output);
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(output, iconv_or_fail(target.charset, c.charset, input));
                EXPECT_NE(result.err.find(c.label), std::string::npos)
                    << result.err;
            }
}

// With a byte order mark, UTF-16 of scripts other than Latin and Cyrillic
// (whose high bytes are not 0x00 or 0x04) is UTF-16 still.
TEST(GuessConvert, Utf16WithAMarkInOtherScripts) {
    const std::string others =
        "Καλημέρα σας. 早上好，今天天气很好。Γειά σου κόσμε.\n";
    const struct {
        const char* charset;
        const char* mark;
    } cases[] = {{"UTF-16LE", "\xFF\xFE"}, {"UTF-16BE", "\xFE\xFF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        ScratchDirectory scratch;
        const std::string input =
            c.mark + iconv_or_fail(c.charset, "UTF-8", others);
        std::string output;
        const ToolResult result =
            run_way(scratch, "-gu", input, Way::new_file, output);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(output, iconv_or_fail("UTF-8", "UTF-16", input));
    }
}

// To a page, what it lacks (a Greek letter; a character beyond 16 bits,
// from a surrogate pair) becomes "?" and is counted, as -uX counts it.
TEST(GuessConvert, Utf16ToAPageReplacesWhatItLacks) {
    const std::string with_others =
        std::string(text) + "Ω \xF0\x9F\x98\x80 Ёлка.\n";
    const std::string expected = iconv_or_fail(
        "CP1251", "UTF-8", std::string(text) + "? ? Ёлка.\n");
    for (const char* charset : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(charset);
        ScratchDirectory scratch;
        std::string output;
        const ToolResult result =
            run_way(scratch, "-gw", iconv_or_fail(charset, "UTF-8", with_others),
                    Way::new_file, output);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(output, expected);
        EXPECT_NE(result.err.find("Characters replaced by \"?\": 2, not in WIN."),
                  std::string::npos)
            << result.err;
    }
}

// Nothing to convert: the output gets the input's bytes, and a file
// converted in place is not rewritten (it keeps its inode).
TEST(GuessConvert, NothingToConvert) {
    struct Case {
        const char* option;
        std::string input;
        const char* found;
    };
    const Case cases[] = {
        {"-gu", text, "[UTF-8 (found) -> UTF-8] "},
        {"-gw", "Plain ASCII text, no byte above 0x7F.\n",
         "[ASCII (found) -> WIN] "},
        {"-gu", "Plain ASCII text, no byte above 0x7F.\n",
         "[ASCII (found) -> UTF-8] "},
        {"-gk", iconv_or_fail("KOI8-R", "UTF-8", text),
         "[KOI (found) -> KOI] "},
    };
    for (const Case& c : cases)
        for (const Way way : ways) {
            SCOPED_TRACE(std::string(c.option) + " " + c.found + way_name(way));
            ScratchDirectory scratch;
            write_file(scratch / "in", c.input);
            struct stat before {};
            ASSERT_EQ(stat((scratch / "in").c_str(), &before), 0);
            std::string output;
            const ToolResult result =
                run_way(scratch, c.option, c.input, way, output);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(output, c.input);
            EXPECT_NE(result.err.find(c.found), std::string::npos) << result.err;
            if (way == Way::in_place) {
                struct stat after {};
                ASSERT_EQ(stat((scratch / "in").c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_NE(result.err.find("the file is left as it is."),
                          std::string::npos);
            } else {
                EXPECT_NE(result.err.find("copied unchanged. done."),
                          std::string::npos);
            }
        }
}

// UNKNOWN and not sure: status 3, nothing written anywhere, the target
// as it was, and a message that says why.
// A line of text in UTF-16LE (72 bytes), with `bytes` put in at `at`.
std::string utf16le_with(std::size_t at, const std::string& bytes) {
    std::string line = iconv_or_fail(
        "UTF-16LE", "UTF-8", "Осенью в нашем городе рано темнеет.\n");
    return line.insert(at, bytes);
}

// The text 100 times in UTF-8 and 20 times in KOI-8R.
std::string utf8_then_koi() {
    std::string utf8, koi;
    for (int i = 0; i < 100; ++i) utf8 += text;
    for (int i = 0; i < 20; ++i) koi += text;
    return utf8 + iconv_or_fail("KOI8-R", "UTF-8", koi);
}

TEST(GuessConvert, NoAnswerWritesNothing) {
    struct Case {
        const char* option;
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {"-gu", "", "No code page found in \"in\": the file is empty; "
                    "nothing was converted."},
        {"-gu", std::string("text\0\0more", 10),
         "No code page found in \"in\": binary data, control byte 0x00 at "
         "byte 4; nothing was converted."},
        {"-gw", "12345 67890\n", "No code page found in \"in\": no letters "
                                 "to tell the pages apart; nothing was "
                                 "converted."},
        // German in Latin-1.
        {"-gu", "Gr\xFC\xDF" "e aus M\xFCnchen, sch\xF6ne Stra\xDF" "e und "
                "gr\xFCne B\xE4ume.\n",
         "No code page found in \"in\": not Cyrillic text; nothing was "
         "converted."},
        // "Київ і Львів." in KOI8-U, whose і and ї KOI-8R draws as frame
        // corners.
        {"-gu", "\xEB\xC9\xA7\xD7 \xA6 \xEC\xD8\xD7\xA6\xD7.\n",
         "No code page found in \"in\": KOI8-U text, which no page here "
         "reads right; nothing was converted."},
        // UTF-8 that `head -c` cut inside its last letter, and UTF-8 with a
        // stray byte: either way bytes that cannot be read, left alone, to
        // UTF-8 as to a page.
        {"-gu", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
                "\xD0\xBC\xD0\xB8\xD1\x80\n\xD0",
         "No code page found in \"in\": UTF-8 whose last character is cut "
         "short, at byte 21; nothing was converted."},
        {"-gw", "\xD0\x9F\xD1\x80\xD0\xB8\xFF\xD0\xB2\xD0\xB5\xD1\x82 "
                "\xD0\xBC\xD0\xB8\xD1\x80\n",
         "No code page found in \"in\": UTF-8 but for 1 byte(s) that are "
         "not, the first at byte 6; nothing was converted."},
        // UTF-16 with a surrogate that has no partner (a high one followed
        // by a letter, a low one alone), or cut inside its last code unit:
        // as damaged UTF-8, left alone.
        {"-gu", utf16le_with(20, std::string("\x00\xD8" "A\x00", 4)),
         "No code page found in \"in\": UTF-16LE with a surrogate that has "
         "no partner, at byte 20; nothing was converted."},
        {"-gw", utf16le_with(20, std::string("\x00\xDC", 2)),
         "No code page found in \"in\": UTF-16LE with a surrogate that has "
         "no partner, at byte 20; nothing was converted."},
        {"-gu", utf16le_with(72, std::string("\x3D\xD8", 2)),
         "No code page found in \"in\": UTF-16LE with a surrogate that has "
         "no partner, at byte 72; nothing was converted."},
        {"-gu", utf16le_with(72, "A"),
         "No code page found in \"in\": UTF-16LE whose last character is "
         "cut short, at byte 72; nothing was converted."},
        // 30 KB of UTF-8 and then KOI-8R: the answer weighs all of the
        // file, and read through any page its start is no text.
        {"-gu", utf8_then_koi(),
         "No code page found in \"in\": not Cyrillic text; nothing was "
         "converted."},
        // Two bytes that WIN reads as "Аб" and ISO as "Рб"...: too close.
        {"-gu", "\xC0\xE1",
         "Not sure whether \"in\" is WIN or ISO (WIN leads by "},
    };
    for (const Case& c : cases)
        for (const Way way : ways) {
            SCOPED_TRACE(std::string(c.message) + ", " + way_name(way));
            ScratchDirectory scratch;
            write_file(scratch / "out", "old output\n");
            std::string output;
            const ToolResult result =
                run_way(scratch, c.option, c.input, way, output);
            EXPECT_EQ(result.status, 3) << result.err;
            // Standard input is named "-" in the message.
            std::string message = c.message;
            if (way == Way::standard_input)
                message.replace(message.find("\"in\""), 4, "\"-\"");
            EXPECT_NE(result.err.find(message), std::string::npos)
                << result.err;
            EXPECT_EQ(read_file(scratch / "in"), c.input);
            EXPECT_EQ(read_file(scratch / "out"), "old output\n");
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(scratch.entries(),
                      (std::vector<std::string>{"in", "out"}));
        }
}

// Each way named is one the tool takes: a table where there is one, the
// way through UTF-8 where there is none (no table joins ISO and WIN), and
// none where the page is the target already.  The same in a folder run's
// list.
TEST(GuessConvert, NotSureNamesTheOptionsThatForceEach) {
    struct Case {
        const char* option;
        const char* message;  // of -gX, after "To convert it as one of them: "
        const char* listed;   // of -GX, after "not sure: WIN or ISO "
    };
    const Case cases[] = {
        {"u", "-wu for WIN, -iu for ISO.", "(-wu, -iu)"},
        {"k", "-wk for WIN, -ik for ISO.", "(-wk, -ik)"},
        {"d", "-wd for WIN, -iu then -ud for ISO.", "(-wd, -iu then -ud)"},
        {"w", "nothing to convert for WIN, -iu then -uw for ISO.",
         "(nothing to convert, -iu then -uw)"},
        {"i", "-wu then -ui for WIN, nothing to convert for ISO.",
         "(-wu then -ui, nothing to convert)"},
        {"m", "-wu then -um for WIN, -iu then -um for ISO.",
         "(-wu then -um, -iu then -um)"},
    };
    ScratchDirectory scratch;
    // Two bytes that WIN reads as "Аб" and ISO as "Рб".
    write_file(scratch / "in", "\xC0\xE1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const ToolResult result = run_tool(
            {.arguments = {std::string("-g") + c.option, "in"}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 3);
        EXPECT_NE(result.err.find(std::string("To convert it as one of them: ") + c.message),
                  std::string::npos)
            << result.err;
        const ToolResult listed = run_tool(
            {.arguments = {std::string("-G") + c.option, "in"}, .directory = scratch.path()});
        EXPECT_EQ(listed.status, 3);
        EXPECT_NE(listed.out.find(std::string("in: WIN, not sure: WIN or ISO ") + c.listed +
                                  "\n"),
                  std::string::npos)
            << listed.out;
        EXPECT_EQ(read_file(scratch / "in"), "\xC0\xE1");
    }
}

// The margin holds for the lead as it is shown, to a tenth of a bit: a
// lead the message would show as "10.0" is not below it.
TEST(GuessConvert, MarginIsTakenAsTheLeadIsShown) {
    const struct {
        double lead;
        bool below;
    } cases[] = {{0.0, true},   {1.3, true},  {9.9, true},  {9.94, true},
                 {9.951, false}, {9.96, false}, {9.999, false}, {10.0, false},
                 {10.04, false}, {25.0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(lead_below_margin(c.lead), c.below) << c.lead;
}

// Standard input that cannot be read twice is read once: the page is
// found and the text converted from a pipe that delivers it in pieces.
TEST(GuessConvert, FromAPipe) {
    if (driving_windows_build()) GTEST_SKIP() << "no FIFO under Wine";
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        ScratchDirectory scratch;
        // A text longer than one block, so the spool holds several.
        std::string utf8;
        while (utf8.size() < 600000) utf8 += text;
        FifoFeed feed(scratch / "fifo",
                      iconv_or_fail(page.charset, "UTF-8", utf8), 4093);
        const ToolResult result =
            run_tool({.arguments = {"-gu", "-"},
                      .directory = scratch.path(),
                      .standard_input = scratch / "fifo"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out == utf8) << "output differs";
    }
}

// Options that are not -gX keep their meaning: -g with more letters after
// it is still -g, and -gx is not a target.
TEST(GuessConvert, OtherGOptionsStillDetect) {
    ScratchDirectory scratch;
    write_file(scratch / "in", iconv_or_fail("KOI8-R", "UTF-8", text));
    for (const char* option : {"-g", "-guess", "-gx", "-gU"}) {
        SCOPED_TRACE(option);
        const ToolResult result =
            run_tool({.arguments = {option, "in"}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.substr(0, 4), "KOI\n");
    }
}

}  // namespace
