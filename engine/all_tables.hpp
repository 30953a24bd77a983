// The all-tables run: the input converted with each of the ten Cyrillic
// tables in turn, one section after another in one output, each under a
// banner naming its conversion.
#pragma once

#include <string>

#include "run.hpp"

RunResult run_all_tables(const std::string& input_path,
                         const std::string& output_path);
