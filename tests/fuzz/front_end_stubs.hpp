#pragma once

#include <optional>
#include <string>

#include "cli/front_end.hpp"

// What the front end asked the stand-in engine to do last; no mode for the
// statistics report and the runs that find a code page.
struct RecordedRun {
    bool started = false;
    std::string input_path;
    std::string output_path;
    std::optional<Mode> mode;
    bool detection = false;  // -g, -gX or -GX
};

extern RecordedRun recorded_run;
extern const RunHooks stand_in_engine;
