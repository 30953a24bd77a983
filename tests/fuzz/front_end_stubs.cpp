// Stand-ins for everything the front end starts, so that the fuzzer drives
// the real option parsing, texts and reports without touching any file.

#include "front_end_stubs.hpp"

#include "engine/progress.hpp"

RecordedRun recorded_run;

namespace {

void prepare_nothing() {}

RunResult record_single(const std::string& input_path,
                        const std::string& output_path, Mode mode) {
    recorded_run = {true, input_path, output_path, mode};
    // Some runs succeed and count, some fail, as real ones would.
    if (input_path.size() % 3 == 0) return RunResult::input_failed;
    run_counts().bytes += input_path.size();
    run_counts().lines += output_path.size();
    return RunResult::done;
}

RunResult record_all_tables(const std::string& input_path,
                            const std::string& output_path) {
    return record_single(input_path, output_path, Mode::all_tables);
}

TaskResult record_statistics(const std::string& path) {
    recorded_run = {true, path, "", std::nullopt};
    return TaskResult::done;
}

TaskResult record_detection(const std::string& path) {
    recorded_run = {true, path, "", std::nullopt, true};
    // Some files tell their page, some show no evidence, some fail.
    switch (path.size() % 3) {
    case 0: return TaskResult::failed;
    case 1: return TaskResult::no_evidence;
    default: return TaskResult::done;
    }
}

TaskResult record_guess_convert(const std::string& input_path,
                                    const std::string& output_path, char) {
    recorded_run = {true, input_path, output_path, std::nullopt, true};
    switch (input_path.size() % 3) {
    case 0: return TaskResult::failed;
    case 1: return TaskResult::no_evidence;
    default: return TaskResult::done;
    }
}

int record_tree(const std::vector<std::string>& arguments) {
    recorded_run = {true, arguments.size() > 1 ? arguments[1] : "", "",
                    std::nullopt, true};
    return static_cast<int>(arguments.size() % 4);
}

}  // namespace

const RunHooks stand_in_engine = {
    prepare_nothing,
    record_single,
    record_all_tables,
    record_statistics,
    record_detection,
    record_guess_convert,
    record_guess_convert,  // -rX records and answers as -gX does
    record_tree,
};
