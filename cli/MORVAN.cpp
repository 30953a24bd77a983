// tavrink: converts text between the 8-bit Cyrillic code pages, and between
// ASCII and EBCDIC, byte for byte.
//
//   tavrink option input_file [output_file]
//
// Exit status: 0 after a run that succeeded, 2 after a run that failed,
// 1 for help, identification, statistics and option errors.

#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <string>
#include <vector>

#include "codepages/modes.hpp"
#include "engine/all_tables.hpp"
#include "engine/os.hpp"
#include "engine/progress.hpp"
#include "engine/run.hpp"
#include "options.hpp"
#include "statistics.hpp"
#include "texts.hpp"

namespace {

constexpr int status_run_succeeded = 0;
constexpr int status_not_run = 1;
constexpr int status_run_failed = 2;

constexpr char message_invalid_options[] = "\n\a\tInvalid options set.\n";
constexpr char message_unknown_option[] = "\n\a\tUnknown option: \"%s\".\n";

void print_exit_message() { report("All done.\n"); }

// Whole seconds since `start`, on a clock that no one can set, so a clock
// change cannot make the time negative.
std::int64_t whole_seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

void print_run_report(std::int64_t elapsed_seconds) {
    const double elapsed = static_cast<double>(elapsed_seconds);
    const double speed =
        (static_cast<double>(byte_counter) + 1) / (elapsed + 1);
    report("Lines: %" PRIu64 ", chars: %" PRIu64
           ", time: %-.0f sec, speed: %-.0f cps.\n",
           line_counter, byte_counter, elapsed, speed);
}

}  // namespace

int parse_options(int argument_count, char* arguments[]) {
    const std::string option = arguments[1];
    if (option.empty() || option[0] != '-') {
        report(message_invalid_options);
        return 0;
    }
    switch (option.size() > 1 ? option[1] : '\0') {
    case '?':
    case 'H':
    case 'h':
        print_usage();
        return 0;
    case 'V':
    case 'v':
        print_identification();
        return 0;
    case 'a':
        return MODE_ALL_TABLES;
    case 's':
        if (argument_count < 3)
            report(message_invalid_options);
        else
            report_statistics(arguments[2]);
        return 0;
    default:
        break;
    }
    if (const TranslationMode* mode = find_mode_by_option(option)) {
        print_pass_label(mode->source_label, mode->target_label);
        return mode->code;
    }
    if (option == "--h") return MODE_HEX_DUMP;
    report(message_unknown_option, option.c_str());
    return 0;
}

int main(int argument_count, char* system_arguments[]) {
    os_prepare_process();
    // On Windows the arguments come as UTF-8 from the wide command line, so
    // that any file name can be given.
    std::vector<std::string> words =
        os_arguments(argument_count, system_arguments);
    std::vector<char*> argument_list;
    for (std::string& word : words) argument_list.push_back(word.data());
    argument_list.push_back(nullptr);
    argument_count = static_cast<int>(words.size());
    char** arguments = argument_list.data();

    print_banner();
    if (argument_count < 2) {
        print_usage();
        return status_not_run;
    }
    const int mode = parse_options(argument_count, arguments);
    if (mode == 0) return status_not_run;
    if (argument_count == 2) {
        print_usage();
        return status_not_run;
    }

    static const bool exit_message_registered =
        std::atexit(print_exit_message) == 0;
    (void)exit_message_registered;
    const auto start = std::chrono::steady_clock::now();
    const std::string input_path = arguments[2];
    const std::string output_path = argument_count == 4 ? arguments[3] : "";
    const int result = mode == MODE_ALL_TABLES
                           ? run_all_tables(input_path, output_path)
                           : run_single(input_path, output_path, mode);
    const std::int64_t elapsed = whole_seconds_since(start);

    if (result != run_done) return status_run_failed;
    if (mode != MODE_HEX_DUMP) print_run_report(elapsed);
    return status_run_succeeded;
}
