// Text that went through a wrong decoding, recognised and undone.
//
// Three kinds are recognised:
//  - a UTF-8 file whose characters are an 8-bit Cyrillic text's bytes read
//    through the wrong single-byte page (one of the five, Latin-1 or
//    Windows-1252) and saved again: "ðÒÉ×ÅÔ" is KOI-8R read as Latin-1;
//  - UTF-8 read through such a page and saved as UTF-8 again, once or
//    twice: "РџСЂРёРІРµС‚" is UTF-8 read as WIN-1251;
//  - 8-bit text converted with the wrong one of the ten tables.
//
// Each way back is tried on the start of the file, and the text it gives
// is scored by the detector's model, as is the text as it stands.  A way
// back is offered only when the text it gives is Cyrillic text by the
// model and scores, per character, far better than the text as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detector.hpp"

// The single-byte pages a text can be read through by mistake: the five
// Cyrillic pages in the order of `Page`, then Latin-1 and Windows-1252.
enum class Misread { dos, koi, win, iso, mac, latin1, cp1252 };
inline constexpr int misread_count = 7;

struct RepairStep {
    enum class Kind {
        encode,       // characters back to the bytes of page `misread`
        decode_utf8,  // bytes read as UTF-8
        table,        // bytes back through `undo`
        read_page,    // bytes read through Cyrillic page `page`
    };
    Kind kind = Kind::encode;
    Misread misread = Misread::latin1;
    // The table that did the damage (0-9 as `-a` runs them), and for each
    // byte it wrote, the byte it most likely had.
    int table = 0;
    std::array<unsigned char, 256> undo{};
    Page page = Page::dos;
    // A byte the table wrote for many (a '?' for every byte the target
    // page lacks, letters among them) is kept as it is, as text holds it;
    // `lost_mark` is that byte where the table wrote it for letters of
    // `page`.  Between two letters no such mark stands: there it is given
    // back as the one of `lost_letters` (bytes of `page`) that reads best
    // between those two in `language` (none: it stays).
    unsigned char lost_mark = 0;
    std::vector<unsigned char> lost_letters{};
    // The bytes the table wrote for two or more letters of `page` (0x7F
    // for every letter the target page lacks; a letters-only table's
    // letters, where it also leaves letters as they are), each with those
    // letters, as (byte written, letter) pairs: each place is given back
    // as the one that goes best between the letters beside it, in
    // `language`, and may be given back wrong.
    std::vector<std::pair<unsigned char, unsigned char>> guessed_letters{};
    Language language = Language::russian;
};

struct Repair {
    enum class Kind { none, read_wrong, utf8_twice, wrong_table };
    Kind kind = Kind::none;
    // Applied to the file's characters (UTF-8 files) or bytes (pages).
    bool from_utf8 = false;
    std::vector<RepairStep> steps;
    // Bits per character above 0x7F, as it stands and repaired.
    double bits_as_is = 0;
    double bits_repaired = 0;
    Language language = Language::none;
    // The UTF-8 file starts with a byte order mark, which an editor put
    // there when it saved the text and is no part of it: it is dropped
    // before the way back, and not written.
    bool byte_order_mark = false;
};

// The bytes a byte order mark takes at the start of a file that `repair`
// was found for (0 or 3).
inline std::size_t leading_mark_bytes(const Repair& repair) {
    return repair.byte_order_mark ? 3 : 0;
}

// How much of a file's start is looked at.
inline constexpr std::size_t mojibake_sample_bytes = 16384;

// The way back for the start of a file, or kind none.  A start that is
// UTF-8 (but for a character cut by its end) is taken as UTF-8, any other
// as text in one of the five pages.
Repair find_repair(std::string_view start);

// Where a piece of `text` that is repaired on its own may end: after its
// last line end, else after its last ASCII byte, which stands for itself at
// every step of a way back and so ends a character at each; 0 when there
// is neither.  That byte is not `mark` (a repair's lost mark), which is
// given back by the letters on both its sides.
std::size_t whole_piece_end(std::string_view text, unsigned char mark = 0);

// `text` (a piece of the file that ends at a line end or at the file's
// end) repaired, as UTF-8.  False when a step cannot be applied (a
// character the page lacks, bytes that are not UTF-8).
bool apply_repair(const Repair& repair, std::string_view text,
                  std::u32string& repaired);

// Whether `repaired`, a later part `text` of the file undone the way found
// on its start, still reads as a repair: false when it reads no better
// than the part as it stands, or as no Cyrillic text where that was some
// (the part went through another decoding, or through none).  A part
// with few characters above 0x7F is not judged.
bool still_repairs(const Repair& repair, std::string_view text,
                   const std::u32string& repaired);

// How many bytes at the start of `bytes` are valid UTF-8 (the whole when
// all are), as decode_utf8 reads them.
std::size_t utf8_valid_bytes(std::string_view bytes);

// Repaired text appended to `out` as UTF-8, or in `page` with '?' for a
// character the page lacks, counted in `missing`.
void write_utf8(const std::u32string& text, std::string& out);
void write_page(const std::u32string& text, Page page, std::string& out,
                std::uint64_t& missing);

// How many of the marks the repair's table wrote for letters the target
// page lacks (see RepairStep::lost_mark) stand beside a Cyrillic letter in
// `repaired`, which the repair could not tell from such a mark there.
std::size_t lost_marks_beside_letters(const Repair& repair,
                                      const std::u32string& repaired);

// How many bytes of `text` (a piece of the file as it stands) the repair
// gives back by a guess (see RepairStep::guessed_letters).
std::size_t guessed_bytes(const Repair& repair, std::string_view text);

// The page's name in messages: "KOI-8R", "Latin-1", ...
const char* misread_name(Misread page);
// The option of a Cyrillic table (0-9 as `-a` runs them): "-dk", ...
const char* table_option(int table);
