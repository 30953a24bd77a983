#include "mojibake.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include "alphabet.hpp"
#include "model.hpp"
#include "codepages/modes.hpp"
#include "codepages/unicode_pages.hpp"
#include "codepages/utf8_rules.hpp"

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand
// for the control character of the same number, as Windows reads them.
constexpr std::array<char32_t, 32> cp1252_80_9f = {{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
}};

char32_t misread_char(Misread page, unsigned char byte) {
    if (byte < 0x80) return byte;
    switch (page) {
    case Misread::latin1:
        return byte;
    case Misread::cp1252:
        return byte < 0xA0 ? cp1252_80_9f[byte - 0x80] : byte;
    default:
        return (*cyrillic_pages[static_cast<int>(page)])[byte - 0x80];
    }
}

// Each page's characters above 0x7F and their bytes.
using Reverse = std::unordered_map<char32_t, unsigned char>;

const std::array<Reverse, misread_count>& reverse_maps() {
    static const std::array<Reverse, misread_count> maps = [] {
        std::array<Reverse, misread_count> built;
        for (int page = 0; page < misread_count; ++page)
            for (int byte = 0x80; byte < 0x100; ++byte)
                built[page].emplace(
                    misread_char(static_cast<Misread>(page),
                                 static_cast<unsigned char>(byte)),
                    static_cast<unsigned char>(byte));
        return built;
    }();
    return maps;
}

// The characters' bytes in `page`; false when the page lacks one.  With
// `missing` counted instead, a character the page lacks becomes '?'.
bool encode(const std::u32string& text, Misread page, std::string& bytes,
            std::size_t* missing = nullptr) {
    const Reverse& map = reverse_maps()[static_cast<int>(page)];
    bytes.clear();
    bytes.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        const auto found = map.find(c);
        if (found == map.end()) {
            if (missing == nullptr) return false;
            ++*missing;
            bytes += '?';
            continue;
        }
        bytes += static_cast<char>(found->second);
    }
    return true;
}

// Strict UTF-8; `multibyte` tells whether any sequence had two or more bytes.
bool decode_utf8(std::string_view bytes, std::u32string& text,
                 bool* multibyte = nullptr) {
    text.clear();
    bool any = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        const Utf8Lead rule = utf8_lead(lead);
        if (rule.following < 0 ||
            i + static_cast<std::size_t>(rule.following) >= bytes.size())
            return false;
        char32_t c = rule.bits;
        for (int k = 1; k <= rule.following; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if (k == 1 ? next < rule.second_low || next > rule.second_high
                       : !utf8_continuation(next))
                return false;
            c = c << 6 | (next & 0x3F);
        }
        any = any || rule.following > 0;
        text += c;
        i += static_cast<std::size_t>(rule.following) + 1;
    }
    if (multibyte != nullptr) *multibyte = any;
    return true;
}

void read_page(std::string_view bytes, Page page, std::u32string& text) {
    text.clear();
    text.reserve(bytes.size());
    for (const char b : bytes)
        text += misread_char(static_cast<Misread>(page),
                             static_cast<unsigned char>(b));
}

// The bytes read as KOI8-U: KOI-8R but for є, і, ї and ґ, small and
// capital, where KOI-8R has pieces of frames.
void read_koi8u(std::string_view bytes, std::u32string& text) {
    read_page(bytes, Page::koi, text);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (const char32_t letter = koi8u_letter(static_cast<unsigned char>(bytes[i])))
            text[i] = letter;
}

// Whether `page` reads the byte as a Cyrillic letter.
bool letter_in(Page page, unsigned char byte) {
    return byte >= 0x80 &&
           is_cyrillic_letter(
               classify(misread_char(static_cast<Misread>(page), byte)).symbol);
}

// How well `letter` goes between the characters of classes `left` and
// `right`, by the language's letter pairs, in the model of `page`'s bytes.
struct PairFit {
    const Model& m = model();
    const unsigned char* classes;
    int slot;
    PairFit(Page page, Language language)
        : classes(m.classes[static_cast<int>(page)]),
          // Macedonian is scored as Serbian, whose counts stand for it.
          slot(std::min(static_cast<int>(language),
                        static_cast<int>(Language::serbian))) {}
    double operator()(int left, unsigned char letter, int right) const {
        return m.pairs[left][classes[letter]][slot] +
               m.pairs[classes[letter]][right][slot];
    }
    bool capital(unsigned char byte) const { return classes[byte] % 2 == 1; }
};

// The marks the table wrote for letters, standing between two letters in
// `undone` (which `written` became through the table), given back each as
// the step's lost letter that the model finds likeliest between those two
// letters: a capital between capitals, else a small letter, of the class
// whose pairs with the letter before and the letter after score best.
// One mark may stand for several letters (Ukrainian є, ї and ґ, which
// -km writes as '?' alike), each word holds its own.
void give_back_in_words(const RepairStep& step, std::string_view written,
                        std::string& undone) {
    if (step.lost_letters.empty()) return;
    const PairFit fit(step.page, step.language);
    for (std::size_t i = 1; i + 1 < written.size(); ++i) {
        const auto before = static_cast<unsigned char>(undone[i - 1]);
        const auto after = static_cast<unsigned char>(undone[i + 1]);
        if (static_cast<unsigned char>(written[i]) != step.lost_mark ||
            !letter_in(step.page, before) || !letter_in(step.page, after))
            continue;
        const bool capital = fit.capital(before) && fit.capital(after);
        double best = -std::numeric_limits<double>::infinity();
        for (const unsigned char letter : step.lost_letters) {
            if (fit.capital(letter) != capital) continue;
            const double score =
                fit(fit.classes[before], letter, fit.classes[after]);
            if (score > best) {
                best = score;
                undone[i] = static_cast<char>(letter);
            }
        }
    }
}

// A byte the table wrote for two or more letters, given back at each place
// as the one of them whose pairs with the characters beside it score best
// in the step's language, where that beats the letter chosen for the
// whole text by more than `local_margin`: a text may hold both letters,
// which one choice for all gets wrong at every place of the other (`-dw`
// writes WIN's о and ю alike), while a pair of letters tells them apart
// less surely than the whole text does (with no margin, two samples of
// the held-out text that came back exact came back with a letter wrong).
// Two passes, each place seeing the choices beside it; a capital stays a
// capital.
constexpr double local_margin = 1.0;

void choose_in_place(const RepairStep& step, std::string_view written,
                     std::string& undone) {
    if (step.guessed_letters.empty()) return;
    std::array<std::vector<unsigned char>, 256> options;
    for (const auto& [byte, letter] : step.guessed_letters)
        options[byte].push_back(letter);
    const PairFit fit(step.page, step.language);
    const auto class_at = [&](std::size_t i) {
        return fit.classes[static_cast<unsigned char>(undone[i])];
    };
    const int gap = fit.classes[static_cast<unsigned char>(' ')];
    const std::size_t size = std::min(written.size(), undone.size());
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < size; ++i) {
            const auto& letters = options[static_cast<unsigned char>(written[i])];
            if (letters.size() < 2) continue;
            const int left = i > 0 ? class_at(i - 1) : gap;
            const int right = i + 1 < size ? class_at(i + 1) : gap;
            const unsigned char chosen = static_cast<unsigned char>(undone[i]);
            double best = fit(left, chosen, right) + local_margin;
            // Pairs are of letters, case set aside: the case stays the one
            // the whole text chose.
            for (const unsigned char letter : letters)
                if (fit.capital(letter) == fit.capital(chosen) &&
                    fit(left, letter, right) > best) {
                    best = fit(left, letter, right);
                    undone[i] = static_cast<char>(letter);
                }
        }
}

std::size_t count_high(const std::u32string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char32_t c) { return c >= 0x80; }));
}

bool has_cyrillic_letter(const std::u32string& text) {
    return std::any_of(text.begin(), text.end(), [](char32_t c) {
        return c >= 0x400 && c < 0x530;
    });
}

Verdict detect(const std::string& bytes, bool weigh_letters = true) {
    auto detector = std::make_unique<Detector>();
    detector->weigh_letters(weigh_letters);
    detector->feed(reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    return detector->finish();
}

struct Score {
    double bits = 0;  // per character above 0x7F
    Language language = Language::none;
    // By how much its letters after letters clear the detector's floor for
    // them (natural-log units in all; below zero when they fall short).
    double letters_over_floor = 0;
    // Its pairs of characters with one beyond ASCII, as the detector
    // scores them (natural-log units in all), in a text of at most 4 KiB.
    double pairs = 0;
};

// The text scored by the model: written in the Cyrillic page that holds
// most of its characters and read through that page.  Nothing for text
// that is not Cyrillic text by the model.
std::optional<Score> score_text(const std::u32string& text) {
    const std::size_t high = count_high(text);
    if (high == 0 || !has_cyrillic_letter(text)) return std::nullopt;
    constexpr Page order[] = {Page::win, Page::koi, Page::iso, Page::dos,
                              Page::mac};
    std::string best_bytes;
    Page best_page = Page::win;
    std::size_t best_missing = std::numeric_limits<std::size_t>::max();
    std::string bytes;
    for (const Page page : order) {
        std::size_t missing = 0;
        encode(text, static_cast<Misread>(page), bytes, &missing);
        if (missing < best_missing) {
            best_missing = missing;
            best_bytes = bytes;
            best_page = page;
        }
        if (missing == 0) break;
    }
    auto detector = std::make_unique<Detector>();
    detector->feed(reinterpret_cast<const unsigned char*>(best_bytes.data()),
                   best_bytes.size());
    const Verdict verdict = detector->finish();
    if (verdict.answer > Answer::mac) return std::nullopt;
    const Detector::TextQuality quality = detector->text_quality();
    return Score{verdict.bits[static_cast<int>(best_page)] /
                     static_cast<double>(high),
                 verdict.language,
                 quality.letter_score -
                     Detector::letter_floor * static_cast<double>(quality.letters),
                 quality.foreign_score - quality.foreign_lead};
}

// Bytes the detector read as a page, scored as it scored them: the same
// as score_text gives their reading, where that reads as text at all.
Score detected_score(const Verdict& verdict, std::string_view bytes) {
    const auto high = std::count_if(bytes.begin(), bytes.end(),
                                    [](char b) { return (b & 0x80) != 0; });
    return Score{verdict.bits[static_cast<int>(verdict.answer)] /
                 static_cast<double>(std::max<std::ptrdiff_t>(1, high))};
}

// The thresholds, set on held-out text: the repaired text must score at
// least `least_repaired_bits` a character above 0x7F, and lead the text as
// it stands by `least_gain_bits` a character and `least_lead_bits` in all.
constexpr double least_repaired_bits = -10.0;
constexpr double least_gain_bits = 0.1;
constexpr double least_lead_bits = 10.0;
// A way back through a table must give letters that read as words do:
// short of the detector's floor for letters after letters by at most this
// (it lets a short text 12 units short be text).  Text in another
// alphabet whose letters a table moves onto other Cyrillic letters
// (Greek in ISO-8859-7, undoing -wk) falls further short.
constexpr double least_letters_over_floor = -4.5;
// A repair gives at least this many Cyrillic letters.
constexpr std::size_t least_repaired_letters = 4;
// A later part of a file with fewer characters above 0x7F than this is not
// judged on its own: too few to tell.
constexpr std::size_t least_judged_characters = 64;
// Clean text scores above this nearly always, from 64 bytes on.
constexpr double least_poor_bits = -5.5;
constexpr std::size_t always_tried_bytes = 4096;

bool is_letter_character(char32_t c) {
    return (c < 0x80 && is_ascii_letter(static_cast<unsigned char>(c))) ||
           (c >= 0xC0 && c < 0x250 && c != 0xD7 && c != 0xF7) ||
           (c >= 0x370 && c < 0x530);
}

bool is_frame_character(char32_t c) { return c >= 0x2500 && c < 0x25A0; }

// What may join two letters of a word beyond ASCII: apostrophes, hyphens
// and dashes, a soft or a no-break space, an accent mark.
bool joins_letters(char32_t c) {
    return c == 0x2019 || c == 0x02BC || (c >= 0x2010 && c <= 0x2015) ||
           c == 0xAD || c == 0xA0 || c == 0x202F || (c >= 0x300 && c < 0x370);
}

// Words hold letters: a character beyond ASCII that is none (a piece of a
// frame, a block, a mark, a sign) between two letters, with nothing else
// between them, or one letter between two pieces of frames.  A table
// undone wrongly turns letters of clean text, or of text in another
// alphabet, into such characters here and there.
bool breaks_words(const std::u32string& text) {
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] < 0x80 || is_letter_character(text[i])) continue;
        std::size_t end = i;
        while (end < size && text[end] >= 0x80 && !is_letter_character(text[end]))
            ++end;
        if (i > 0 && end < size && is_letter_character(text[i - 1]) &&
            is_letter_character(text[end]) &&
            (end - i > 1 || !joins_letters(text[i])))
            return true;
        if (is_frame_character(text[end - 1]) && end + 1 < size &&
            is_letter_character(text[end]) && is_frame_character(text[end + 1]))
            return true;
        i = end - 1;
    }
    return false;
}

// Whether `repaired` differs from `original` only in capitals, each
// another capital: a table undone that only trades capitals for capitals
// is decided by a few letters, and clean text with a capital that is rare
// in its place reads better with another one (Bulgarian `Що` as `Мо`).
bool only_capitals_changed(const std::u32string& original,
                           const std::u32string& repaired) {
    if (original.size() != repaired.size()) return false;
    for (std::size_t i = 0; i < original.size(); ++i) {
        if (original[i] == repaired[i]) continue;
        const CasedSymbol was = classify(original[i]), is = classify(repaired[i]);
        if (!was.upper || !is.upper || !is_letter(was.symbol) || !is_letter(is.symbol))
            return false;
    }
    return true;
}

// A Cyrillic small letter followed by a capital, inside a word, one in 32
// Cyrillic letters or more: Greek undone through a table strings its
// letters so (`еЗое`, `ПКАТЕкА`), a Cyrillic text hardly ever (a pun of
// a word in a long text, `ОблагоРОЖЕнное`).
bool small_then_capital(const std::u32string& text) {
    const auto cyrillic = [](char32_t c) { return c >= 0x400 && c < 0x530; };
    std::size_t letters = 0, turns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!cyrillic(text[i])) continue;
        ++letters;
        if (i > 0 && cyrillic(text[i - 1]) && !classify(text[i - 1]).upper &&
            classify(text[i]).upper)
            ++turns;
    }
    return turns > 0 && turns * 32 >= letters;
}

// Whether `repaired` differs from `original` only in Cyrillic letters,
// each become another one.
bool only_letters_traded(const std::u32string& original,
                         const std::u32string& repaired) {
    if (original.size() != repaired.size()) return false;
    const auto cyrillic = [](char32_t c) { return c >= 0x400 && c < 0x530; };
    for (std::size_t i = 0; i < original.size(); ++i)
        if (original[i] != repaired[i] &&
            (!cyrillic(original[i]) || !cyrillic(repaired[i])))
            return false;
    return true;
}

// Among the characters beyond ASCII, how many are Cyrillic letters.
std::size_t count_cyrillic(const std::u32string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char32_t c) { return c >= 0x400 && c < 0x530; }));
}

// Whether `step` is a table that writes a mark for letters the page it
// writes lacks (`-km`: '?' for Ё and the capitals of MAC) and the text
// holds that mark right before a letter, where a question mark hardly
// stands.  Two tables may make the same text of the rest (`-kd` and
// `-km` write the same bytes for KOI's letters that both pages have):
// that one tells where letters were lost, and counts them.
bool explains_marks(const std::u32string& text, const RepairStep& step) {
    if (step.kind != RepairStep::Kind::table || step.lost_mark == 0) return false;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == step.lost_mark && is_letter_character(text[i + 1]))
            return true;
    return false;
}

struct Search {
    std::optional<Score> as_is;
    // Bytes that read as Greek or German far better than as Cyrillic text
    // as they stand: that reading's score of their pairs with a byte
    // beyond ASCII, which a way back to Cyrillic must beat.
    std::optional<double> foreign_as_is;
    Repair best;
    std::u32string best_text;  // what `best` makes of the text
    std::u32string original;
    // For bytes: each page's reading of them, which is no repair either.
    std::vector<std::u32string> plain_readings;

    // `before` is how the text this way back starts from scores, where it
    // is not the text as it stands: the last step must lead it as any
    // repair leads the text as it stands.
    void offer(const std::u32string& repaired, const std::vector<RepairStep>& steps,
               bool from_utf8, const std::optional<Score>& before = std::nullopt) {
        if (repaired == original ||
            std::find(plain_readings.begin(), plain_readings.end(), repaired) !=
                plain_readings.end())
            return;
        if (breaks_words(repaired)) return;
        if (steps.front().kind == RepairStep::Kind::table &&
            (only_capitals_changed(original, repaired) ||
             small_then_capital(repaired)))
            return;
        // Text that is no Cyrillic text as it stands becomes text of
        // letters, not of frames and signs.
        if (!as_is && count_cyrillic(repaired) * 2 < count_high(repaired)) return;
        // A word or two of two or three letters read through another page,
        // or a table undone, reads as well as any such word, and far
        // better than a rare one (`ЭВМ` as `нТЬ`, `Ёж` as `иц`): too few to
        // tell, so left as they are.
        if (count_cyrillic(repaired) < least_repaired_letters) return;
        const std::optional<Score> score = score_text(repaired);
        if (!score || score->bits < least_repaired_bits) return;
        if (steps.front().kind == RepairStep::Kind::table &&
            score->letters_over_floor < least_letters_over_floor)
            return;
        if (foreign_as_is && score->pairs <= *foreign_as_is) return;
        const std::optional<Score>* references[] = {&as_is, &before};
        for (const std::optional<Score>* reference : references) {
            const std::optional<Score>& than = *reference;
            if (than && (score->bits < than->bits + least_gain_bits ||
                         (score->bits - than->bits) *
                                 static_cast<double>(count_high(repaired)) <
                             least_lead_bits))
                return;
        }
        if (best.kind != Repair::Kind::none &&
            !(repaired == best_text && explains_marks(repaired, steps.front()) &&
              !explains_marks(repaired, best.steps.front())) &&
            (score->bits <= best.bits_repaired ||
             (score->bits < best.bits_repaired + 0.01 &&
              steps.size() >= best.steps.size())))
            return;
        best.steps = steps;
        best_text = repaired;
        best.from_utf8 = from_utf8;
        best.bits_repaired = score->bits;
        best.bits_as_is = as_is ? as_is->bits
                                : -std::numeric_limits<double>::infinity();
        best.language = score->language;
        const bool by_table = steps.front().kind == RepairStep::Kind::table;
        const bool by_page = steps.back().kind == RepairStep::Kind::read_page;
        best.kind = by_table  ? Repair::Kind::wrong_table
                    : by_page ? Repair::Kind::read_wrong
                              : Repair::Kind::utf8_twice;
    }

    // Characters read through the wrong page: each page's bytes for them,
    // read as UTF-8 or through the page the detector finds.
    void explore(const std::u32string& text, std::vector<RepairStep> steps,
                 int depth) {
        // Text already undone once: a further step must read far better
        // than it (its MAC bytes read as WIN trade і for ґ, which the
        // model of Russian scores alike).
        const std::optional<Score> before =
            depth > 0 ? score_text(text) : std::nullopt;
        std::string bytes;
        for (int page = 0; page < misread_count; ++page) {
            const Misread misread = static_cast<Misread>(page);
            if (!encode(text, misread, bytes)) continue;
            if (std::none_of(bytes.begin(), bytes.end(),
                             [](char b) { return b & 0x80; }))
                continue;
            steps.push_back({RepairStep::Kind::encode, misread});
            std::u32string repaired;
            bool multibyte = false;
            if (decode_utf8(bytes, repaired, &multibyte)) {
                if (multibyte) {
                    steps.push_back({RepairStep::Kind::decode_utf8});
                    offer(repaired, steps, true, before);
                    if (depth < 2) explore(repaired, steps, depth + 1);
                    steps.pop_back();
                }
            } else {
                const Verdict verdict = detect(bytes);
                if (verdict.answer <= Answer::mac) {
                    const Page found = static_cast<Page>(verdict.answer);
                    read_page(bytes, found, repaired);
                    RepairStep step{RepairStep::Kind::read_page};
                    step.page = found;
                    steps.push_back(step);
                    offer(repaired, steps, true, before);
                    steps.pop_back();
                }
            }
            steps.pop_back();
        }
    }
};

// The start cut where a piece may end (whole_piece_end), so that no
// character is cut; as it is when it is short or has no such place.
std::string_view whole_lines(std::string_view start) {
    if (start.size() < mojibake_sample_bytes) return start;
    const std::size_t end = whole_piece_end(start);
    return end == 0 ? start : start.substr(0, end);
}

// The bytes through `undo`.
std::string undone_by(const std::array<unsigned char, 256>& undo,
                      std::string_view bytes) {
    std::string undone(bytes.size(), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        undone[i] = static_cast<char>(undo[static_cast<unsigned char>(bytes[i])]);
    return undone;
}

// The total score of the best page's reading, or minus infinity.  Bytes
// undone only in part string letters in orders no word has: they are not
// weighed by their letters, so that each step can be compared; what is
// offered in the end is.
double best_total(const std::string& bytes, Verdict& verdict) {
    verdict = detect(bytes, false);
    return verdict.answer <= Answer::mac
               ? verdict.bits[static_cast<int>(verdict.answer)]
               : -std::numeric_limits<double>::infinity();
}

// How well the best page reads `bytes`: its total as `best_total` gives
// it, and where no page reads them as text, far below any such total but
// still by how well the best reading scores.  The choice below climbs
// from readings that are no text yet, and minus infinity for each of those
// would leave it nowhere to go.
double reading_score(const std::string& bytes) {
    constexpr double no_text = -1e9;
    auto detector = std::make_unique<Detector>();
    detector->weigh_letters(false);
    detector->feed(reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    const Verdict verdict = detector->finish();
    if (verdict.answer <= Answer::mac)
        return verdict.bits[static_cast<int>(verdict.answer)];
    if (verdict.reason != NoEvidence::not_cyrillic)
        return -std::numeric_limits<double>::infinity();
    return no_text + detector->text_quality().score;
}

// How much of the start the choice of bytes below is made on.
constexpr std::size_t choice_bytes = 2048;

// The text as the table `damage` would have had to find it to write
// `bytes`.  A byte the table writes for several bytes (the letters-only
// tables leave the other bytes as they are; 0x7F or '?' stand for any byte
// the target page lacks) is given the one whose reading scores best, byte
// value by byte value, on the first 2 KiB.
void undo_table(Search& search, const std::string& bytes,
                const std::array<bool, 256>& present, const CodeTable& damage,
                int table) {
    std::array<std::vector<unsigned char>, 256> sources;
    for (int b = 0; b < 256; ++b)
        sources[damage[b]].push_back(static_cast<unsigned char>(b));
    RepairStep step{RepairStep::Kind::table};
    step.table = table;
    std::string_view excerpt(bytes);
    if (excerpt.size() > choice_bytes) {
        const std::size_t end = excerpt.rfind('\n', choice_bytes);
        excerpt = excerpt.substr(0, end == std::string_view::npos || end == 0
                                        ? choice_bytes
                                        : end + 1);
    }
    std::array<bool, 256> in_excerpt{};
    for (const char b : excerpt) in_excerpt[static_cast<unsigned char>(b)] = true;
    std::vector<int> open;
    for (int v = 0; v < 256; ++v) {
        const auto& from = sources[v];
        if (present[v] && from.empty()) return;  // not what this table writes
        step.undo[v] = static_cast<unsigned char>(v);
        if (from.size() == 1) step.undo[v] = from[0];
        if (from.size() < 2) continue;
        const bool kept = std::find(from.begin(), from.end(), v) != from.end();
        // A '?' (or other ASCII) the table wrote for many bytes is taken
        // for what it is: text holds them as they are, and a letter it
        // stood for cannot be told from the others.
        if (v < 0x7F && kept && from.size() > 3) continue;
        // Of several, the one the table changed.
        for (const unsigned char b : from)
            if (b != v) step.undo[v] = b;
        if (in_excerpt[v]) open.push_back(v);
    }
    // Undone this way, the text may read as it stands (the table only
    // moved it from one page to another): the choices below may still
    // find a letter or two it traded for another (MAC's я and ё, which
    // `-wd` writes as DOS's Я and Ю), but nothing else, since clean text
    // reads so too, and a rare pair of capitals (`ЦП`) may read better
    // with one of them a dash.
    std::u32string repaired;
    Verdict verdict;
    std::string undone = undone_by(step.undo, bytes);
    bool moved_only = false;
    if (best_total(undone, verdict) > -std::numeric_limits<double>::infinity()) {
        read_page(undone, static_cast<Page>(verdict.answer), repaired);
        moved_only = repaired == search.original;
    }
    // Each byte it wrote for several is given, in turn, each of them, and
    // keeps the one whose reading scores best, in two rounds.  The climb
    // starts from the bytes the table changed, from the bytes as they are,
    // and, for each page, from the bytes that page reads as letters (the
    // text was in one of them); where the climbs end apart, each end is
    // tried as a repair.
    const std::array<unsigned char, 256> changed = step.undo;
    std::vector<std::array<unsigned char, 256>> ends;
    for (int start = 0; start < (open.empty() ? 1 : 2 + page_count); ++start) {
        step.undo = changed;
        for (const int v : open) {
            const auto& from = sources[v];
            const bool kept = std::find(from.begin(), from.end(), v) != from.end();
            if (start == 1 && kept) step.undo[v] = static_cast<unsigned char>(v);
            if (start < 2) continue;
            const Page page = static_cast<Page>(start - 2);
            if (letter_in(page, step.undo[v])) continue;
            for (const unsigned char b : from)
                if (letter_in(page, b)) step.undo[v] = b;
        }
        double score = reading_score(undone_by(step.undo, excerpt));
        for (int round = 0; round < 2; ++round)
            for (const int v : open)
                for (const unsigned char b : sources[v]) {
                    if (b == step.undo[v]) continue;
                    const unsigned char before = step.undo[v];
                    step.undo[v] = b;
                    const double trial = reading_score(undone_by(step.undo, excerpt));
                    if (trial > score)
                        score = trial;
                    else
                        step.undo[v] = before;
                }
        if (std::find(ends.begin(), ends.end(), step.undo) == ends.end())
            ends.push_back(step.undo);
    }
    // Of the ends, the one whose reading of the excerpt has the fewest
    // characters beyond ASCII that are no Cyrillic letter (text is mostly
    // letters, and a letter undone wrongly is often a frame or a sign),
    // then the best scored.
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    double best = -std::numeric_limits<double>::infinity();
    std::array<unsigned char, 256> chosen = changed;
    for (const auto& end : ends) {
        const std::string trial = undone_by(end, excerpt);
        const double score = best_total(trial, verdict);
        if (score == -std::numeric_limits<double>::infinity()) continue;
        read_page(trial, static_cast<Page>(verdict.answer), repaired);
        const std::size_t odd = count_high(repaired) - count_cyrillic(repaired);
        if (odd < fewest || (odd == fewest && score > best)) {
            fewest = odd;
            best = score;
            chosen = end;
        }
    }
    if (best == -std::numeric_limits<double>::infinity()) return;
    step.undo = chosen;
    undone = undone_by(step.undo, bytes);
    if (best_total(undone, verdict) == -std::numeric_limits<double>::infinity() ||
        undone == bytes)
        return;
    step.page = static_cast<Page>(verdict.answer);
    // A byte the table wrote for two or more letters of this page is given
    // back by a guess (one it wrote for a letter and for signs or frames is
    // nearly always the letter).
    for (int v = 0; v < 256; ++v) {
        const auto& from = sources[v];
        const bool kept = std::find(from.begin(), from.end(), v) != from.end();
        if (from.size() < 2 || (v < 0x7F && kept && from.size() > 3)) continue;
        // Bytes the start does not hold are kept too: the rest of the
        // file may hold them.
        const auto letters = std::count_if(
            from.begin(), from.end(),
            [&](unsigned char b) { return letter_in(step.page, b); });
        if (letters < 2) continue;
        for (const unsigned char b : from)
            if (letter_in(step.page, b))
                step.guessed_letters.emplace_back(static_cast<unsigned char>(v), b);
    }
    // A mark the table wrote for many bytes and that is kept (above) may
    // have been written for a letter of this page the target page lacks
    // (Ё and ё, which -km writes as '?').  Between two letters it can be
    // nothing else: there it is given back as the one of those letters
    // that reads best.  Only where the letters it was written for are
    // none of А-я, which every page has and text is made of: one letter
    // given back for a mark that stood for many of those (DOS's в-п,
    // which -mk writes as '?') would be wrong more often than right.
    for (int v = 0; v < 0x7F && step.lost_mark == 0; ++v) {
        const auto& from = sources[v];
        if (!present[v] || from.size() <= 3 || step.undo[v] != v ||
            std::find(from.begin(), from.end(), v) == from.end())
            continue;
        std::vector<unsigned char> letters;
        bool common_lost = false;
        for (const unsigned char b : from) {
            if (!letter_in(step.page, b)) continue;
            letters.push_back(b);
            const char32_t c = misread_char(static_cast<Misread>(step.page), b);
            common_lost = common_lost || (c >= 0x410 && c < 0x450);
        }
        if (letters.empty()) continue;
        step.lost_mark = static_cast<unsigned char>(v);
        if (common_lost) continue;
        step.lost_letters = letters;
    }
    // The letters are given back as each language would have them, and
    // the language whose text then reads best is kept: the text with its
    // marks still in it may read as Russian, whose ё would then take the
    // place of Ukrainian і and є.
    if (!step.lost_letters.empty()) {
        const std::string marked = undone;
        double best_given = -std::numeric_limits<double>::infinity();
        for (int language = 0; language <= static_cast<int>(Language::serbian);
             ++language) {
            RepairStep trial = step;
            trial.language = static_cast<Language>(language);
            std::string given = marked;
            give_back_in_words(trial, bytes, given);
            if (given == marked) break;  // no such mark between letters
            Verdict trial_verdict;
            const double score = best_total(given, trial_verdict);
            if (score > best_given) {
                best_given = score;
                step.language = trial.language;
                undone = given;
                verdict = trial_verdict;
            }
        }
        if (undone == marked) step.lost_letters.clear();
        if (best_given == -std::numeric_limits<double>::infinity() &&
            !step.lost_letters.empty())
            return;
    }
    if (!step.guessed_letters.empty()) {
        if (step.lost_letters.empty() && verdict.language != Language::none)
            step.language = verdict.language;
        // Kept even where the start has no place to change: the rest of
        // the file may have some.
        const std::string chosen_once = undone;
        choose_in_place(step, bytes, undone);
        if (undone != chosen_once &&
            best_total(undone, verdict) == -std::numeric_limits<double>::infinity())
            return;
    }
    read_page(undone, static_cast<Page>(verdict.answer), repaired);
    if (moved_only && !only_letters_traded(search.original, repaired)) return;
    RepairStep reading{RepairStep::Kind::read_page};
    reading.page = static_cast<Page>(verdict.answer);
    search.offer(repaired, {step, reading}, false);
}

}  // namespace

std::size_t utf8_valid_bytes(std::string_view bytes) {
    std::u32string text;
    std::size_t valid = 0;
    while (valid < bytes.size()) {
        const Utf8Lead rule = utf8_lead(static_cast<unsigned char>(bytes[valid]));
        const std::size_t length =
            rule.following < 0 ? 1 : static_cast<std::size_t>(rule.following) + 1;
        if (!decode_utf8(bytes.substr(valid, length), text)) break;
        valid += length;
    }
    return valid;
}

std::size_t whole_piece_end(std::string_view text, unsigned char mark) {
    const std::size_t line = text.rfind('\n');
    if (line != std::string_view::npos) return line + 1;
    for (std::size_t end = text.size(); end > 0; --end) {
        const unsigned char last = static_cast<unsigned char>(text[end - 1]);
        if (last < 0x80 && (last != mark || mark == 0)) return end;
    }
    return 0;
}

Repair find_repair(std::string_view start) {
    Search search;
    start = whole_lines(start.substr(0, mojibake_sample_bytes));
    // A sequence cut by the end of the sample is dropped.
    std::size_t end = start.size();
    std::size_t lead = end;
    while (lead > 0 && end - lead < 4 &&
           utf8_continuation(static_cast<unsigned char>(start[lead - 1])))
        --lead;
    if (lead > 0) {
        const int following =
            utf8_lead(static_cast<unsigned char>(start[lead - 1])).following;
        if (following > 0 &&
            end - lead < static_cast<std::size_t>(following))
            end = lead - 1;
    }
    // A byte order mark that an editor wrote before UTF-8 is not looked at.
    const bool mark = start.substr(0, 3) == "\xEF\xBB\xBF";
    const std::size_t skip = mark ? std::min<std::size_t>(3, end) : 0;
    bool multibyte = false;
    if (decode_utf8(start.substr(skip, end - skip), search.original,
                    &multibyte) ||
        decode_utf8(start.substr(skip), search.original, &multibyte)) {
        if (!multibyte) return {};
        search.as_is = score_text(search.original);
        search.explore(search.original, {}, 0);
        if (search.best.kind != Repair::Kind::none)
            search.best.byte_order_mark = mark;
        return search.best;
    }
    const std::string bytes(start);
    // Text that no page reads as Cyrillic text as it stands may still be
    // such text put through a wrong table.
    const Verdict as_is = detect(bytes);
    for (int page = 0; page < page_count; ++page) {
        search.plain_readings.emplace_back();
        read_page(bytes, static_cast<Page>(page), search.plain_readings.back());
    }
    if (as_is.answer <= Answer::mac) {
        read_page(bytes, static_cast<Page>(as_is.answer), search.original);
        search.as_is = score_text(search.original);
        // Written in another page, a few capitals may read as no text
        // (`СССР` in WIN), though the detector reads them as text here:
        // they are then scored as it scored them, else any way back of
        // four letters (`СССР` in KOI undone through -kd: `ииий`) would
        // lead text that reads as no text.
        if (!search.as_is) search.as_is = detected_score(as_is, bytes);
        if (as_is.answer == Answer::koi) {
            // KOI-8R's frame corners are KOI8-U's є, і, ї and ґ.  Too few
            // of them beside letters for the detector to answer KOI8-U
            // (`є, що файл не по` has one, after nothing), they may still
            // read better as Ukrainian, which is then the bar a way back
            // must clear: clean Ukrainian is no damaged Russian.
            std::u32string ukrainian;
            read_koi8u(bytes, ukrainian);
            if (ukrainian != search.original) {
                const std::optional<Score> as_ukrainian = score_text(ukrainian);
                if (as_ukrainian &&
                    (!search.as_is || as_ukrainian->bits > search.as_is->bits))
                    search.as_is = as_ukrainian;
                search.plain_readings.push_back(std::move(ukrainian));
            }
        }
    } else if (as_is.reason == NoEvidence::koi8u) {
        // Read as Ukrainian in KOI8-U: that reading is the text as it
        // stands, scored as any text is, and no repair either.  Damage
        // can land there too (ISO's б, з, л and м through -dk are KOI8-U's
        // і, ї, є and ґ between letters); clean Ukrainian reads far better
        // than any table undone.
        read_koi8u(bytes, search.original);
        search.plain_readings.push_back(search.original);
        search.as_is = score_text(search.original);
    } else if (as_is.reason != NoEvidence::not_cyrillic) {
        return {};
    } else if (as_is.foreign_text) {
        // Good Greek or German as it stands is left so, unless a way back
        // reads as Cyrillic better still (damage can read as Greek a
        // little better than the damaged Cyrillic does).
        auto detector = std::make_unique<Detector>();
        detector->feed(reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
        detector->finish();
        search.foreign_as_is = detector->text_quality().foreign_score;
    }
    // Of a long file, only text that does not read as good text as it
    // stands is tried through the ten tables: that takes time.
    if (bytes.size() >= always_tried_bytes && search.as_is &&
        search.as_is->bits >= least_poor_bits)
        return {};
    const auto tables = cyrillic_modes();
    std::array<bool, 256> present{};
    for (const char b : bytes) present[static_cast<unsigned char>(b)] = true;
    for (int table = 0; table < static_cast<int>(tables.size()); ++table)
        undo_table(search, bytes, present, *tables[table].table, table);
    return search.best;
}

bool still_repairs(const Repair& repair, std::string_view text,
                   const std::u32string& repaired) {
    // Text that no Cyrillic letter came out of (a table of frames, signs)
    // is not judged: the model scores Cyrillic text only.
    if (count_high(repaired) < least_judged_characters ||
        !has_cyrillic_letter(repaired))
        return true;
    const std::optional<Score> score = score_text(repaired);
    // Repaired text that reads as clean text does is a repair, whatever
    // the part as it stands reads as.
    if (score && score->bits >= least_poor_bits) return true;
    // The part as it stands, read as the start was.
    std::optional<Score> as_is;
    std::u32string reading;
    if (repair.from_utf8) {
        if (decode_utf8(text, reading)) as_is = score_text(reading);
    } else {
        const Verdict verdict = detect(std::string(text));
        if (verdict.answer <= Answer::mac) {
            as_is = detected_score(verdict, text);
        } else if (verdict.reason == NoEvidence::koi8u) {
            read_koi8u(text, reading);
            as_is = score_text(reading);
        }
    }
    if (as_is) return score && score->bits >= as_is->bits;
    // Neither reads as text: Cyrillic letters strung in no language's
    // order, what a wrong way back makes of text.
    return score.has_value() ||
           count_cyrillic(repaired) < least_judged_characters;
}

bool apply_repair(const Repair& repair, std::string_view text,
                  std::u32string& repaired) {
    std::string bytes(text);
    std::u32string chars;
    bool in_chars = false;
    if (repair.from_utf8) {
        if (!decode_utf8(bytes, chars)) return false;
        in_chars = true;
    }
    for (const RepairStep& step : repair.steps) {
        switch (step.kind) {
        case RepairStep::Kind::encode:
            if (!in_chars || !encode(chars, step.misread, bytes)) return false;
            in_chars = false;
            break;
        case RepairStep::Kind::decode_utf8:
            if (in_chars || !decode_utf8(bytes, chars)) return false;
            in_chars = true;
            break;
        case RepairStep::Kind::table: {
            if (in_chars) return false;
            const std::string written =
                step.lost_letters.empty() && step.guessed_letters.empty()
                    ? std::string()
                    : bytes;
            for (char& b : bytes)
                b = static_cast<char>(step.undo[static_cast<unsigned char>(b)]);
            give_back_in_words(step, written, bytes);
            choose_in_place(step, written, bytes);
            break;
        }
        case RepairStep::Kind::read_page:
            if (in_chars) return false;
            read_page(bytes, step.page, chars);
            in_chars = true;
            break;
        }
    }
    if (!in_chars) return false;
    repaired = std::move(chars);
    return true;
}

void write_utf8(const std::u32string& text, std::string& out) {
    for (const char32_t c : text) append_utf8(out, c);
}

void write_page(const std::u32string& text, Page page, std::string& out,
                std::uint64_t& missing) {
    std::string bytes;
    std::size_t lacking = 0;
    encode(text, static_cast<Misread>(page), bytes, &lacking);
    out += bytes;
    missing += lacking;
}

std::size_t lost_marks_beside_letters(const Repair& repair,
                                      const std::u32string& repaired) {
    if (repair.kind != Repair::Kind::wrong_table) return 0;
    const unsigned char mark = repair.steps.front().lost_mark;
    if (mark == 0) return 0;
    const auto cyrillic = [](char32_t c) { return c >= 0x400 && c < 0x530; };
    std::size_t count = 0;
    for (std::size_t i = 0; i < repaired.size(); ++i)
        if (repaired[i] == mark &&
            ((i > 0 && cyrillic(repaired[i - 1])) ||
             (i + 1 < repaired.size() && cyrillic(repaired[i + 1]))))
            ++count;
    return count;
}

std::size_t guessed_bytes(const Repair& repair, std::string_view text) {
    if (repair.kind != Repair::Kind::wrong_table) return 0;
    std::array<bool, 256> guessed{};
    for (const auto& [byte, letter] : repair.steps.front().guessed_letters)
        guessed[byte] = true;
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(),
        [&](char b) { return guessed[static_cast<unsigned char>(b)]; }));
}

const char* misread_name(Misread page) {
    switch (page) {
    case Misread::dos: return "DOS-866";
    case Misread::koi: return "KOI-8R";
    case Misread::win: return "WIN-1251";
    case Misread::iso: return "ISO-8859-5";
    case Misread::mac: return "MAC";
    case Misread::latin1: return "Latin-1";
    case Misread::cp1252: return "Windows-1252";
    }
    return "";
}

const char* table_option(int table) {
    return cyrillic_modes()[static_cast<std::size_t>(table)].option.data();
}
