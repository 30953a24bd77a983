#include "detector.hpp"

#include <algorithm>
#include <cmath>

#include "alphabet.hpp"
#include "codepages/unicode_pages.hpp"
#include "kernels/kernels.hpp"
#include "model_data.hpp"

namespace {

const UpperHalf* const page_tables[page_count] = {
    &dos_866_upper, &koi_8r_upper, &win_1251_upper, &iso_8859_5_upper,
    &mac_cyrillic_upper};

constexpr int cased_count = symbol_count * 2;

int cased_index(CasedSymbol cased) { return cased.symbol * 2 + cased.upper; }

// How often a class turns up at all, at least: the corpus holds next to no
// Ukrainian or Belarusian letters, typography or junk, but real texts
// have some, and a reading made of them must still be scored, low.
double least_share(int symbol) {
    if (symbol >= ukrainian_i && symbol <= belarusian_u) return 1e-4;
    if (symbol == other_cyrillic) return 3e-5;
    if (symbol == typography) return 1e-3;
    if (symbol == junk) return 1e-6;
    return 1e-5;
}

// The model in the shape the scoring loop wants: natural logarithms of
// probabilities, looked up by the cased class of each byte in each page.
struct Model {
    unsigned char classes[page_count][256];
    float pairs[cased_count][cased_count];
    float cases[case_state_count][case_state_count][cased_count];
    unsigned char states[cased_count][cased_count];  // [before][character]
    // For the first two characters of a file, whose context is unknown:
    // how likely the class is at all, and a letter's case as likely at the
    // start of a text as anywhere in one (a file may be either).
    float shares[cased_count];
    float first_cases[cased_count];
    double ranges[page_count][byte_range_count];
};

Model build_model() {
    Model model{};
    for (int page = 0; page < page_count; ++page)
        for (int byte = 0; byte < 256; ++byte)
            model.classes[page][byte] = static_cast<unsigned char>(cased_index(
                classify(byte < 0x80 ? static_cast<char32_t>(byte)
                                     : (*page_tables[page])[byte - 0x80])));

    double shares[symbol_count];
    double total = 0;
    for (int second = 0; second < symbol_count; ++second) {
        double column = 0;
        for (int first = 0; first < symbol_count; ++first)
            column += pair_counts[first][second];
        shares[second] = column;
        total += column;
    }
    double share_sum = 0;
    for (double& share : shares) {
        share = std::max(share / total, least_share(&share - shares));
        share_sum += share;
    }
    for (double& share : shares) share /= share_sum;

    double pair_logs[symbol_count][symbol_count];
    for (int first = 0; first < symbol_count; ++first) {
        double row = 0;
        for (int second = 0; second < symbol_count; ++second)
            row += pair_counts[first][second];
        // Unseen pairs fall back on the shares, more so in thin rows.
        const double weight = 50 + 0.02 * row;
        for (int second = 0; second < symbol_count; ++second)
            pair_logs[first][second] =
                std::log((pair_counts[first][second] + weight * shares[second]) /
                         (row + weight));
    }
    for (int a = 0; a < cased_count; ++a) {
        model.shares[a] = static_cast<float>(std::log(shares[a / 2]));
        for (int b = 0; b < cased_count; ++b)
            model.pairs[a][b] = static_cast<float>(pair_logs[a / 2][b / 2]);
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

// Ties between pages that read the text alike go to the pages met most.
constexpr int tie_order[page_count] = {2, 1, 0, 3, 4};

bool is_ascii_letter(unsigned char byte) {
    return (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
}

}  // namespace

Detector::Detector() { (void)model(); }

void Detector::feed(const unsigned char* data, std::size_t size) {
    while (size > 0 && !binary_) {
        const std::size_t part =
            stage_ == Stage::scoring ? std::min(size, scoring_chunk) : size;
        switch (stage_) {
        case Stage::scoring:
            if (!skip_plain_ascii(data, part)) score(data, part);
            maybe_settle();
            break;
        case Stage::checking_page:
            check_page(data, part);
            break;
        case Stage::checking_utf8:
            check_utf8(data, part);
            break;
        }
        data += part;
        size -= part;
    }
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
    if (utf8_needed_ > 0) validate_utf8(data, size);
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

void Detector::score(const unsigned char* data, std::size_t size) {
    const Model& m = model();
    if (utf8_valid_) validate_utf8(data, size);
    keep_sample(data, size);
    unsigned char third = third_, before = before_, last = last_;
    // A file may be cut from a longer text: its first two characters are
    // scored without the context it does not have.
    for (std::size_t i = 0; i < size && offset_ + i < 2; ++i) {
        for (int page = 0; page < page_count; ++page) {
            const unsigned char* classes = m.classes[page];
            const int now = classes[data[i]];
            const unsigned char previous = i == 0 ? last : data[i - 1];
            score_[page] += (offset_ + i == 0 ? m.shares[now]
                                              : m.pairs[classes[previous]][now]) +
                            m.first_cases[now];
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte >= 0x80) {
            ++high_;
            ++scored_high_;
            high_seen_[(byte >> 6) & 1] |= std::uint64_t{1} << (byte & 63);
        } else if (is_binary_control(byte)) {
            find_binary(data, size);
            return;
        } else if (is_ascii_letter(byte)) {
            ascii_letter_ = true;
        }
        // Four ASCII bytes in a row read alike in every page.
        if ((byte | last | before | third) >= 0x80 && offset_ + i >= 2) {
            for (int page = 0; page < page_count; ++page) {
                const unsigned char* classes = m.classes[page];
                const int two = classes[before], one = classes[last],
                          now = classes[byte];
                score_[page] +=
                    m.pairs[one][now] +
                    m.cases[m.states[classes[third]][two]][m.states[two][one]]
                           [now];
            }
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
}

void Detector::find_binary(const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (is_binary_control(data[i])) {
            binary_ = true;
            binary_offset_ = offset_ + i;
            binary_byte_ = data[i];
            return;
        }
    }
}

void Detector::maybe_settle() {
    if (binary_ || scored_ < settled_bytes) return;
    if (utf8_valid_) {
        if (high_ >= settled_letters) stage_ = Stage::checking_utf8;
        return;
    }
    if (scored_high_ < settled_letters) return;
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
        find_binary(data, size);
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
        score(data, size);
        return;
    }
    high_ += letters;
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
    const std::size_t binary = validate_utf8(data, size);
    if (!utf8_valid_) {
        // Not UTF-8 after all: the pages are scored from here on.
        stage_ = Stage::scoring;
        score(data, size);
        return;
    }
    if (binary < size) {
        binary_ = true;
        binary_offset_ = offset_ + binary;
        binary_byte_ = data[binary];
        return;
    }
    keep_last_bytes(data, size);
    offset_ += size;
}

std::size_t Detector::validate_utf8(const unsigned char* data,
                                    std::size_t size) {
    std::size_t binary = size;
    const auto short_utf8_length = kernels().short_utf8_length;
    std::size_t i = 0;
    while (i < size) {
        if (utf8_needed_ == 0) {
            // ASCII and Cyrillic letters in bulk, the rest one by one.
            i += short_utf8_length(data + i, size - i);
            if (i == size) break;
            const unsigned char lead = data[i++];
            if (lead < 0x80) {
                if (is_binary_control(lead) && binary == size) binary = i - 1;
                continue;
            }
            utf8_low_ = 0x80;
            utf8_high_ = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF) {
                utf8_needed_ = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                utf8_needed_ = 2;
                if (lead == 0xE0) utf8_low_ = 0xA0;
                if (lead == 0xED) utf8_high_ = 0x9F;  // no surrogates
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                utf8_needed_ = 3;
                if (lead == 0xF0) utf8_low_ = 0x90;
                if (lead == 0xF4) utf8_high_ = 0x8F;  // up to U+10FFFF
            } else {
                utf8_valid_ = false;
                return binary;
            }
        } else {
            const unsigned char next = data[i++];
            if (next < utf8_low_ || next > utf8_high_) {
                utf8_valid_ = false;
                return binary;
            }
            utf8_low_ = 0x80;
            utf8_high_ = 0xBF;
            --utf8_needed_;
        }
    }
    return binary;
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

int Detector::best_page() const {
    int best = tie_order[0];
    for (const int page : tie_order)
        if (score_[page] > score_[best]) best = page;
    return best;
}

double Detector::lead_of(int page) const {
    double lead = 1e300;
    for (int other = 0; other < page_count; ++other)
        if (other != page) lead = std::min(lead, score_[page] - score_[other]);
    return lead;
}

Verdict Detector::finish() const {
    Verdict verdict;
    if (binary_) {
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
    if (utf8_valid_ && utf8_needed_ == 0) {
        verdict.answer = Answer::utf8;
        return verdict;
    }
    const int page = stage_ == Stage::checking_page ? chosen_ : best_page();
    verdict.answer = answer_of(static_cast<Page>(page));
    for (int other = 0; other < page_count; ++other) {
        verdict.bits[other] = score_[other] / std::log(2.0);
        bool same = true;
        for (int byte = 0x80; byte < 0x100 && same; ++byte)
            if ((high_seen_[(byte >> 6) & 1] >> (byte & 63) & 1) &&
                (*page_tables[other])[byte - 0x80] !=
                    (*page_tables[page])[byte - 0x80])
                same = false;
        verdict.same_text[other] = same;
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
    case Answer::unknown: break;
    }
    return "UNKNOWN";
}

char page_option_letter(Page page) {
    constexpr char letters[] = "dkwim";
    return letters[static_cast<int>(page)];
}
