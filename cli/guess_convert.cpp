/*
 * Finds a file's code page and converts it to a target letter, or explains why it leaves the file
 * alone. guess_and_convert reads the input once through guess_page, seeks back to where reading
 * began, and turns the guess into a Plan with plan_for. That plan either ends with a message
 * (unknown, not sure, no table) or runs a UTF-16, table or copy pass. UTF-16 input is first
 * checked whole and read a third time. run_guess_convert opens both streams before calling
 * guess_and_convert, then maps the file outcome to a task result.
 */
#include "guess_convert.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/texts.hpp"
#include "codepages/modes.hpp"
#include "engine/progress.hpp"
#include "engine/utf16_pass.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"

// Any letter other than d, k, w, i or m falls to "UTF-8", not only 'u'.
const char* target_name(char target) {
    switch (target) {
    case 'd': return "DOS";
    case 'k': return "KOI";
    case 'w': return "WIN";
    case 'i': return "ISO";
    case 'm': return "MAC";
    default: return "UTF-8";
    }
}

// Whether the lead is below the margin as -g shows it, to a tenth of a
// bit: a message never calls a lead of "10.0" too small.
bool lead_below_margin(double lead_bits) {
    // Formats to one decimal and reads that back, so the test sees the number -g prints: 9.96
    // prints "10.0" and is not below 10, while 9.94 prints "9.9" and is.
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.1f", lead_bits);
    return std::strtod(shown, nullptr) < not_sure_margin_bits;
}

namespace {

// The six letters -gX accepts, in no particular order; strchr also matches the terminating NUL,
// which guess_target_of rules out separately.
constexpr char target_letters[] = "udkwim";

// What -gX does with what was found.
struct Plan {
    // Only convert and unchanged lead to a pass; unknown, not_sure and no_table end without
    // writing. The default unknown is what plan_for returns untouched for an unknown guess.
    enum class Kind { convert, unchanged, unknown, not_sure, no_table };
    Kind kind = Kind::unknown;
    // Read only for convert plans, and for UTF-16 only when the target is not 'u'; the default is
    // never used as such.
    Mode mode = Mode::koi_utf8;
    const char* source = "";  // label of what was found
    // Converting from UTF-16, in which byte order.
    bool utf16 = false;
    bool big_endian = false;
};

// Builds a three-character option from two letters, e.g. 'k' and 'u' give "-ku".
std::string option_text(char source, char target) {
    return std::string{'-', source, target};
}

}  // namespace

// Example: page letter 'i', target 'w': if no mode answers "-iw", the result is "-iu then -uw". A
// target of 'u' is returned as the direct option without a lookup.
std::string way_to_convert(int page, char target) {
    const char letter = guessed_page_letter(page);
    if (letter == target) return "nothing to convert";
    if (target == 'u' || find_mode_by_option(option_text(letter, target)) != nullptr)
        return option_text(letter, target);
    return option_text(letter, 'u') + " then " + option_text('u', target);
}

namespace {

// Maps the detector's guess to one action; ASCII is unchanged for every target, and UTF-8 is
// unchanged only for target 'u'.
Plan plan_for(const PageGuess& guess, char target) {
    Plan plan;
    switch (guess.kind) {
    case PageGuess::Kind::unknown:
        return plan;
    case PageGuess::Kind::ascii:
        plan.kind = Plan::Kind::unchanged;
        plan.source = "ASCII";
        return plan;
    case PageGuess::Kind::utf8:
        plan.source = "UTF-8";
        if (target == 'u') {
            plan.kind = Plan::Kind::unchanged;
        } else {
            plan.kind = Plan::Kind::convert;
            plan.mode = find_unicode_mode_by_option(option_text('u', target))->mode;
        }
        return plan;
    case PageGuess::Kind::utf16le:
    case PageGuess::Kind::utf16be:
        plan.kind = Plan::Kind::convert;
        plan.utf16 = true;
        plan.big_endian = guess.kind == PageGuess::Kind::utf16be;
        plan.source = plan.big_endian ? "UTF-16BE" : "UTF-16LE";
        // The table to the page, or none for UTF-8.
        if (target != 'u')
            plan.mode = find_unicode_mode_by_option(option_text('u', target))->mode;
        return plan;
    case PageGuess::Kind::page:
        break;
    }
    plan.source = guessed_page_name(guess.page);
    // Not sure only when a runner-up exists; with none (every page reads the text alike) the page
    // is taken whatever the lead. Example: lead 9.94 with a runner-up gives not_sure.
    if (guess.runner_up >= 0 && lead_below_margin(guess.lead_bits)) {
        plan.kind = Plan::Kind::not_sure;
        return plan;
    }
    // The page's own letter equal to the target means nothing to convert, e.g. KOI with -gk.
    const char letter = guessed_page_letter(guess.page);
    if (letter == target) {
        plan.kind = Plan::Kind::unchanged;
    } else if (target == 'u') {
        plan.kind = Plan::Kind::convert;
        plan.mode = find_unicode_mode_by_option(option_text(letter, 'u'))->mode;
    } else if (const TranslationMode* row =
                   find_mode_by_option(option_text(letter, target))) {
        plan.kind = Plan::Kind::convert;
        plan.mode = row->mode;
    } else {
        // Neither a direct table nor UTF-8 as target: the run stops and tells the two-step way.
        plan.kind = Plan::Kind::no_table;
    }
    return plan;
}

// Why UTF-16 text is not converted, or nothing when it is whole.
std::string utf16_fault(const Utf16Check& check, const char* source) {
    // Empty for every outcome but input_invalid; the fault picks between a cut-short last
    // character and an unpaired surrogate.
    if (check.outcome != PassOutcome::input_invalid) return "";
    char text[128];
    std::snprintf(text, sizeof text,
                  check.fault == Utf16Fault::odd_end
                      ? "%s whose last character is cut short, at byte %llu"
                      : "%s with a surrogate that has no partner, at byte %llu",
                  source, static_cast<unsigned long long>(check.bad_offset));
    return text;
}

// Produces a label such as "KOI (found)" from the plan's source and announces the pass toward the
// target's name.
void print_found_label(const Plan& plan, char target) {
    char source[64];
    std::snprintf(source, sizeof source, guess_found_label_format, plan.source);
    run_events().pass_started(source, target_name(target));
}

}  // namespace

// The '\0' test matters because strchr would match the terminator, letting a three-byte "-g"
// followed by NUL through.
std::optional<char> guess_target_of(std::string_view option) {
    if (option.size() == 3 && option[0] == '-' && option[1] == 'g' &&
        std::strchr(target_letters, option[2]) != nullptr && option[2] != '\0')
        return option[2];
    return std::nullopt;
}

FileReport guess_and_convert(RunStreams& streams, bool output_open,
                             const std::string& output_path,
                             const GuessSettings& settings) {
    FileReport result;
    // Every return goes through here: the input is closed, an output still open is discarded (a
    // leftover temporary is reported with errno), and the outcome is stored.
    auto end = [&](FileOutcome outcome) {
        if (streams.input >= 0) os_close(streams.input);
        streams.input = -1;
        if (output_open && !discard_output(streams.output))
            run_events().temporary_not_removed(streams.output.temporary_path,
                                               errno);
        output_open = false;
        result.outcome = outcome;
        return result;
    };
    std::uint64_t start = 0;
    // The input is read twice, once to guess and once to convert, so it must be made readable
    // again from `start`.
    if (make_input_rereadable(streams, start) != RunResult::done)
        return end(FileOutcome::failed);
    std::uint64_t bytes = 0, lines = 0;
    // guess_page may stop before the end once the answer is settled, so `bytes` and `lines` can
    // fall short of the file.
    switch (guess_page(streams.input, result.guess, bytes, lines)) {
    case GuessRead::done:
        break;
    case GuessRead::read_failed:
        report_read_failure(streams);
        return end(FileOutcome::failed);
    case GuessRead::changed:
        report_input_changed(streams);
        return end(FileOutcome::failed);
    }
    FileStatus status;
    // A regular file reports its size past `start`; anything else reports what the guess read.
    // Example: a 100000-byte file, start 0, guess stopping at 65536 gives 100000.
    result.bytes = os_file_status(streams.input, status) &&
                           status.kind == FileKind::regular
                       ? status.size - start
                       : bytes;
    // Back to where the guess began, so the pass reads the same bytes.
    if (!os_seek(streams.input, start)) {
        report_read_failure(streams);
        return end(FileOutcome::failed);
    }
    const Plan plan = plan_for(result.guess, settings.target);
    const char* path = streams.input_path.c_str();
    if (plan.utf16) {
        // Read once whole before anything is written: damaged text is
        // left alone, as damaged UTF-8 is.
        const Utf16Check check = check_utf16_pass(streams.input, plan.big_endian);
        switch (check.outcome) {
        case PassOutcome::done:
            break;
        case PassOutcome::input_invalid:
            // A damaged UTF-16 file becomes an unknown guess, so it counts as no evidence rather
            // than a failure.
            result.guess.kind = PageGuess::Kind::unknown;
            result.guess.reason = utf16_fault(check, plan.source);
            print_message(message_guess_unknown, path,
                          result.guess.reason.c_str());
            return end(FileOutcome::unknown);
        case PassOutcome::read_failed:
            report_read_failure(streams);
            return end(FileOutcome::failed);
        // Any other outcome is reported as the input having changed.
        default:
            report_input_changed(streams);
            return end(FileOutcome::failed);
        }
        if (!os_seek(streams.input, start)) {
            report_read_failure(streams);
            return end(FileOutcome::failed);
        }
    }
    switch (plan.kind) {
    case Plan::Kind::unknown:
        print_message(message_guess_unknown, path, result.guess.reason.c_str());
        return end(FileOutcome::unknown);
    case Plan::Kind::not_sure: {
        const char* first = guessed_page_name(result.guess.page);
        const char* second = guessed_page_name(result.guess.runner_up);
        const std::string first_option =
            way_to_convert(result.guess.page, settings.target);
        const std::string second_option =
            way_to_convert(result.guess.runner_up, settings.target);
        // The runner-up's name goes into the report's detail; the message offers a way to convert
        // as either page.
        result.detail = second;
        print_message(message_guess_not_sure, path, first, second, first,
                      result.guess.lead_bits, first_option.c_str(), first,
                      second_option.c_str(), second);
        return end(FileOutcome::not_sure);
    }
    case Plan::Kind::no_table: {
        const std::string to_utf8 =
            option_text(guessed_page_letter(result.guess.page), 'u');
        const std::string from_utf8 = option_text('u', settings.target);
        // Counted as failed, with the reason kept in the detail and the two UTF-8 steps suggested.
        result.detail = std::string("no table from ") + plan.source + " to " +
                        target_name(settings.target);
        print_message(message_guess_no_table, plan.source,
                      target_name(settings.target), to_utf8.c_str(),
                      from_utf8.c_str());
        return end(FileOutcome::failed);
    }
    case Plan::Kind::unchanged:
    case Plan::Kind::convert:
        break;
    }
    // Decided before the dry-run exit so a dry run reports what it would have done.
    const FileOutcome success = plan.kind == Plan::Kind::convert
                                    ? FileOutcome::converted
                                    : FileOutcome::unchanged;
    if (settings.dry_run) return end(success);
    // Already in the target, and the output would replace the input: nothing is written, and the
    // counts come from the guess read.
    if (plan.kind == Plan::Kind::unchanged &&
        (settings.in_place || (output_open && streams.output.replaces_input))) {
        if (settings.single) {
            print_found_label(plan, settings.target);
            print_message("%s", guess_left_alone_text);
        }
        run_counts().bytes += bytes;
        run_counts().lines += lines;
        return end(FileOutcome::unchanged);
    }
    // The output is opened only once something is to be written, so a file left alone creates no
    // output.
    if (!output_open) {
        if (!open_output(output_path, streams.output)) {
            report_open_failure(output_path);
            return end(FileOutcome::failed);
        }
        guard_replaced_input(streams, settings.in_place);
        streams.output.folder = settings.folder;
        output_open = true;
    }
    if (settings.single) print_found_label(plan, settings.target);
    // Kept so that only this file's replaced characters are reported.
    const std::uint64_t replaced_before = run_counts().replaced;
    // UTF-16 goes through its own pass, with a page table or nullptr for UTF-8; otherwise a table
    // conversion or a plain copy for unchanged files.
    RunResult run =
        plan.utf16 ? run_utf16_pass(streams, plan.big_endian,
                                    settings.target == 'u'
                                        ? nullptr
                                        : find_unicode_mode(plan.mode)->page)
        : plan.kind == Plan::Kind::convert ? run_conversion_pass(streams, plan.mode)
                                           : run_copy_pass(streams);
    output_open = false;  // finish_run_streams closes or discards it
    run = finish_run_streams(streams, run);
    if (run != RunResult::done) return end(FileOutcome::failed);
    if (settings.single) {
        if (plan.kind == Plan::Kind::unchanged)
            print_message("%s", guess_copied_text);
        run_events().pass_done();
        if (run_counts().replaced > replaced_before)
            run_events().characters_replaced(
                run_counts().replaced - replaced_before,
                target_name(settings.target));
    }
    return end(success);
}

// The output is opened here before guessing, hence `true`; unknown and not sure become
// no_evidence, everything else not converted or unchanged becomes failed.
TaskResult run_guess_convert(const std::string& input_path,
                                 const std::string& output_path, char target) {
    RunStreams streams;
    if (open_run_streams(input_path, output_path, streams) != RunResult::done)
        return TaskResult::failed;
    GuessSettings settings;
    settings.target = target;
    const FileReport result =
        guess_and_convert(streams, true, output_path, settings);
    switch (result.outcome) {
    case FileOutcome::converted:
    case FileOutcome::unchanged:
        return TaskResult::done;
    case FileOutcome::unknown:
    case FileOutcome::not_sure:
        return TaskResult::no_evidence;
    case FileOutcome::failed:
        break;
    }
    return TaskResult::failed;
}
