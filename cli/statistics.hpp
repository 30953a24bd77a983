// The statistics report: a file's bytes and line ends, on standard output.
#pragma once

#include <string>

enum class StatisticsResult { done, missing_path, not_read };

StatisticsResult report_statistics(const std::string& path);
