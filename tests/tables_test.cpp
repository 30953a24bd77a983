// The tables checked against facts that do not come from them: glibc's
// iconv(3) for where each letter sits in the published code pages, and
// dd(1)'s own ASCII/EBCDIC conversion.

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "codepages/unicode_pages.hpp"
#include "iconv_oracle.hpp"
#include "kernels/kernels.hpp"
#include "published_tables.hpp"
#include "tool_runner.hpp"

namespace {

// The byte that encodes one character (given in UTF-8) in `charset`, or -1
// if the code page has no such character.
int byte_in(const char* charset, const std::string& character) {
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv does not know " << charset;
        return -1;
    }
    std::string in = character;
    char out[8];
    char* in_next = in.data();
    char* out_next = out;
    std::size_t in_left = in.size(), out_left = sizeof out;
    const std::size_t converted =
        iconv(converter, &in_next, &in_left, &out_next, &out_left);
    iconv_close(converter);
    if (converted == static_cast<std::size_t>(-1) || out_next - out != 1)
        return -1;
    return static_cast<unsigned char>(out[0]);
}

std::string utf8(char32_t code_point) {
    std::string text;
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return text;
}

// А..я, Ё, ё.
std::vector<std::string> russian_alphabet() {
    std::vector<std::string> letters;
    for (char32_t letter = 0x410; letter <= 0x44F; ++letter)
        letters.push_back(utf8(letter));
    letters.push_back(utf8(0x401));
    letters.push_back(utf8(0x451));
    return letters;
}

struct CyrillicTable {
    Mode mode;
    const char* from;
    const char* to;
};

const CyrillicTable cyrillic_tables[] = {
    {Mode::dos_koi, "CP866", "KOI8-R"},
    {Mode::koi_dos, "KOI8-R", "CP866"},
    {Mode::dos_win, "CP866", "CP1251"},
    {Mode::win_dos, "CP1251", "CP866"},
    {Mode::iso_koi, "ISO-8859-5", "KOI8-R"},
    {Mode::koi_iso, "KOI8-R", "ISO-8859-5"},
    {Mode::koi_mac, "KOI8-R", "MAC-CYRILLIC"},
    {Mode::mac_koi, "MAC-CYRILLIC", "KOI8-R"},
    {Mode::koi_win, "KOI8-R", "CP1251"},
    {Mode::win_koi, "CP1251", "KOI8-R"},
};

bool is_mac(const char* charset) {
    return std::string(charset) == "MAC-CYRILLIC";
}

}  // namespace

TEST(Tables, RussianLettersLandOnTheSameLetterOfTheTarget) {
    const std::string yo = utf8(0x401), small_yo = utf8(0x451);
    for (const CyrillicTable& table : cyrillic_tables) {
        const bool mac_pair = is_mac(table.from) || is_mac(table.to);
        for (const std::string& letter : russian_alphabet()) {
            const int from = byte_in(table.from, letter);
            const int to = byte_in(table.to, letter);
            ASSERT_GE(from, 0x80) << table.from << " " << letter;
            ASSERT_GE(to, 0x80) << table.to << " " << letter;
            // The Macintosh pair does not carry Ё and ё across.
            const int expected =
                mac_pair && (letter == yo || letter == small_yo) ? '?' : to;
            EXPECT_EQ(translate_byte(from, table.mode), expected)
                << table.from << " -> " << table.to << ": " << letter;
        }
    }
}

TEST(Tables, FurtherCyrillicLettersMeetInTheKoiBlock) {
    // Letters that ISO-8859-5 and WIN-1251 share beyond the Russian
    // alphabet: і І ђ Ђ ѓ Ѓ є Є ѕ Ѕ ї Ї ј Ј љ Љ њ Њ ћ Ћ ќ Ќ џ Џ ў Ў, the
    // numero sign and the soft hyphen.  Through KOI-8R they must arrive as
    // themselves.
    std::vector<char32_t> letters = {0x2116, 0xAD};
    for (char32_t letter = 0x452; letter <= 0x45F; ++letter)
        if (letter != 0x45D) letters.push_back(letter);
    for (char32_t letter = 0x402; letter <= 0x40F; ++letter)
        if (letter != 0x40D) letters.push_back(letter);
    for (char32_t letter : letters) {
        const std::string text =
            letter == 0x2116 ? "\xE2\x84\x96" : utf8(letter);
        const int iso = byte_in("ISO-8859-5", text);
        const int win = byte_in("CP1251", text);
        ASSERT_GE(iso, 0) << text;
        ASSERT_GE(win, 0) << text;
        const int koi = translate_byte(iso, Mode::iso_koi);
        EXPECT_GE(koi, 0xA0) << text;
        EXPECT_LE(koi, 0xBF) << text;
        EXPECT_EQ(translate_byte(koi, Mode::koi_win), win) << text;
        EXPECT_EQ(translate_byte(win, Mode::win_koi), koi) << text;
    }
    // DOS-866's own further letters take the same places.
    for (const char* text : {"Є", "є", "Ї", "ї", "Ў", "ў", "№"}) {
        const int dos = byte_in("CP866", text);
        const int koi = translate_byte(dos, Mode::dos_koi);
        EXPECT_EQ(translate_byte(koi, Mode::koi_iso), byte_in("ISO-8859-5", text))
            << text;
    }
    // WIN-1251's Ґ and ґ have no place in KOI-8R.
    EXPECT_EQ(translate_byte(byte_in("CP1251", "Ґ"), Mode::win_koi), 0x7F);
    EXPECT_EQ(translate_byte(byte_in("CP1251", "ґ"), Mode::win_koi), 0x7F);
}

TEST(Tables, AsciiHalfMapsToItselfInCyrillicTables) {
    for (const CyrillicTable& table : cyrillic_tables)
        for (int byte = 0; byte < 0x80; ++byte) {
            int expected = byte;
            if (byte == 0x15 && table.mode == Mode::koi_iso) expected = 0xFD;
            if (byte == 0x15 && table.mode == Mode::iso_koi) expected = 0xB2;
            EXPECT_EQ(translate_byte(byte, table.mode), expected)
                << table.from << " -> " << table.to << " byte " << byte;
        }
}

TEST(Tables, InversePairsRoundTripEveryByte) {
    const std::pair<Mode, Mode> pairs[] = {
        {Mode::koi_iso, Mode::iso_koi},
        {Mode::dos_koi, Mode::koi_dos},
        {Mode::ascii_ebcdic, Mode::ebcdic_ascii},
    };
    for (auto [forward, back] : pairs)
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(translate_byte(translate_byte(byte, forward), back), byte)
                << find_mode(forward)->option << " then " << find_mode(back)->option << " byte " << byte;
            EXPECT_EQ(translate_byte(translate_byte(byte, back), forward), byte)
                << find_mode(back)->option << " then " << find_mode(forward)->option << " byte " << byte;
        }
}

TEST(Tables, NamedSpecialBytes) {
    struct Case {
        Mode mode;
        int from;
        int to;
    };
    std::vector<Case> cases = {
        {Mode::koi_iso, 0x15, 0xFD}, {Mode::koi_iso, 0xB2, 0x15},
        {Mode::koi_win, 0x9A, 0xA0}, {Mode::koi_win, 0xA0, 0x7F},
        {Mode::win_koi, 0x88, 0x7F}, {Mode::dos_win, 0xF0, 0xA8},
        {Mode::dos_win, 0xF1, 0xB8}, {Mode::win_dos, 0xA8, 0xF0},
        {Mode::win_dos, 0xB8, 0xF1}, {Mode::dos_win, 0x80, 0xC0},
        {Mode::dos_win, 0xC0, 0xC0}, {Mode::koi_mac, 0xA3, '?'},
        {Mode::koi_mac, 0xB3, '?'},  {Mode::mac_koi, 0xDD, '?'},
        {Mode::mac_koi, 0xDE, '?'},  {Mode::mac_koi, 0xA0, '|'},
        {Mode::mac_koi, 0xA1, '!'},  {Mode::mac_koi, 0xA5, '*'},
        {Mode::mac_koi, 0xD2, '"'},  {Mode::mac_koi, 0xD3, '"'},
        {Mode::mac_koi, 0xD4, '\''}, {Mode::mac_koi, 0xD5, '\''},
        {Mode::mac_koi, 0xFF, 0x7F}, {Mode::dos_koi, 0xDE, 0xA1},
        {Mode::dos_koi, 0xC4, 0xBF},
    };
    for (int byte = 0x91; byte <= 0x94; ++byte)
        cases.push_back({Mode::win_koi, byte, 0x7F});
    for (int byte = 0x80; byte <= 0x9F; ++byte)
        if (byte != 0x9A) cases.push_back({Mode::koi_win, byte, 0x7F});
    for (int byte = 0x80; byte <= 0xBF; ++byte)
        cases.push_back({Mode::koi_mac, byte, '?'});
    for (int byte = 0xB0; byte <= 0xDF; ++byte)
        cases.push_back({Mode::dos_win, byte, byte});
    for (int byte = 0xF2; byte <= 0xFF; ++byte)
        cases.push_back({Mode::dos_win, byte, byte});
    for (int byte = 0xA0; byte <= 0xBF; ++byte)
        if (byte != 0xA8 && byte != 0xB8)
            cases.push_back({Mode::win_dos, byte, byte});
    for (const Case& c : cases)
        EXPECT_EQ(translate_byte(c.from, c.mode), c.to)
            << find_mode(c.mode)->option << " byte " << c.from;
}

TEST(Tables, AsciiEbcdicPairAgreesWithDdBeyondTheVariantPunctuation) {
    // EBCDIC variants disagree on ! [ ] ^ | ~; ours places them as
    // 4F 4A 5A 5F 6A A1, dd elsewhere.  Since both are permutations, three
    // upper bytes move with them.  Everything else must agree with dd.
    const std::vector<int> variant_ascii = {'!', '[', ']', '^', '|', '~',
                                            0xCB, 0xD5, 0xE5};
    const std::vector<int> variant_ebcdic = {0x4F, 0x4A, 0x5A, 0x5F, 0x6A,
                                             0xA1, 0x9A, 0xAD, 0xBD};
    auto is_variant = [](const std::vector<int>& bytes, int byte) {
        return std::find(bytes.begin(), bytes.end(), byte) != bytes.end();
    };
    ScratchDirectory scratch;
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
    write_file(scratch / "bytes", all_bytes);
    const std::pair<Mode, const char*> conversions[] = {
        {Mode::ascii_ebcdic, "ebcdic"}, {Mode::ebcdic_ascii, "ascii"}};
    for (auto [mode, conversion] : conversions) {
        const std::vector<int>& variant =
            mode == Mode::ascii_ebcdic ? variant_ascii : variant_ebcdic;
        const std::string command = "dd status=none conv=" +
                                    std::string(conversion) + " if=" +
                                    (scratch / "bytes") + " of=" +
                                    (scratch / conversion);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string expected = read_file(scratch / conversion);
        ASSERT_EQ(expected.size(), 256u);
        for (int byte = 0; byte < 256; ++byte)
            EXPECT_EQ(translate_byte(byte, mode) ==
                          static_cast<unsigned char>(expected[byte]),
                      !is_variant(variant, byte))
                << conversion << " byte " << byte;
    }
}

TEST(Tables, BlockTranslationAgreesWithByteTranslation) {
    for (const TranslationMode& mode : translation_modes()) {
        unsigned char block[512];
        for (int i = 0; i < 512; ++i) block[i] = static_cast<unsigned char>(i);
        kernels().translate(mode.table->data(), block, block, sizeof block);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(block[i], translate_byte(i & 0xFF, mode.mode))
                << mode.option << " at " << i;
    }
}

// The program's twelve tables are the published ones, byte for byte, and
// its catalogue gives each option the published table and labels.
TEST(Tables, ProgramTablesAreThePublishedOnes) {
    ASSERT_EQ(translation_modes().size(), std::size(published_tables));
    for (const PublishedTable& table : published_tables) {
        const TranslationMode* row = find_mode_by_option(table.option);
        ASSERT_NE(row, nullptr) << table.option;
        EXPECT_EQ(row->mode, table.mode) << table.option;
        EXPECT_STREQ(row->source_label, table.source_label) << table.option;
        EXPECT_STREQ(row->target_label, table.target_label) << table.option;
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ((*row->table)[byte], table.bytes[byte])
                << table.option << " byte 0x" << std::hex << byte;
            EXPECT_EQ(translate_byte(byte, table.mode), table.bytes[byte])
                << table.option << " byte 0x" << std::hex << byte;
        }
    }
    for (std::size_t i = 0; i < published_cyrillic_count; ++i)
        EXPECT_EQ(cyrillic_modes()[i].mode, published_tables[i].mode) << i;
    EXPECT_EQ(cyrillic_modes().size(), published_cyrillic_count);
}

namespace {

// Where a Cyrillic table is the tool's own choice rather than the code
// pages' (the pseudo-graphics spread over KOI-8R's 0x80-0xBF, the further
// letters that DOS-866 and WIN-1251 keep in place between them, 0x15 in
// the KOI-8R/ISO-8859-5 pair, what the Macintosh pair and the KOI/WIN pair
// fold to "?", 0x7F or the soft hyphen): the first and last input byte of
// each such range.
struct OwnChoice {
    Mode mode;
    const char* from;  // iconv's names of the two pages
    const char* to;
    std::vector<std::pair<int, int>> own;
};

const OwnChoice own_choices[] = {
    {Mode::dos_koi, "CP866", "KOI8-R", {{0xB0, 0xDF}, {0xF8, 0xFF}}},
    {Mode::koi_dos, "KOI8-R", "CP866", {{0x80, 0xBF}}},
    {Mode::dos_win, "CP866", "CP1251", {{0xF2, 0xFF}}},
    {Mode::win_dos, "CP1251", "CP866", {{0xA0, 0xBF}}},
    {Mode::iso_koi, "ISO-8859-5", "KOI8-R", {{0x15, 0x15}}},
    {Mode::koi_iso, "KOI8-R", "ISO-8859-5", {{0x15, 0x15}}},
    {Mode::koi_mac, "KOI8-R", "MAC-CYRILLIC", {{0x80, 0xBF}}},
    {Mode::mac_koi, "MAC-CYRILLIC", "KOI8-R", {{0xA0, 0xDF}}},
    {Mode::koi_win, "KOI8-R", "CP1251", {{0x80, 0xBF}}},
    {Mode::win_koi, "CP1251", "KOI8-R", {{0x80, 0xBF}}},
};

}  // namespace

// Outside the tool's own ranges, every byte that both code pages have (as
// glibc's iconv knows them) lands where iconv puts it: the published tables
// were written out right.
TEST(Tables, PublishedTablesAgreeWithIconvOutsideTheToolsOwnChoices) {
    for (const OwnChoice& choice : own_choices) {
        const PublishedTable& table = published(choice.mode);
        int compared = 0;
        for (int byte = 0; byte < 256; ++byte) {
            bool own = false;
            for (auto [first, last] : choice.own)
                own = own || (byte >= first && byte <= last);
            const std::optional<std::string> character =
                through_iconv("UTF-8", choice.from, std::string(1, static_cast<char>(byte)));
            if (!character) continue;
            const std::optional<std::string> target =
                through_iconv(choice.to, "UTF-8", *character);
            if (!target || target->size() != 1) continue;
            if (own) continue;
            ++compared;
            EXPECT_EQ(table.bytes[byte], static_cast<unsigned char>((*target)[0]))
                << table.option << " byte 0x" << std::hex << byte << " ("
                << *character << ")";
        }
        // The ASCII half and the Russian letters at the least (but Ё and ё
        // in the Macintosh pair).
        EXPECT_GE(compared, 128 + 62) << table.option;
    }
}

// Each member of the three exact pairs undoes the other, in the published
// tables too.
TEST(Tables, PublishedInversePairsUndoEachOther) {
    const std::pair<Mode, Mode> pairs[] = {
        {Mode::koi_iso, Mode::iso_koi},
        {Mode::dos_koi, Mode::koi_dos},
        {Mode::ascii_ebcdic, Mode::ebcdic_ascii},
    };
    for (auto [forward, back] : pairs)
        for (int byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(published_byte(back, published_byte(forward, byte)), byte);
            EXPECT_EQ(published_byte(forward, published_byte(back, byte)), byte);
        }
}

// KOI8-U differs from KOI-8R at the eight bytes that the detector and the
// repair read as Ukrainian letters, and nowhere else, as iconv has both.
TEST(Tables, Koi8uLettersAreWhereKoi8uDiffersFromKoi8r) {
    for (int byte = 0x80; byte < 0x100; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::optional<std::string> u = through_iconv("UTF-32LE", "KOI8-U", one);
        const std::optional<std::string> r = through_iconv("UTF-32LE", "KOI8-R", one);
        ASSERT_TRUE(u && r && u->size() == 4 && r->size() == 4) << byte;
        char32_t letter = 0;
        std::memcpy(&letter, u->data(), 4);
        EXPECT_EQ(koi8u_letter(static_cast<unsigned char>(byte)),
                  *u == *r ? 0 : letter)
            << "byte 0x" << std::hex << byte;
    }
}
