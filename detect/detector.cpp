#include "detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "alphabet.hpp"
#include "foreign.hpp"
#include "codepages/unicode_pages.hpp"
#include "codepages/utf16_rules.hpp"
#include "kernels/kernels.hpp"
#include "model.hpp"

namespace {

constexpr const auto& page_tables = cyrillic_pages;
constexpr int languages = language_count;

// A block is taken as the chosen page's text, unscored, when it has at
// least this many bytes above 0x7F and its profile favours the chosen page
// over each other one by at least `profile_lead` (natural log units).
constexpr std::uint64_t profile_letters = 256;
constexpr double profile_lead = 50;

// Chunks that the scoring stage works through before it looks at whether
// it may settle.
constexpr std::size_t scoring_chunk = 16384;

// Ties between pages that read the text alike go to the pages met most.
constexpr int tie_order[page_count] = {2, 1, 0, 3, 4};

}  // namespace

Detector::Detector() { (void)model(); }

void Detector::feed(const unsigned char* data, std::size_t size) {
    // Whole blocks at fixed offsets, however the bytes arrive.
    while (size > 0 && !settled()) {
        if (pending_size_ == 0 && size >= block_size) {
            process(data, block_size);
            data += block_size;
            size -= block_size;
            continue;
        }
        const std::size_t part = std::min(size, block_size - pending_size_);
        std::memcpy(pending_.data() + pending_size_, data, part);
        pending_size_ += part;
        data += part;
        size -= part;
        if (pending_size_ == block_size) {
            pending_size_ = 0;
            process(pending_.data(), block_size);
        }
    }
    // UTF-16 past the bytes it was told from: only where it is damaged.
    if (utf16_ != 0) utf16_damage_[utf16_ - 1].feed(data, size);
}

void Detector::process(const unsigned char* data, std::size_t size) {
    if (utf16_open_) check_utf16(data, size, false);
    if (settled()) return;
    switch (stage_) {
    case Stage::scoring:
        // In chunks, so that runs of ASCII are passed over.  The block is
        // checked as UTF-8 first, in the same chunks, so that its readings
        // through the pages are scored knowing how it ends.
        //
        // In the file's last block, all its bytes above 0x7F are known
        // before the check: once so many bytes are not UTF-8 that it
        // cannot be UTF-8 whatever the rest of the block holds (a page's
        // text, after a sixteenth or so of its letters), nothing the check
        // would still count is asked (only that it found a fault), and it
        // stops there.
        {
            std::uint64_t enough = ~std::uint64_t{0};
            if (last_block_) enough = errors_beyond_utf8(data, size);
            for (std::size_t at = 0; at < size && utf8_.errors() < enough;
                 at += scoring_chunk)
                utf8_.feed(data + at, std::min(scoring_chunk, size - at),
                           offset_ + at, nullptr, enough);
        }
        for (std::size_t at = 0; at < size; at += scoring_chunk) {
            const std::size_t part = std::min(scoring_chunk, size - at);
            if (!skip_plain_ascii(data + at, part)) score(data + at, part, true);
        }
        break;
    case Stage::checking_page:
        check_page(data, size);
        break;
    case Stage::checking_utf8:
        check_utf8(data, size);
        break;
    }
    maybe_settle();
}

namespace {

// A UTF-16 unit that text holds: white space, printable ASCII, Latin,
// Greek and Cyrillic letters, punctuation and symbols, the scripts of East
// Asia, surrogates and the byte order mark.
bool is_text_unit(unsigned unit) {
    if (unit < 0x20) return unit == '\t' || unit == '\n' || unit == '\r' ||
                            unit == '\f';
    return (unit < 0x7F) || (unit >= 0xA0 && unit < 0x250) ||
           (unit >= 0x370 && unit < 0x530) ||
           (unit >= 0x2000 && unit < 0x2C00) ||
           (unit >= 0x3000 && unit < 0xA000) ||
           (unit >= 0xAC00 && unit < 0xD7A4) ||
           utf16_surrogate(unit) || unit >= 0xF900;
}

constexpr std::uint64_t utf16_window = 65536;

}  // namespace

void Detector::check_utf16(const unsigned char* data, std::size_t size,
                           bool end) {
    if (offset_ == 0 && size >= 2) {
        if (data[0] == 0xFF && data[1] == 0xFE) utf16_bom_ = 1;
        if (data[0] == 0xFE && data[1] == 0xFF) utf16_bom_ = 2;
    }
    if (head_.size() < 4096)
        head_.append(reinterpret_cast<const char*>(data),
                     std::min<std::size_t>(size, 4096 - head_.size()));
    // Blocks hold an even number of bytes and start at even offsets, but
    // for the last.
    const std::uint64_t window_left =
        offset_ < utf16_window ? utf16_window - offset_ : 0;
    const std::size_t end_of_units =
        2 * static_cast<std::size_t>(std::min<std::uint64_t>(size / 2, (window_left + 1) / 2));
    // The high bytes of ASCII and Cyrillic first, in a loop of their own:
    // without a byte order mark, too few of them in either order rule
    // UTF-16 out, whatever the units are.
    std::uint32_t plain[2] = {};  // at most 32768 units
    for (std::size_t i = 0; i < end_of_units; i += 2) {
        plain[0] += (data[i + 1] == 0) | (data[i + 1] == 4);
        plain[1] += (data[i] == 0) | (data[i] == 4);
    }
    utf16_units_ += end_of_units / 2;
    utf16_plain_[0] += plain[0];
    utf16_plain_[1] += plain[1];
    const std::uint64_t units = utf16_units_;
    if (utf16_bom_ == 0 && utf16_plain_[0] * 2 < units &&
        utf16_plain_[1] * 2 < units) {
        utf16_open_ = false;
        return;
    }
    for (std::size_t i = 0; i < end_of_units; i += 2) {
        const unsigned le = data[i] | data[i + 1] << 8;
        const unsigned be = data[i] << 8 | data[i + 1];
        utf16_bad_[0] += !is_text_unit(le);
        utf16_bad_[1] += !is_text_unit(be);
    }
    bool possible[2];
    for (int order = 0; order < 2; ++order)
        possible[order] = utf16_bom_ == order + 1
                              ? utf16_bad_[order] * 4 <= units
                              : units >= 1 && utf16_bad_[order] * 16 <= units &&
                                    utf16_plain_[order] * 2 >= units;
    if (!possible[0] && !possible[1]) {
        utf16_open_ = false;
        return;
    }
    // Where it is damaged, only while it may be UTF-16: once it is not,
    // that is never asked.
    if (offset_ < utf16_window) {
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, utf16_window - offset_));
        for (Utf16Damage& damage : utf16_damage_) damage.feed(data, part);
    }
    if (!end && offset_ + size < utf16_window) return;
    utf16_open_ = false;
    // A file of an odd length ends in half a unit: UTF-16 cut short, which
    // takes a byte order mark or a good many whole units to show.
    constexpr std::uint64_t cut_units = 16;
    if (end && offset_ % 2 == 1 && utf16_bom_ == 0 && units < cut_units) return;
    int order = possible[0] ? 0 : 1;
    if (possible[0] && possible[1])
        order = utf16_bom_ != 0 ? utf16_bom_ - 1
                                : utf16_bad_[1] < utf16_bad_[0] ? 1 : 0;
    utf16_ = order + 1;
}

bool Detector::skip_plain_ascii(const unsigned char* data, std::size_t size) {
    // Text ASCII after ASCII reads alike in every page, so there is nothing
    // to score; once a letter and a sample line are had, nothing to note.
    if (!ascii_letter_ || !sample_.found() || offset_ < 2 ||
        (third_ | before_ | last_) >= 0x80)
        return false;
    ByteProfile profile;
    kernels().profile_bytes(data, size, profile);
    if (profile.binary > 0) return false;
    for (const std::uint64_t count : profile.ranges)
        if (count > 0) return false;
    sample_.feed_plain_ascii(data, size);
    keep_last_bytes(data, size);
    offset_ += size;
    scored_ += size;
    return true;
}

namespace {

// The bytes the scoring stage notes, and then scores, at a time.
constexpr std::size_t piece = 512;

// Where a character to score is, and that it is, or follows, a byte above
// 0x7F.
constexpr std::uint16_t core_mark = score_core_mark;

// Each page's class of every byte, and what the class tells of the case
// state of two bytes in a row: the state when the first is no letter (bits
// 0-2), how much more when it is a letter (bit 3), and whether the byte is
// a letter (bit 4); when the model's states do not follow that rule, they
// are looked up pair by pair.
struct ByteCodes {
    unsigned char classes[page_count][256];
    unsigned char cases[page_count][256];
    bool by_codes;
    // The model's rows of figures by class without case, which is all they
    // depend on: a quarter of the table the kernel reads.  When they
    // depend on case after all, the model's own rows are read.
    bool by_symbols;
    float rows[symbol::symbol_count * symbol::symbol_count][language_slots];
    // Each byte's KOI8-U note: at KOI8-U's places for і ї є ґ (bit 0),
    // read by KOI as a Cyrillic letter (bit 1).
    unsigned char koi8u_notes[256];
};

void make_byte_codes(const Model& m, ByteCodes& codes) {
    constexpr int no_letter = 0, letter = symbol::first_russian * 2;
    unsigned char of_class[cased_count];
    codes.by_codes = true;
    for (int c = 0; c < cased_count; ++c) {
        const int plain = m.states[no_letter][c];
        const int more = m.states[letter][c] - plain;
        of_class[c] = static_cast<unsigned char>(
            (plain & 7) | (more & 1) << 3 | (is_letter(c / 2) ? 16 : 0));
        for (int b = 0; b < cased_count; ++b)
            codes.by_codes = codes.by_codes && plain < 8 && (more == 0 || more == 1) &&
                             m.states[b][c] == plain + (is_letter(b / 2) ? more : 0);
    }
    codes.by_symbols = true;
    for (int b = 0; b < cased_count; ++b)
        for (int c = 0; c < cased_count; ++c)
            for (int slot = 0; slot < language_slots; ++slot) {
                const float figure = m.pairs[b][c][slot];
                float& row = codes.rows[b / 2 * symbol::symbol_count + c / 2][slot];
                if (b % 2 == 0 && c % 2 == 0) row = figure;
                else codes.by_symbols = codes.by_symbols && row == figure;
            }
    for (int byte = 0; byte < 256; ++byte) {
        const auto b = static_cast<unsigned char>(byte);
        const bool koi_letter =
            b >= 0x80 && is_cyrillic_letter(m.classes[static_cast<int>(Page::koi)][b] / 2);
        codes.koi8u_notes[byte] =
            static_cast<unsigned char>((koi8u_letter(b) != 0 ? 1 : 0) | (koi_letter ? 2 : 0));
    }
    for (int page = 0; page < page_count; ++page)
        for (int byte = 0; byte < 256; ++byte) {
            codes.classes[page][byte] = m.classes[page][byte];
            codes.cases[page][byte] = of_class[m.classes[page][byte]];
        }
}

const ByteCodes& byte_codes() {
    // Made in place: the rows are too large for a stack.
    static const ByteCodes* const codes = [] {
        auto* made = new ByteCodes{};
        make_byte_codes(model(), *made);
        return made;
    }();
    return *codes;
}

// Each page's readings of the scored characters of a piece (`window` holds
// the three bytes before it, then its `length` bytes) added to the page's
// figures by the kernel, all five pages in one pass over the characters:
// each figure takes the same terms in the same order as character by
// character, page by page, and the figures' chains of additions overlap.
void score_positions(const Model& m, const unsigned char* window,
                     std::size_t length, const std::uint16_t* scored,
                     std::size_t count,
                     std::array<std::array<double, languages>, page_count>& score,
                     std::array<std::array<double, languages>, page_count>& core) {
    static_assert(page_count == score_readings && language_slots == score_slots &&
                  languages <= score_slots);
    static_assert(cased_count * cased_count <= 65536 &&
                  case_state_count * case_state_count * cased_count <= 65536);
    const ByteCodes& codes = byte_codes();
    // For each page and each place in the piece: the character's row of
    // figures and its case figure.
    std::uint16_t row_at[page_count][piece], case_at[page_count][piece];
    unsigned char classes_of[3 + piece], codes_of[3 + piece], states_of[2 + piece];
    static constexpr ScoreShape shape = {symbol::symbol_count, cased_count,
                                         case_state_count};
    for (int page = 0; page < page_count; ++page) {
        kernels().translate(codes.classes[page], window, classes_of, length + 3);
        if (codes.by_codes && codes.by_symbols) {
            kernels().translate(codes.cases[page], window, codes_of, length + 3);
            kernels().place_figures(shape, classes_of, codes_of, length,
                                    row_at[page], case_at[page]);
            continue;
        }
        if (codes.by_codes) {
            kernels().translate(codes.cases[page], window, codes_of, length + 3);
            for (std::size_t i = 0; i < length + 2; ++i)
                states_of[i] = static_cast<unsigned char>(
                    (codes_of[i + 1] & 7) +
                    ((codes_of[i + 1] >> 3) & (codes_of[i] >> 4) & 1));
        } else {
            for (std::size_t i = 0; i < length + 2; ++i)
                states_of[i] = m.states[classes_of[i]][classes_of[i + 1]];
        }
        if (codes.by_symbols)
            for (std::size_t i = 0; i < length; ++i)
                row_at[page][i] = static_cast<std::uint16_t>(
                    (classes_of[i + 2] >> 1) * symbol::symbol_count +
                    (classes_of[i + 3] >> 1));
        else
            for (std::size_t i = 0; i < length; ++i)
                row_at[page][i] = static_cast<std::uint16_t>(
                    classes_of[i + 2] * cased_count + classes_of[i + 3]);
        for (std::size_t i = 0; i < length; ++i) {
            case_at[page][i] = static_cast<std::uint16_t>(
                (states_of[i] * case_state_count + states_of[i + 1]) * cased_count +
                classes_of[i + 3]);
        }
    }
    ScoreSums sums{};
    for (int page = 0; page < page_count; ++page)
        for (int language = 0; language < languages; ++language) {
            sums.all[page][language] = score[page][language];
            sums.core[page][language] = core[page][language];
        }
    const float* rows = codes.by_symbols ? &codes.rows[0][0] : &m.pairs[0][0][0];
    kernels().score_characters(rows, &m.cases[0][0][0], &row_at[0][0],
                               &case_at[0][0], piece, scored, count, sums);
    for (int page = 0; page < page_count; ++page)
        for (int language = 0; language < languages; ++language) {
            score[page][language] = sums.all[page][language];
            core[page][language] = sums.core[page][language];
        }
}

}  // namespace

void Detector::score(const unsigned char* data, std::size_t size,
                     bool validated) {
    const Model& m = model();
    if (!validated) utf8_.feed(data, size, offset_);
    sample_.feed(data, size);
    // The file's last bytes (checked as UTF-8 before they are scored),
    // and all of it UTF-8 without a fault and without a character no text
    // holds: the answer is UTF-8 whatever the pages' readings score
    // (finish), so they are not scored.
    const bool pages_scored = !last_block_ || utf8_.errors() > 0 ||
                              utf8_.open() || utf8_.foreign_characters() > 0;
    const auto core_before = core_;
    const ByteCodes& codes = byte_codes();
    unsigned char third = third_, before = before_, last = last_;
    // A file may be cut from a longer text: its first two characters are
    // scored without the context it does not have.
    for (std::size_t i = 0; pages_scored && i < size && offset_ + i < 2; ++i) {
        ++positions_;
        for (int page = 0; page < page_count; ++page) {
            const unsigned char* classes = m.classes[page];
            const int now = classes[data[i]];
            const unsigned char previous = i == 0 ? last : data[i - 1];
            const float* pair = offset_ + i == 0 ? m.shares[now]
                                                 : m.pairs[classes[previous]][now];
            for (int language = 0; language < languages; ++language)
                score_[page][language] += pair[language] + m.first_cases[now];
        }
    }
    // A piece at a time: its bytes noted and the characters to score
    // found, then each page's readings of them scored with the page's
    // figures held apart from the others'.  Each figure takes the same
    // terms in the same order as character by character, page by page.
    unsigned char window[3 + piece];
    std::uint16_t scored[piece];
    // Which bytes the pieces hold, folded into high_seen_ at the end.
    unsigned char seen[256] = {};
    for (std::size_t at = 0; at < size; at += piece) {
        const std::size_t length = std::min(piece, size - at);
        window[0] = third;
        window[1] = before;
        window[2] = last;
        std::memcpy(window + 3, data + at, length);
        std::size_t count = 0;
        std::uint64_t core_count = 0;
        // A file's first two characters were scored above.
        const std::size_t first = offset_ + at < 2 ? 2 - (offset_ + at) : 0;
        // The counts, and the control bytes one by one when the piece has
        // any.
        const unsigned char* bytes = window + 3;  // bytes[-1] is the last one before
        PieceNotes notes;
        kernels().note_piece(window + 2, length, codes.koi8u_notes, notes);
        if (notes.controls)
            for (std::size_t i = 0; i < length; ++i)
                if (is_binary_control(bytes[i])) controls_.note(offset_ + at + i, bytes[i]);
        const std::uint64_t high = notes.high, glued = notes.glued,
                            koi8u_letters = notes.pairs;
        const bool ascii_letter = notes.letters;
        // The characters to score, and the bytes seen.
        count = kernels().find_scored(window, length, first, scored, core_count);
        for (std::size_t i = 0; i < length; ++i) seen[bytes[i]] = 1;
        last = window[length + 2];
        high_ += high;
        scored_high_ += high;
        glued_ += glued;
        koi8u_letters_ += koi8u_letters;
        ascii_letter_ = ascii_letter_ || ascii_letter;
        positions_ += count;
        core_positions_ += core_count;
        if (pages_scored && count > 0)
            score_positions(m, window, length, scored, count, score_, core_);
        third = window[length];
        before = window[length + 1];
        last = window[length + 2];
    }
    for (int byte = 0x80; byte < 0x100; ++byte)
        high_seen_[(byte >> 6) & 1] |= std::uint64_t{seen[byte]} << (byte & 63);
    third_ = third;
    before_ = before;
    last_ = last;
    offset_ += size;
    scored_ += size;
    double best = -1e300;
    for (int page = 0; page < page_count; ++page)
        for (int language = 0; language < languages; ++language)
            best = std::max(best, core_[page][language] -
                                      core_before[page][language]);
    core_best_ += best;
}

bool Detector::is_binary() const {
    // Two NUL bytes, or control bytes that no text holds, two or more and
    // at least one in 32 bytes.
    const std::uint64_t controls = controls_.nuls + controls_.others;
    return controls_.nuls >= 2 || (controls >= 2 && controls * 32 >= offset_);
}

std::uint64_t Detector::errors_beyond_utf8(const unsigned char* data,
                                           std::size_t size) const {
    // The file's bytes above 0x7F when the block is scored (all of its
    // own are: a chunk passed over holds none).
    // A block holds at most 65536 bytes: a word-wide count, which the
    // compiler turns into vector code, cannot overflow.
    static_assert(block_size <= 0xFFFFFFFF);
    std::uint32_t high = 0;
    for (std::size_t i = 0; i < size; ++i) high += data[i] >> 7;
    // The least count of errors for which utf8_candidate is false.
    return (high_ + high + utf8_checked_ / 8) / 16 + 1;
}

bool Detector::utf8_candidate() const {
    // Bytes that are not UTF-8, at most one for every 16 above 0x7F; the
    // bytes above 0x7F of blocks only checked are not counted, and taken
    // as one in eight.
    return utf8_.errors() * 16 <= high_ + utf8_checked_ / 8;
}

void Detector::maybe_settle() {
    if (utf16_open_) return;
    if (is_binary() && controls_.nuls >= 2) {
        binary_ = true;
        return;
    }
    if (scored_ < settled_bytes) return;
    if (stage_ == Stage::scoring && utf8_candidate() && high_ >= settled_letters &&
        utf8_.foreign_characters() * 100 <= high_) {
        stage_ = Stage::checking_utf8;
        return;
    }
    if (stage_ != Stage::scoring || utf8_candidate() ||
        scored_high_ < settled_letters)
        return;
    const int best = best_page();
    if (lead_of(best) >= settled_lead) {
        chosen_ = best;
        stage_ = Stage::checking_page;
    }
}

void Detector::check_page(const unsigned char* data, std::size_t size) {
    const Model& m = model();
    ByteProfile profile;
    kernels().profile_bytes(data, size, profile);
    if (profile.binary > 0) {
        score(data, size, false);
        return;
    }
    std::uint64_t letters = 0;
    double fit[page_count] = {};
    for (int range = 0; range < byte_range_count; ++range) {
        letters += profile.ranges[range];
        for (int page = 0; page < page_count; ++page)
            fit[page] += static_cast<double>(profile.ranges[range]) *
                         m.ranges[page][range];
    }
    bool agrees = letters >= profile_letters;
    for (int page = 0; page < page_count && agrees; ++page)
        if (page != chosen_ && fit[chosen_] - fit[page] < profile_lead)
            agrees = false;
    if (!agrees) {
        score(data, size, false);
        return;
    }
    for (int page = 0; page < page_count; ++page) credit_[page] += fit[page];
    high_ += letters;
    // The bytes are not checked as UTF-8 here: the file is not UTF-8.
    utf8_.add_errors(letters);
    keep_last_bytes(data, size);
    offset_ += size;
}

void Detector::keep_last_bytes(const unsigned char* data, std::size_t size) {
    for (std::size_t i = size > 3 ? size - 3 : 0; i < size; ++i) {
        third_ = before_;
        before_ = last_;
        last_ = data[i];
    }
}

void Detector::check_utf8(const unsigned char* data, std::size_t size) {
    const std::uint64_t errors = utf8_.errors();
    utf8_.feed(data, size, offset_, &controls_);
    if (utf8_.errors() != errors) {
        // Bytes that are not UTF-8: the block's readings through the pages
        // count too.
        if (!utf8_candidate()) stage_ = Stage::scoring;
        score(data, size, true);
        return;
    }
    utf8_checked_ += size;
    keep_last_bytes(data, size);
    offset_ += size;
}

// Text in Russian is met far more often than in the other languages: a
// reading that Russian and another language score alike is Russian.
constexpr double other_language_prior = -4;

// What a quote mark standing alone costs its reading: ten times less
// likely (natural-log units).
const double lone_quote_cost = std::log(10.0);

double Detector::page_score(int page) const {
    const int language = best_language(page);
    return score_[page][language] + (language ? other_language_prior : 0) +
           credit_[page];
}

int Detector::best_language(int page) const {
    int best = 0;
    for (int language = 1; language < languages; ++language)
        if (score_[page][language] + other_language_prior >
            score_[page][best] + (best ? other_language_prior : 0))
            best = language;
    return best;
}

int Detector::best_page() const {
    int best = tie_order[0];
    for (const int page : tie_order)
        if (page_score(page) > page_score(best)) best = page;
    return best;
}

double Detector::lead_of(int page) const {
    double lead = 1e300;
    for (int other = 0; other < page_count; ++other)
        if (other != page) lead = std::min(lead, page_score(page) - page_score(other));
    return lead;
}

bool Detector::reads_as_text() const {
    // The part scored in full, per character scored, against the least
    // that real text in any of the languages scores.
    const double best = core_best_;
    const double positions = static_cast<double>(core_positions_);
    // Most bytes above 0x7F inside Latin words: a Latin page's accents.
    // A byte at the file's first or last place that touches no Latin
    // letter is not counted (the cut may have hidden the rest of its word,
    // `Änderungen werden sofort ü`), unless no other byte is left.
    std::uint64_t edges = 0;
    const auto first = static_cast<unsigned char>(head_.empty() ? 0 : head_[0]);
    const auto second = static_cast<unsigned char>(head_.size() < 2 ? 0 : head_[1]);
    if (first >= 0x80 && !is_ascii_letter(second)) ++edges;
    if (offset_ >= 2 && last_ >= 0x80 && !is_ascii_letter(before_)) ++edges;
    const std::uint64_t inside =
        scored_high_ > edges ? scored_high_ - edges : scored_high_;
    if (scored_high_ > 0 && glued_ >= inside) return false;
    // The same for the bytes the best reading takes for Cyrillic letters,
    // in a file short enough to be held whole: a few marks that Latin-1
    // shares with the pages (« » © ° ·) do not make German Cyrillic.
    if (weigh_letters_ && offset_ <= head_.size() &&
        letters_glued_to_latin(best_page()))
        return false;
    // Bytes that Greek or German reads far better than any Cyrillic
    // language.
    if (reads_as_foreign()) return false;
    // Letters after letters, in a file short enough to be held whole (a
    // longer one's start may be in another page than the best total's).
    if (weigh_letters_ && offset_ <= head_.size()) {
        double letter_score = 0;
        std::uint64_t letters = 0;
        score_letter_pairs(best_page(), letter_score, letters);
        if (letter_score <
            letter_floor * static_cast<double>(letters) - letter_slack)
            return false;
        // A sign inside a word (№, a mathematical or currency sign between
        // two letters) is in no word: a reading with one is text only when
        // another page reads those bytes without one and its letters after
        // letters clear the same floor (WIN's № is MAC's є).
        if (sign_inside_word(best_page())) {
            bool other = false;
            for (int page = 0; page < page_count && !other; ++page) {
                if (page == best_page() || sign_inside_word(page)) continue;
                score_letter_pairs(page, letter_score, letters);
                other = letters > 0 &&
                        letter_score >= letter_floor * static_cast<double>(letters) -
                                            letter_slack;
            }
            if (!other) return false;
        }
    }
    return best >= text_floor * positions - text_slack;
}

// A quote mark stands against a word, at its start or its end.  One with
// a space or line end on both sides is a reading of some other character:
// WIN's `У` is MAC's `”`, and MAC's `У` is WIN's `“`, so a short text whose
// only telling byte is a `У` alone (`\nУ нас нет`) reads in the other page
// as a quote between two spaces, which the pairs of classes score about
// as well.  Each such quote costs its reading as much as ten times less
// likely would, in a file held whole.
void Detector::weigh_lone_quotes() {
    if (offset_ > head_.size()) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head_.data());
    const std::size_t size = head_.size();
    const auto gap = [](unsigned char b) {
        return b == ' ' || b == '\t' || b == '\n' || b == '\r';
    };
    const auto quote = [](char32_t c) {
        return c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201C ||
               c == 0x201D || c == 0x201E || c == 0xAB || c == 0xBB ||
               c == 0x2039 || c == 0x203A;
    };
    for (std::size_t i = 1; i + 1 < size; ++i) {
        if (bytes[i] < 0x80 || !gap(bytes[i - 1]) || !gap(bytes[i + 1])) continue;
        for (int page = 0; page < page_count; ++page)
            if (quote((*page_tables[page])[bytes[i] - 0x80]))
                credit_[page] -= lone_quote_cost;
    }
}

// The Cyrillic letters are taken word by word: a run of them that a Latin
// letter touches at either end is part of a word written half in Latin,
// and each of its letters counts as touching it (`Gemäß` through MAC is
// `Gemдя`, whose я touches no Latin letter itself).
bool Detector::letters_glued_to_latin(int page) const {
    const unsigned char* classes = model().classes[page];
    const auto* bytes = reinterpret_cast<const unsigned char*>(head_.data());
    const std::size_t size = head_.size();
    const auto cyrillic = [&](std::size_t i) {
        return bytes[i] >= 0x80 && is_cyrillic_letter(classes[bytes[i]] / 2);
    };
    std::uint64_t letters = 0, glued = 0, edges = 0;
    for (std::size_t i = 0; i < size;) {
        if (!cyrillic(i)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < size && cyrillic(end)) ++end;
        const std::uint64_t run = end - i;
        const bool left = i > 0 && is_ascii_letter(bytes[i - 1]);
        const bool right = end < size && is_ascii_letter(bytes[end]);
        letters += run;
        glued += run * (left + right);
        // At the file's edge, a letter of a run touching no Latin one may
        // be the rest of a word the cut hid.
        if (!left && !right) edges += (i == 0) + (end == size);
        i = end;
    }
    const std::uint64_t inside = letters > edges ? letters - edges : letters;
    return letters > 0 && glued >= inside;
}

bool Detector::sign_inside_word(int page) const {
    const auto& table = *page_tables[page];
    const auto letter = [&table](unsigned char byte) {
        return byte >= 0x80 && is_cyrillic_letter(classify(table[byte - 0x80]).symbol);
    };
    // What joins two letters of a word: apostrophes, hyphens and dashes,
    // a soft or a no-break space.
    const auto joins = [](char32_t c) {
        return c == 0x2018 || c == 0x2019 || c == 0xB4 || c == 0xAD ||
               c == 0xA0 || (c >= 0x2010 && c <= 0x2015);
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(head_.data());
    const std::size_t size = head_.size();
    for (std::size_t i = 1; i + 1 < size; ++i) {
        if (bytes[i] < 0x80 || !letter(bytes[i - 1])) continue;
        std::size_t end = i;
        while (end < size && bytes[end] >= 0x80) {
            const Symbol what = classify(table[bytes[end] - 0x80]).symbol;
            if (what != symbol::typography && what != symbol::junk) break;
            ++end;
        }
        if (end == i || end == size || !letter(bytes[end])) continue;
        if (end - i > 1 || !joins(table[bytes[i] - 0x80])) return true;
    }
    return false;
}

void Detector::score_letter_pairs(int page, double& score,
                                  std::uint64_t& count) const {
    const Model& m = model();
    const unsigned char* classes = m.classes[page];
    const int language = best_language(page);
    score = 0;
    count = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head_.data());
    for (std::size_t i = 1; i < head_.size(); ++i) {
        const int one = classes[bytes[i - 1]], now = classes[bytes[i]];
        if (bytes[i] < 0x80 || bytes[i - 1] < 0x80 ||
            !is_cyrillic_letter(one / 2) || !is_cyrillic_letter(now / 2))
            continue;
        const int two = i >= 2 ? classes[bytes[i - 2]] : classes[' '];
        const int three = i >= 3 ? classes[bytes[i - 3]] : classes[' '];
        score += m.pairs[one][now][language] +
                 m.cases[m.states[three][two]][m.states[two][one]][now];
        ++count;
    }
}

void Detector::score_foreign(int page, double& score, double& lead,
                             std::uint64_t& pairs) const {
    const Model& m = model();
    const unsigned char* classes = m.classes[page];
    const int language = best_language(page);
    const auto* bytes = reinterpret_cast<const unsigned char*>(head_.data());
    double cyrillic = 0;
    double other[foreign::language_count] = {};
    pairs = 0;
    // Only pairs with a byte above 0x7F: ASCII after ASCII reads alike in
    // every page, and the Cyrillic model has all Latin letters as one.
    for (std::size_t i = 1; i < head_.size(); ++i) {
        if ((bytes[i - 1] | bytes[i]) < 0x80) continue;
        cyrillic += m.pairs[classes[bytes[i - 1]]][classes[bytes[i]]][language];
        for (int f = 0; f < foreign::language_count; ++f)
            other[f] += m.foreign_pairs[f][foreign::class_of(f, bytes[i - 1])]
                                       [foreign::class_of(f, bytes[i])];
        ++pairs;
    }
    score = *std::max_element(std::begin(other), std::end(other));
    lead = score - cyrillic;
}

bool Detector::reads_as_foreign() const {
    if (!weigh_letters_ || offset_ > head_.size() || high_ == 0) return false;
    double score = 0, lead = 0;
    std::uint64_t pairs = 0;
    score_foreign(best_page(), score, lead, pairs);
    return pairs > 0 &&
           lead > foreign_margin * static_cast<double>(pairs) + foreign_slack;
}

Detector::TextQuality Detector::text_quality() const {
    TextQuality quality{core_best_, core_positions_, 0, 0, 0, 0, 0};
    if (high_ > 0) {
        score_letter_pairs(best_page(), quality.letter_score, quality.letters);
        if (offset_ <= head_.size())
            score_foreign(best_page(), quality.foreign_score, quality.foreign_lead,
                          quality.foreign_pairs);
    }
    return quality;
}

Verdict Detector::utf16_verdict() const {
    Verdict verdict;
    verdict.answer = utf16_ == 1 ? Answer::utf16le : Answer::utf16be;
    verdict.byte_order_mark = utf16_bom_ == utf16_;
    Utf16Damage damage = utf16_damage_[utf16_ - 1];
    damage.finish();
    verdict.utf16_lone = damage.lone_surrogates();
    verdict.utf16_first_lone = damage.first_lone();
    verdict.utf16_cut = damage.cut();
    verdict.utf16_cut_at = damage.cut_at();
    verdict.sample = utf16_sample_line(head_, utf16_ == 1);
    return verdict;
}

Verdict Detector::finish() {
    if (pending_size_ > 0 && !settled()) {
        const std::size_t size = pending_size_;
        pending_size_ = 0;
        last_block_ = true;
        process(pending_.data(), size);
    }
    if (utf16_open_) check_utf16(nullptr, 0, true);
    if (utf16_ != 0) return utf16_verdict();
    Verdict verdict;
    if (binary_ || is_binary()) {
        verdict.reason = NoEvidence::binary;
        verdict.binary_offset = controls_.first_offset;
        verdict.binary_byte = controls_.first_byte;
        return verdict;
    }
    if (offset_ == 0) {
        verdict.reason = NoEvidence::empty;
        return verdict;
    }
    verdict.sample = sample_.line();
    if (high_ == 0) {
        if (ascii_letter_) verdict.answer = Answer::ascii;
        else verdict.reason = NoEvidence::no_letters;
        return verdict;
    }
    weigh_lone_quotes();
    const int page = best_page();
    // A lead byte cut short by the end, and no other byte above 0x7F, is
    // no evidence of UTF-8.
    const bool only_cut = utf8_.open() && high_ <= offset_ - utf8_.open_at();
    if (utf8_candidate() && !only_cut) {
        // Characters that no text holds make a page's good reading the
        // answer rather than UTF-8.
        const bool foreign = utf8_.foreign_characters() > 0 &&
                             utf8_.foreign_characters() * 2 >= utf8_.long_characters();
        if (!foreign || !reads_as_text()) {
            verdict.answer = Answer::utf8;
            verdict.utf8_errors = utf8_.errors();
            verdict.utf8_first_error = utf8_.first_error();
            verdict.utf8_cut = utf8_.open();
            verdict.utf8_cut_at = utf8_.open_at();
            return verdict;
        }
    }
    // A reading without a single Cyrillic letter is not Cyrillic text.
    bool cyrillic = false;
    for (int byte = 0x80; byte < 0x100 && !cyrillic; ++byte) {
        const int symbol = classify((*page_tables[page])[byte - 0x80]).symbol;
        cyrillic = (high_seen_[(byte >> 6) & 1] >> (byte & 63) & 1) &&
                   is_cyrillic_letter(symbol);
    }
    if (!cyrillic || !reads_as_text()) {
        verdict.reason = NoEvidence::not_cyrillic;
        verdict.foreign_text = reads_as_foreign();
        verdict.sample.clear();
        return verdict;
    }
    // Ukrainian letters at KOI8-U's places, one in 64 bytes above 0x7F or
    // more, are no stray frame corner touching a word.
    if (page == static_cast<int>(Page::koi) && koi8u_letters_ > 0 &&
        koi8u_letters_ * 64 >= high_) {
        verdict.reason = NoEvidence::koi8u;
        verdict.sample.clear();
        return verdict;
    }
    verdict.answer = answer_of(static_cast<Page>(page));
    verdict.language = static_cast<Language>(best_language(page));
    for (int other = 0; other < page_count; ++other) {
        verdict.bits[other] = page_score(other) / std::log(2.0);
        bool same = true;
        for (int byte = 0x80; byte < 0x100 && same; ++byte)
            if ((high_seen_[(byte >> 6) & 1] >> (byte & 63) & 1) &&
                (*page_tables[other])[byte - 0x80] !=
                    (*page_tables[page])[byte - 0x80])
                same = false;
        verdict.same_text[other] = same;
    }
    // Macedonian is told from Serbian and Bulgarian by its ѓ, ќ and ѕ.
    if (verdict.language == Language::serbian ||
        verdict.language == Language::bulgarian) {
        for (int byte = 0x80; byte < 0x100; ++byte) {
            const char32_t c = (*page_tables[page])[byte - 0x80];
            if ((high_seen_[(byte >> 6) & 1] >> (byte & 63) & 1) &&
                (c == 0x403 || c == 0x453 || c == 0x40C || c == 0x45C ||
                 c == 0x405 || c == 0x455))
                verdict.language = Language::macedonian;
        }
    }
    return verdict;
}

const char* answer_name(Answer answer) {
    switch (answer) {
    case Answer::dos: return "DOS";
    case Answer::koi: return "KOI";
    case Answer::win: return "WIN";
    case Answer::iso: return "ISO";
    case Answer::mac: return "MAC";
    case Answer::utf8: return "UTF-8";
    case Answer::ascii: return "ASCII";
    case Answer::utf16le: return "UTF-16LE";
    case Answer::utf16be: return "UTF-16BE";
    case Answer::unknown: break;
    }
    return "UNKNOWN";
}

const char* language_name(Language language) {
    switch (language) {
    case Language::russian: return "Russian";
    case Language::ukrainian: return "Ukrainian";
    case Language::belarusian: return "Belarusian";
    case Language::bulgarian: return "Bulgarian";
    case Language::serbian: return "Serbian";
    case Language::macedonian: return "Macedonian";
    case Language::none: break;
    }
    return "";
}

char page_option_letter(Page page) {
    constexpr char letters[] = "dkwim";
    return letters[static_cast<int>(page)];
}
