#include "all_tables.hpp"

#include <cerrno>
#include <cstdio>

#include "codepages/modes.hpp"
#include "io_buffer.hpp"
#include "os.hpp"
#include "progress.hpp"
#include "run.hpp"

namespace {

constexpr char section_banner[] =
    "\n\n-----=====@@@@@##### %s -> %s #####@@@@@=====-----\n\n";

constexpr char message_unable_to_spool[] =
    "\n\a\tUnable to keep a copy of \"%s\": %s.\n";

int report_spool_failure(const RunStreams& streams) {
    const std::string reason = os_error_text(errno);
    report(message_unable_to_spool, streams.input_path.c_str(),
           reason.c_str());
    return run_input_failed;
}

// An input that cannot be read twice (a pipe, a terminal) is copied once
// into an anonymous scratch file, which then stands in for it.
int make_input_rereadable(RunStreams& streams) {
    if (os_rewind(streams.input)) return run_done;
    const int spool = os_create_spool();
    if (spool < 0) return report_spool_failure(streams);
    const IoBuffer buffer = io_buffer();
    for (;;) {
        const long count = os_read(streams.input, buffer.data, buffer.size);
        if (count < 0) {
            const int result = report_read_failure(streams);
            os_close(spool);
            return result;
        }
        if (count == 0) break;
        if (!os_write_all(spool, buffer.data,
                          static_cast<std::size_t>(count))) {
            const int result = report_spool_failure(streams);
            os_close(spool);
            return result;
        }
    }
    os_close(streams.input);
    streams.input = spool;
    if (!os_rewind(spool)) return report_spool_failure(streams);
    return run_done;
}

int write_section_banner(RunStreams& streams, const TranslationMode& mode) {
    char banner[128];
    const int length = std::snprintf(banner, sizeof banner, section_banner,
                                     mode.source_label, mode.target_label);
    if (!write_output(streams.output, banner, static_cast<std::size_t>(length)))
        return report_write_failure(streams.output);
    return run_done;
}

int run_all_passes(RunStreams& streams) {
    int result = make_input_rereadable(streams);
    for (const TranslationMode& mode : cyrillic_modes()) {
        if (result != run_done) break;
        result = write_section_banner(streams, mode);
        if (result != run_done) break;
        print_pass_label(mode.source_label, mode.target_label);
        result = run_conversion_pass(streams, mode.code);
        if (result != run_done) break;
        print_done();
        if (!os_rewind(streams.input)) result = report_read_failure(streams);
    }
    return result;
}

}  // namespace

int run_all_tables(const std::string& input_path,
                   const std::string& output_path) {
    RunStreams streams;
    const int result = open_run_streams(input_path, output_path, streams);
    if (result != run_done) return result;
    return finish_run_streams(streams, run_all_passes(streams));
}
