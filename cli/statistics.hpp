// The statistics report: a file's bytes and line ends, on standard output.
#pragma once

#include <string>

// 0 done, 1 empty path, 2 file not readable.
int report_statistics(const std::string& path);
