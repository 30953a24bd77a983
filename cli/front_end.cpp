#include "front_end.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/all_tables.hpp"
#include "engine/block_writer.hpp"
#include "engine/progress.hpp"
#include "kernels/kernels.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"
#include "console_events.hpp"
#include "repair.hpp"
#include "texts.hpp"
#include "tree_run.hpp"

namespace {

constexpr int status_run_succeeded = 0;
constexpr int status_not_run = 1;
constexpr int status_run_failed = 2;
// `-g` found nothing that tells the pages apart: a script must not take
// the first line for a page.
constexpr int status_no_evidence = 3;

// The version in the revision keyword: the text after its first space, up
// to the next one.
std::string program_version() {
    const std::string_view keyword = revision_keyword;
    const std::size_t start = keyword.find(' ') + 1;
    return std::string(keyword.substr(start, keyword.find(' ', start) - start));
}

void print_usage() { print_message("%s", usage_text); }

void print_exit_message() { print_message(all_done_text); }

// TAVRINK_KERNEL may name the kernel set to use; one this build lacks or
// this CPU cannot run is an error, never quietly replaced by another.
bool choose_kernel_set() {
    const char* forced = std::getenv("TAVRINK_KERNEL");
    const std::string_view name = forced != nullptr ? forced : "";
    switch (choose_kernels(name)) {
    case KernelChoice::chosen:
        break;
    case KernelChoice::unknown_name: {
        std::string names;
        for (const KernelSet* set : built_kernel_sets())
            names += (names.empty() ? "" : ", ") + std::string(set->name);
        print_message(message_unknown_kernel_set, forced, names.c_str());
        return false;
    }
    case KernelChoice::not_runnable:
        print_message(message_kernel_set_not_runnable, forced);
        return false;
    }
    const char* show = std::getenv("TAVRINK_SHOW_KERNEL");
    if (show != nullptr && *show != '\0')
        print_message(kernel_set_format, kernels().name);
    return true;
}

// TAVRINK_THREADS may say how many threads a pass runs on: 1, or 2 even on
// one processor; unset, two when the process may use several processors.
// Set but empty is no count: an error like any other.
bool choose_thread_count() {
    const char* chosen = std::getenv("TAVRINK_THREADS");
    if (chosen == nullptr) return true;
    const std::string_view count = chosen;
    if (count == "1" || count == "2") {
        set_pass_threads(count == "1" ? 1 : 2);
        return true;
    }
    print_message(message_unknown_thread_count, chosen);
    return false;
}

// Whether the words ask for something that converts no text (usage,
// identification, statistics, -g), which the kernel set and thread count
// do not concern: a bad setting of either does not stop it.
bool converts_nothing(const std::vector<std::string>& words) {
    if (words.size() < 2) return true;
    const std::string& option = words[1];
    if (tree_target_of(option) || guess_target_of(option)) return false;
    if (option.size() < 2 || option[0] != '-') return true;
    return std::string_view("?HhVvsg").find(option[1]) != std::string_view::npos;
}

// Whole seconds since `start`, on a clock that no one can set, so a clock
// change cannot make the time negative.
std::int64_t whole_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

void print_run_report(const RunCounts& counts, std::int64_t elapsed_seconds) {
    const double elapsed = static_cast<double>(elapsed_seconds);
    const double speed =
        (static_cast<double>(counts.bytes) + 1) / (elapsed + 1);
    print_message(run_report_format,
                  static_cast<unsigned long long>(counts.lines),
                  static_cast<unsigned long long>(counts.bytes), elapsed,
                  speed);
}

// The label of a pass that one option selects, before its run starts.
void announce_pass(Mode mode, RunEvents& events) {
    if (const TranslationMode* row = find_mode(mode))
        events.pass_started(row->source_label, row->target_label);
    else if (const UnicodeMode* row = find_unicode_mode(mode))
        events.pass_started(row->source_label, row->target_label);
}

}  // namespace

const RunHooks real_engine = {
    os_prepare_process,
    run_single,
    run_all_tables,
    report_statistics,
    report_detection,
    run_guess_convert,
    run_repair,
    run_tree,
};

Request parse_options(int argument_count, char* arguments[]) {
    using Task = Request::Task;
    const std::string option = arguments[1];
    // As Windows users ask for help.
    if (option == "/?") return {Task::usage};
    if (option.empty() || option[0] != '-') return {Task::invalid_options};
    switch (option.size() > 1 ? option[1] : '\0') {
    case '?':
    case 'H':
    case 'h':
        return {Task::usage};
    case 'V':
    case 'v':
        return {Task::identification};
    case 'a':
        return {Task::convert, Mode::all_tables};
    case 's':
        if (argument_count >= 3) return {Task::statistics};
        return {Task::invalid_options};
    case 'g':
        // An option this project added: the option is right, the file is
        // what is missing.
        if (argument_count >= 3) return {Task::detection};
        return {Task::missing_file_name};
    default:
        break;
    }
    if (const TranslationMode* row = find_mode_by_option(option))
        return {Task::convert, row->mode};
    if (const UnicodeMode* row = find_unicode_mode_by_option(option))
        return {Task::convert, row->mode};
    if (option == "--h") return {Task::convert, Mode::hex_dump};
    return {Task::unknown_option};
}

int tavrink_main(int argument_count, char* system_arguments[],
                 const RunHooks& engine) {
    // What the runs started here count and tell.
    RunCounts counts;
    ConsoleEvents events;
    const ActiveRun run(counts, events);
    engine.prepare_process();
    // On Windows the arguments come as UTF-8 from the wide command line, so
    // that any file name can be given.
    std::vector<std::string> words;
    const bool arguments_read =
        os_arguments(argument_count, system_arguments, words);
    const int reason = errno;
    std::vector<char*> argument_list;
    for (std::string& word : words) argument_list.push_back(word.data());
    argument_list.push_back(nullptr);
    argument_count = static_cast<int>(words.size());
    char** arguments = argument_list.data();

    print_message(banner_format, program_version().c_str(), makers_notice);
    if (!arguments_read) {
        print_message(message_unreadable_command_line,
                      os_error_text(reason).c_str());
        return status_run_failed;
    }
    if (!converts_nothing(words) &&
        (!choose_kernel_set() || !choose_thread_count()))
        return status_run_failed;
    if (argument_count < 2) {
        print_usage();
        return status_not_run;
    }
    if (tree_target_of(arguments[1]))
        return engine.run_tree(
            std::vector<std::string>(words.begin() + 1, words.end()));
    const std::optional<char> guess_target = guess_target_of(arguments[1]);
    if (guess_target && argument_count == 2) {
        print_usage();
        return status_not_run;
    }
    // `-rX`: repair text that went through a wrong decoding.
    const std::optional<char> repair_target = repair_target_of(arguments[1]);
    if (repair_target && argument_count == 2) {
        print_message(message_missing_file_name);
        return status_not_run;
    }
    const Request request = guess_target || repair_target
                                ? Request{Request::Task::find_and_convert}
                                : parse_options(argument_count, arguments);
    const Mode mode = request.mode;
    switch (request.task) {
    case Request::Task::usage:
        print_usage();
        return status_not_run;
    case Request::Task::identification:
        print_message(identification_format, main_identification,
                      tables_identification);
        return status_not_run;
    case Request::Task::invalid_options:
        print_message(message_invalid_options);
        return status_not_run;
    case Request::Task::missing_file_name:
        print_message(message_missing_file_name);
        return status_not_run;
    case Request::Task::unknown_option:
        print_message(message_unknown_option, arguments[1]);
        return status_not_run;
    // The report stands in for a run: a report that was made and written
    // ends like the other answers, one that failed like a failed run.
    case Request::Task::statistics:
        return engine.report_statistics(arguments[2]) == TaskResult::done
                   ? status_not_run
                   : status_run_failed;
    case Request::Task::detection:
        switch (engine.report_detection(arguments[2])) {
        case TaskResult::done:
            return status_run_succeeded;
        case TaskResult::no_evidence:
            return status_no_evidence;
        case TaskResult::failed:
            break;
        }
        return status_run_failed;
    case Request::Task::convert:
        announce_pass(mode, events);
        break;
    case Request::Task::find_and_convert:
        break;
    }
    if (argument_count == 2) {
        // The original options answer with the usage text; the UTF-8 ones,
        // which this project added, say what is missing.
        if (find_unicode_mode(mode) != nullptr)
            print_message(message_missing_file_name);
        else
            print_usage();
        return status_not_run;
    }

    static const bool exit_message_registered =
        std::atexit(print_exit_message) == 0;
    (void)exit_message_registered;
    const auto start = std::chrono::steady_clock::now();
    const std::string input_path = arguments[2];
    const std::string output_path = argument_count == 4 ? arguments[3] : "";
    // An output name that is there but empty (a script's unset variable)
    // is no request for standard output.
    if (argument_count == 4 && output_path.empty()) {
        print_message(message_missing_file_name);
        return status_run_failed;
    }
    // -rX and -gX decide for themselves whether anything is written.
    if (repair_target || guess_target) {
        const TaskResult task =
            repair_target
                ? engine.run_repair(input_path, output_path, *repair_target)
                : engine.run_guess_convert(input_path, output_path,
                                           *guess_target);
        if (task == TaskResult::failed) return status_run_failed;
        if (task == TaskResult::no_evidence) return status_no_evidence;
        print_run_report(counts, whole_seconds_since(start));
        return status_run_succeeded;
    }
    const RunResult result =
        mode == Mode::all_tables
            ? engine.run_all_tables(input_path, output_path)
            : engine.run_single(input_path, output_path, mode);
    const std::int64_t elapsed = whole_seconds_since(start);

    if (result != RunResult::done) return status_run_failed;
    if (mode != Mode::hex_dump) print_run_report(counts, elapsed);
    return status_run_succeeded;
}
