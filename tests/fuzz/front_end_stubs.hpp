#pragma once

#include <string>

// What the front end asked the stand-in engine to do last.
struct RecordedRun {
    bool started = false;
    std::string input_path;
    std::string output_path;
    int mode = 0;
};

extern RecordedRun recorded_run;
