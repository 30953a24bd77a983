// Which code page, on the kinds of file that old archives hold: forms
// drawn with box-drawing characters, text with a stray control byte,
// binaries, UTF-16, damaged UTF-8, short DOS words that happen to be valid
// UTF-8, text in no Cyrillic page, the other Cyrillic languages, a file
// whose end is in another page than its start, and a pipe's pieces.  The
// samples are encoded by glibc's iconv(3); the expected reports are
// written out in full.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "expected.hpp"
#include "iconv_oracle.hpp"
#include "tool_runner.hpp"

namespace {

std::string in(const char* charset, const std::string& utf8) {
    const std::optional<std::string> bytes = through_iconv(charset, "UTF-8", utf8);
    EXPECT_TRUE(bytes) << charset << ": " << utf8;
    return bytes.value_or("");
}

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The line that names the language, or "".
std::string language_line(const std::string& text) {
    const std::size_t at = text.find("\nLanguage: ");
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

std::string replace_all(std::string text, const std::string& from,
                        const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

ToolResult detect(const ScratchDirectory& scratch, const std::string& content) {
    write_file(scratch / "sample", content);
    return run_tool({.arguments = {"-g", "sample"}, .directory = scratch.path()});
}

// Bytes that look random, the same on every run.
std::string noise(std::size_t size, std::uint32_t seed, unsigned char low) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += static_cast<char>(low + (seed >> 16) % (256 - low));
    }
    return out;
}

const char table[] =
    "Список сотрудников\r\n"
    "┌─────────┬────────┬──────┐\r\n"
    "│ Фамилия │ Имя    │ Год  │\r\n"
    "├─────────┼────────┼──────┤\r\n"
    "│ Иванов  │ Пётр   │ 1961 │\r\n"
    "│ Сидоров │ Анна   │ 1974 │\r\n"
    "└─────────┴────────┴──────┘\r\n";

const char menu[] =
    "╔══════════════════╗\r\n"
    "║  ГЛАВНОЕ МЕНЮ    ║\r\n"
    "╠══════════════════╣\r\n"
    "║ 1. Ввод данных   ║\r\n"
    "║ 2. Печать        ║\r\n"
    "║ 3. Выход         ║\r\n"
    "╚══════════════════╝\r\n";

const char form[] =
    "╒════════════════════════════╕\r\n"
    "│ Заявка на пропуск          │\r\n"
    "╞════════════════════════════╡\r\n"
    "│ Ф.И.О.: ________________   │\r\n"
    "│ Отдел:  ________________   │\r\n"
    "╘════════════════════════════╛\r\n";

const char story[] =
    "Осенью в нашем городе рано темнеет, и фонари зажигают уже к пяти "
    "часам. Старый библиотекарь закрывает читальный зал, гасит свет над "
    "длинными столами и выходит на улицу, где его ждёт рыжая собака.\n";

struct Case {
    const char* what;
    std::string content;
    std::string answer;  // the first line
    int status;
};

}  // namespace

// The first line for each kind of file.
TEST(DetectionCases, EachKindOfFile) {
    std::string long_koi;
    while (long_koi.size() < 228 * 1024) long_koi += in("KOI8-R", story);
    std::string with_control = long_koi;
    with_control.insert(100000, 1, '\x1F');
    std::string utf8_10k;
    while (utf8_10k.size() < 10 * 1024) utf8_10k += story;
    std::string stray = utf8_10k;
    stray.insert(stray.find(' ', 5000) + 1, "\xFF");
    const std::string png =
        std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\b\x02\0\0\0",
                    29) + noise(600, 7, 0);
    const std::string gzip =
        std::string("\x1F\x8B\b\0\0\0\0\0\0\x03", 10) + noise(800, 11, 0);
    const Case cases[] = {
        {"DOS table in single frames", in("CP866", table), "DOS", 0},
        {"DOS menu in double frames", in("CP866", menu), "DOS", 0},
        {"DOS form in mixed frames", in("CP866", form), "DOS", 0},
        {"KOI menu in double frames", in("KOI8-R", menu), "KOI", 0},
        {"WIN capitals", in("CP1251", "ВНИМАНИЕ! ПОСТОРОННИМ ВХОД ВОСПРЕЩЁН\r\n"),
         "WIN", 0},
        {"228 KB KOI with one 0x1F", with_control, "KOI", 0},
        {"short WIN with one 0x1F",
         in("CP1251", "Привет,\x1F как дела?"), "WIN", 0},
        {"KOI with one NUL at the end", long_koi + std::string(1, '\0'), "KOI", 0},
        {"KOI with two NULs", long_koi + std::string(2, '\0'), "UNKNOWN", 3},
        {"PNG", png, "UNKNOWN", 3},
        {"gzip", gzip, "UNKNOWN", 3},
        {"control bytes throughout", noise(2000, 3, 1), "UNKNOWN", 3},
        {"UTF-16LE with BOM", "\xFF\xFE" + in("UTF-16LE", story), "UTF-16LE", 0},
        {"UTF-16BE with BOM", "\xFE\xFF" + in("UTF-16BE", story), "UTF-16BE", 0},
        {"UTF-16LE", in("UTF-16LE", "Привет"), "UTF-16LE", 0},
        {"UTF-16BE", in("UTF-16BE", "Привет"), "UTF-16BE", 0},
        {"UTF-16LE English", in("UTF-16LE", "Hello, world\r\n"), "UTF-16LE", 0},
        {"UTF-8 cut in its last letter",
         std::string(story).substr(0, 61), "UTF-8", 0},
        {"10 KB of UTF-8 with one stray byte", stray, "UTF-8", 0},
        {"ёлка in DOS", in("CP866", "ёлка"), "DOS", 0},
        {"рад in DOS", in("CP866", "рад"), "DOS", 0},
        {"сон in DOS", in("CP866", "сон"), "DOS", 0},
        {"Chinese in UTF-8", "\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96"
                             "\xE7\x95\x8C\xE3\x80\x82\n", "UTF-8", 0},
        {"German in Latin-1",
         in("ISO-8859-1",
            "Die Straße führt über die Brücke zum Rathaus. Dort können "
            "Bürger ihre Anträge abgeben, während die Beamten mittags zu "
            "Tisch gehen. Später öffnet das Büro wieder für eine Stunde.\n"),
         "UNKNOWN", 3},
        {"Greek in ISO-8859-7",
         in("ISO-8859-7",
            "Η Ελλάδα είναι μια χώρα της νοτιοανατολικής Ευρώπης. Η "
            "πρωτεύουσα της χώρας είναι η Αθήνα, η μεγαλύτερη πόλη με "
            "πολλούς κατοίκους και μακρά ιστορία.\n"),
         "UNKNOWN", 3},
        // Short Greek: read through MAC its small letters are small
        // Cyrillic ones, through KOI capitals, strung in orders no Cyrillic
        // word has.
        {"Greek in ISO-8859-7, 32 bytes read as MAC",
         in("ISO-8859-7", "ε να αλλάξετε τις ρυθμίσεις του "), "UNKNOWN", 3},
        {"Greek in ISO-8859-7, 32 bytes read as KOI",
         in("ISO-8859-7", " καθόμασταν στην ταράτσα, μετρού"), "UNKNOWN", 3},
        // Through MAC, Greek's ά is №, a sign that stands inside no word;
        // no other page reads those bytes as a word.
        {"Greek in ISO-8859-7, 32 bytes with ά read as MAC",
         in("ISO-8859-7", "υπάρχει ήδη. Θέλετε να το κάνετε"), "UNKNOWN", 3},
        // 16 bytes of Greek whose letter pairs some Cyrillic reading lets
        // through, but which read as Greek in ISO-8859-7 far better.
        {"Greek in ISO-8859-7, 16 bytes read as KOI",
         in("ISO-8859-7", "ο δρόμος μας στο"), "UNKNOWN", 3},
        {"Greek in ISO-8859-7, 16 bytes read as MAC",
         in("ISO-8859-7", "που πήγες χθες;\n"), "UNKNOWN", 3},
        {"Greek in ISO-8859-7, capitals read as KOI",
         in("ISO-8859-7", "ΠΡΟΣΟΧΗ: ΑΡΧΕΙΟ"), "UNKNOWN", 3},
        // Short KOI whose small letters are Greek capitals in ISO-8859-7
        // and whose capitals are Greek small letters: the Cyrillic reading
        // still reads better.
        {"KOI capitals that read as Greek letters",
         in("KOI8-R", "ТИП ОТЧЁТА"), "KOI", 0},
        {"KOI capitals in short words", in("KOI8-R", "ТАМ И ТУТ"), "KOI", 0},
        {"KOI short words", in("KOI8-R", "сети и мосты"), "KOI", 0},
        // But MAC's є is WIN's №: a reading of other letters clears it.
        {"Ukrainian in MAC whose є is WIN's №",
         in("MAC-CYRILLIC", "хайте помотаєте "), "WIN", 0},
        // German whose mark Latin-1 shares with the pages (©) stands
        // apart, and whose only letter in the pages touches Latin ones.
        {"German in Latin-1, 32 bytes, a mark apart from its words",
         in("ISO-8859-1", "Preis 12,50 inkl MwSt.\n© 2024 Mü"), "UNKNOWN", 3},
        // A word half in Latin: through MAC `Gemäß` is `Gemдя`, whose я
        // touches no Latin letter itself but is of the same word.
        {"German in Latin-1, 32 bytes, a word half Latin in MAC",
         in("ISO-8859-1", "nur noch %s frei (%d %%)\nGemäß §"), "UNKNOWN", 3},
        // Cyrillic words that a Latin one ends or starts still read as
        // text beside whole Cyrillic words.
        {"WIN with a word half Latin",
         in("CP1251", "Загрузите файл setupа и запустите его"), "WIN", 0},
        // A lone У, WIN's and MAC's only difference here, reads in the
        // other page as a quote mark between two spaces, which stands
        // against no word.
        {"WIN whose only capital is a lone У",
         in("CP1251", "вица\nУ нас нет середины: либо - "), "WIN", 0},
        {"MAC whose only capital is a lone У",
         in("MAC-CYRILLIC", "вица\nУ нас нет середины: либо - "), "MAC", 0},
        // A quote that stands against its word is no reason to doubt it.
        {"WIN with quotes around a word",
         in("CP1251", "\nон сказал: «нет» и ушёл"), "WIN", 0},
        // Real words that string consonants stay text.
        {"WIN with runs of consonants",
         in("CP1251", "Кшиштоф Пшибышевский"), "WIN", 0},
        {"KOI with runs of consonants",
         in("KOI8-R", "Взгляд, всплеск и Мцыри"), "KOI", 0},
        // Cut from the middle of German: its last word's other letters
        // are past the end, so the lone ü there is no Cyrillic word.
        {"German in Latin-1, cut short inside words",
         in("ISO-8859-1", "rden. Änderungen werden sofort ü"), "UNKNOWN", 3},
        // Cyrillic cut at both ends beside Latin words stays text.
        {"KOI cut short beside Latin words", in("KOI8-R", "ь Windows NT и"),
         "KOI", 0},
        {"WIN cut short beside Latin words", in("CP1251", "к readme.txt ф"),
         "WIN", 0},
        {"random bytes 0x80-0xFF", noise(300, 5, 0x80), "UNKNOWN", 3},
        // Three bytes hold one UTF-16 unit and half of another: too little
        // to be UTF-16 cut short.
        {"a, NUL, b", std::string("a\0b", 3), "ASCII", 0},
        // One lead byte and nothing after it is no evidence of UTF-8: read
        // through the pages, it is one letter (а in ISO, by a bit).
        {"a lone UTF-8 lead byte", "\xD0", "ISO", 0},
        {"ASCII, then a lone UTF-8 lead byte", "Hello\xD0", "UNKNOWN", 3},
        // Ukrainian in KOI8-U: і ї є ґ where KOI-8R draws frame corners.
        {"Ukrainian in KOI8-U",
         in("KOI8-U", "Україна має багату історію, і її мова звучить у "
                      "піснях та віршах.\n"),
         "UNKNOWN", 3},
        {"Ukrainian in KOI8-U, two words", in("KOI8-U", "не їсти"), "UNKNOWN", 3},
        {"Ukrainian in KOI8-U, capital letter", in("KOI8-U", "Ґанок їхнього дому\n"),
         "UNKNOWN", 3},
        // KOI-8R draws those corners too: frames are no KOI8-U letters.
        {"KOI form in mixed frames", in("KOI8-R", form), "KOI", 0},
        {"KOI Russian beside a frame corner",
         in("KOI8-R", "╓──────╖\n║Итого:║ 125 рублей\n╙──────╜\n"), "KOI", 0},
        {"KOI Russian with one corner glued to a word",
         in("KOI8-R", std::string(story) + story + "Итого╜\n"), "KOI", 0},
    };
    ScratchDirectory scratch;
    for (const Case& c : cases) {
        const ToolResult result = detect(scratch, c.content);
        EXPECT_EQ(first_line(result.out), c.answer) << c.what << "\n" << result.out;
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.err, banner) << c.what;
    }
}

// A real program, when there is one to read.
TEST(DetectionCases, ProgramIsBinary) {
    std::ifstream file("/bin/sh", std::ios::binary);
    if (!file) GTEST_SKIP() << "no /bin/sh to read";
    const std::string program{std::istreambuf_iterator<char>(file),
                              std::istreambuf_iterator<char>()};
    ScratchDirectory scratch;
    const ToolResult result = detect(scratch, program);
    EXPECT_EQ(result.out.substr(0, 21), "UNKNOWN\nBinary data: ");
    EXPECT_EQ(result.status, 3);
}

// The lines for a person, in full, for the new kinds of answer.
TEST(DetectionCases, ReportsInFull) {
    const std::string cut = std::string("Ёлка\nВсё хорошо") + "\xD0";
    std::string damaged = "Первая строка\n";
    damaged += "Вторая \xFF строка\n";
    for (int i = 0; i < 4; ++i) damaged += "Ещё одна строка текста\n";
    const std::pair<std::string, std::string> cases[] = {
        {"\xFF\xFE" + in("UTF-16LE", "Hello\r\nПривет, мир!\r\n"),
         "UTF-16LE\nUTF-16, little-endian, with a byte order mark.\n"
         "Line: Привет, мир!\n"},
        {in("UTF-16BE", "Привет, мир!"),
         "UTF-16BE\nUTF-16, big-endian, without a byte order mark.\n"
         "Line: Привет, мир!\n"},
        {cut,
         "UTF-8\nUTF-8 whose last character is cut short, at byte 28.\n"
         "Line: Ёлка\n"},
        {damaged,
         "UTF-8\nUTF-8 but for 1 byte(s) that are not, the first at byte 39.\n"
         "Line: Первая строка\n"},
        {in("ISO-8859-7",
            "Η Ελλάδα είναι μια χώρα της νοτιοανατολικής Ευρώπης. Η "
            "πρωτεύουσα της χώρας είναι η Αθήνα.\n"),
         "UNKNOWN\nNot Cyrillic text: no page reads it as text in a Cyrillic "
         "language.\n"},
        {in("ISO-8859-7", "υπάρχει ήδη. Θέλετε να το κάνετε"),
         "UNKNOWN\nNot Cyrillic text: no page reads it as text in a Cyrillic "
         "language.\n"},
        {in("ISO-8859-1", "Preis 12,50 inkl MwSt.\n© 2024 Mü"),
         "UNKNOWN\nNot Cyrillic text: no page reads it as text in a Cyrillic "
         "language.\n"},
        {"\x7F" "ELF\x02\x01\x01" + std::string(9, '\0') + "\x03\0>\0",
         "UNKNOWN\nBinary data: control byte 0x02 at byte 4.\n"},
        // A byte order mark is not part of the line shown.
        {"\xEF\xBB\xBF" "Привет, мир!\n",
         "UTF-8\nValid UTF-8 throughout; nothing to convert.\n"
         "Line: Привет, мир!\n"},
        {"\xEF\xBB\xBF" "Hello\nПривет\n",
         "UTF-8\nValid UTF-8 throughout; nothing to convert.\n"
         "Line: Привет\n"},
        {"\xFE\xFF" + in("UTF-16BE", "Привет"),
         "UTF-16BE\nUTF-16, big-endian, with a byte order mark.\n"
         "Line: Привет\n"},
        {in("KOI8-U", "Україна має багату історію.\n"),
         "UNKNOWN\nKOI8-U: Ukrainian letters where KOI8-U has them, which "
         "KOI-8R reads as pieces of frames; no page here reads it right.\n"},
        // Damaged UTF-16: where, as for damaged UTF-8.  A surrogate with its
        // partner (😀) is no damage.
        {"\xFF\xFE" + in("UTF-16LE", "Привет") + std::string("\x00\xD8", 2) +
             in("UTF-16LE", ", мир 😀!\r\n"),
         "UTF-16LE\nUTF-16, little-endian, with a byte order mark.\n"
         "UTF-16 but for 1 surrogate(s) without a partner, the first at byte "
         "14.\n"
         "Line: Привет\uFFFD, мир \uFFFD\uFFFD!\n"},
        {in("UTF-16BE", "Всё хорошо, ") + std::string("\xDC\x00\xDC\x01", 4) +
             in("UTF-16BE", " и ещё ") + std::string("\xD8\x3D", 2),
         "UTF-16BE\nUTF-16, big-endian, without a byte order mark.\n"
         "UTF-16 but for 3 surrogate(s) without a partner, the first at byte "
         "24.\n"
         "Line: Всё хорошо, \uFFFD\uFFFD и ещё \uFFFD\n"},
        {"\xFE\xFF" + in("UTF-16BE", "Привет") + "\x04",
         "UTF-16BE\nUTF-16, big-endian, with a byte order mark.\n"
         "UTF-16 whose last unit is cut in half, at byte 14.\n"
         "Line: Привет\n"},
        {"\xFF\xFE" + in("UTF-16LE", "Привет 😀\r\n"),
         "UTF-16LE\nUTF-16, little-endian, with a byte order mark.\n"
         "Line: Привет \uFFFD\uFFFD\n"},
    };
    ScratchDirectory scratch;
    for (const auto& [content, out] : cases) {
        const ToolResult result = detect(scratch, content);
        EXPECT_EQ(result.out, out);
    }
}

// The other Cyrillic languages, in every page that has their letters, and
// the language on the lines for a person.
TEST(DetectionCases, OtherLanguages) {
    struct Sample {
        const char* language;
        const char* text;
        const char* charsets[5];
    };
    const Sample samples[] = {
        {"Russian", "Съешь же ещё этих мягких французских булок да выпей чаю.",
         {"CP866", "KOI8-R", "CP1251", "ISO-8859-5", "MAC-CYRILLIC"}},
        {"Ukrainian",
         "Україна має багату історію, і її мова звучить у піснях та віршах.",
         {"CP1251", "ISO-8859-5", "MAC-CYRILLIC", nullptr, nullptr}},
        {"Belarusian",
         "Беларуская мова належыць да ўсходнеславянскай групы і мае свой "
         "алфавіт.",
         {"CP1251", "ISO-8859-5", "MAC-CYRILLIC", nullptr, nullptr}},
        {"Bulgarian",
         "България е държава в Югоизточна Европа, на Балканския полуостров.",
         {"CP866", "KOI8-R", "CP1251", "ISO-8859-5", "MAC-CYRILLIC"}},
        {"Serbian",
         "Ћирилица је писмо које се користи у Србији, а њена слова су "
         "једноставна за учење.",
         {"CP1251", "ISO-8859-5", "MAC-CYRILLIC", nullptr, nullptr}},
        {"Macedonian",
         "Македонскиот јазик има свое писмо со букви како ѓ, ќ и ѕ, и "
         "многу луѓе зборуваат на него.",
         {"CP1251", "ISO-8859-5", "MAC-CYRILLIC", nullptr, nullptr}},
    };
    const std::pair<const char*, const char*> answers[] = {
        {"CP866", "DOS"}, {"KOI8-R", "KOI"}, {"CP1251", "WIN"},
        {"ISO-8859-5", "ISO"}, {"MAC-CYRILLIC", "MAC"}};
    ScratchDirectory scratch;
    for (const Sample& sample : samples) {
        for (const char* charset : sample.charsets) {
            if (!charset) continue;
            const ToolResult result = detect(scratch, in(charset, sample.text));
            std::string answer;
            for (const auto& [name, page] : answers)
                if (std::string(name) == charset) answer = page;
            EXPECT_EQ(first_line(result.out), answer)
                << sample.language << " in " << charset;
            EXPECT_EQ(language_line(result.out),
                      std::string("Language: ") + sample.language)
                << charset;
        }
    }
}

// The answer is the best total: a start that settles on KOI, then more text
// in WIN, whose blocks are scored in full and outweigh it.
TEST(DetectionCases, BestTotalOverTheFile) {
    std::string koi, win;
    while (koi.size() < 160 * 1024) koi += in("KOI8-R", story);
    while (win.size() < 640 * 1024) win += in("CP1251", story);
    ScratchDirectory scratch;
    EXPECT_EQ(first_line(detect(scratch, koi + win).out), "WIN");
    EXPECT_EQ(first_line(detect(scratch, win + koi).out), "WIN");
    EXPECT_EQ(first_line(detect(scratch, koi).out), "KOI");
}

// UTF-16 is told from its first 64 KiB but read to its end for where it
// is damaged, the same however a pipe cuts it.
TEST(DetectionCases, DamagedUtf16PastItsStart) {
    struct Order {
        const char* charset;
        const char* mark;
        const char* lone;  // a low surrogate, DC00, in this order
        const char* first_line;
    };
    const Order orders[] = {
        {"UTF-16LE", "\xFF\xFE", "\x00\xDC",
         "UTF-16LE\nUTF-16, little-endian, with a byte order mark.\n"},
        {"UTF-16BE", "\xFE\xFF", "\xDC\x00",
         "UTF-16BE\nUTF-16, big-endian, with a byte order mark.\n"}};
    ScratchDirectory scratch;
    for (const Order& order : orders) {
        SCOPED_TRACE(order.charset);
        std::string content = order.mark;
        while (content.size() < 70 * 1024) content += in(order.charset, story);
        // A surrogate with its partner is no damage.
        content += in(order.charset, "😀 ");
        while (content.size() < 80 * 1024) content += in(order.charset, story);
        const std::size_t at = content.size();
        content += std::string(order.lone, 2) + in(order.charset, story) + "\x0A";
        const std::string expected =
            std::string(order.first_line) +
            "UTF-16 but for 1 surrogate(s) without a partner, the first at "
            "byte " +
            std::to_string(at) +
            ".\n"
            "UTF-16 whose last unit is cut in half, at byte " +
            std::to_string(content.size() - 1) + ".\n";
        const ToolResult whole = detect(scratch, content);
        EXPECT_EQ(whole.out.substr(0, expected.size()), expected);
        EXPECT_EQ(whole.status, 0);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            ToolResult piped;
            {
                const std::string name =
                    std::string("fifo") + order.charset + std::to_string(piece);
                FifoFeed feed(scratch / name, content, piece);
                piped = run_tool(
                    {.arguments = {"-g", name}, .directory = scratch.path()});
            }
            EXPECT_EQ(piped.out, whole.out) << "pieces of " << piece;
        }
    }
    // A lone high surrogate ends a run of 128 bytes past the first 64 KiB,
    // a lone low one starts the run after the next: two faults, not a pair.
    std::string split = "\xFF\xFE";
    while (split.size() < 65536 + 126) split += in("UTF-16LE", "ab");
    split += std::string("\x00\xD8", 2);
    while (split.size() < 65536 + 256) split += in("UTF-16LE", "a");
    split += std::string("\x00\xDC", 2) + in("UTF-16LE", "Привет\n");
    const std::string two =
        "UTF-16LE\nUTF-16, little-endian, with a byte order mark.\n"
        "UTF-16 but for 2 surrogate(s) without a partner, the first at byte "
        "65662.\n";
    EXPECT_EQ(detect(scratch, split).out.substr(0, two.size()), two);
}

// However a pipe cuts the input, the report is the same as for the file.
TEST(DetectionCases, PipePiecesDoNotChangeTheFigures) {
    std::string content;
    // The second block of 64 KiB is all KOI: the whole file's reading
    // takes it by its profile, as a pipe's must, however it is cut.
    while (content.size() < 132 * 1024) content += in("KOI8-R", story);
    while (content.size() < 140 * 1024) content += in("CP1251", story);
    ScratchDirectory scratch;
    write_file(scratch / "whole", content);
    const ToolResult whole =
        run_tool({.arguments = {"-g", "whole"}, .directory = scratch.path()});
    ASSERT_EQ(whole.status, 0);
    ASSERT_EQ(whole.out.substr(0, 4), "KOI\n");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        ToolResult piped;
        {
            const std::string name = "fifo" + std::to_string(piece);
            FifoFeed feed(scratch / name, content, piece);
            piped = run_tool({.arguments = {"-g", name}, .directory = scratch.path()});
        }
        EXPECT_EQ(piped.out,
                  replace_all(whole.out, "whole", "fifo" + std::to_string(piece)))
            << "pieces of " << piece;
        EXPECT_EQ(piped.status, 0);
    }
}
