#include "model.hpp"

#include <algorithm>
#include <array>
#include <cmath>


namespace {

// How often a class turns up at all, at least: a corpus may hold next to
// none of some letters, symbol::typography or symbol::junk, but real texts have some, and
// a reading made of them must still be scored, low.
double least_share(int symbol) {
    if (symbol >= symbol::ukrainian_i && symbol <= symbol::belarusian_u) return 1e-4;
    if (symbol >= symbol::serbian_dje && symbol <= symbol::other_cyrillic) return 3e-5;
    if (symbol == symbol::typography) return 1e-3;
    if (symbol == symbol::junk) return 1e-6;
    return 1e-5;
}

// The least probability of symbol::typography after any character.
constexpr double typography_floor = 1e-3;

using PairTable = std::array<std::array<double, symbol::text_symbol_count>, symbol::text_symbol_count>;

// A language's counts.  Those counted from word lists have no marks,
// sentence ends or Latin words, and a little running text has few: what
// text in the language does around its words is taken from Russian,
// scaled to the language's own number of words and spread over the
// letters that start and end its words.  Serbian's counts stand for
// Macedonian's too, whose ѓ, ќ and ѕ take the places of ђ, ћ and џ.
PairTable language_counts(int language) {
    PairTable counts{};
    for (int a = 0; a < symbol::text_symbol_count; ++a)
        for (int b = 0; b < symbol::text_symbol_count; ++b)
            counts[a][b] = pair_counts[language][a][b];
    if (language == 0) return counts;
    if (language == 4) {
        const int pairs[3][2] = {{symbol::serbian_dje, symbol::macedonian_gje},
                                 {symbol::serbian_tshe, symbol::macedonian_kje},
                                 {symbol::cyrillic_dzhe, symbol::macedonian_dze}};
        for (const auto& [from, to] : pairs) {
            for (int x = 0; x < symbol::text_symbol_count; ++x) {
                counts[to][x] = counts[from][x];
                counts[x][to] = counts[x][from];
            }
            counts[to][to] = counts[from][from];
        }
    }
    const auto& russian = pair_counts[0];
    double starts = 0, ends = 0, russian_starts = 0;
    for (int y = 0; y < symbol::text_symbol_count; ++y) {
        if (!is_cyrillic_letter(y)) continue;
        starts += counts[symbol::gap][y];
        ends += counts[y][symbol::gap];
        russian_starts += russian[symbol::gap][y];
    }
    if (starts == 0 || ends == 0) return counts;
    const double scale = starts / russian_starts;
    for (int x = 0; x < symbol::text_symbol_count; ++x) {
        if (is_cyrillic_letter(x)) continue;
        double into_letters = 0, out_of_letters = 0;
        for (int y = 0; y < symbol::text_symbol_count; ++y) {
            if (!is_cyrillic_letter(y)) continue;
            into_letters += russian[x][y];
            out_of_letters += russian[y][x];
        }
        for (int z = 0; z < symbol::text_symbol_count; ++z)
            if (!is_cyrillic_letter(z)) counts[x][z] += scale * russian[x][z];
        if (x == symbol::gap) continue;
        for (int y = 0; y < symbol::text_symbol_count; ++y) {
            if (!is_cyrillic_letter(y)) continue;
            counts[x][y] += scale * into_letters * counts[symbol::gap][y] / starts;
            counts[y][x] += scale * out_of_letters * counts[y][symbol::gap] / ends;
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
    const bool frame_before = before >= symbol::first_frame;
    const bool frame_now = now >= symbol::first_frame;
    if (!frame_before) {
        if (now == symbol::shade) return std::log(before == symbol::gap ? 1e-3 : 2e-4);
        if (left_arm(now) == 0) return std::log(before == symbol::gap ? 2e-3 : 5e-4);
        return std::log(before == symbol::gap ? 5e-4 : 1e-4);
    }
    if (before == symbol::shade) {
        if (now == symbol::shade) return std::log(0.8);
        if (frame_now) return std::log(0.01);
        return std::log(now == symbol::gap ? 0.1 : 0.1 * shares[now]);
    }
    const int arm = right_arm(before);
    if (now == symbol::shade) return std::log(0.01);
    if (frame_now) {
        if (left_arm(now) != arm) return std::log(1e-3);
        return std::log(arm != 0 ? 0.3 : 0.05);
    }
    if (arm != 0) return std::log(now == symbol::gap ? 0.05 : 0.005 * shares[now]);
    return std::log(now == symbol::gap ? 0.5 : 0.4 * shares[now]);
}

// A foreign language's letter pairs, smoothed as the Cyrillic ones are.
// The words give no marks, quotes or Latin words around them: those fall
// back on least shares, typography as likely after anything as in the
// Cyrillic model, so that the two are weighed alike there.
void build_foreign(const std::uint32_t (&counts)[foreign::class_count][foreign::class_count],
                   float (&logs)[foreign::class_count][foreign::class_count]) {
    constexpr int n = foreign::class_count;
    double shares[n] = {};
    double total = 0;
    for (int second = 0; second < n; ++second) {
        for (int first = 0; first < n; ++first) shares[second] += counts[first][second];
        total += shares[second];
    }
    double share_sum = 0;
    for (int c = 0; c < n; ++c) {
        const double least = c == foreign::typography ? typography_floor
                             : c == foreign::junk     ? 1e-6
                                                      : 1e-5;
        shares[c] = std::max(total > 0 ? shares[c] / total : 0.0, least);
        share_sum += shares[c];
    }
    for (double& share : shares) share /= share_sum;
    for (int first = 0; first < n; ++first) {
        double row = 0;
        for (int second = 0; second < n; ++second) row += counts[first][second];
        const double weight = 50 + 0.02 * row;
        for (int second = 0; second < n; ++second) {
            double p = (counts[first][second] + weight * shares[second]) / (row + weight);
            if (second == foreign::typography) p = std::max(p, typography_floor);
            logs[first][second] = static_cast<float>(std::log(p));
        }
    }
}

Model build_model() {
    Model model{};
    for (int page = 0; page < static_cast<int>(cyrillic_pages.size()); ++page)
        for (int byte = 0; byte < 256; ++byte)
            model.classes[page][byte] = static_cast<unsigned char>(cased_index(
                classify(byte < 0x80 ? static_cast<char32_t>(byte)
                                     : (*cyrillic_pages[page])[byte - 0x80])));

    for (int language = 0; language < language_count; ++language) {
        const PairTable counts = language_counts(language);
        double shares[symbol::symbol_count] = {};
        double total = 0;
        for (int second = 0; second < symbol::text_symbol_count; ++second) {
            double column = 0;
            for (int first = 0; first < symbol::text_symbol_count; ++first)
                column += counts[first][second];
            shares[second] = column;
            total += column;
        }
        double share_sum = 0;
        for (int symbol = 0; symbol < symbol::text_symbol_count; ++symbol) {
            shares[symbol] =
                std::max(shares[symbol] / total, least_share(symbol));
            share_sum += shares[symbol];
        }
        for (int symbol = 0; symbol < symbol::text_symbol_count; ++symbol)
            shares[symbol] /= share_sum;
        for (int symbol = symbol::text_symbol_count; symbol < symbol::symbol_count; ++symbol)
            shares[symbol] = 1e-4;

        double pair_logs[symbol::symbol_count][symbol::symbol_count];
        for (int first = 0; first < symbol::symbol_count; ++first) {
            double row = 0;
            if (first < symbol::text_symbol_count)
                for (int second = 0; second < symbol::text_symbol_count; ++second)
                    row += counts[first][second];
            // Unseen pairs fall back on the shares, more so in thin rows.
            const double weight = 50 + 0.02 * row;
            for (int second = 0; second < symbol::symbol_count; ++second)
                pair_logs[first][second] =
                    first < symbol::text_symbol_count && second < symbol::text_symbol_count
                        ? std::log((counts[first][second] +
                                    weight * shares[second]) /
                                   (row + weight))
                        : frame_log(first, second, shares);
            // Quotes and dashes are written around words of any script,
            // however seldom the corpus has them there.
            if (first < symbol::text_symbol_count)
                pair_logs[first][symbol::typography] = std::max(
                    pair_logs[first][symbol::typography], std::log(typography_floor));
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
            model.states[b][c] = static_cast<unsigned char>(case_state(
                {static_cast<Symbol>(b / 2), b % 2 == 1}, cased));
        if (!is_letter(cased.symbol)) continue;
        const auto& at_start = case_counts[case_index(CaseState::space)]
                                         [case_index(CaseState::space)];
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

    for (int language = 0; language < foreign::language_count; ++language)
        build_foreign(foreign_pair_counts[language],
                      model.foreign_pairs[language]);

    for (int page = 0; page < static_cast<int>(cyrillic_pages.size()); ++page) {
        double sum = 0;
        for (int range = 0; range < byte_range_count; ++range)
            sum += range_counts[page][range] + 1;
        for (int range = 0; range < byte_range_count; ++range)
            model.ranges[page][range] =
                std::log((range_counts[page][range] + 1) / sum);
    }
    return model;
}

}  // namespace

const Model& model() {
    static const Model built = build_model();
    return built;
}

