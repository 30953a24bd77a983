// The statistics report: a file's bytes and line ends, on standard output.
#pragma once

#include <string>

enum class StatisticsResult {
    done,
    missing_path,
    not_read,     // not opened, not readable, or changed while read
    not_written,  // the report could not be written
};

// Counts the file and writes the report; reports any failure itself.
StatisticsResult report_statistics(const std::string& path);
