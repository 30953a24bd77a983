#include "detector.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "alphabet.hpp"
#include "codepages/unicode_pages.hpp"
#include "codepages/utf8_rules.hpp"
#include "kernels/kernels.hpp"
#include "model_data.hpp"

namespace {

constexpr const auto& page_tables = cyrillic_pages;

constexpr int cased_count = symbol_count * 2;
constexpr int languages = language_count;
constexpr int language_slots = 8;  // each pair's figures, padded

int cased_index(CasedSymbol cased) { return cased.symbol * 2 + cased.upper; }

// How often a class turns up at all, at least: a corpus may hold next to
// none of some letters, typography or junk, but real texts have some, and
// a reading made of them must still be scored, low.
double least_share(int symbol) {
    if (symbol >= ukrainian_i && symbol <= belarusian_u) return 1e-4;
    if (symbol >= serbian_dje && symbol <= other_cyrillic) return 3e-5;
    if (symbol == typography) return 1e-3;
    if (symbol == junk) return 1e-6;
    return 1e-5;
}

// The least probability of typography after any character.
constexpr double typography_floor = 1e-3;

bool is_cyrillic_letter(int symbol) {
    return symbol >= first_russian && symbol <= other_cyrillic;
}

// The model in the shape the scoring loop wants: natural logarithms of
// probabilities, looked up by the cased class of each byte in each page.
struct Model {
    unsigned char classes[page_count][256];
    // [before][character][language]
    float pairs[cased_count][cased_count][language_slots];
    float cases[case_state_count][case_state_count][cased_count];
    unsigned char states[cased_count][cased_count];  // [before][character]
    // For the first two characters of a file, whose context is unknown:
    // how likely the class is at all, and a letter's case as likely at the
    // start of a text as anywhere in one (a file may be either).
    float shares[cased_count][language_slots];
    float first_cases[cased_count];
    double ranges[page_count][byte_range_count];
};

using PairTable = std::array<std::array<double, text_symbol_count>, text_symbol_count>;

// A language's counts.  Those counted from word lists have no marks,
// sentence ends or Latin words, and a little running text has few: what
// text in the language does around its words is taken from Russian,
// scaled to the language's own number of words and spread over the
// letters that start and end its words.  Serbian's counts stand for
// Macedonian's too, whose ѓ, ќ and ѕ take the places of ђ, ћ and џ.
PairTable language_counts(int language) {
    PairTable counts{};
    for (int a = 0; a < text_symbol_count; ++a)
        for (int b = 0; b < text_symbol_count; ++b)
            counts[a][b] = pair_counts[language][a][b];
    if (language == 0) return counts;
    if (language == 4) {
        const int pairs[3][2] = {{serbian_dje, macedonian_gje},
                                 {serbian_tshe, macedonian_kje},
                                 {cyrillic_dzhe, macedonian_dze}};
        for (const auto& [from, to] : pairs) {
            for (int x = 0; x < text_symbol_count; ++x) {
                counts[to][x] = counts[from][x];
                counts[x][to] = counts[x][from];
            }
            counts[to][to] = counts[from][from];
        }
    }
    const auto& russian = pair_counts[0];
    double starts = 0, ends = 0, russian_starts = 0;
    for (int y = 0; y < text_symbol_count; ++y) {
        if (!is_cyrillic_letter(y)) continue;
        starts += counts[gap][y];
        ends += counts[y][gap];
        russian_starts += russian[gap][y];
    }
    if (starts == 0 || ends == 0) return counts;
    const double scale = starts / russian_starts;
    for (int x = 0; x < text_symbol_count; ++x) {
        if (is_cyrillic_letter(x)) continue;
        double into_letters = 0, out_of_letters = 0;
        for (int y = 0; y < text_symbol_count; ++y) {
            if (!is_cyrillic_letter(y)) continue;
            into_letters += russian[x][y];
            out_of_letters += russian[y][x];
        }
        for (int z = 0; z < text_symbol_count; ++z)
            if (!is_cyrillic_letter(z)) counts[x][z] += scale * russian[x][z];
        if (x == gap) continue;
        for (int y = 0; y < text_symbol_count; ++y) {
            if (!is_cyrillic_letter(y)) continue;
            counts[x][y] += scale * into_letters * counts[gap][y] / starts;
            counts[y][x] += scale * out_of_letters * counts[y][gap] / ends;
        }
    }
    return counts;
}

// How frames are built, in natural logarithms: a piece whose left arm
// meets the right arm of the piece before continues a line and is likely;
// a line of pieces that do not meet is not a frame.  A frame starts after
// a space or line end more than after anything else, and a piece with no
// right arm (│ ┐ ┘ ┤) is followed by a space or the text of a cell.
double frame_log(int before, int now, const double* shares) {
    const bool frame_before = before >= first_frame;
    const bool frame_now = now >= first_frame;
    if (!frame_before) {
        if (now == shade) return std::log(before == gap ? 1e-3 : 2e-4);
        if (left_arm(now) == 0) return std::log(before == gap ? 2e-3 : 5e-4);
        return std::log(before == gap ? 5e-4 : 1e-4);
    }
    if (before == shade) {
        if (now == shade) return std::log(0.8);
        if (frame_now) return std::log(0.01);
        return std::log(now == gap ? 0.1 : 0.1 * shares[now]);
    }
    const int arm = right_arm(before);
    if (now == shade) return std::log(0.01);
    if (frame_now) {
        if (left_arm(now) != arm) return std::log(1e-3);
        return std::log(arm != 0 ? 0.3 : 0.05);
    }
    if (arm != 0) return std::log(now == gap ? 0.05 : 0.005 * shares[now]);
    return std::log(now == gap ? 0.5 : 0.4 * shares[now]);
}

Model build_model() {
    Model model{};
    for (int page = 0; page < page_count; ++page)
        for (int byte = 0; byte < 256; ++byte)
            model.classes[page][byte] = static_cast<unsigned char>(cased_index(
                classify(byte < 0x80 ? static_cast<char32_t>(byte)
                                     : (*page_tables[page])[byte - 0x80])));

    for (int language = 0; language < languages; ++language) {
        const PairTable counts = language_counts(language);
        double shares[symbol_count] = {};
        double total = 0;
        for (int second = 0; second < text_symbol_count; ++second) {
            double column = 0;
            for (int first = 0; first < text_symbol_count; ++first)
                column += counts[first][second];
            shares[second] = column;
            total += column;
        }
        double share_sum = 0;
        for (int symbol = 0; symbol < text_symbol_count; ++symbol) {
            shares[symbol] =
                std::max(shares[symbol] / total, least_share(symbol));
            share_sum += shares[symbol];
        }
        for (int symbol = 0; symbol < text_symbol_count; ++symbol)
            shares[symbol] /= share_sum;
        for (int symbol = text_symbol_count; symbol < symbol_count; ++symbol)
            shares[symbol] = 1e-4;

        double pair_logs[symbol_count][symbol_count];
        for (int first = 0; first < symbol_count; ++first) {
            double row = 0;
            if (first < text_symbol_count)
                for (int second = 0; second < text_symbol_count; ++second)
                    row += counts[first][second];
            // Unseen pairs fall back on the shares, more so in thin rows.
            const double weight = 50 + 0.02 * row;
            for (int second = 0; second < symbol_count; ++second)
                pair_logs[first][second] =
                    first < text_symbol_count && second < text_symbol_count
                        ? std::log((counts[first][second] +
                                    weight * shares[second]) /
                                   (row + weight))
                        : frame_log(first, second, shares);
            // Quotes and dashes are written around words of any script,
            // however seldom the corpus has them there.
            if (first < text_symbol_count)
                pair_logs[first][typography] = std::max(
                    pair_logs[first][typography], std::log(typography_floor));
        }
        for (int a = 0; a < cased_count; ++a) {
            model.shares[a][language] =
                static_cast<float>(std::log(shares[a / 2]));
            for (int b = 0; b < cased_count; ++b)
                model.pairs[a][b][language] =
                    static_cast<float>(pair_logs[a / 2][b / 2]);
        }
    }

    double case_totals[2] = {};
    for (const auto& two : case_counts)
        for (const auto& one : two) {
            case_totals[0] += one[0];
            case_totals[1] += one[1];
        }

    for (int c = 0; c < cased_count; ++c) {
        const CasedSymbol cased{static_cast<Symbol>(c / 2), c % 2 == 1};
        for (int b = 0; b < cased_count; ++b)
            model.states[b][c] = case_state(
                {static_cast<Symbol>(b / 2), b % 2 == 1}, cased);
        if (!is_letter(cased.symbol)) continue;
        const auto& at_start = case_counts[space][space];
        model.first_cases[c] = static_cast<float>(std::log(
            0.5 * (at_start[cased.upper] + 0.5) / (at_start[0] + at_start[1] + 1) +
            0.5 * (case_totals[cased.upper] + 0.5) /
                (case_totals[0] + case_totals[1] + 1)));
        for (int two = 0; two < case_state_count; ++two)
            for (int one = 0; one < case_state_count; ++one) {
                const double lower = case_counts[two][one][0];
                const double upper = case_counts[two][one][1];
                model.cases[two][one][c] = static_cast<float>(std::log(
                    ((cased.upper ? upper : lower) + 0.5) / (lower + upper + 1)));
            }
    }

    for (int page = 0; page < page_count; ++page) {
        double sum = 0;
        for (int range = 0; range < byte_range_count; ++range)
            sum += range_counts[page][range] + 1;
        for (int range = 0; range < byte_range_count; ++range)
            model.ranges[page][range] =
                std::log((range_counts[page][range] + 1) / sum);
    }
    return model;
}

const Model& model() {
    static const Model built = build_model();
    return built;
}

// A block is taken as the chosen page's text, unscored, when it has at
// least this many bytes above 0x7F and its profile favours the chosen page
// over each other one by at least `profile_lead` (natural log units).
constexpr std::uint64_t profile_letters = 256;
constexpr double profile_lead = 50;

// The longest sample line kept, in bytes.
constexpr std::size_t sample_limit = 240;

// Chunks that the scoring stage works through before it looks at whether
// it may settle.
constexpr std::size_t scoring_chunk = 16384;

// A reading is text when its characters at and after bytes above 0x7F
// score at least `quality_floor` natural-log units each, less
// `quality_slack` in all.  On the held-out fortunes and help pages (Russian,
// Bulgarian, Ukrainian) the lowest average of a sample of 1024 bytes is
// -2.91 and of 16 bytes -4.23 over 7 characters; the floor leaves 1.5 units
// a character below the first, the slack room for the second.
constexpr double quality_floor = -4.4;
constexpr double quality_slack = 16.0;

// Ties between pages that read the text alike go to the pages met most.
constexpr int tie_order[page_count] = {2, 1, 0, 3, 4};

bool is_ascii_letter(unsigned char byte) {
    return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
}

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
}

void Detector::process(const unsigned char* data, std::size_t size) {
    if (utf16_open_) check_utf16(data, size, false);
    if (settled()) return;
    switch (stage_) {
    case Stage::scoring:
        // In chunks, so that runs of ASCII are passed over.
        for (std::size_t at = 0; at < size; at += scoring_chunk) {
            const std::size_t part = std::min(scoring_chunk, size - at);
            if (!skip_plain_ascii(data + at, part)) score(data + at, part, false);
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
           (unit >= 0xD800 && unit < 0xE000) || unit >= 0xF900;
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
    for (std::size_t i = 0; i + 1 < size && offset_ + i < utf16_window; i += 2) {
        const unsigned le = data[i] | data[i + 1] << 8;
        const unsigned be = data[i] << 8 | data[i + 1];
        ++utf16_units_;
        utf16_bad_[0] += !is_text_unit(le);
        utf16_bad_[1] += !is_text_unit(be);
        utf16_plain_[0] += data[i + 1] == 0 || data[i + 1] == 4;
        utf16_plain_[1] += data[i] == 0 || data[i] == 4;
    }
    const std::uint64_t units = utf16_units_;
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
    if (!end && offset_ + size < utf16_window) return;
    utf16_open_ = false;
    int order = possible[0] ? 0 : 1;
    if (possible[0] && possible[1])
        order = utf16_bom_ != 0 ? utf16_bom_ - 1
                                : utf16_bad_[1] < utf16_bad_[0] ? 1 : 0;
    utf16_ = order + 1;
}

bool Detector::skip_plain_ascii(const unsigned char* data, std::size_t size) {
    // Text ASCII after ASCII reads alike in every page, so there is nothing
    // to score; once a letter and a sample line are had, nothing to note.
    if (!ascii_letter_ || sample_.empty() || offset_ < 2 ||
        (third_ | before_ | last_) >= 0x80)
        return false;
    ByteProfile profile;
    kernels().profile_bytes(data, size, profile);
    if (profile.binary > 0) return false;
    for (const std::uint64_t count : profile.ranges)
        if (count > 0) return false;
    // An ASCII byte may cut short a sequence begun before.
    if (utf8_needed_ > 0) validate_utf8(data, size, false);
    if (!sample_has_high_) {
        // The line in progress is the one after the chunk's last line end.
        std::size_t start = size;
        while (start > 0 && data[start - 1] != '\n') --start;
        if (start > 0) line_.clear();
        for (std::size_t i = start; i < size && line_.size() < sample_limit; ++i)
            if (data[i] != '\r') line_ += static_cast<char>(data[i]);
        line_letter_ = std::any_of(line_.begin(), line_.end(), [](char c) {
            return is_ascii_letter(static_cast<unsigned char>(c));
        });
    }
    keep_last_bytes(data, size);
    offset_ += size;
    scored_ += size;
    return true;
}

void Detector::note_binary(std::uint64_t offset, unsigned char byte) {
    if (nuls_ + controls_ == 0) {
        binary_offset_ = offset;
        binary_byte_ = byte;
    }
    if (byte == 0) ++nuls_;
    else ++controls_;
}

void Detector::score(const unsigned char* data, std::size_t size,
                     bool validated) {
    const Model& m = model();
    if (!validated) validate_utf8(data, size, false);
    keep_sample(data, size);
    const auto core_before = core_;
    unsigned char third = third_, before = before_, last = last_;
    // A file may be cut from a longer text: its first two characters are
    // scored without the context it does not have.
    for (std::size_t i = 0; i < size && offset_ + i < 2; ++i) {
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
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte >= 0x80) {
            ++high_;
            ++scored_high_;
            high_seen_[(byte >> 6) & 1] |= std::uint64_t{1} << (byte & 63);
            glued_ += is_ascii_letter(last);
        } else if (is_binary_control(byte)) {
            note_binary(offset_ + i, byte);
        } else if (is_ascii_letter(byte)) {
            ascii_letter_ = true;
            glued_ += last >= 0x80;
        }
        // Four ASCII bytes in a row read alike in every page.
        if ((byte | last | before | third) >= 0x80 && offset_ + i >= 2) {
            ++positions_;
            for (int page = 0; page < page_count; ++page) {
                const unsigned char* classes = m.classes[page];
                const int two = classes[before], one = classes[last],
                          now = classes[byte];
                const float letter_case =
                    m.cases[m.states[classes[third]][two]][m.states[two][one]]
                           [now];
                const float* pair = m.pairs[one][now];
                auto& scores = score_[page];
                for (int language = 0; language < languages; ++language)
                    scores[language] += pair[language] + letter_case;
                if ((byte | last) >= 0x80) {
                    auto& core = core_[page];
                    for (int language = 0; language < languages; ++language)
                        core[language] += pair[language] + letter_case;
                }
            }
            core_positions_ += (byte | last) >= 0x80;
        }
        third = before;
        before = last;
        last = byte;
    }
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
    const std::uint64_t controls = nuls_ + controls_;
    return nuls_ >= 2 || (controls >= 2 && controls * 32 >= offset_);
}

bool Detector::utf8_candidate() const {
    // Bytes that are not UTF-8, at most one for every 16 above 0x7F; the
    // bytes above 0x7F of blocks only checked are not counted, and taken
    // as one in eight.
    return utf8_errors_ * 16 <= high_ + utf8_checked_ / 8;
}

void Detector::maybe_settle() {
    if (utf16_open_) return;
    if (is_binary() && nuls_ >= 2) {
        binary_ = true;
        return;
    }
    if (scored_ < settled_bytes) return;
    if (stage_ == Stage::scoring && utf8_candidate() && high_ >= settled_letters &&
        utf8_foreign_ * 100 <= high_) {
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
    utf8_errors_ += letters;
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
    const std::uint64_t errors = utf8_errors_;
    validate_utf8(data, size, true);
    if (utf8_errors_ != errors) {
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

namespace {

// Whether a character is one that text in a Cyrillic language, or in the
// other languages a file may hold beside it, has: not a code point left
// unassigned, private, or of a script that turns up in UTF-8 only when
// bytes of another page happen to form it (the scripts of South and
// South-East Asia, Braille, the rarer ideographs).
bool is_plausible(char32_t c) {
    return c < 0x300 || (c >= 0x370 && c < 0x530) ||
           (c >= 0x1E00 && c < 0x2800) || (c >= 0x2900 && c < 0x2C00) ||
           (c >= 0x2E00 && c < 0x3400) || (c >= 0x4E00 && c < 0xA000) ||
           (c >= 0xAC00 && c < 0xD7A4) || (c >= 0xF900 && c < 0xFFFE) ||
           (c >= 0x1F000 && c < 0x1FB00);
}

}  // namespace

void Detector::utf8_error(std::uint64_t offset) {
    if (utf8_errors_++ == 0) utf8_first_error_ = offset;
}

void Detector::validate_utf8(const unsigned char* data, std::size_t size,
                             bool count_binary) {
    const auto short_utf8_length = kernels().short_utf8_length;
    std::size_t i = 0;
    while (i < size) {
        if (utf8_needed_ == 0) {
            // ASCII and Cyrillic letters in bulk, the rest one by one.
            i += short_utf8_length(data + i, size - i);
            if (i == size) break;
            const unsigned char lead = data[i++];
            if (lead < 0x80) {
                if (count_binary && is_binary_control(lead))
                    note_binary(offset_ + i - 1, lead);
                continue;
            }
            const Utf8Lead rules = utf8_lead(lead);
            utf8_start_ = offset_ + i - 1;
            if (rules.following > 0) {
                utf8_needed_ = rules.following;
                utf8_point_ = rules.bits;
                utf8_low_ = rules.second_low;
                utf8_high_ = rules.second_high;
            } else {
                utf8_error(offset_ + i - 1);
            }
        } else {
            const unsigned char next = data[i];
            if (next < utf8_low_ || next > utf8_high_) {
                // The sequence is cut short; the byte starts afresh.
                utf8_error(utf8_start_);
                utf8_needed_ = 0;
                continue;
            }
            ++i;
            utf8_point_ = utf8_point_ << 6 | (next & 0x3F);
            utf8_low_ = 0x80;
            utf8_high_ = 0xBF;
            if (--utf8_needed_ == 0) {
                ++utf8_long_;
                if (!is_plausible(utf8_point_)) ++utf8_foreign_;
            }
        }
    }
}

void Detector::keep_sample(const unsigned char* data, std::size_t size) {
    if (sample_has_high_) return;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte == '\n') {
            if (line_high_) {
                sample_ = line_;
                sample_has_high_ = true;
                return;
            }
            if (line_letter_ && sample_.empty()) sample_ = line_;
            line_.clear();
            line_high_ = line_letter_ = false;
            continue;
        }
        if (byte >= 0x80) line_high_ = true;
        if (is_ascii_letter(byte)) line_letter_ = true;
        if (line_.size() < sample_limit && byte != '\r') line_ += static_cast<char>(byte);
    }
}

// Text in Russian is met far more often than in the other languages: a
// reading that Russian and another language score alike is Russian.
constexpr double other_language_prior = -4;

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
    if (glued_ >= scored_high_ && scored_high_ > 0) return false;
    return best >= quality_floor * positions - quality_slack;
}

Verdict Detector::utf16_verdict() const {
    Verdict verdict;
    verdict.answer = utf16_ == 1 ? Answer::utf16le : Answer::utf16be;
    verdict.byte_order_mark = utf16_bom_ == utf16_;
    // The first line with letters, as UTF-8.
    std::string line;
    bool letters = false, outside_ascii = false;
    std::string first_with_letters;
    for (std::size_t i = verdict.byte_order_mark ? 2 : 0; i + 1 < head_.size();
         i += 2) {
        const unsigned char a = static_cast<unsigned char>(head_[i]);
        const unsigned char b = static_cast<unsigned char>(head_[i + 1]);
        char32_t unit = utf16_ == 1 ? (a | b << 8) : (a << 8 | b);
        if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
        if (unit == '\n') {
            if (outside_ascii) return verdict.sample = line, verdict;
            if (letters && first_with_letters.empty()) first_with_letters = line;
            line.clear();
            letters = outside_ascii = false;
            continue;
        }
        if (unit == '\r') continue;
        if (unit >= 0x80) outside_ascii = true;
        if (unit < 0x80 && is_ascii_letter(static_cast<unsigned char>(unit)))
            letters = true;
        char encoded[4];
        int length = 1;
        if (unit < 0x80) {
            encoded[0] = static_cast<char>(unit < 0x20 && unit != '\t' ? '?' : unit);
        } else if (unit < 0x800) {
            encoded[0] = static_cast<char>(0xC0 | unit >> 6);
            encoded[1] = static_cast<char>(0x80 | (unit & 0x3F));
            length = 2;
        } else {
            encoded[0] = static_cast<char>(0xE0 | unit >> 12);
            encoded[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            encoded[2] = static_cast<char>(0x80 | (unit & 0x3F));
            length = 3;
        }
        if (line.size() + length <= sample_limit) line.append(encoded, length);
    }
    verdict.sample = outside_ascii || letters || first_with_letters.empty()
                         ? (outside_ascii || first_with_letters.empty() ? line
                                                                        : first_with_letters)
                         : first_with_letters;
    return verdict;
}

Verdict Detector::finish() {
    if (pending_size_ > 0 && !settled()) {
        const std::size_t size = pending_size_;
        pending_size_ = 0;
        process(pending_.data(), size);
    }
    if (utf16_open_) check_utf16(nullptr, 0, true);
    if (utf16_ != 0) return utf16_verdict();
    Verdict verdict;
    if (binary_ || is_binary()) {
        verdict.reason = NoEvidence::binary;
        verdict.binary_offset = binary_offset_;
        verdict.binary_byte = binary_byte_;
        return verdict;
    }
    if (offset_ == 0) {
        verdict.reason = NoEvidence::empty;
        return verdict;
    }
    // The line in progress when the file ended counts as a line too.
    if (sample_has_high_ || (!line_high_ && !sample_.empty()))
        verdict.sample = sample_;
    else if (line_high_ || line_letter_)
        verdict.sample = line_;
    if (high_ == 0) {
        if (ascii_letter_) verdict.answer = Answer::ascii;
        else verdict.reason = NoEvidence::no_letters;
        return verdict;
    }
    const int page = best_page();
    if (utf8_candidate()) {
        // Characters that no text holds make a page's good reading the
        // answer rather than UTF-8.
        const bool foreign = utf8_foreign_ > 0 && utf8_foreign_ * 2 >= utf8_long_;
        if (!foreign || !reads_as_text()) {
            verdict.answer = Answer::utf8;
            verdict.utf8_errors = utf8_errors_;
            verdict.utf8_first_error = utf8_first_error_;
            verdict.utf8_cut = utf8_needed_ > 0;
            verdict.utf8_cut_at = utf8_start_;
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
