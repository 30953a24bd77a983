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

// What the front end starts.  The program passes the real engine; the
// fuzz target passes stand-ins that touch no file.
struct Engine {
    void (*prepare_process)();
    RunResult (*run_single)(const std::string& input_path,
                            const std::string& output_path, Mode mode);
    RunResult (*run_all_tables)(const std::string& input_path,
                                const std::string& output_path);
    StatisticsResult (*report_statistics)(const std::string& path);
    DetectionResult (*report_detection)(const std::string& path);
    // `-gX`: find the page, then convert to target X.
    GuessRunResult (*run_guess_convert)(const std::string& input_path,
                                        const std::string& output_path,
                                        char target);
    // `-GX` over files and folders: the words after the program name in,
    // the exit status out.
    int (*run_tree)(const std::vector<std::string>& arguments);
};

extern const Engine real_engine;

// The whole program, from the command line to the exit status.
int tavrink_main(int argument_count, char* arguments[], const Engine& engine);

// The mode the first argument selects, or nothing when the argument has
// been dealt with completely (help, identification) or is not an option;
// those write their own texts.
std::optional<Mode> parse_options(int argument_count, char* arguments[]);
