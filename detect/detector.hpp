// Which of the five Cyrillic code pages (or UTF-8, or ASCII) a file is in.
//
// The file's bytes are read through each page in turn and each reading is
// scored by a model of Russian text: how likely each character class is
// after the one before (model_data.hpp, counted from a corpus), and how
// likely a letter's case is after the two characters before (alphabet.hpp).
// The page whose reading scores highest wins.  Only characters within three
// of a byte above 0x7F can score differently from one page to another, so
// runs of ASCII cost almost nothing.
//
// How much is read: every byte is looked at, but not every byte is
// scored.  Once at least `settled_bytes` bytes with `settled_letters`
// bytes above 0x7F among them have been scored and the best page leads
// every other one by `settled_lead`, the rest is only checked, block by
// block, by the coarse profile of its bytes above 0x7F (counted at memory
// speed): a block whose profile the chosen page explains better than any
// other page, by a wide margin, is text in that page and can only add to
// its lead.  Any other block (another page's text, text with too few such
// bytes to tell, all capitals) is scored in full like the beginning.  A
// control byte that no text holds makes the file binary data whatever
// else it has, so reading stops there.  A file still valid UTF-8 at that
// point is only checked, at memory speed, to stay valid UTF-8 (and free of
// binary control bytes) to its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

enum class Page { dos, koi, win, iso, mac };
inline constexpr int page_count = 5;

enum class Answer { dos, koi, win, iso, mac, utf8, ascii, unknown };

inline Answer answer_of(Page page) { return static_cast<Answer>(page); }

// Why a file gets no answer.
enum class NoEvidence { none, empty, binary, no_letters };

struct Verdict {
    Answer answer = Answer::unknown;
    NoEvidence reason = NoEvidence::none;
    std::uint64_t binary_offset = 0;  // of the first binary control byte
    unsigned char binary_byte = 0;
    // Each page's score in bits over the part that was scored, and whether
    // it reads that part as the same text as the answer.
    std::array<double, page_count> bits{};
    std::array<bool, page_count> same_text{};
    // The first line with bytes above 0x7F (or else with letters), as read,
    // cut short when it is long.
    std::string sample;
};

class Detector {
public:
    Detector();

    // The next bytes of the file.
    void feed(const unsigned char* data, std::size_t size);

    // True once nothing more can change the answer: binary data was found.
    bool settled() const { return binary_; }

    Verdict finish() const;

    static constexpr std::uint64_t settled_bytes = 65536;
    static constexpr std::uint64_t settled_letters = 4096;
    static constexpr double settled_lead = 100;  // natural log units

private:
    enum class Stage { scoring, checking_page, checking_utf8 };

    bool skip_plain_ascii(const unsigned char* data, std::size_t size);
    void score(const unsigned char* data, std::size_t size);
    void check_page(const unsigned char* data, std::size_t size);
    void check_utf8(const unsigned char* data, std::size_t size);
    // Carries the UTF-8 check through the bytes; returns where the first
    // binary control byte among those it checked is, or `size`.
    std::size_t validate_utf8(const unsigned char* data, std::size_t size);
    void keep_sample(const unsigned char* data, std::size_t size);
    void find_binary(const unsigned char* data, std::size_t size);
    void keep_last_bytes(const unsigned char* data, std::size_t size);
    void maybe_settle();
    int best_page() const;
    double lead_of(int page) const;

    Stage stage_ = Stage::scoring;
    int chosen_ = 0;
    std::uint64_t offset_ = 0;         // bytes fed so far
    std::uint64_t scored_ = 0;         // bytes scored in full
    std::uint64_t scored_high_ = 0;    // bytes above 0x7F among them
    std::uint64_t high_ = 0;           // bytes above 0x7F in the file
    bool ascii_letter_ = false;
    bool binary_ = false;
    std::uint64_t binary_offset_ = 0;
    unsigned char binary_byte_ = 0;
    std::array<double, page_count> score_{};
    std::array<std::uint64_t, 2> high_seen_{};  // which bytes 0x80-0xFF
    // The three bytes before, as if the file followed a line end.
    unsigned char third_ = '\n', before_ = '\n', last_ = '\n';

    // UTF-8: whether every sequence so far is whole and valid, and what the
    // one in progress still needs.
    bool utf8_valid_ = true;
    int utf8_needed_ = 0;
    unsigned char utf8_low_ = 0x80, utf8_high_ = 0xBF;

    // The sample line: the first with bytes above 0x7F, else the first with
    // ASCII letters; `line_` is the line in progress.
    std::string sample_;
    bool sample_has_high_ = false;
    std::string line_;
    bool line_high_ = false, line_letter_ = false;
};

// The page's name as the first line of `-g` prints it, and the option
// letter of its conversion to UTF-8.
const char* answer_name(Answer answer);
char page_option_letter(Page page);
