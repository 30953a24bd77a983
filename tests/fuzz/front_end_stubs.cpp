// Stand-ins for everything the front end starts, so that the fuzzer drives
// the real option parsing, texts and reports without touching any file.

#include <string>

#include "cli/statistics.hpp"
#include "engine/all_tables.hpp"
#include "engine/os.hpp"
#include "engine/progress.hpp"
#include "engine/run.hpp"
#include "front_end_stubs.hpp"

RecordedRun recorded_run;

void os_prepare_process() {}

std::vector<std::string> os_arguments(int argument_count, char* arguments[]) {
    return std::vector<std::string>(arguments, arguments + argument_count);
}

int run_single(const std::string& input_path, const std::string& output_path,
               int mode) {
    recorded_run = {true, input_path, output_path, mode};
    // Some runs succeed and count, some fail, as real ones would.
    if (input_path.size() % 3 == 0) return run_input_failed;
    byte_counter += input_path.size();
    line_counter += output_path.size();
    return run_done;
}

int run_all_tables(const std::string& input_path,
                   const std::string& output_path) {
    return run_single(input_path, output_path, 255);
}

int report_statistics(const std::string& path) {
    recorded_run = {true, path, "", -1};
    return 0;
}
