// Makes detect/model_data.hpp, the detector's counts of text in Russian,
// Ukrainian, Belarusian, Bulgarian and Serbian, from Debian packages:
//
//   Russian     fortunes-ru (/usr/share/games/fortunes/ru)
//   Ukrainian   doublecmd-help-uk (the help pages' text) and wukrainian
//               (/usr/share/dict/ukrainian, every 20th word)
//   Belarusian  hunspell-be (the words of be_BY.dic)
//   Bulgarian   fortunes-bg (/usr/share/games/fortunes/bg) and wbulgarian
//               (/usr/share/dict/bulgarian, every 10th word)
//   Serbian     hunspell-sr (the Cyrillic words of sr_RS.dic)
//
// and the letter pairs of the two languages whose text is most often
// taken for Cyrillic, in the pages they are written in:
//
//   Greek       hunspell-el (the words of el_GR.dic, in ISO-8859-7)
//   German      wngerman (/usr/share/dict/ngerman, written in Latin-1)
//
//   make_model > detect/model_data.hpp
//   make_model --held-out ru|uk|bg > held_out.txt
//   make_model --held-out uk-words|bg-words|be-words|sr-words > words.txt
//
// Of the running text (the fortunes and the help pages), every tenth
// piece (fortune, or paragraph of a help page; the 10th, 20th, ... counted
// over the files in byte order of their names) is kept out of the counts,
// so that the detector can be measured on text it has not seen;
// --held-out writes exactly those pieces, each followed by a line "%".
// With a word list's name it writes, one a line, the words that the counts
// leave out (of wukrainian all but every 20th, of wbulgarian all but every
// 10th); hunspell-be and hunspell-sr are counted whole, so for them it
// writes every word, which is then no held-out text.
// A word list gives its words, each as if written between spaces.  Only
// integer counts are written, so the output is the same byte for byte on
// every machine.  A missing corpus ends the run with status 2, and so does
// a count too large for the 32-bit arrays the data declares.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codepages/unicode_pages.hpp"
#include "codepages/utf8_rules.hpp"
#include "detect/alphabet.hpp"
#include "detect/foreign.hpp"

namespace {

constexpr int held_out_every = 10;

// The files of the corpus: regular files only (the package's ".u8" names
// are links to the same files), without the fortune indexes.
std::vector<std::filesystem::path> corpus_files(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        if (entry.path().extension() == ".dat") continue;
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });
    return files;
}

// The fortunes of a file: the text between lines that hold only "%".
std::vector<std::string> fortunes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> fortunes(1);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "%") {
            fortunes.emplace_back();
        } else {
            fortunes.back() += line;
            fortunes.back() += '\n';
        }
    }
    std::erase_if(fortunes, [](const std::string& f) { return f.empty(); });
    return fortunes;
}

// UTF-8 to code points; a byte that starts no valid sequence stands for
// U+FFFD, which the alphabet counts as junk.
std::u32string decoded(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(text[i]));
        int length = lead.following + 1;
        char32_t point = lead.bits;
        for (int k = 1; k < length; ++k) {
            const unsigned char next =
                i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
            const bool fits = k == 1 ? next >= lead.second_low && next <= lead.second_high
                                     : utf8_continuation(next);
            if (!fits) length = 0;
            else point = point << 6 | (next & 0x3Fu);
        }
        if (length == 0) {
            out += U'\uFFFD';
            ++i;
        } else {
            out += point;
            i += static_cast<std::size_t>(length);
        }
    }
    return out;
}

constexpr const auto& pages = cyrillic_pages;

constexpr int language_count = 5;
const char* const language_codes[language_count] = {"ru", "uk", "be", "bg",
                                                     "sr"};

struct Counts {
    std::uint64_t pairs[language_count][symbol::text_symbol_count]
                       [symbol::text_symbol_count]{};
    std::uint64_t cases[case_state_count][case_state_count][2]{};
    std::uint64_t ranges[5][byte_range_count]{};
    std::uint64_t foreign[foreign::language_count][foreign::class_count]
                         [foreign::class_count]{};
};

// Counts a piece of running text (or a word, between spaces): the pairs of
// classes for its language, and for Russian the letters' case and the
// bytes above 0x7F that each page writes it with.
void count_text(const std::u32string& text, int language, Counts& counts) {
    const CasedSymbol space{symbol::gap, false};
    CasedSymbol third = space, before = space, last = space;
    auto add = [&](CasedSymbol next) {
        if (next.symbol < symbol::text_symbol_count &&
            last.symbol < symbol::text_symbol_count)
            ++counts.pairs[language][last.symbol][next.symbol];
        if (language == 0 && is_letter(next.symbol))
            ++counts.cases[case_index(case_state(third, before))]
                          [case_index(case_state(before, last))]
                          [next.upper];
        third = before;
        before = last;
        last = next;
    };
    for (const char32_t c : text) {
        add(classify(c));
        if (c < 0x80 || language != 0) continue;
        for (std::size_t page = 0; page < pages.size(); ++page) {
            const auto& upper = *pages[page];
            const auto at = std::find(upper.begin(), upper.end(), c);
            if (at != upper.end())
                ++counts.ranges[page][(at - upper.begin()) >> 4];
        }
    }
    add(space);
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text of an HTML page, a paragraph a line: tags dropped, the common
// entities decoded, runs of spaces made one.
std::vector<std::string> html_paragraphs(const std::string& html) {
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            const std::string tag = html.substr(i + 1, end - i - 1);
            const bool breaks = tag.starts_with("p") || tag.starts_with("/p") ||
                                tag.starts_with("br") || tag.starts_with("li") ||
                                tag.starts_with("h") || tag.starts_with("/h") ||
                                tag.starts_with("d") || tag.starts_with("/d") ||
                                tag.starts_with("t") || tag.starts_with("/t");
            text += breaks ? '\n' : ' ';
            i = end;
        } else if (c == '&') {
            static const std::pair<const char*, const char*> entities[] = {
                {"&nbsp;", "\u00A0"}, {"&lt;", "<"},   {"&gt;", ">"},
                {"&amp;", "&"},       {"&quot;", "\""}, {"&mdash;", "\u2014"},
                {"&ndash;", "\u2013"}, {"&laquo;", "\u00AB"},
                {"&raquo;", "\u00BB"}, {"&#39;", "'"}};
            bool known = false;
            for (const auto& [name, value] : entities) {
                if (html.compare(i, std::strlen(name), name) == 0) {
                    text += value;
                    i += std::strlen(name) - 1;
                    known = true;
                    break;
                }
            }
            if (!known) text += c;
        } else {
            text += c == '\r' || c == '\t' ? ' ' : c;
        }
    }
    std::vector<std::string> paragraphs;
    std::string line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (line.find_first_not_of(' ') != std::string::npos)
                paragraphs.push_back(line + '\n');
            line.clear();
        } else if (text[i] != ' ' || (!line.empty() && line.back() != ' ')) {
            line += text[i];
        }
    }
    return paragraphs;
}

// The words of a word list or hunspell dictionary, one a line, without
// the dictionary's "/flags" and its first line, the count.  Only words that
// hold a Cyrillic letter.
std::vector<std::string> words_of(const std::filesystem::path& path,
                                  bool dictionary) {
    std::vector<std::string> words;
    std::istringstream in(file_text(path));
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (dictionary) {
            if (first) {
                first = false;
                continue;
            }
            line = line.substr(0, line.find('/'));
        }
        const std::u32string points = decoded(line);
        if (std::any_of(points.begin(), points.end(),
                        [](char32_t c) { return c >= 0x400 && c <= 0x45F; }))
            words.push_back(line);
    }
    return words;
}

const char* const fortunes_ru = "/usr/share/games/fortunes/ru";
const char* const fortunes_bg = "/usr/share/games/fortunes/bg";
const char* const help_uk = "/usr/share/doublecmd/doc/uk";
const char* const words_uk = "/usr/share/dict/ukrainian";
const char* const words_bg = "/usr/share/dict/bulgarian";
const char* const dictionary_be = "/usr/share/hunspell/be_BY.dic";
const char* const dictionary_sr = "/usr/share/hunspell/sr_RS.dic";
const char* const dictionary_el = "/usr/share/hunspell/el_GR.dic";
const char* const words_de = "/usr/share/dict/ngerman";

// A word of Greek or German, its bytes in the language's page, counted as
// if written between spaces.
void count_foreign_word(std::string_view word, int language, Counts& counts) {
    auto& pairs = counts.foreign[language];
    int last = foreign::boundary;
    for (const char c : word) {
        const int now = foreign::class_of(language, static_cast<unsigned char>(c));
        ++pairs[last][now];
        last = now;
    }
    ++pairs[last][foreign::boundary];
}

// Every word of the Greek dictionary (already in ISO-8859-7, one a line
// after the count, no flags) and of the German word list (UTF-8, written
// in Latin-1; a word with a character Latin-1 lacks is left out).
void count_foreign(Counts& counts) {
    std::istringstream greek(file_text(dictionary_el));
    std::string line;
    bool first = true;
    while (std::getline(greek, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = line.substr(0, line.find('/'));
        if (!first && !line.empty())
            count_foreign_word(line, foreign::greek, counts);
        first = false;
    }
    std::istringstream german(file_text(words_de));
    while (std::getline(german, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string latin1;
        bool fits = true;
        for (const char32_t c : decoded(line)) {
            fits = fits && c < 0x100;
            latin1 += static_cast<char>(c);
        }
        if (fits && !latin1.empty())
            count_foreign_word(latin1, foreign::german, counts);
    }
}

// The running text of a language, piece by piece, in a fixed order.
std::vector<std::string> running_text(int language) {
    std::vector<std::string> pieces;
    if (language == 0 || language == 3) {
        for (const auto& file : corpus_files(language == 0 ? fortunes_ru
                                                           : fortunes_bg))
            for (std::string& fortune : fortunes_of(file))
                pieces.push_back(std::move(fortune));
    } else if (language == 1) {
        for (const auto& file : corpus_files(help_uk))
            if (file.extension() == ".html")
                for (std::string& paragraph : html_paragraphs(file_text(file)))
                    pieces.push_back(std::move(paragraph));
    }
    return pieces;
}

void count_words(const std::vector<std::string>& words, std::size_t every,
                 int language, Counts& counts) {
    for (std::size_t i = 0; i < words.size(); i += every)
        count_text(decoded(words[i]), language, counts);
}

// Ends the run when a count does not fit the model's 32-bit arrays, before
// anything is written: a corpus that grew past them must not leave counts
// cut short.
template <class T, std::size_t N>
void check_fits(const T (&counts)[N]) {
    for (const T& count : counts) {
        if constexpr (std::is_array_v<T>) {
            check_fits(count);
        } else if (count > UINT32_MAX) {
            std::fprintf(stderr,
                         "make_model: a count of %llu does not fit the "
                         "model's 32-bit counts\n",
                         static_cast<unsigned long long>(count));
            std::exit(2);
        }
    }
}

// Writes counts as a braced list, `separator` between them.
void print_counts(std::span<const std::uint64_t> values,
                  const char* separator) {
    std::printf("{");
    for (std::size_t i = 0; i < values.size(); ++i)
        std::printf("%s%llu", i ? separator : "",
                    static_cast<unsigned long long>(values[i]));
    std::printf("}");
}

// Tables of pair counts, one for each language, a row a line.
template <typename Tables>
void print_pair_tables(const Tables& tables) {
    for (const auto& language : tables) {
        std::printf("  {\n");
        for (const auto& row : language) {
            std::printf("    ");
            print_counts(row, ",");
            std::printf(",\n");
        }
        std::printf("  },\n");
    }
}

void write_model(const Counts& counts) {
    check_fits(counts.pairs);
    check_fits(counts.cases);
    check_fits(counts.ranges);
    check_fits(counts.foreign);
    std::printf(
        "// Generated by tools/make_model.cpp from the Debian packages "
        "fortunes-ru,\n// doublecmd-help-uk, wukrainian, hunspell-be, "
        "fortunes-bg, wbulgarian and\n// hunspell-sr, every tenth piece of "
        "running text left out, and of Greek and German\n// from hunspell-el "
        "and wngerman; do not edit.\n// The build's "
        "model_data_current test regenerates it and compares.\n"
        "#pragma once\n\n#include <cstdint>\n\n#include \"alphabet.hpp\"\n"
        "#include \"foreign.hpp\"\n\n");
    std::printf("// Russian, Ukrainian, Belarusian, Bulgarian, Serbian.\n"
                "inline constexpr int language_count = %d;\n\n",
                language_count);
    std::printf("// Pairs of neighbouring characters' classes, [language]"
                "[first][second].\ninline constexpr std::uint32_t "
                "pair_counts[language_count][symbol::text_symbol_count]"
                "[symbol::text_symbol_count] = {\n");
    print_pair_tables(counts.pairs);
    std::printf("};\n\n// Letters' case in Russian, [state two back][state one "
                "back][upper].\ninline constexpr std::uint32_t case_counts"
                "[case_state_count][case_state_count][2] = {\n");
    for (const auto& two_back : counts.cases) {
        std::printf("    {");
        for (int one = 0; one < case_state_count; ++one) {
            if (one) std::printf(", ");
            print_counts(two_back[one], ", ");
        }
        std::printf("},\n");
    }
    std::printf("};\n\n// Bytes above 0x7F of Russian text by sixteens, for "
                "DOS, KOI, WIN, ISO and MAC.\ninline constexpr std::uint32_t "
                "range_counts[5][byte_range_count] = {\n");
    for (const auto& page : counts.ranges) {
        std::printf("    ");
        print_counts(page, ", ");
        std::printf(",\n");
    }
    std::printf("};\n\n// Pairs of neighbouring bytes' classes in the words of "
                "Greek (ISO-8859-7) and\n// German (Latin-1), [language][first]"
                "[second].\ninline constexpr std::uint32_t foreign_pair_counts"
                "[foreign::language_count][foreign::class_count]"
                "[foreign::class_count] = {\n");
    print_pair_tables(counts.foreign);
    std::printf("};\n");
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool held_out = argc == 3 && std::string(argv[1]) == "--held-out";
    if (argc != 1 && !held_out) {
        std::fprintf(stderr, "usage: make_model [--held-out ru|uk|bg|"
                             "uk-words|bg-words|be-words|sr-words]\n");
        return 2;
    }
    for (const char* path : {fortunes_ru, fortunes_bg, help_uk, words_uk,
                             words_bg, dictionary_be, dictionary_sr,
                             dictionary_el, words_de}) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            std::fprintf(stderr, "make_model: no corpus %s\n", path);
            return 2;
        }
    }
    // A word list, and the share of its words that the counts take.
    const struct {
        const char* name;
        const char* path;
        bool dictionary;
        std::size_t every;
        int language;
    } word_lists[] = {{"uk-words", words_uk, false, 20, 1},
                      {"be-words", dictionary_be, true, 1, 2},
                      {"bg-words", words_bg, false, 10, 3},
                      {"sr-words", dictionary_sr, true, 1, 4}};
    if (held_out) {
        for (const auto& list : word_lists) {
            if (argv[2] != std::string(list.name)) continue;
            const std::vector<std::string> words = words_of(list.path, list.dictionary);
            for (std::size_t i = 0; i < words.size(); ++i)
                if (list.every == 1 || i % list.every != 0)
                    std::printf("%s\n", words[i].c_str());
            return 0;
        }
    }
    Counts counts;
    for (int language = 0; language < language_count; ++language) {
        const bool wanted = held_out && argv[2] == std::string(language_codes[language]);
        std::uint64_t index = 0;
        for (const std::string& piece : running_text(language)) {
            const bool kept_out = ++index % held_out_every == 0;
            if (wanted && kept_out)
                std::printf("%s%%\n", piece.c_str());
            else if (!held_out && !kept_out)
                count_text(decoded(piece), language, counts);
        }
    }
    if (held_out) return 0;
    for (const auto& list : word_lists)
        count_words(words_of(list.path, list.dictionary), list.every,
                    list.language, counts);
    count_foreign(counts);
    write_model(counts);
    return 0;
}
