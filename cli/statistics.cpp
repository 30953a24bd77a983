#include "statistics.hpp"

#include <cstdio>

#include "engine/input.hpp"
#include "engine/progress.hpp"
#include "engine/run.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"
#include "texts.hpp"

namespace {

// Counts the whole file into the process counters; false if it cannot be
// read to its end.
bool count_file(int descriptor) {
    InputReader input(descriptor);
    const unsigned char* block;
    std::size_t size;
    while (input.next(block, size)) {
        if (size == 0) return true;
        count_block(block, size);
        if (!input.intact()) return false;
    }
    return false;
}

}  // namespace

StatisticsResult report_statistics(const std::string& path) {
    if (path.empty()) {
        report(message_missing_file_name);
        return StatisticsResult::missing_path;
    }
    std::printf(statistics_heading_format, path.c_str());
    // The report's two halves sit on one screen line with "done." between.
    std::fflush(stdout);

    const int descriptor = os_open_for_reading(path);
    const bool counted = descriptor >= 0 && count_file(descriptor);
    if (!counted) {
        report_open_failure(path);
        if (descriptor >= 0) os_close(descriptor);
        return StatisticsResult::not_read;
    }
    os_close(descriptor);
    print_done();
    std::printf(statistics_report_format,
                static_cast<unsigned long long>(line_counter),
                static_cast<unsigned long long>(byte_counter));
    std::fflush(stdout);
    return StatisticsResult::done;
}
