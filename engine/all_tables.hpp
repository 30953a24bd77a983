// The all-tables run: the input converted with each of the ten Cyrillic
// tables in turn, one section after another in one output, each under a
// banner naming its conversion.
#pragma once

#include <string>

#include "run.hpp"

// The banner over each section, filled with the conversion's two labels.
inline constexpr char section_banner_format[] =
    "\n\n-----=====@@@@@##### %s -> %s #####@@@@@=====-----\n\n";

RunResult run_all_tables(const std::string& input_path,
                         const std::string& output_path);
