#include "statistics.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "engine/input.hpp"
#include "engine/progress.hpp"
#include "engine/run.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"
#include "texts.hpp"

namespace {

// Counts the whole file into the process counters.
StatisticsResult count_file(const std::string& path) {
    const int descriptor = open_input(path);
    if (descriptor < 0) {
        report_open_failure(path);
        return StatisticsResult::not_read;
    }
    RunStreams streams;
    streams.input = descriptor;
    streams.input_path = path;
    InputReader input(descriptor);
    const unsigned char* block;
    std::size_t size;
    bool counted = false;
    while (input.next(block, size)) {
        if (size == 0) {
            counted = true;
            break;
        }
        count_block(block, size);
        if (!input.intact()) break;
    }
    if (!counted) {
        if (input.changed())
            report_input_changed(streams);
        else
            report_read_failure(streams);
    }
    os_close(descriptor);
    return counted ? StatisticsResult::done : StatisticsResult::not_read;
}

// Writes to standard output; a failure is reported with its reason.
bool write_report(const std::string& text) {
    if (print_on_standard_output(text)) return true;
    const std::string reason = os_error_text(errno);
    report(message_unable_to_write_standard_output, reason.c_str());
    return false;
}

[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...) {
    char text[128];
    std::va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return std::string(text, static_cast<std::size_t>(std::clamp(
                                 length, 0, static_cast<int>(sizeof text) - 1)));
}

}  // namespace

StatisticsResult report_statistics(const std::string& path) {
    if (path.empty()) {
        report(message_missing_file_name);
        return StatisticsResult::missing_path;
    }
    // The report's two halves sit on one screen line with "done." between.
    const std::string_view format = statistics_heading_format;
    const std::size_t hole = format.find("%s");
    const std::string heading = std::string(format.substr(0, hole)) + path +
                                std::string(format.substr(hole + 2));
    if (!write_report(heading)) return StatisticsResult::not_written;

    const StatisticsResult counted = count_file(path);
    if (counted != StatisticsResult::done) return counted;
    print_done();
    if (!write_report(formatted(statistics_report_format,
                                static_cast<unsigned long long>(line_counter),
                                static_cast<unsigned long long>(byte_counter))))
        return StatisticsResult::not_written;
    return StatisticsResult::done;
}
