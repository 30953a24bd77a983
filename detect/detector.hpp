// Which of the five Cyrillic code pages (or UTF-8, UTF-16 or ASCII) a file
// is in, and in which language.
//
// The file's bytes are read through each page in turn and each reading is
// scored by models of text in Russian, Ukrainian, Belarusian, Bulgarian
// and Serbian: how likely each character class is after the one before
// (model_data.hpp, counted from a corpus of each language), and how likely
// a letter's case is after the two characters before (alphabet.hpp).
// Frames drawn with box-drawing characters are scored by how frames are
// built.  The page whose reading scores highest in its best language
// wins; a reading that no real text would score that low is no answer,
// and neither is a short file that reads far better as Greek in
// ISO-8859-7 or German in Latin-1, scored by their letter pairs.
// Only characters within three of a byte above 0x7F can score differently
// from one page to another, so runs of ASCII cost almost nothing.
//
// The file is taken in blocks of `block_size` bytes at fixed offsets, so
// the figures do not depend on the pieces a pipe delivers.  Every byte is
// looked at, but not every byte is scored.  Once at least `settled_bytes`
// bytes with `settled_letters` bytes above 0x7F among them have been
// scored and the best page leads every other one by `settled_lead`, the
// rest is only checked, block by block, by the coarse profile of its bytes
// above 0x7F (counted at memory speed): a block whose profile the chosen
// page explains better than any other page, by a wide margin, is text in
// that page and adds the profile's figures to each page's total.  Any
// other block is scored in full like the beginning, and the answer is the
// best total.  A file that is UTF-8 at that point is only checked, at
// memory speed, to stay UTF-8 to its end.
//
// Binary data is told by the evidence of many bytes: NUL bytes, and
// control bytes that no text holds at a rate no text has; a few stray
// control bytes in text are read past.  UTF-16 is told from its first
// 64 KiB: a byte order mark, or units that are text in one byte order
// with the high bytes of ASCII and Cyrillic; the rest is only read for
// where it is damaged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sample_line.hpp"
#include "utf16_damage.hpp"
#include "utf8_check.hpp"

enum class Page { dos, koi, win, iso, mac };
inline constexpr int page_count = 5;

enum class Answer {
    dos, koi, win, iso, mac, utf8, ascii, utf16le, utf16be, unknown
};

inline Answer answer_of(Page page) { return static_cast<Answer>(page); }

// Why a file gets no answer.
// `koi8u`: Ukrainian letters sit inside words at KOI8-U's places for
// them, which KOI-8R fills with pieces of frames: KOI8-U text, which none
// of the five pages reads right.
enum class NoEvidence { none, empty, binary, no_letters, not_cyrillic, koi8u };

// The languages the model knows, and Macedonian, which is told from
// Serbian by its own letters.
enum class Language { russian, ukrainian, belarusian, bulgarian, serbian,
                      macedonian, none };

struct Verdict {
    Answer answer = Answer::unknown;
    NoEvidence reason = NoEvidence::none;
    std::uint64_t binary_offset = 0;  // of the first binary control byte
    unsigned char binary_byte = 0;
    // Each page's score in bits over the part that was scored, and whether
    // it reads that part as the same text as the answer.
    std::array<double, page_count> bits{};
    std::array<bool, page_count> same_text{};
    // The language of the answer's reading.
    Language language = Language::none;
    // UTF-8 that is valid but for a few bytes: how many bytes are not
    // UTF-8 and where the first is; and whether the last character is cut
    // short, from which byte.
    std::uint64_t utf8_errors = 0;
    std::uint64_t utf8_first_error = 0;
    bool utf8_cut = false;
    std::uint64_t utf8_cut_at = 0;
    bool byte_order_mark = false;  // UTF-16
    // UTF-16 that is damaged: how many surrogates have no partner and where
    // the first is; and whether the file ends in half a unit, at which byte.
    std::uint64_t utf16_lone = 0;
    std::uint64_t utf16_first_lone = 0;
    bool utf16_cut = false;
    std::uint64_t utf16_cut_at = 0;
    // UNKNOWN, not Cyrillic text, because the bytes read as Greek in
    // ISO-8859-7 or German in Latin-1 far better than as Cyrillic text:
    // good text as it stands, which a way back to Cyrillic must beat.
    bool foreign_text = false;
    // The first line with bytes above 0x7F (or else with letters), as read
    // (UTF-8 for UTF-16), cut short when it is long.
    std::string sample;
};

class Detector {
public:
    Detector();

    // Whether a short file is also weighed by its letters that follow a
    // letter (see letter_floor); on unless turned off before the first
    // bytes, for a search that must compare readings that are not text yet.
    void weigh_letters(bool on) { weigh_letters_ = on; }

    // The next bytes of the file.
    void feed(const unsigned char* data, std::size_t size);

    // True once nothing more can change the answer: binary data or UTF-16
    // was found.
    bool settled() const { return binary_ || utf16_ != 0; }

    // True once nothing more can change the report either: binary data was
    // found.  UTF-16 is read on to its end for where it is damaged.
    bool done() const { return binary_; }

    // The answer; takes the last, partial block.
    Verdict finish();

    // What tells text from what is not (after finish): over the characters
    // scored in full that are, or follow, a byte above 0x7F, the score of
    // each part's best reading in all (natural log units), and how many
    // those characters were.  A reading is text when the score is at least
    // `text_floor` a character, less `text_slack` in all.  A file whose
    // last block ends it as UTF-8 without a fault has that block's
    // readings through the pages left unscored.
    struct TextQuality {
        double score;
        std::uint64_t characters;
        // Over the first 4 KiB, the best reading's letters that follow a
        // letter: their score in all, and how many.
        double letter_score;
        std::uint64_t letters;
        // In a file of at most 4 KiB, over the pairs of bytes with one
        // above 0x7F: how Greek in ISO-8859-7 or German in Latin-1 (the
        // better) scores them, by how much better than the best reading
        // in its language, and how many pairs.
        double foreign_score;
        double foreign_lead;
        std::uint64_t foreign_pairs;
    };
    TextQuality text_quality() const;

    static constexpr std::size_t block_size = 65536;
    static constexpr std::uint64_t settled_bytes = 65536;
    static constexpr std::uint64_t settled_letters = 4096;
    static constexpr double settled_lead = 100;  // natural log units

    // The least a reading that is text scores, a character and in all (see
    // text_quality), as bench/text_floor.py sets them from held-out text of
    // every language: the lowest average a character of a sample of 1024
    // bytes scores (-2.96) less 1.5, and what the worst sample of 16 to
    // 1024 bytes falls short of that (1.2 units) plus 4.
    static constexpr double text_floor = -4.5;
    static constexpr double text_slack = 6.0;
    // The same for the best reading's letters that follow a letter, in a
    // file of at most 4 KiB (see text_quality): the lowest average of a sample of
    // 256 bytes (-2.95) less 0.5, and what the worst sample of 16 to 1024
    // bytes falls short of that (7.2 units) plus 4.  Text in another
    // alphabet read as Cyrillic letters strings them in orders no Cyrillic
    // word has.
    static constexpr double letter_floor = -3.5;
    static constexpr double letter_slack = 12.0;
    // A file of at most 4 KiB is not Cyrillic text when Greek or German
    // reads its pairs of bytes (see text_quality) better than the best
    // reading by more than `foreign_margin` a pair plus `foreign_slack`
    // in all, as bench/text_floor.py sets them from held-out Cyrillic text
    // alone: the highest lead a pair of a sample of 256 bytes (-0.91) plus
    // 0.5, and what the highest sample of 16 to 1024 bytes leads by over
    // that (10.5 units) plus 4.
    static constexpr double foreign_margin = -0.4;
    static constexpr double foreign_slack = 15.0;

private:
    enum class Stage { scoring, checking_page, checking_utf8 };

    void process(const unsigned char* data, std::size_t size);
    void check_utf16(const unsigned char* data, std::size_t size, bool end);
    bool skip_plain_ascii(const unsigned char* data, std::size_t size);
    void score(const unsigned char* data, std::size_t size, bool validated);
    void check_page(const unsigned char* data, std::size_t size);
    void check_utf8(const unsigned char* data, std::size_t size);
    Verdict utf16_verdict() const;
    void keep_last_bytes(const unsigned char* data, std::size_t size);
    void maybe_settle();
    bool is_binary() const;
    bool utf8_candidate() const;
    std::uint64_t errors_beyond_utf8(const unsigned char* data,
                                     std::size_t size) const;
    double page_score(int page) const;
    int best_language(int page) const;
    int best_page() const;
    double lead_of(int page) const;
    bool reads_as_text() const;
    void score_letter_pairs(int page, double& score, std::uint64_t& count) const;
    void weigh_lone_quotes();
    bool letters_glued_to_latin(int page) const;
    bool sign_inside_word(int page) const;
    void score_foreign(int page, double& score, double& lead,
                       std::uint64_t& pairs) const;
    bool reads_as_foreign() const;

    bool weigh_letters_ = true;
    Stage stage_ = Stage::scoring;
    bool last_block_ = false;  // the block being taken ends the file
    int chosen_ = 0;
    std::uint64_t offset_ = 0;         // bytes taken so far
    std::uint64_t scored_ = 0;         // bytes scored in full
    std::uint64_t scored_high_ = 0;    // bytes above 0x7F among them
    std::uint64_t positions_ = 0;      // characters that were scored
    std::uint64_t high_ = 0;           // bytes above 0x7F in the file
    // Bytes above 0x7F scored next to an ASCII letter, counted once for
    // each side: Cyrillic words are not glued to Latin letters, while the
    // accented letters of Latin-1 sit inside words.
    std::uint64_t glued_ = 0;
    // Bytes at KOI8-U's places for і ї є ґ next to a byte that KOI reads
    // as a Cyrillic letter.
    std::uint64_t koi8u_letters_ = 0;
    bool ascii_letter_ = false;
    // Binary evidence: NUL bytes and other binary control bytes.
    bool binary_ = false;
    ControlBytes controls_;
    static constexpr int languages = 5;
    // Each page's score in each language.
    std::array<std::array<double, languages>, page_count> score_{};
    // The same over the characters that are, or follow, a byte above 0x7F,
    // and how many those were: what tells text from what is not.
    std::array<std::array<double, languages>, page_count> core_{};
    std::uint64_t core_positions_ = 0;
    // Over each part scored, the best page's and language's core score:
    // whether some page reads each part as text.
    double core_best_ = 0;
    // What blocks taken by their profile alone added to each page's total.
    std::array<double, page_count> credit_{};
    std::array<std::uint64_t, 2> high_seen_{};  // which bytes 0x80-0xFF
    // The three bytes before, as if the file followed a line end.
    unsigned char third_ = '\n', before_ = '\n', last_ = '\n';

    // The block being gathered.
    std::array<unsigned char, block_size> pending_;
    std::size_t pending_size_ = 0;

    // UTF-16 in the first 64 KiB: 0 undecided or not, 1 LE, 2 BE.
    int utf16_ = 0;
    bool utf16_open_ = true;  // still looking
    int utf16_bom_ = 0;
    std::uint64_t utf16_units_ = 0;
    std::array<std::uint64_t, 2> utf16_bad_{}, utf16_plain_{};
    std::string head_;  // the first bytes, for UTF-16's sample line
    // Where the file is damaged as UTF-16, in each order.
    std::array<Utf16Damage, 2> utf16_damage_{Utf16Damage(false),
                                             Utf16Damage(true)};

    // UTF-8, and the bytes only checked as UTF-8.
    Utf8Check utf8_;
    std::uint64_t utf8_checked_ = 0;

    SampleLine sample_;
};

// The page's name as the first line of `-g` prints it, and the option
// letter of its conversion to UTF-8.
const char* answer_name(Answer answer);
const char* language_name(Language language);
char page_option_letter(Page page);
