// Which code page: `-g` end to end.  The samples are encoded by glibc's
// iconv(3), and an answer is held right when iconv decodes the sample
// through the answered page to the text it was made from, so a text that
// two pages write alike may be answered with either.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

struct Page {
    const char* answer;   // the first line of -g
    const char* charset;  // glibc's name
};

const Page pages[] = {
    {"DOS", "CP866"},  {"KOI", "KOI8-R"},       {"WIN", "CP1251"},
    {"ISO", "ISO-8859-5"}, {"MAC", "MAC-CYRILLIC"},
};

std::string encoded(const std::string& utf8, const Page& page) {
    const std::optional<std::string> bytes =
        through_iconv(page.charset, "UTF-8", utf8);
    EXPECT_TRUE(bytes) << page.charset;
    return bytes.value_or("");
}

// Every page that reads `bytes` as `utf8`.
std::set<std::string> right_answers(const std::string& bytes,
                                    const std::string& utf8) {
    std::set<std::string> right;
    for (const Page& page : pages)
        if (through_iconv("UTF-8", page.charset, bytes) == utf8)
            right.insert(page.answer);
    return right;
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

ToolResult detect(const ScratchDirectory& scratch, const std::string& content) {
    write_file(scratch / "sample", content);
    return run_tool({.arguments = {"-g", "sample"}, .directory = scratch.path()});
}

// Texts written for these tests: short and long, with capitals and
// without, with Ё and ё, and English with a few Russian words.
const char long_text[] =
    "Осенью в нашем городе рано темнеет, и фонари зажигают уже к пяти "
    "часам. Старый библиотекарь каждый вечер закрывает читальный "
    "зал, гасит свет над длинными столами и выходит на улицу, где его ждёт "
    "рыжая собака по кличке Ёлка. Они идут вдоль набережной, мимо закрытых "
    "киосков и пустых скамеек, и он рассказывает ей о книгах, которые "
    "сегодня никто не взял.\n"
    "Дома он ставит чайник, достаёт из буфета варенье и долго смотрит в "
    "окно на реку, по которой медленно плывут огни последнего парохода.\n";

const char* const page_texts[] = {
    "Привет, мир!",
    "Ёж нашёл под ёлкой гриб",
    "всё ещё идёт снег",
    "мама мыла раму, а папа читал газету",
    "я знаю, где ты живёшь",
    "ВНИМАНИЕ! ПОСТОРОННИМ ВХОД ВОСПРЕЩЁН",
    "Шла Саша по шоссе и сосала сушку.",
    "The meeting is moved to Friday at ten in the main hall, so please "
    "bring the printed report and your notes. Спасибо, Иван.",
    "Please find the invoice attached; the total is 420 euros. "
    "С уважением, бухгалтерия.\n",
    long_text,
};

}  // namespace

TEST(Detection, TellsThePageOfEachSample) {
    ScratchDirectory scratch;
    for (const char* text : page_texts) {
        for (const Page& page : pages) {
            const std::string bytes = encoded(text, page);
            const ToolResult result = detect(scratch, bytes);
            const std::set<std::string> right = right_answers(bytes, text);
            EXPECT_TRUE(right.count(first_line(result.out)))
                << page.answer << " text \"" << text << "\" answered "
                << first_line(result.out);
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, banner);
        }
    }
}

TEST(Detection, AnswersWithoutAPage) {
    struct Case {
        std::string content;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"Съешь же ещё этих мягких булок\n",
         "UTF-8\nValid UTF-8 throughout; nothing to convert.\n"
         "Line: Съешь же ещё этих мягких булок\n",
         0},
        {"Just plain English.\r\nSecond line.\n",
         "ASCII\nNo byte above 0x7F: every page reads it alike.\n"
         "Line: Just plain English.\n",
         0},
        {"", "UNKNOWN\nThe file is empty.\n", 3},
        {"\x7F" "ELF\x02\x01\x01\x00\x00\xC8\xE2",
         "UNKNOWN\nBinary data: control byte 0x02 at byte 4.\n", 3},
        {"12:30 -- 14:45\n+7 (495) 000-00-00\n",
         "UNKNOWN\nNo letters: nothing to tell the pages apart.\n", 3},
    };
    ScratchDirectory scratch;
    for (const Case& c : cases) {
        const ToolResult result = detect(scratch, c.content);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, c.status) << c.out;
        EXPECT_EQ(result.err, banner);
    }
}

TEST(Detection, ReportForAPerson) {
    ScratchDirectory scratch;
    const std::string text = "Не спеши, а то успеешь.\nВторая строка.\n";
    const ToolResult result = detect(scratch, encoded(text, pages[1]));
    const std::string out = result.out;
    ASSERT_EQ(first_line(out), "KOI");
    const std::string runners = "KOI\nRunners-up, bits below KOI: ";
    ASSERT_EQ(out.substr(0, runners.size()), runners);
    const std::string rest = out.substr(out.find('\n', runners.size()));
    EXPECT_EQ(rest,
              "\nLanguage: Russian\nTo UTF-8: tavrink -ku sample\n"
              "Line: Не спеши, а то успеешь.\n");
    // Every other page once, each so many bits below the answer (more
    // than none), the nearest first.
    const std::string figures =
        out.substr(runners.size(), out.find('\n', runners.size()) - runners.size());
    std::istringstream list(figures);
    std::set<std::string> named;
    double previous = 0;
    for (std::string entry; std::getline(list, entry, ',');) {
        std::istringstream words(entry);
        std::string page;
        double bits = -1;
        ASSERT_TRUE(words >> page >> bits) << figures;
        EXPECT_TRUE(named.insert(page).second) << page << " twice: " << figures;
        EXPECT_GT(bits, 0) << page << ": " << figures;
        EXPECT_GE(bits, previous) << page << " out of order: " << figures;
        previous = bits;
    }
    EXPECT_EQ(named, (std::set<std::string>{"DOS", "WIN", "ISO", "MAC"}))
        << figures;
}

namespace {

// The text in capitals, Ё as Е: DOS-866 and the Macintosh page write such
// text with the same bytes.
std::string capitals(const std::string& utf8) {
    std::string win = through_iconv("CP1251", "UTF-8", utf8).value_or("");
    for (char& c : win) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0xE0) c = static_cast<char>(byte - 0x20);
        if (byte == 0xA8 || byte == 0xB8) c = static_cast<char>(0xC5);
    }
    return through_iconv("UTF-8", "CP1251", win).value_or("");
}

}  // namespace

// A long start that two pages read alike gives no page a lead, so the
// detector must not settle on either: the rest of the file, which only one
// of them reads as Russian, decides.
TEST(Detection, NoPageSettledWhileTwoReadTheStartAlike) {
    std::string start_text;
    while (start_text.size() < 160 * 1024) start_text += capitals(long_text);
    for (const Page& page : {pages[0], pages[4]}) {
        const std::string start = encoded(start_text, page);
        ASSERT_EQ(start, encoded(start_text, page.answer == std::string("DOS")
                                                 ? pages[4]
                                                 : pages[0]));
        // Past the 64 KiB after which the detector may settle.
        ASSERT_GE(start.size(), 65536u);
        std::string rest;
        while (rest.size() < 16 * 1024) rest += encoded(long_text, page);
        ScratchDirectory scratch;
        const ToolResult result = detect(scratch, start + rest);
        EXPECT_EQ(first_line(result.out), page.answer);
        EXPECT_EQ(result.status, 0);
    }
}

// Sequences that look like UTF-8 and are not, at the start of a file or
// deep inside a long one: -g reads the file as damaged UTF-8 and says
// where, never as valid, and -uk, which reads UTF-8, refuses it.
TEST(Detection, InvalidSequenceInsideValidUtf8) {
    std::string body;
    while (body.size() < 512 * 1024) body += long_text;
    const std::pair<const char*, std::string> forgeries[] = {
        {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "\xED\xBF\xBF"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lone continuation", "\x80"},
    };
    ScratchDirectory scratch;
    for (const auto& [name, forgery] : forgeries) {
        for (std::size_t at : {std::size_t{0}, body.size() / 2,
                               body.size() - 1000}) {
            // Between two characters.
            std::size_t cut = at;
            while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
                --cut;
            const std::string content =
                body.substr(0, cut) + forgery + body.substr(cut);
            ASSERT_FALSE(through_iconv("UTF-16LE", "UTF-8", content)) << name;
            const ToolResult result = detect(scratch, content);
            EXPECT_EQ(first_line(result.out), "UTF-8") << name << " at " << cut;
            const std::string damage = "\nUTF-8 but for " +
                                       std::to_string(forgery.size()) +
                                       " byte(s) that are not, the first at byte " +
                                       std::to_string(cut) + ".\n";
            EXPECT_NE(result.out.find(damage), std::string::npos)
                << name << " at " << cut << ": " << result.out;
            EXPECT_EQ(result.out.find("Valid UTF-8"), std::string::npos)
                << name << " at " << cut;
            const ToolResult converted = run_tool(
                {.arguments = {"-uk", "sample", "out"}, .directory = scratch.path()});
            EXPECT_EQ(converted.status, 2) << name << " at " << cut;
        }
    }
}

// UTF-8 with bytes that are not, at most one for every 16 bytes above
// 0x7F: still UTF-8, every fault counted and a cut last character seen
// however early the faults come; one fault more and it is not UTF-8.
TEST(Detection, DamagedUtf8AtTheMostItTakes) {
    std::string body;
    while (body.size() < 4000) body += long_text;
    const auto high_bytes = [](const std::string& text) {
        std::size_t high = 0;
        for (const char c : text) high += static_cast<unsigned char>(c) >= 0x80;
        return high;
    };
    // The faults are lone 0xFF bytes in front and the cut character is
    // "\xD0" at the end, each one byte above 0x7F: with E faults, 16 E
    // equals the bytes above 0x7F when 15 E = (those of the body) + 1.
    while ((high_bytes(body) + 1) % 15 != 0) body += "я";
    const std::size_t faults = (high_bytes(body) + 1) / 15;
    ScratchDirectory scratch;
    for (const std::size_t count : {faults, faults + 1}) {
        const std::string content = std::string(count, '\xFF') + body + "\xD0";
        const ToolResult result = detect(scratch, content);
        if (count == faults) {
            EXPECT_EQ(first_line(result.out), "UTF-8") << result.out;
            EXPECT_NE(result.out.find("\nUTF-8 but for " + std::to_string(count) +
                                      " byte(s) that are not, the first at byte 0.\n"),
                      std::string::npos)
                << result.out;
            EXPECT_NE(result.out.find("\nUTF-8 whose last character is cut short, at byte " +
                                      std::to_string(content.size() - 1) + ".\n"),
                      std::string::npos)
                << result.out;
        } else {
            EXPECT_NE(first_line(result.out), "UTF-8") << result.out;
        }
    }
}

// The answer is the whole file's, however far into it the evidence lies.
TEST(Detection, LongFilesAreReadToTheEnd) {
    std::string english;
    while (english.size() < 3 * 1024 * 1024)
        english += "Every morning the clerk sorts the letters and files them.\n";
    std::string koi;
    while (koi.size() < 1024 * 1024) koi += encoded(long_text, pages[1]);
    std::string utf8;
    while (utf8.size() < 1024 * 1024) utf8 += long_text;
    struct Case {
        std::string content;
        std::string answer;
    };
    const Case cases[] = {
        {english + encoded(long_text, pages[2]), "WIN"},
        {english + encoded("Чай или кофе?", pages[0]), "DOS"},
        {koi, "KOI"},
        {koi + std::string(2, '\0'), "UNKNOWN"},
        {utf8, "UTF-8"},
    };
    ScratchDirectory scratch;
    for (const Case& c : cases) {
        const ToolResult result = detect(scratch, c.content);
        EXPECT_EQ(first_line(result.out), c.answer);
    }
    // One byte that is not UTF-8 at the very end: UTF-8 still, damaged.
    const ToolResult spoilt = detect(scratch, utf8 + "\xFF");
    EXPECT_EQ(first_line(spoilt.out), "UTF-8");
    EXPECT_EQ(spoilt.status, 0);
}

TEST(Detection, StandardInputAndFifo) {
    ScratchDirectory scratch;
    const std::string bytes = encoded(long_text, pages[4]);
    write_file(scratch / "text", bytes);
    const ToolResult piped = run_tool({.arguments = {"-g", "-"},
                                       .directory = scratch.path(),
                                       .standard_input = scratch / "text"});
    EXPECT_EQ(first_line(piped.out), "MAC");
    EXPECT_EQ(piped.status, 0);

    ToolResult fifo;
    {
        FifoFeed feed(scratch / "fifo", bytes, 7);
        fifo = run_tool({.arguments = {"-g", "fifo"}, .directory = scratch.path()});
    }
    EXPECT_EQ(first_line(fifo.out), "MAC");
    EXPECT_EQ(fifo.status, 0);
}

TEST(Detection, FileThatCannotBeRead) {
    ScratchDirectory scratch;
    mkdir((scratch / "folder").c_str(), 0755);
    const std::pair<std::string, std::string> cases[] = {
        {"missing", unable_to_open("missing", no_such_file)},
        {"folder", "\n\a\tUnable to read file \"folder\": Is a directory.\n"},
    };
    for (const auto& [path, message] : cases) {
        const ToolResult result =
            run_tool({.arguments = {"-g", path}, .directory = scratch.path()});
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, banner + message);
        EXPECT_EQ(result.status, 2);
    }
}
