// The five pages to and from UTF-8, through the built program, against
// glibc's iconv(3) as the independent oracle.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

struct Page {
    const char* letter;   // in the option: -Xu, -uX
    const char* label;    // in the pass label
    const char* charset;  // glibc's name
};

const Page pages[] = {
    {"d", "DOS", "CP866"},
    {"k", "KOI", "KOI8-R"},
    {"w", "WIN", "CP1251"},
    {"i", "ISO", "ISO-8859-5"},
    {"m", "MAC", "MAC-CYRILLIC"},
};

// The page's byte as UTF-8 by iconv; WIN-1251's undefined 0x98 stands for
// U+0098, which glibc leaves out.
std::string expected_utf8(const Page& page, unsigned char byte) {
    if (std::string(page.charset) == "CP1251" && byte == 0x98)
        return "\xC2\x98";
    const std::optional<std::string> character =
        through_iconv("UTF-8", page.charset, std::string(1, static_cast<char>(byte)));
    EXPECT_TRUE(character) << page.charset << " byte " << int(byte);
    return character.value_or("");
}

std::string label_of(const std::string& source, const std::string& target) {
    return "[" + source + " -> " + target + "] ";
}

ToolResult convert(const std::string& option, const std::string& input,
                   ScratchDirectory& scratch) {
    write_file(scratch / "in", input);
    return run_tool({.arguments = {option, "in", "out"},
                     .directory = scratch.path()});
}

// Russian text with ASCII between, as UTF-8.
std::string russian_utf8(std::size_t size) {
    const std::string words[] = {"Съешь ", "же ", "ещё ", "этих ", "мягких ",
                                 "французских ", "булок, ", "да ", "выпей ",
                                 "чаю.\n", "Ёлки, 5 ", "and some ASCII "};
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) text += words[i * 7 % 12];
    // End on a whole character.
    while (text.size() > size && (text.back() & 0xC0) == 0x80) text.pop_back();
    if (text.size() > size) text.pop_back();
    return text;
}

}  // namespace

TEST(Utf8, EveryByteOfEveryPageMatchesIconvAndComesBack) {
    for (const Page& page : pages) {
        const std::string bytes = every_byte();
        std::string expected;
        for (int byte = 0; byte < 256; ++byte)
            expected += expected_utf8(page, static_cast<unsigned char>(byte));
        ScratchDirectory scratch;
        const std::string to = std::string("-") + page.letter + "u";
        const ToolResult forward = convert(to, bytes, scratch);
        EXPECT_EQ(forward.status, 0) << to;
        EXPECT_TRUE(read_file(scratch / "out") == expected) << to;
        EXPECT_EQ(forward.err, banner + label_of(page.label, "UTF-8") + done +
                                   run_report(1, 256) + all_done)
            << to;

        // Every character of the page back to its byte.
        const std::string back = std::string("-u") + page.letter;
        const ToolResult backward = convert(back, expected, scratch);
        EXPECT_EQ(backward.status, 0) << back;
        EXPECT_TRUE(read_file(scratch / "out") == bytes) << back;
        EXPECT_EQ(backward.err, banner + label_of("UTF-8", page.label) + done +
                                    run_report(1, expected.size()) + all_done)
            << back;
    }
}

TEST(Utf8, CharactersThePageLacksBecomeQuestionMarksAndAreCounted) {
    // € is in WIN-1251 and MAC but not in KOI-8R; the emoji is in none;
    // Ґ is in WIN-1251 and MAC (glibc's), not in DOS-866.
    const std::string text = "a€b😀cҐd";
    struct Case {
        const char* letter;
        const char* label;
        std::string output;
        int replaced;
    };
    const Case cases[] = {
        {"k", "KOI", "a?b?c?d", 3},
        {"w", "WIN", "a\x88" "b?c\xA5" "d", 1},
        {"d", "DOS", "a?b?c?d", 3},
        {"m", "MAC", "a?b?c\xA2" "d", 2},
    };
    for (const Case& c : cases) {
        ScratchDirectory scratch;
        const std::string option = std::string("-u") + c.letter;
        const ToolResult result = convert(option, text, scratch);
        EXPECT_EQ(result.status, 0) << option;
        EXPECT_EQ(read_file(scratch / "out"), c.output) << option;
        EXPECT_EQ(result.err, banner + label_of("UTF-8", c.label) + done +
                                  "Characters replaced by \"?\": " +
                                  std::to_string(c.replaced) + ", not in " +
                                  c.label + ".\n" +
                                  run_report(0, text.size()) + all_done)
            << option;
    }
}

TEST(Utf8, ByteOrderMarkAtTheStartIsDroppedAndNeverWritten) {
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        {"\xEF\xBB\xBFЁж", "\xB3\xD6"},
        {"\xEF\xBB\xBF", ""},
        // Only at the very start: a second one is a character like any
        // other, which KOI-8R does not have.
        {"\xEF\xBB\xBF\xEF\xBB\xBFж", "?\xD6"},
        {"ж\xEF\xBB\xBF", "\xD6?"},
    };
    for (const auto& c : cases) {
        ScratchDirectory scratch;
        const ToolResult result = convert("-uk", c.input, scratch);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(scratch / "out"), c.output);
    }
    ScratchDirectory scratch;
    const ToolResult result = convert("-ku", "\xB3\xD6", scratch);
    EXPECT_EQ(read_file(scratch / "out"), "Ёж");
}

// Input that is not UTF-8 fails the run, names the offset of the first bad
// sequence, and leaves the target as it was.
TEST(Utf8, InvalidInputFailsAndNamesTheOffset) {
    const struct {
        const char* kind;
        std::string bad;
    } kinds[] = {
        {"stray continuation byte", "\x80"},
        {"byte that never starts a sequence", "\xFF"},
        {"overlong two-byte form", "\xC0\xAF"},
        {"overlong three-byte form", "\xE0\x80\xAF"},
        {"overlong four-byte form", "\xF0\x80\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte past F4", "\xF5\x80\x80\x80"},
        {"sequence cut short", "\xD0" "a"},
    };
    const std::size_t block = 256 * 1024;
    for (const auto& kind : kinds) {
        // At the start, in the middle, where a block ends, at the end.
        for (std::size_t position : {std::size_t{0}, std::size_t{1001},
                                     block - 1, std::size_t{300000}}) {
            std::string input = russian_utf8(300000);
            // Keep whole characters before the bad bytes.
            std::size_t at = std::min(position, input.size());
            while (at > 0 && (input[at] & 0xC0) == 0x80) --at;
            input.insert(at, kind.bad);
            ScratchDirectory scratch;
            write_file(scratch / "out", "old");
            const ToolResult result = convert("-uw", input, scratch);
            const std::string where =
                std::string(kind.kind) + " at " + std::to_string(at);
            EXPECT_EQ(result.status, 2) << where;
            EXPECT_EQ(read_file(scratch / "out"), "old") << where;
            const std::string message =
                "\n\a\tUnable to read file \"in\" as UTF-8: invalid sequence "
                "at byte " + std::to_string(at) + ".\n";
            EXPECT_TRUE(result.err.ends_with(message + all_done))
                << where << ":\n" << result.err;
            EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "out"}))
                << where;
        }
    }
    // A sequence that the end of the file cuts off.
    for (const std::string cut : {"\xD0", "\xE2\x84", "\xF0\x9F\x98"}) {
        ScratchDirectory scratch;
        const ToolResult result = convert("-uk", "ab" + cut, scratch);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.ends_with(
            "\n\a\tUnable to read file \"in\" as UTF-8: invalid sequence at "
            "byte 2.\n" + all_done))
            << result.err;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in"}));
    }
}

// A page's text read as UTF-8 is almost never valid: the run must fail
// rather than turn the file into question marks.
TEST(Utf8, CyrillicPageTextIsNotTakenForUtf8) {
    const std::string russian = russian_utf8(5000);
    for (const Page& page : pages) {
        const std::optional<std::string> encoded =
            through_iconv(page.charset, "UTF-8", russian);
        ASSERT_TRUE(encoded) << page.charset;
        ScratchDirectory scratch;
        write_file(scratch / "out", *encoded);
        write_file(scratch / "in", *encoded);
        const ToolResult result = run_tool(
            {.arguments = {"-uw", "in", "in"}, .directory = scratch.path()});
        EXPECT_EQ(result.status, 2) << page.charset;
        EXPECT_TRUE(read_file(scratch / "in") == *encoded) << page.charset;
    }
}

// Sequences split between blocks and mapping windows, and a FIFO that
// hands the input over a few bytes at a time, are decoded as if whole.
TEST(Utf8, SequencesSplitAcrossBlocksAndWindows) {
    // An odd ASCII start puts two-byte sequences across every block and
    // window boundary.
    std::string text = "x";
    text += russian_utf8(9 * 1024 * 1024 + 12345);
    const std::optional<std::string> win = through_iconv("CP1251", "UTF-8", text);
    ASSERT_TRUE(win);
    {
        ScratchDirectory scratch;
        const ToolResult result = convert("-uw", text, scratch);
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(read_file(scratch / "out") == *win);
        const ToolResult back = convert("-wu", *win, scratch);
        EXPECT_EQ(back.status, 0);
        EXPECT_TRUE(read_file(scratch / "out") == text);
    }
}

TEST(Utf8, SequencesSplitAcrossReadsOfAFifo) {
    for (std::size_t piece : {1u, 2u, 3u, 7u}) {
        std::string small = "\xEF\xBB\xBF";
        small += russian_utf8(3000);
        ScratchDirectory scratch;
        ToolResult result;
        {
            FifoFeed feed(scratch / "in", small, piece);
            result = run_tool(
                {.arguments = {"-uk", "in", "out"}, .directory = scratch.path()});
        }
        EXPECT_EQ(result.status, 0) << piece;
        EXPECT_TRUE(read_file(scratch / "out") ==
                    through_iconv("KOI8-R", "UTF-8", small.substr(3)))
            << "pieces of " << piece;
    }
}

// "-" reads standard input, for the new options and the old alike.
TEST(Utf8, DashIsStandardInput) {
    ScratchDirectory scratch;
    write_file(scratch / "text", "\xB3\xD6");
    write_file(scratch / "-", "a file named -");
    const ToolResult result = run_tool({.arguments = {"-ku", "-", "out"},
                                        .directory = scratch.path(),
                                        .standard_input = scratch / "text"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), "Ёж");
    const ToolResult table = run_tool({.arguments = {"-kw", "-"},
                                       .directory = scratch.path(),
                                       .standard_input = scratch / "text"});
    EXPECT_EQ(table.out, "\xA8\xE6");
    const ToolResult named = run_tool(
        {.arguments = {"-kw", "./-"}, .directory = scratch.path()});
    EXPECT_EQ(named.out, "a file named -");
}
