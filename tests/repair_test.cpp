// Mojibake: `-g` tells what the text really is, `-rX` writes it repaired.
// The damaged inputs are made with glibc's iconv(3) as the programs that
// damage text make them (or written out as bytes), or by the tool's own
// conversion run on a file it should not have been run on; the expected
// output is always the text written here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

// Written for these tests, in short lines; without the capitals whose
// bytes a page the damage goes through leaves undefined (И in UTF-8 read
// as WIN-1251; Б, Н, П, Р and Э in DOS-866 read as Windows-1252).
const std::string text =
    "Осенью в нашем городе рано темнеет.\n"
    "Фонари зажигают уже к пяти часам, и старый библиотекарь\n"
    "закрывает зал и выходит на улицу, где его ждёт собака Ёлка.\n"
    "Утром он снова приходит к дверям, открывает окна и читает письма.\n";

std::string iconv_or_fail(const char* to, const char* from,
                          const std::string& bytes) {
    const std::optional<std::string> out = through_iconv(to, from, bytes);
    EXPECT_TRUE(out) << from << " -> " << to;
    return out.value_or("");
}

// `original` in `page` read through `wrong` and saved as UTF-8.
std::string misread(const std::string& original, const char* page,
                    const char* wrong) {
    return iconv_or_fail("UTF-8", wrong, iconv_or_fail(page, "UTF-8", original));
}

// UTF-8 read through `wrong` and saved as UTF-8.
std::string utf8_misread(const std::string& utf8, const char* wrong) {
    return iconv_or_fail("UTF-8", wrong, utf8);
}

// UTF-8 read as Windows-1252 (as Windows reads it, the undefined bytes
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D as the control characters of the same
// number) and saved as UTF-8: "Сначала ответ пришёл в письме, а потом его
// прислали ещё раз."
const std::string cp1252_original =
    "Сначала ответ пришёл в письме, а потом его прислали ещё раз.\n";
const std::string cp1252_mojibake =
    "\xc3\x90\xc2\xa1\xc3\x90\xc2\xbd\xc3\x90\xc2\xb0\xc3\x91\xe2\x80\xa1"
    "\xc3\x90\xc2\xb0\xc3\x90\xc2\xbb\xc3\x90\xc2\xb0 \xc3\x90\xc2\xbe\xc3"
    "\x91\xe2\x80\x9a\xc3\x90\xc2\xb2\xc3\x90\xc2\xb5\xc3\x91\xe2\x80\x9a "
    "\xc3\x90\xc2\xbf\xc3\x91\xe2\x82\xac\xc3\x90\xc2\xb8\xc3\x91\xcb\x86"
    "\xc3\x91\xe2\x80\x98\xc3\x90\xc2\xbb \xc3\x90\xc2\xb2 \xc3\x90\xc2\xbf"
    "\xc3\x90\xc2\xb8\xc3\x91\xc2\x81\xc3\x91\xc5\x92\xc3\x90\xc2\xbc\xc3"
    "\x90\xc2\xb5, \xc3\x90\xc2\xb0 \xc3\x90\xc2\xbf\xc3\x90\xc2\xbe\xc3\x91"
    "\xe2\x80\x9a\xc3\x90\xc2\xbe\xc3\x90\xc2\xbc \xc3\x90\xc2\xb5\xc3\x90"
    "\xc2\xb3\xc3\x90\xc2\xbe \xc3\x90\xc2\xbf\xc3\x91\xe2\x82\xac\xc3\x90"
    "\xc2\xb8\xc3\x91\xc2\x81\xc3\x90\xc2\xbb\xc3\x90\xc2\xb0\xc3\x90\xc2\xbb"
    "\xc3\x90\xc2\xb8 \xc3\x90\xc2\xb5\xc3\x91\xe2\x80\xb0\xc3\x91\xe2\x80"
    "\x98 \xc3\x91\xe2\x82\xac\xc3\x90\xc2\xb0\xc3\x90\xc2\xb7.\n";

ToolResult run_in(const ScratchDirectory& scratch,
                  std::vector<std::string> arguments) {
    return run_tool({.arguments = std::move(arguments),
                     .directory = scratch.path()});
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

struct RepairCase {
    const char* name;
    std::string damaged;
    std::string original;  // UTF-8
    const char* kind_line;  // what -g says the text is
};

std::vector<RepairCase> repair_cases() {
    const std::string twice =
        utf8_misread(utf8_misread(text, "CP1251"), "KOI8-R");
    return {
        {"KOI-8R read as Latin-1", misread(text, "KOI8-R", "LATIN1"), text,
         "Mojibake: KOI-8R text read as Latin-1 and saved as UTF-8."},
        {"WIN-1251 read as Latin-1", misread(text, "CP1251", "LATIN1"), text,
         "Mojibake: WIN-1251 text read as Latin-1 and saved as UTF-8."},
        // Saved as UTF-8 by an editor that starts the file with a byte
        // order mark, which is no part of the text: dropped, as -uX drops it.
        {"WIN-1251 read as Latin-1, saved with a byte order mark",
         "\xef\xbb\xbf" + misread(text, "CP1251", "LATIN1"), text,
         "Mojibake: WIN-1251 text read as Latin-1 and saved as UTF-8."},
        {"DOS-866 read as Windows-1252", misread(text, "CP866", "CP1252"),
         text,
         "Mojibake: DOS-866 text read as Windows-1252 and saved as UTF-8."},
        {"MAC read as KOI-8R", misread(text, "MAC-CYRILLIC", "KOI8-R"), text,
         "Mojibake: MAC text read as KOI-8R and saved as UTF-8."},
        {"DOS-866 read as WIN-1251", misread(text, "CP866", "CP1251"), text,
         "Mojibake: DOS-866 text read as WIN-1251 and saved as UTF-8."},
        {"UTF-8 read as WIN-1251", utf8_misread(text, "CP1251"), text,
         "Mojibake: UTF-8 read as WIN-1251 and saved as UTF-8 again."},
        // The UTF-8 started with a byte order mark, which was read wrong
        // with the rest: given back, it is dropped as -uX drops it.
        {"UTF-8 with a byte order mark read as WIN-1251",
         utf8_misread("\xef\xbb\xbf" + text, "CP1251"), text,
         "Mojibake: UTF-8 read as WIN-1251 and saved as UTF-8 again."},
        {"UTF-8 read as KOI-8R", utf8_misread(text, "KOI8-R"), text,
         "Mojibake: UTF-8 read as KOI-8R and saved as UTF-8 again."},
        {"UTF-8 read as Windows-1252", cp1252_mojibake, cp1252_original,
         "Mojibake: UTF-8 read as Windows-1252 and saved as UTF-8 again."},
        {"UTF-8 read as WIN-1251, then as KOI-8R", twice, text,
         "Mojibake: UTF-8 read as WIN-1251 and saved as UTF-8, then read as "
         "KOI-8R and saved again."},
        // Undone once, the text is right; its MAC bytes read as WIN would
        // trade і for ґ, which a model of Russian scores alike: a second
        // step must read far better than the first gave.
        {"Ukrainian UTF-8 read as DOS-866",
         utf8_misread("один раз (\"не жадібний\")\n", "CP866"),
         "один раз (\"не жадібний\")\n",
         "Mojibake: UTF-8 read as DOS-866 and saved as UTF-8 again."},
    };
}

TEST(Repair, EachKindIsRepairedToTheOriginalText) {
    for (const RepairCase& row : repair_cases()) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        write_file(scratch / "in", row.damaged);
        const ToolResult told = run_in(scratch, {"-g", "in"});
        EXPECT_EQ(told.status, 0);
        EXPECT_EQ(first_line(told.out), "UTF-8") << told.out;
        EXPECT_NE(told.out.find(std::string("\n") + row.kind_line + "\n"),
                  std::string::npos)
            << told.out;
        EXPECT_NE(told.out.find("\nRepaired: " + first_line(row.original) +
                                "\n"),
                  std::string::npos)
            << told.out;
        EXPECT_NE(told.out.find("\nTo repair, to UTF-8: tavrink -ru in\n"),
                  std::string::npos)
            << told.out;
        const ToolResult repaired = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(repaired.status, 0) << repaired.err;
        EXPECT_EQ(read_file(scratch / "out"), row.original);
        EXPECT_NE(repaired.err.find(" (repaired) -> UTF-8] done."),
                  std::string::npos)
            << repaired.err;
    }
}

// Text with CR LF line ends: -g shows the repaired line without its CR, as
// it shows any line, and -ru keeps every CR.
TEST(Repair, CarriageReturnsAreKeptButNotShown) {
    std::string original;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        original += text.substr(at, end - at) + "\r\n";
        at = end + 1;
    }
    ScratchDirectory scratch;
    write_file(scratch / "in", misread(original, "CP1251", "LATIN1"));
    const ToolResult told = run_in(scratch, {"-g", "in"});
    EXPECT_NE(told.out.find("\nRepaired: Осенью в нашем городе рано темнеет.\n"),
              std::string::npos)
        << told.out;
    const ToolResult repaired = run_in(scratch, {"-ru", "in", "out"});
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(read_file(scratch / "out"), original);
}

// Text put through the wrong one of the ten tables, by the tool itself.
TEST(Repair, TextThroughTheWrongTableIsUndone) {
    struct Row {
        const char* page;     // what the text is in
        const char* option;   // the table it went through by mistake
        const char* kind_line;
        std::string original = text;
        // How -g's lines start where the damage is no text as it stands.
        const char* as_it_stands = nullptr;
    };
    const Row rows[] = {
        {"CP1251", "-dk",
         "Mojibake: WIN text converted with -dk (DOS to KOI) by mistake."},
        {"KOI8-R", "-ik",
         "Mojibake: KOI text converted with -ik (ISO to KOI) by mistake."},
        {"ISO-8859-5", "-kd",
         "Mojibake: ISO text converted with -kd (KOI to DOS) by mistake."},
        // The letters-only table leaves KOI's small letters as they are,
        // where it also writes DOS capitals: each such byte is given back
        // the one that reads best.  (A capital that stands once, as the У
        // of the last line, has nothing to tell it from another one.)
        {"KOI8-R", "-dw",
         "Mojibake: KOI text converted with -dw (DOS to WIN) by mistake.",
         text.substr(0, text.rfind("Утром"))},
        // ISO's р-я, which DOS writes alike, went to WIN's; ISO's other
        // letters, DOS's frames, were left: undone one byte value at a
        // time, the text reads as no text until most are back.
        {"ISO-8859-5", "-dw",
         "Mojibake: ISO text converted with -dw (DOS to WIN) by mistake.",
         "Деньги портят человека; их отсутствие, к сожалению, тоже.\n"
         "Евреи, конечно, ни в чём не виноваты, но гораздо меньше других.\n"
         "Всё будет хорошо! Если верить рекламе.\n"},
        // The letters-only table writes MAC's small letters as DOS's and
        // leaves its capitals, which DOS has at the same bytes: only я
        // (as DOS's Я) tells the damage, which undone with every byte
        // changed reads as the text as it stands.
        {"MAC-CYRILLIC", "-wd",
         "Mojibake: MAC text converted with -wd (WIN to DOS) by mistake.",
         "  -- А.Петров\nТеатр начинается с вешалки.\n"},
        // The '?' the table writes for Ё and ё, and for every byte MAC
        // lacks, is taken for what it is.
        {"CP1251", "-km",
         "Mojibake: WIN text converted with -km (KOI to MAC) by mistake.",
         "Что ты сделала с золотой рыбкой?\nА кто будет петь завтра? "
         "Никто!\n"},
        // ISO's б, з, л and м land where KOI8-U has its Ukrainian
        // letters, next to letters: the detector takes the damage for
        // Ukrainian in KOI8-U (UNKNOWN), and it is searched all the same.
        {"ISO-8859-5", "-dk",
         "Mojibake: ISO text converted with -dk (DOS to KOI) by mistake.",
         "Как же мы могли бы так?\n", "UNKNOWN\nKOI8-U: "},
        {"ISO-8859-5", "-dk",
         "Mojibake: ISO text converted with -dk (DOS to KOI) by mistake.",
         "Он мог бы так же само сделать.\n", "UNKNOWN\nKOI8-U: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.page) + " through " + row.option);
        ScratchDirectory scratch;
        write_file(scratch / "text",
                   iconv_or_fail(row.page, "UTF-8", row.original));
        ASSERT_EQ(run_in(scratch, {row.option, "text", "in"}).status, 0);
        const ToolResult told = run_in(scratch, {"-g", "in"});
        if (row.as_it_stands != nullptr) {
            EXPECT_EQ(told.out.rfind(row.as_it_stands, 0), 0u) << told.out;
        }
        EXPECT_NE(told.out.find(std::string("\n") + row.kind_line + "\n"),
                  std::string::npos)
            << told.out;
        const ToolResult repaired = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(repaired.status, 0) << repaired.err;
        EXPECT_EQ(read_file(scratch / "out"), row.original);
    }
}

// -km writes '?' for every byte MAC lacks, WIN's Ё and ё among them, and
// for '?' itself.  Between two letters such a '?' can only be a letter and
// is given back as the one that reads best; beside one letter it may be a
// question mark, so it stays, and -g says how many stay so.
TEST(Repair, LettersATableWroteAsQuestionMarks) {
    const struct {
        const char* name;
        std::string original;
        std::string repaired;
        int not_told;  // the "?" left beside letters, which both -g and -rX count
    } rows[] = {
        {"ё inside words",
         "Мы идём домой через поле, где растёт рожь.\n",
         "Мы идём домой через поле, где растёт рожь.\n", 0},
        {"Ё and ё at the edges of words",
         "Ёлка стоит в углу, и всё ещё пахнет лесом.\n"
         "Мы идём домой через поле, где растёт рожь.\n",
         "?лка стоит в углу, и вс? ещ? пахнет лесом.\n"
         "Мы идём домой через поле, где растёт рожь.\n",
         3},
        // With no other capital, -kd writes the same bytes for the rest as
        // -km does: only -km explains a "?" right before a letter.
        {"Ё at the start, no other capital",
         "Ёлка стоит в углу, и всё ещё пахнет лесом.\n",
         "?лка стоит в углу, и вс? ещ? пахнет лесом.\n", 3},
        {"question marks",
         "Зачем ты пришёл? Кто тебя звал?\nМы ждём её до вечера.\n",
         "Зачем ты пришёл? Кто тебя звал?\nМы ждём е? до вечера.\n",
         3},
        // -km writes '?' for Ukrainian і, є and ї alike: each word gets
        // the one that goes between its letters.
        {"Ukrainian і, є and ї in words",
         "Він сказав своєю мовою, що поїзд прийде рівно о дев'ятій, і вони "
         "пішли.\n",
         "Він сказав своєю мовою, що поїзд прийде рівно о дев'ятій, ? вони "
         "пішли.\n",
         0},
    };
    const std::string why =
        "-km writes \"?\" for the letters MAC lacks too, so each may stand for "
        "one.\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        write_file(scratch / "text", iconv_or_fail("CP1251", "UTF-8", row.original));
        ASSERT_EQ(run_in(scratch, {"-km", "text", "in"}).status, 0);
        const ToolResult told = run_in(scratch, {"-g", "in"});
        EXPECT_NE(told.out.find("\nMojibake: WIN text converted with -km (KOI "
                                "to MAC) by mistake.\n"),
                  std::string::npos)
            << told.out;
        EXPECT_NE(told.out.find("\nRepaired: " + first_line(row.repaired) + "\n"),
                  std::string::npos)
            << told.out;
        const ToolResult repaired = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(repaired.status, 0) << repaired.err;
        EXPECT_EQ(read_file(scratch / "out"), row.repaired);
        if (row.not_told > 0) {
            const std::string count = std::to_string(row.not_told);
            EXPECT_NE(told.out.find("\nNot told back: " + count +
                                    " \"?\" beside letters in the text looked "
                                    "at; " + why),
                      std::string::npos)
                << told.out;
            EXPECT_NE(repaired.err.find("\nNot told back: " + count +
                                        " \"?\" beside letters; " + why),
                      std::string::npos)
                << repaired.err;
        } else {
            EXPECT_EQ(told.out.find("Not told back"), std::string::npos)
                << told.out;
            EXPECT_EQ(repaired.err.find("Not told back"), std::string::npos)
                << repaired.err;
        }
    }
}

TEST(Repair, IntoAPageWritesThatPage) {
    const struct {
        const char* option;
        const char* charset;
    } targets[] = {{"-rd", "CP866"}, {"-rk", "KOI8-R"}, {"-rw", "CP1251"},
                   {"-ri", "ISO-8859-5"}, {"-rm", "MAC-CYRILLIC"}};
    ScratchDirectory scratch;
    write_file(scratch / "in", misread(text, "KOI8-R", "LATIN1"));
    for (const auto& target : targets) {
        SCOPED_TRACE(target.option);
        const ToolResult run = run_in(scratch, {target.option, "in", "out"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(scratch / "out"),
                  iconv_or_fail(target.charset, "UTF-8", text));
    }
}

// Clean text gets no repair: not offered by -g, and -rX writes nothing.
TEST(Repair, CleanTextIsNeverRepaired) {
    const std::string short_text = "Привет, как у тебя дела?\n";
    std::vector<std::pair<std::string, std::string>> clean;
    for (const char* page :
         {"CP866", "KOI8-R", "CP1251", "ISO-8859-5", "MAC-CYRILLIC"}) {
        clean.emplace_back(page, iconv_or_fail(page, "UTF-8", text));
        clean.emplace_back(std::string(page) + ", short",
                           iconv_or_fail(page, "UTF-8", short_text));
    }
    clean.emplace_back("UTF-8", text);
    clean.emplace_back("UTF-8, short", short_text);
    clean.emplace_back("English", "The river keeps its old name.\n");
    clean.emplace_back("German in UTF-8",
                       "Grüße aus München, schön war es dort.\n");
    // A letters-only table undone turns some of these letters into
    // blocks and frames inside words.
    clean.emplace_back("Bulgarian in KOI-8R, 32 bytes",
                       iconv_or_fail("KOI8-R", "UTF-8",
                                     "а се започне, отколкото да се за"));
    // Undoing -dw would only trade its capitals for others (Що as Мо, Шп
    // as Кп), which a few letters cannot decide.
    clean.emplace_back("Bulgarian in KOI-8R, 32 bytes, rare capitals",
                       iconv_or_fail("KOI8-R", "UTF-8",
                                     "от него и аз бягам.\nЩо е то?  Шп"));
    // Text in another alphabet, no Cyrillic text as it stands: tables
    // undone make frames and signs of it, not letters.
    clean.emplace_back("Greek in ISO-8859-7, 32 bytes",
                       iconv_or_fail("ISO-8859-7", "UTF-8",
                                     "\nΔεν υπάρχει αρκετός ελεύθερος χ"));
    clean.emplace_back("Greek in ISO-8859-7, 32 bytes, among options",
                       iconv_or_fail("ISO-8859-7", "UTF-8",
                                     " και έξοδος\n  -v, --version  εμφ"));
    clean.emplace_back("Greek in ISO-8859-7, 32 bytes, capitals",
                       iconv_or_fail("ISO-8859-7", "UTF-8",
                                     "λάτος εικόνας σε εικονοστοιχεία\n"));
    // Undoing -wd only moves DOS text to WIN and back, but a rare pair of
    // capitals reads a little better with one of them WIN's dash (`–П`):
    // such a table repairs only letters traded for letters.
    clean.emplace_back("DOS-866, a rare pair of capitals",
                       iconv_or_fail("CP866", "UTF-8", "нагрузка на ЦП растёт"));
    clean.emplace_back("WIN-1251, a rare pair of capitals",
                       iconv_or_fail("CP1251", "UTF-8", "нагрузка на ЦП растёт"));
    // Greek of 16 bytes, whose letters a table undone moves onto
    // Cyrillic letters that fall short of how words read (` Врюл дслюрщ
    // лю `, undoing `-wk`), or that string a small letter before a capital
    // inside a word (` кны еЗое лю меи`).
    clean.emplace_back("Greek in ISO-8859-7, 16 bytes",
                       iconv_or_fail("ISO-8859-7", "UTF-8", " ήταν δυνατό να "));
    clean.emplace_back("Greek in ISO-8859-7, 16 bytes, a capital inside",
                       iconv_or_fail("ISO-8859-7", "UTF-8", " μού είπε να ξεκ"));
    // Greek capitals, which read as KOI's small letters; undoing a table
    // made Cyrillic words of them.  As they stand they read as Greek far
    // better than as Cyrillic text, and no way back reads better still.
    clean.emplace_back("Greek in ISO-8859-7, capitals that read as KOI",
                       iconv_or_fail("ISO-8859-7", "UTF-8", "ΑΡΧΕΙΟ ΚΕΙΜΕΝΟΥ"));
    // A word or two of rare letters: read through another page, or a
    // table undone, two or three letters read as well as any, and far
    // better than a rare word.
    clean.emplace_back("UTF-8, one word of three capitals", "ЭВМ\n");
    clean.emplace_back("ISO-8859-5, one word of three capitals",
                       iconv_or_fail("ISO-8859-5", "UTF-8", "ЭВМ\n"));
    clean.emplace_back("DOS-866, one word of two letters",
                       iconv_or_fail("CP866", "UTF-8", "Ёж\n"));
    // Four capitals that the detector reads as KOI, though written in WIN
    // they read as no text: as they stand they are text, and a table
    // undone (`-kd`, giving `ииий`) reads no better than they do.
    clean.emplace_back("KOI-8R, one word of four capitals",
                       iconv_or_fail("KOI8-R", "UTF-8", "СССР\n"));
    // Ukrainian in KOI8-U, which no page here reads right (UNKNOWN): its
    // KOI8-U reading is the text as it stands, and reads better than any
    // table undone.
    clean.emplace_back("Ukrainian in KOI8-U",
                       iconv_or_fail("KOI8-U", "UTF-8",
                                     "Її брат їде до Києва, де є ґанок і сад.\n"
                                     "Він каже, що все буде добре.\n"));
    clean.emplace_back("Ukrainian in KOI8-U, short",
                       iconv_or_fail("KOI8-U", "UTF-8", "Це її пісня.\n"));
    // One є after nothing but the file's start: too little for the
    // detector to tell KOI8-U, so it answers KOI, whose frame corner there
    // a table undone would make a letter (`Р, що`).
    clean.emplace_back("Ukrainian in KOI8-U, 16 bytes read as KOI",
                       iconv_or_fail("KOI8-U", "UTF-8", "є, що файл не по"));
    clean.emplace_back("French in UTF-8",
                       "Les élèves ont déjà reçu leurs cahiers.\n");
    for (const auto& [name, bytes] : clean) {
        SCOPED_TRACE(name);
        ScratchDirectory scratch;
        write_file(scratch / "in", bytes);
        const ToolResult told = run_in(scratch, {"-g", "in"});
        EXPECT_EQ(told.out.find("Mojibake"), std::string::npos) << told.out;
        EXPECT_EQ(told.out.find("-ru"), std::string::npos) << told.out;
        const ToolResult repaired = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(repaired.status, 3);
        EXPECT_NE(repaired.err.find("Nothing to repair in \"in\": it reads no "
                                    "better undone; nothing was written."),
                  std::string::npos)
            << repaired.err;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in"});
    }
}

// The output as every conversion writes it: a new file, in place,
// standard output, from standard input and from a pipe in small pieces.
TEST(Repair, WritesEveryWayAConversionWrites) {
    const std::string damaged = utf8_misread(text, "CP1251");
    ScratchDirectory scratch;
    write_file(scratch / "in", damaged);
    ToolResult run = run_in(scratch, {"-ru", "in"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, text);

    // To standard output no spinner turns, however long the text, as for
    // every conversion.
    std::string long_damaged;
    while (long_damaged.size() < 100000) long_damaged += damaged;
    write_file(scratch / "long", long_damaged);
    run = run_in(scratch, {"-ru", "long"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("[UTF-8 (repaired) -> UTF-8] done.\n"),
              std::string::npos)
        << run.err;
    std::filesystem::remove(scratch / "long");

    run = run_in(scratch, {"-ru", "in", "in"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(scratch / "in"), text);
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in"});

    write_file(scratch / "in", damaged);
    run = run_tool({.arguments = {"-ru", "-", "out"},
                    .directory = scratch.path(),
                    .standard_input = scratch / "in"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(scratch / "out"), text);

    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        const std::string fifo = "fifo" + std::to_string(piece);
        FifoFeed feed(scratch / fifo, damaged, piece);
        run = run_in(scratch, {"-ru", fifo, "piped"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_file(scratch / "piped"), text);
    }
}

// A byte a table wrote for several bytes can only be given back by a
// guess: -rX says how many it gave back so, as it says how many marks it
// left.  A table that writes each byte for one byte guesses nothing.
TEST(Repair, BytesATableWroteForSeveralAreSaidToBeGuessed) {
    const struct {
        const char* page;
        const char* option;
        // The bytes of the damage given back by a guess.
        unsigned char guessed_low, guessed_high;
    } rows[] = {
        // KOI's frames, where DOS has its capitals and а-п, are no WIN
        // bytes: -kw writes 0x7F for each.
        {"CP866", "-kw", 0x7F, 0x7F},
        {"CP1251", "-dk", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        ScratchDirectory scratch;
        write_file(scratch / "text", iconv_or_fail(row.page, "UTF-8", text));
        ASSERT_EQ(run_in(scratch, {row.option, "text", "in"}).status, 0);
        const std::string damaged = read_file(scratch / "in");
        const auto guessed = std::count_if(
            damaged.begin(), damaged.end(), [&](char b) {
                const auto byte = static_cast<unsigned char>(b);
                return byte >= row.guessed_low && byte <= row.guessed_high;
            });
        const ToolResult told = run_in(scratch, {"-g", "in"});
        const std::string told_line =
            "\nGuessed back: " + std::to_string(guessed) + " bytes that " +
            row.option +
            " writes for several letters alike in the text looked at; any may "
            "be wrong.\nTo repair";
        EXPECT_EQ(told.out.find(told_line) != std::string::npos, guessed > 0)
            << told.out;
        const ToolResult repaired = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(repaired.status, 0) << repaired.err;
        const std::string line = "\nGuessed back: " + std::to_string(guessed) +
                                 " bytes that " + row.option +
                                 " writes for several letters alike, each as "
                                 "the one that reads best there; any may be "
                                 "wrong.\n";
        if (guessed > 0) {
            EXPECT_NE(repaired.err.find(line), std::string::npos) << repaired.err;
        } else {
            EXPECT_EQ(repaired.err.find("Guessed back"), std::string::npos)
                << repaired.err;
            EXPECT_EQ(read_file(scratch / "out"), text);
        }
    }
}

// -dw writes WIN's о and ю (and и and ш, л and ы, ...) alike, and this text
// holds both of each: one letter for every place gets every place of the
// other wrong, while a letter chosen at each place by the letters beside
// it gets most right.  (One letter for all got 61 and 55 of these 326
// letters wrong, a letter chosen at each place 43 and 39.)
TEST(Repair, LettersATableWroteAlikeAreChosenPlaceByPlace) {
    const std::string original =
        text +
        "Наши соседи шьют шубы и продают их на ярмарке, а юные ученики\n"
        "ищут в шкафу старые книги о путешествиях и морских приключениях.\n"
        "Мою юбку и ключ от дома нашли в саду, но ключ от окна потеряли.\n";
    const std::u32string letters = [&] {
        std::u32string points;
        const std::optional<std::string> utf32 =
            through_iconv("UTF-32LE", "UTF-8", original);
        EXPECT_TRUE(utf32);
        points.resize(utf32.value_or("").size() / 4);
        if (utf32) std::memcpy(points.data(), utf32->data(), utf32->size());
        return points;
    }();
    for (const char* page : {"CP1251", "MAC-CYRILLIC"}) {
        SCOPED_TRACE(page);
        ScratchDirectory scratch;
        write_file(scratch / "text", iconv_or_fail(page, "UTF-8", original));
        ASSERT_EQ(run_in(scratch, {"-dw", "text", "in"}).status, 0);
        const ToolResult run = run_in(scratch, {"-ru", "in", "out"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<std::string> out =
            through_iconv("UTF-32LE", "UTF-8", read_file(scratch / "out"));
        ASSERT_TRUE(out && out->size() == letters.size() * 4);
        std::u32string repaired(letters.size(), U'\0');
        std::memcpy(repaired.data(), out->data(), out->size());
        std::size_t wrong = 0, cyrillic = 0;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            cyrillic += letters[i] >= 0x400 && letters[i] < 0x460;
            wrong += repaired[i] != letters[i];
        }
        // Fewer than one in seven.
        EXPECT_LT(wrong * 7, cyrillic) << read_file(scratch / "out");
    }
}

// The start (the 16 KiB the way back is found on) holds neither й nor щ,
// which -dw writes alike; the rest holds both.  Letters are chosen place
// by place there too, not given the one the table changed (й) at every
// place.
TEST(Repair, LettersWrittenAlikeThatOnlyTheRestHoldsAreChosenPlaceByPlace) {
    std::string original;
    while (original.size() < 40000)
        original += "Осенью в нашем городе рано темнеет, фонари зажигают уже "
                    "к пяти часам.\n";
    const std::string rest =
        "Мой друг ищет щенка и новый плащ, а твой брат ищет щит и мой ключ.\n";
    for (int line = 0; line < 20; ++line) original += rest;
    ScratchDirectory scratch;
    write_file(scratch / "text", iconv_or_fail("CP1251", "UTF-8", original));
    ASSERT_EQ(run_in(scratch, {"-dw", "text", "in"}).status, 0);
    const ToolResult run = run_in(scratch, {"-ru", "in", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string out = read_file(scratch / "out");
    const auto count = [](const std::string& text, const std::string& letter) {
        std::size_t n = 0;
        for (std::size_t at = text.find(letter); at != std::string::npos;
             at = text.find(letter, at + 1))
            ++n;
        return n;
    };
    // 100 щ in the rest; at least half come back.
    EXPECT_GE(count(out, "щ") * 2, count(original, "щ")) << out.substr(out.size() - 200);
}

// A long file: the way back is found on its start and holds to its end.
TEST(Repair, LongFileIsRepairedThroughout) {
    std::string original;
    while (original.size() < 200000) original += text;
    ScratchDirectory scratch;
    write_file(scratch / "in", misread(original, "CP1251", "LATIN1"));
    const ToolResult run = run_in(scratch, {"-ru", "in", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(scratch / "out") == original);
}

// A line that never ends is repaired in pieces cut after an ASCII byte
// once it is long: the pieces join into the exact original.
TEST(Repair, LineWithoutEndIsRepairedThroughout) {
    std::string original;
    while (original.size() < 3000000) original += text;
    std::replace(original.begin(), original.end(), '\n', ' ');
    const std::vector<std::string> damaged = {
        misread(original, "CP1251", "LATIN1"),
        utf8_misread(original, "CP1251")};
    for (const std::string& input : damaged) {
        ScratchDirectory scratch;
        write_file(scratch / "in", input);
        const ToolResult run = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(read_file(scratch / "out") == original);
    }
}

// A "?" that a table wrote for ё comes back from between its letters
// wherever a long line is cut: the cut never parts it from the letter
// after it.  The line starts at several offsets, so that some cut would
// fall right after a "?" whatever the size of the blocks read.
TEST(Repair, LongLineCutKeepsEachQuestionMarkWithItsLetters) {
    const std::string sentence = "Мы идём домой через поле, где растёт рожь. ";
    for (int offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(offset);
        std::string original = std::string(offset, 'x') + " ";
        while (original.size() < (9u << 20)) original += sentence;
        ScratchDirectory scratch;
        write_file(scratch / "text", iconv_or_fail("CP1251", "UTF-8", original));
        ASSERT_EQ(run_in(scratch, {"-km", "text", "in"}).status, 0);
        const ToolResult run = run_in(scratch, {"-ru", "in", "out"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(read_file(scratch / "out") == original);
        EXPECT_EQ(run.err.find("Not told back"), std::string::npos) << run.err;
    }
}

// A failure leaves the target as it was.
TEST(Repair, FailureLeavesTheTargetAsItWas) {
    ScratchDirectory scratch;
    // Nothing to repair.
    write_file(scratch / "clean", text);
    write_file(scratch / "target", "old content\n");
    ToolResult run = run_in(scratch, {"-ru", "clean", "target"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(read_file(scratch / "target"), "old content\n");

    // A later part that went through no such decoding: a line of Cyrillic
    // letters after 64 KiB read as Latin-1.
    std::string damaged;
    while (damaged.size() < 65536) damaged += misread(text, "KOI8-R", "LATIN1");
    const std::size_t good = damaged.size();
    damaged += text;
    write_file(scratch / "mixed", damaged);
    run = run_in(scratch, {"-ru", "mixed", "target"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Unable to repair \"mixed\" past byte " +
                           std::to_string(good) +
                           ": the rest went through another decoding."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file(scratch / "target"), "old content\n");

    // Forcing the repaired text to the disk fails, once it is all written:
    // the run fails as any conversion does there, with no "done.".
    write_file(scratch / "in", misread(text, "KOI8-R", "LATIN1"));
    run = run_tool({.arguments = {"-ru", "in", "target"},
                    .directory = scratch.path(),
                    .environment = {std::string("LD_PRELOAD=") + FAULT_LIBRARY,
                                    "TAVRINK_FAULT=fdatasync:1:EIO:once"}});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("Unable to write file \"target\": Input/output "
                           "error."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("] done."), std::string::npos) << run.err;
    EXPECT_EQ(read_file(scratch / "target"), "old content\n");

    // The disk full: the file size limit stops the write.
    write_file(scratch / "in", misread(text, "KOI8-R", "LATIN1"));
    run = run_tool({.arguments = {"-ru", "in", "target"},
                    .directory = scratch.path(),
                    .file_size_limit = 100});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(read_file(scratch / "target"), "old content\n");
    EXPECT_EQ(scratch.entries(),
              (std::vector<std::string>{"clean", "in", "mixed", "target"}));
}

// A later part that the way back found on the start turns into worse text
// than it is: it went through another decoding, or through none.  The run
// fails there, rather than write it damaged with status 0.
TEST(Repair, LaterPartThatReadsWorseUndoneFails) {
    std::string original;
    while (original.size() < 40000) original += text;
    ScratchDirectory scratch;
    write_file(scratch / "win", iconv_or_fail("CP1251", "UTF-8", original));
    ASSERT_EQ(run_in(scratch, {"-km", "win", "km"}).status, 0);
    const struct {
        const char* name;
        std::string start, rest;
    } rows[] = {
        {"WIN-1251 read as Latin-1, then UTF-8 read as Latin-1",
         misread(original, "CP1251", "LATIN1"),
         utf8_misread(original, "LATIN1")},
        {"WIN-1251 through -km, then WIN-1251 as it was", read_file(scratch / "km"),
         read_file(scratch / "win")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(scratch / "in", row.start + row.rest);
        write_file(scratch / "target", "old content\n");
        const ToolResult run = run_in(scratch, {"-ru", "in", "target"});
        EXPECT_EQ(run.status, 2) << run.err;
        const std::string said = "Unable to repair \"in\" past byte ";
        const std::size_t at = run.err.find(said);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(": the rest went through another decoding.", at),
                  std::string::npos)
            << run.err;
        // Where the part about 16 KiB long that holds the change begins,
        // or the next one.
        const std::size_t past = std::stoul(run.err.substr(at + said.size()));
        EXPECT_LT(past, row.start.size() + 1) << run.err;
        EXPECT_GT(past + 2 * 16384, row.start.size()) << run.err;
        EXPECT_EQ(read_file(scratch / "target"), "old content\n");
        EXPECT_EQ(scratch.entries(),
                  (std::vector<std::string>{"in", "km", "target", "win"}));
    }
}

// UTF-8 mojibake that is no UTF-8 further on (a last character cut short,
// as `head -c` leaves it; a stray byte) fails as a conversion from UTF-8
// fails there, naming the byte, not as text through another decoding.
TEST(Repair, DamagedUtf8FurtherOnFailsAsNotUtf8) {
    // (A start that is no UTF-8 is no UTF-8 mojibake: nothing to repair.)
    const std::string damaged = misread(text, "CP1251", "LATIN1");
    std::string start;
    while (start.size() < 20000) start += damaged;
    const std::size_t second_line = damaged.find('\n') + 1;
    const struct {
        const char* name;
        std::string input;
        std::size_t at;
    } rows[] = {
        {"last character cut short", damaged + damaged.substr(0, 9),
         damaged.size() + 8},
        {"a stray byte after the start",
         start + damaged.substr(0, second_line + 4) + "\xd0" +
             damaged.substr(second_line + 4),
         start.size() + second_line + 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDirectory scratch;
        write_file(scratch / "in", row.input);
        write_file(scratch / "target", "old content\n");
        const ToolResult run = run_in(scratch, {"-ru", "in", "target"});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find("Unable to read file \"in\" as UTF-8: invalid "
                               "sequence at byte " +
                               std::to_string(row.at) + "."),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(read_file(scratch / "target"), "old content\n");
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in", "target"}));
    }
}

TEST(Repair, OptionWithoutAFileSaysSo) {
    ScratchDirectory scratch;
    const ToolResult run = run_in(scratch, {"-ru"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Missing file name."), std::string::npos);
    const ToolResult unknown = run_in(scratch, {"-rx", "in"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("Unknown option: \"-rx\"."), std::string::npos);
}

}  // namespace
