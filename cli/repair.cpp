#include "repair.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cli/texts.hpp"
#include "detect/mojibake.hpp"
#include "engine/input.hpp"
#include "engine/progress.hpp"
#include "engine/run.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"

namespace {

constexpr char target_letters[] = "udkwim";
// The pages' option letters, in the order of `Page`.
constexpr char page_letters[] = "dkwim";

// The page of a page's option letter, or -1 (for UTF-8's u).
int target_page(char target) {
    const char* letter = std::strchr(page_letters, target);
    return letter != nullptr && target != '\0'
               ? static_cast<int>(letter - page_letters)
               : -1;
}

const char* target_name(char target) {
    constexpr const char* names[] = {"DOS", "KOI", "WIN", "ISO", "MAC"};
    const int page = target_page(target);
    return page < 0 ? "UTF-8" : names[page];
}

const char* short_name(Page page) {
    return answer_name(answer_of(page));
}

// What the text really is, for the pass label.
const char* original_name(const Repair& repair) {
    const RepairStep& last = repair.steps.back();
    return last.kind == RepairStep::Kind::read_page ? short_name(last.page)
                                                    : "UTF-8";
}

std::string printed_line(const char* format, const char* a = "",
                         const char* b = "", const char* c = "",
                         const char* d = "", const char* e = "") {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, c, d, e);
    return text;
}

// What the text really is, one line.
std::string kind_line(const Repair& repair) {
    const RepairStep& first = repair.steps.front();
    const RepairStep& last = repair.steps.back();
    switch (repair.kind) {
    case Repair::Kind::read_wrong:
        return printed_line(mojibake_read_wrong_format,
                            misread_name(static_cast<Misread>(last.page)),
                            misread_name(repair.steps[repair.steps.size() - 2]
                                             .misread));
    case Repair::Kind::wrong_table: {
        const std::string option = table_option(first.table);
        const std::string from = option.substr(1, 1), to = option.substr(2, 1);
        auto page_of = [](const std::string& letter) {
            return short_name(static_cast<Page>(target_page(letter[0])));
        };
        return printed_line(mojibake_wrong_table_format, short_name(last.page),
                            option.c_str(), page_of(from), page_of(to));
    }
    default:
        break;
    }
    if (repair.steps.size() > 2)
        return printed_line(mojibake_utf8_twice_format,
                            misread_name(repair.steps[2].misread),
                            misread_name(first.misread));
    return printed_line(mojibake_utf8_once_format, misread_name(first.misread));
}

// The first repaired line with a character above 0x7F, as UTF-8 a terminal
// shows, at most 240 bytes.
std::string repaired_line(const std::u32string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(U'\n', begin);
        if (end == std::u32string::npos) end = text.size();
        bool high = false;
        for (std::size_t i = begin; i < end && !high; ++i) high = text[i] >= 0x80;
        if (high) {
            std::u32string line;
            for (std::size_t i = begin; i < end; ++i) {
                const char32_t c = text[i];
                // A CR is left out, as -g leaves it out of the line it
                // shows: CR LF line ends would show as a '?' at the end.
                if (c == U'\r') continue;
                line += (c < 0x20 && c != '\t') || (c >= 0x7F && c < 0xA0) ? U'?'
                                                                           : c;
            }
            std::string out;
            write_utf8(line, out);
            if (out.size() > 240) {
                std::size_t cut = 240;
                while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
                    --cut;
                out.resize(cut);
            }
            return out;
        }
        begin = end + 1;
    }
    return {};
}

// What the line of the marks not told back names: the mark, the table's
// option and the page the table writes, which lacks those letters.
struct LostMarks {
    std::string mark, option;
    const char* page;
};

LostMarks lost_marks_of(const Repair& repair) {
    const RepairStep& table = repair.steps.front();
    LostMarks marks{std::string(1, static_cast<char>(table.lost_mark)),
                    table_option(table.table), nullptr};
    marks.page = short_name(static_cast<Page>(target_page(marks.option[2])));
    return marks;
}

// How long a piece without a line end may grow before it is cut.
constexpr std::size_t long_line_bytes = 1 << 20;

// The text repaired from UTF-8 that started with a byte order mark, read
// wrong with the rest: the mark is dropped, as a conversion from UTF-8
// drops it.
void drop_byte_order_mark(std::u32string& repaired) {
    if (!repaired.empty() && repaired.front() == U'\uFEFF') repaired.erase(0, 1);
}

// Writes one piece of the input repaired, which is left in `repaired`;
// false when it cannot be undone.
// `marks_left` counts the marks the table may have written for letters
// that stay beside letters, not told back.
bool write_piece(const Repair& repair, std::string_view piece, char target,
                 Output& output, bool& write_failed,
                 std::uint64_t& marks_left, std::uint64_t& guessed,
                 std::u32string& repaired, bool file_start) {
    if (!apply_repair(repair, piece, repaired)) return false;
    if (file_start) drop_byte_order_mark(repaired);
    marks_left += lost_marks_beside_letters(repair, repaired);
    guessed += guessed_bytes(repair, piece);
    std::string out;
    const int page = target_page(target);
    if (page < 0)
        write_utf8(repaired, out);
    else
        write_page(repaired, static_cast<Page>(page), out, run_counts().replaced);
    if (!write_output(output, out.data(), out.size())) write_failed = true;
    return true;
}

}  // namespace

std::optional<char> repair_target_of(std::string_view option) {
    if (option.size() == 3 && option[0] == '-' && option[1] == 'r' &&
        option[2] != '\0' && std::strchr(target_letters, option[2]) != nullptr)
        return option[2];
    return std::nullopt;
}

std::string mojibake_report(std::string_view start, const std::string& path) {
    const Repair repair = find_repair(start);
    if (repair.kind == Repair::Kind::none) return {};
    std::string text = kind_line(repair);
    char as_is[32];
    if (repair.bits_as_is > -1e300)
        std::snprintf(as_is, sizeof as_is, mojibake_as_is_format,
                      repair.bits_as_is);
    else
        std::snprintf(as_is, sizeof as_is, "%s", mojibake_as_is_no_text);
    char scores[256];
    std::snprintf(scores, sizeof scores, mojibake_scores_format,
                  language_name(repair.language), repair.bits_repaired, as_is);
    text += scores;
    std::u32string repaired;
    const bool cut = start.size() > mojibake_sample_bytes;
    const std::string_view sample =
        start.substr(0, std::min(start.size(), mojibake_sample_bytes))
            .substr(leading_mark_bytes(repair));
    const std::size_t end = cut ? sample.rfind('\n') : sample.size();
    if (end != std::string_view::npos &&
        apply_repair(repair, sample.substr(0, end), repaired)) {
        drop_byte_order_mark(repaired);
        const std::string line = repaired_line(repaired);
        if (!line.empty())
            text += printed_line(mojibake_line_format, line.c_str());
        // A mark the table wrote for letters, where the repair could not
        // tell it from the mark itself: the repair is then no exact one.
        const std::size_t lost = lost_marks_beside_letters(repair, repaired);
        if (lost > 0) {
            const LostMarks marks = lost_marks_of(repair);
            text += printed_line(mojibake_lost_marks_format,
                                 std::to_string(lost).c_str(), marks.mark.c_str(),
                                 marks.option.c_str(), marks.mark.c_str(),
                                 marks.page);
        }
    }
    if (end != std::string_view::npos) {
        const std::size_t guessed = guessed_bytes(repair, sample.substr(0, end));
        if (guessed > 0)
            text += printed_line(mojibake_guessed_format,
                                 std::to_string(guessed).c_str(),
                                 table_option(repair.steps.front().table));
    }
    text += printed_line(mojibake_command_format, os_shell_word(path).c_str());
    return text;
}

TaskResult run_repair(const std::string& input_path,
                           const std::string& output_path, char target) {
    RunStreams streams;
    if (open_run_streams(input_path, output_path, streams) != RunResult::done)
        return TaskResult::failed;
    const char* path = streams.input_path.c_str();
    const std::uint64_t replaced_before = run_counts().replaced;
    InputReader input(streams.input);
    std::string pending;
    std::uint64_t written_to = 0;  // input bytes repaired and written
    std::uint64_t marks_left = 0;
    std::uint64_t guessed = 0;  // bytes given back by a guess
    bool file_start = true;     // no piece written yet
    std::optional<std::uint64_t> not_utf8_at;  // where UTF-8 input is not
    Repair repair;
    bool decided = false, ended = false, write_failed = false;
    std::uint64_t unspun = counted_bytes();  // counted, the spinner not turned
    // As for every conversion, the spinner turns only for a named output.
    const bool spinning =
        streams.output.kind != Output::Kind::standard_output;
    // What the run comes to once its output is put in place or dropped:
    // putting it in place may fail too (forcing it to the disk, the
    // rename, an input changed in place meanwhile).
    auto stop = [&](RunResult result) {
        return finish_run_streams(streams, result) == RunResult::done
                   ? TaskResult::done
                   : TaskResult::failed;
    };
    auto left_alone = [&]() {
        finish_run_streams(streams, RunResult::input_failed);
        return TaskResult::no_evidence;
    };
    // Repairs and writes the pending bytes a part at a time, and holds
    // each part to the repair: a part runs from where the last ended
    // through the first line end after 16 KiB (the end of the input ends
    // the last), so the parts are the same however the input arrives.
    // When a part cannot be repaired, or reads no better repaired (the
    // rest of the file went through another decoding, or none),
    // `written_to` is moved to where it cannot.
    auto flush = [&]() {
        std::size_t done = 0;  // pending bytes repaired and written
        for (;;) {
            const std::string_view rest = std::string_view(pending).substr(done);
            std::size_t end = 0;
            const std::size_t line =
                rest.size() >= mojibake_sample_bytes
                    ? rest.find('\n', mojibake_sample_bytes - 1)
                    : std::string_view::npos;
            if (line != std::string_view::npos)
                end = line + 1;
            else if (ended)
                end = rest.size();
            else if (rest.size() >= long_line_bytes)
                // A line that never ends is cut too once it is long (at a
                // line end or after an ASCII byte), so that memory and
                // time stay bounded however long the line.
                end = whole_piece_end(rest, repair.steps.front().lost_mark);
            if (end == 0) break;
            const std::string_view piece = rest.substr(0, end);
            std::u32string repaired;
            if (!write_piece(repair, piece, target, streams.output,
                             write_failed, marks_left, guessed, repaired,
                             file_start)) {
                std::u32string line_text;
                for (std::size_t at = 0; at < end;) {
                    const std::size_t next =
                        std::min(piece.find('\n', at), end - 1) + 1;
                    const std::string_view failed = piece.substr(at, next - at);
                    if (!apply_repair(repair, failed, line_text)) {
                        // UTF-8 mojibake that is no UTF-8 there fails as
                        // any conversion from UTF-8 does.
                        const std::size_t valid = utf8_valid_bytes(failed);
                        if (repair.from_utf8 && valid < failed.size())
                            not_utf8_at = written_to + valid;
                        break;
                    }
                    written_to += next - at;
                    at = next;
                }
                return false;
            }
            file_start = false;
            if (!still_repairs(repair, piece, repaired)) return false;
            written_to += end;
            done += end;
            if (write_failed || done == pending.size()) break;
        }
        pending.erase(0, done);
        return true;
    };
    for (;;) {
        const unsigned char* block;
        std::size_t size;
        if (!input.next(block, size)) {
            if (input.changed()) return stop(report_input_changed(streams));
            return stop(report_read_failure(streams));
        }
        if (size == 0) {
            ended = true;
        } else {
            count_block(block, size);
            // The spinner turns once the pass label is out.
            if (decided && spinning) spin_progress_since(unspun);
            if (decided) unspun = counted_bytes();
            pending.append(reinterpret_cast<const char*>(block), size);
            if (!input.intact()) return stop(report_input_changed(streams));
        }
        if (!decided && (ended || pending.size() >= mojibake_sample_bytes)) {
            decided = true;
            repair = find_repair(pending);
            if (repair.kind == Repair::Kind::none) {
                print_message(message_nothing_to_repair, path);
                return left_alone();
            }
            // Not written, as a conversion from UTF-8 writes none.
            pending.erase(0, leading_mark_bytes(repair));
            written_to += leading_mark_bytes(repair);
            char source[64];
            std::snprintf(source, sizeof source, repair_label_format,
                          original_name(repair));
            run_events().pass_started(source, target_name(target));
            if (spinning) spin_progress_since(unspun);
            unspun = counted_bytes();
        }
        if (decided && !flush()) {
            if (not_utf8_at)
                print_message(message_not_utf8, path,
                              static_cast<unsigned long long>(*not_utf8_at));
            else
                print_message(message_repair_failed, path,
                              static_cast<unsigned long long>(written_to));
            return stop(RunResult::input_failed);
        }
        if (write_failed) return stop(report_write_failure(streams.output));
        if (ended) break;
    }
    const TaskResult result = stop(RunResult::done);
    if (result != TaskResult::done) return result;
    run_events().pass_done();
    if (marks_left > 0) {
        const LostMarks marks = lost_marks_of(repair);
        print_message(repair_lost_marks_format,
                      static_cast<unsigned long long>(marks_left),
                      marks.mark.c_str(), marks.option.c_str(),
                      marks.mark.c_str(), marks.page);
    }
    if (guessed > 0)
        print_message(repair_guessed_format,
                      static_cast<unsigned long long>(guessed),
                      table_option(repair.steps.front().table));
    if (run_counts().replaced > replaced_before)
        run_events().characters_replaced(run_counts().replaced - replaced_before,
                                         target_name(target));
    return result;
}
