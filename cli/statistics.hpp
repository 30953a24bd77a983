// The statistics report: a file's bytes and line ends, on standard output.
#pragma once

#include <string>

#include "task_result.hpp"

// Counts the file and writes the report; reports any failure itself.
TaskResult report_statistics(const std::string& path);
