/*
 * Builds the -g report. The file is read until it ends or the detector needs no more, and
 * report_text turns the verdict into text. Where the text could have gone through a wrong
 * decoding, a mojibake report on the file's start is added before the whole report is written. For
 * a code page the report ranks the other pages by their score gap and gives the command that
 * converts the file; the sample line goes through the chosen page's tables, so a terminal shows it
 * as UTF-8.
 */
#include "detection.hpp"

#include <algorithm>

#include "codepages/unicode.hpp"
#include "detect/detector.hpp"
#include "engine/whole_input.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"
#include "report_text.hpp"
#include "detect/mojibake.hpp"
#include "repair.hpp"
#include "texts.hpp"

namespace {

// shown_line indexes this table with an Answer cast to int, so the answers up to Answer::mac must
// take the same numbers as the page entries.
constexpr const auto& page_tables = cyrillic_pages;

// The longest sample line shown, in bytes of its UTF-8.
constexpr std::size_t shown_line_limit = 240;

// `text`, valid UTF-8, cut to at most `limit` bytes between two characters.
std::string cut_between_characters(std::string text, std::size_t limit) {
    // Text within the limit is returned whole.
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Steps back over continuation bytes (10xxxxxx) so the cut falls before the lead byte of a
    // character. Example: limit 240 where byte 240 continues a two-byte letter whose lead byte is
    // 239 moves end to 239, and resize drops that whole letter.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

// The sample line as UTF-8 that a terminal shows as text, cut at
// shown_line_limit bytes: through the page, or as it is for UTF-8 and
// ASCII, with control characters shown as '?'.
std::string shown_line(const std::string& raw, Answer answer) {
    std::string out;
    // Answers up to mac are code pages: each byte is read through the page, control characters are
    // replaced, and the rest is copied from the page's UTF-8 encoding table.
    if (answer <= Answer::mac) {
        const UpperHalf& page = *page_tables[static_cast<int>(answer)];
        const Utf8Tables tables = make_utf8_tables(page);
        for (const char c : raw) {
            const unsigned char byte = static_cast<unsigned char>(c);
            // The lower half is ASCII and stands for itself.
            const char32_t point = byte < 0x80 ? byte : page[byte - 0x80];
            // C0 controls other than tab, and DEL with the C1 range, show as '?' so the sample
            // cannot send control codes to the terminal.
            if ((point < 0x20 && point != '\t') ||
                (point >= 0x7F && point < 0xA0)) {
                out += '?';
                continue;
            }
            // Each entry holds its byte count in the top eight bits and the UTF-8 bytes from the
            // lowest byte up: a two-byte character has 2 in bits 24-31 and its lead byte in bits
            // 0-7.
            const std::uint32_t packed = tables.encode[byte];
            for (std::uint32_t k = 0; k < packed >> 24; ++k)
                out += static_cast<char>(packed >> (8 * k) & 0xFF);
        }
        return cut_between_characters(out, shown_line_limit);
    }
    // Any other answer copies bytes as they are, with control bytes below 0x20 other than tab
    // shown as '?'.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(raw[i]);
        if (byte < 0x80) {
            out += byte < 0x20 && byte != '\t' ? '?' : static_cast<char>(byte);
            continue;
        }
        // A whole sequence is copied; the detector has checked it, so one
        // left incomplete was cut by the end of the sample.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        // A stray continuation byte, or a sequence that would run past the end, ends the copy at
        // that point.
        if (byte < 0xC0 || i + length > raw.size()) break;
        out.append(raw, i, length);
        i += length - 1;
    }
    return cut_between_characters(out, shown_line_limit);
}

// Where UTF-8 or UTF-16 is damaged: how many bad places and the first,
// and where the last character is cut short.
std::string damage_lines(const char* bad_format, std::uint64_t bad,
                         std::uint64_t first_bad, const char* cut_format,
                         bool cut, std::uint64_t cut_at) {
    std::string text;
    // Each part appears only when there is damage of that kind, so intact text gives an empty
    // string.
    if (bad > 0)
        text += printed(bad_format, static_cast<unsigned long long>(bad),
                        static_cast<unsigned long long>(first_bad));
    if (cut) text += printed(cut_format, static_cast<unsigned long long>(cut_at));
    return text;
}

std::string report_text(const Verdict& verdict, const std::string& path) {
    const char* name = answer_name(verdict.answer);
    std::string text = filled(detection_answer_format, name);
    // Every UNKNOWN case returns here at once, so those reports never show a sample line; reasons
    // not listed get the no-letters text.
    switch (verdict.answer) {
    case Answer::unknown:
        switch (verdict.reason) {
        case NoEvidence::empty:
            return text + detection_empty_text;
        case NoEvidence::not_cyrillic:
            return text + detection_not_cyrillic_text;
        case NoEvidence::koi8u:
            return text + detection_koi8u_text;
        case NoEvidence::binary:
            return text + printed(detection_binary_format,
                                  unsigned{verdict.binary_byte},
                                  static_cast<unsigned long long>(
                                      verdict.binary_offset));
        default:
            return text + detection_no_letters_text;
        }
    case Answer::utf8:
        text += damage_lines(detection_utf8_damaged_format, verdict.utf8_errors,
                             verdict.utf8_first_error, detection_utf8_cut_format,
                             verdict.utf8_cut, verdict.utf8_cut_at);
        // The plain UTF-8 line is added only when nothing was reported as damaged.
        if (verdict.utf8_errors == 0 && !verdict.utf8_cut)
            text += detection_utf8_text;
        break;
    case Answer::utf16le:
    case Answer::utf16be:
        text += printed(detection_utf16_format,
                        verdict.answer == Answer::utf16le ? "little" : "big",
                        verdict.byte_order_mark ? "with" : "without");
        text += damage_lines(detection_utf16_damaged_format, verdict.utf16_lone,
                             verdict.utf16_first_lone, detection_utf16_cut_format,
                             verdict.utf16_cut, verdict.utf16_cut_at);
        break;
    case Answer::ascii:
        text += detection_ascii_text;
        break;
    // The code pages: the other pages are listed after the chosen one, then the language and the
    // convert command.
    default: {
        const int chosen = static_cast<int>(verdict.answer);
        int order[page_count] = {0, 1, 2, 3, 4};
        // A stable sort by score, highest first, so pages with equal scores stay in page order.
        // The chosen page is skipped, and each other page shows bits[chosen] - bits[page]: 40.0
        // against 31.5 shows 8.5.
        std::stable_sort(std::begin(order), std::end(order), [&](int a, int b) {
            return verdict.bits[a] > verdict.bits[b];
        });
        text += filled(detection_runners_up_format, name);
        bool first = true;
        for (const int page : order) {
            if (page == chosen) continue;
            if (!first) text += detection_runner_up_separator;
            first = false;
            text += printed(detection_runner_up_format,
                            answer_name(answer_of(static_cast<Page>(page))),
                            verdict.bits[chosen] - verdict.bits[page]);
            // Pages flagged in same_text get an extra note after their gap.
            if (verdict.same_text[page]) text += detection_same_text;
        }
        text += filled(detection_language_format,
                       language_name(verdict.language));
        // Quoted for the shell the command will be pasted into.
        text += filled(printed(detection_convert_format,
                               page_option_letter(static_cast<Page>(chosen)),
                               "%s"),
                       os_shell_word(path));
        break;
    }
    }
    // Every answer that reaches this point gets the sample line, when the detector kept one.
    if (!verdict.sample.empty())
        text += filled(detection_line_format,
                       shown_line(verdict.sample, verdict.answer));
    return text;
}

}  // namespace

TaskResult report_detection(const std::string& path) {
    // With no file name nothing is read; the message is printed here.
    if (path.empty()) {
        print_message(message_missing_file_name);
        return TaskResult::failed;
    }
    Detector detector;
    std::string start;  // the file's start, to look for mojibake in
    const bool read = read_whole_input(
        path, [&](const unsigned char* data, std::size_t size) {
            // Only the first mojibake_sample_bytes are kept, gathered across blocks; blocks after
            // that add nothing.
            if (start.size() < mojibake_sample_bytes)
                start.append(reinterpret_cast<const char*>(data),
                             std::min(size, mojibake_sample_bytes - start.size()));
            detector.feed(data, size);
            // Returning false stops the read once the detector needs no more input.
            return !detector.done();
        });
    // A failed read ends the task as failed, and no report is written.
    if (!read) return TaskResult::failed;
    const Verdict verdict = detector.finish();
    // The verdict's text comes first; a mojibake section may be added, and the whole report is
    // written in one call.
    std::string text = report_text(verdict, path);
    // Text that went through a wrong decoding: only where it can be.
    if ((verdict.answer <= Answer::utf8 && verdict.utf8_errors == 0 &&
         !verdict.utf8_cut) ||
        verdict.reason == NoEvidence::not_cyrillic ||
        verdict.reason == NoEvidence::koi8u)
        text += mojibake_report(start, path);
    if (!write_report(text))
        return TaskResult::failed;
    // An UNKNOWN answer still writes its report but returns no_evidence, so the caller can exit
    // with a status of its own.
    return verdict.answer == Answer::unknown ? TaskResult::no_evidence
                                             : TaskResult::done;
}
