#pragma once

#include <optional>
#include <string>

#include "cli/front_end.hpp"

// What the front end asked the stand-in engine to do last; no mode for the
// statistics report.
struct RecordedRun {
    bool started = false;
    std::string input_path;
    std::string output_path;
    std::optional<Mode> mode;
};

extern RecordedRun recorded_run;
extern const Engine stand_in_engine;
