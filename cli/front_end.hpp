// The front end: banner, option, at most one run, report, exit status.
//
//   tavrink option input_file [output_file]
//
// Exit status: 0 after a run that succeeded, 2 after a run or statistics
// report that failed (or a kernel set or a command line that cannot be
// had), 1 for help, identification, a statistics report and option errors.
// `-g` exits 0 with an answer, 3 when the file shows no evidence either
// way, and 2 when it cannot be read or the answer cannot be written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/detection.hpp"
#include "cli/guess_convert.hpp"
#include "cli/statistics.hpp"
#include "codepages/modes.hpp"
#include "engine/run.hpp"

// The runs and reports the front end starts.  The program passes the real
// engine's; the fuzz target passes stand-ins that touch no file.
struct RunHooks {
    void (*prepare_process)();
    RunResult (*run_single)(const std::string& input_path,
                            const std::string& output_path, Mode mode);
    RunResult (*run_all_tables)(const std::string& input_path,
                                const std::string& output_path);
    TaskResult (*report_statistics)(const std::string& path);
    TaskResult (*report_detection)(const std::string& path);
    // `-gX`: find the page, then convert to target X.
    TaskResult (*run_guess_convert)(const std::string& input_path,
                                    const std::string& output_path,
                                    char target);
    // `-rX`: repair text that went through a wrong decoding, into target X.
    TaskResult (*run_repair)(const std::string& input_path,
                             const std::string& output_path, char target);
    // `-GX` over files and folders: the words after the program name in,
    // the exit status out.
    int (*run_tree)(const std::vector<std::string>& arguments);
};

extern const RunHooks real_engine;

// The whole program, from the command line to the exit status.
int tavrink_main(int argument_count, char* arguments[], const RunHooks& engine);

// What the command line asks for.  The parser only says; the front end
// writes the texts and starts the runs.
struct Request {
    enum class Task {
        convert,           // a run in `mode`
        statistics,        // -s: count the file
        detection,         // -g: tell the file's code page
        find_and_convert,  // -gX: find the page, then convert
        usage,             // help was asked for
        identification,
        invalid_options,
        missing_file_name,
        unknown_option,    // the first argument, quoted back
    };
    Task task;
    Mode mode = Mode::hex_dump;  // for convert
};

// What the first argument asks for (-gX and -GX are told apart before).
Request parse_options(int argument_count, char* arguments[]);
