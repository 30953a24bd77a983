// Fuzzes the command line: the input, split at NUL bytes, is the argument
// list; the front end must never crash, must answer with a known status,
// start with the banner, and hand the engine exactly the paths it was given.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/tree_run.hpp"
#include "front_end_stubs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"tavrink"};
    std::string word;
    for (std::size_t i = 0; i < size && words.size() < 8; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (size > 0) words.push_back(word);
    std::vector<char*> arguments;
    for (std::string& each : words) arguments.push_back(each.data());
    arguments.push_back(nullptr);

    char* said = nullptr;
    std::size_t said_size = 0;
    FILE* console = open_memstream(&said, &said_size);
    FILE* real_stderr = stderr;
    stderr = console;
    recorded_run = {};
    const int status =
        tavrink_main(static_cast<int>(words.size()), arguments.data(),
                     stand_in_engine);
    stderr = real_stderr;
    std::fclose(console);
    const std::string err(said, said_size);
    std::free(said);

    const std::string banner_start = "TAVRINK. Version 1.46 ";
    // Only -g answers 3, for a file that shows no evidence.
    const bool detection = recorded_run.started && recorded_run.detection;
    if (status < 0 || status > (detection ? 3 : 2) || err.compare(0, banner_start.size(), banner_start) != 0)
        std::abort();
    // A run is started only with an input path, and gets exactly the given
    // paths: the output only when there are exactly three arguments.
    if (recorded_run.started && recorded_run.mode && !detection) {
        if (words.size() < 3 || recorded_run.input_path != words[2]) std::abort();
        const std::string expected_output = words.size() == 4 ? words[3] : "";
        if (recorded_run.output_path != expected_output) std::abort();
        if (status == 1) std::abort();
    }
    // A folder run (-GX) reads its own flags and paths, so any of them may
    // come first and none at all is its own usage error.
    const bool tree = words.size() > 1 && tree_target_of(words[1]).has_value();
    if (detection && !tree &&
        (words.size() < 3 || recorded_run.input_path != words[2] || status == 1))
        std::abort();
    // Nothing started ends with status 1, but for an output name that is
    // there and empty, which fails as a missing file name does.
    const bool empty_output = words.size() == 4 && words[3].empty();
    if (!recorded_run.started &&
        !(status == 1 || (status == 2 && empty_output &&
                          err.find("Missing file name.") != std::string::npos)))
        std::abort();
    if (recorded_run.started && empty_output && recorded_run.mode &&
        !detection)
        std::abort();
    // An unknown option is quoted back exactly as given.
    if (err.find("Unknown option") != std::string::npos &&
        err.find("\"" + words[1] + "\"") == std::string::npos)
        std::abort();
    return 0;
}
