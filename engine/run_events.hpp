// What a run tells as it goes, and what it counts.
//
// The engine says what happened, with its data, and never writes to the
// console itself: the front end implements RunEvents and decides what the
// user sees.  Every `error` is the errno value the failure left.
#pragma once

#include <cstdint>
#include <string>

class RunEvents {
public:
    // A pass from `source_label` to `target_label` begins, and ends well.
    virtual void pass_started(const char* source_label,
                              const char* target_label) = 0;
    virtual void pass_done() = 0;
    // Another stretch of a long conversion is written.
    virtual void progress_step() = 0;
    virtual void writing_standard_output() = 0;
    virtual void hex_dump_started() = 0;
    // A conversion from UTF-8 wrote `count` characters that `page_label`
    // has not as '?'.
    virtual void characters_replaced(std::uint64_t count,
                                     const char* page_label) = 0;

    // Failures.  `path` is the path as given.
    virtual void missing_file_name() = 0;
    virtual void not_opened(const std::string& path, int error) = 0;
    virtual void not_read(const std::string& path, int error) = 0;
    virtual void changed_while_read(const std::string& path) = 0;
    virtual void not_utf8(const std::string& path, std::uint64_t offset) = 0;
    virtual void input_is_output(const std::string& path) = 0;
    virtual void input_may_be_output(const std::string& path, int error) = 0;
    // An empty `path` is standard output.
    virtual void not_written(const std::string& path, int error) = 0;
    // The rename failed; the complete converted text stays in `temporary`.
    virtual void converted_text_kept(const std::string& temporary) = 0;
    virtual void temporary_not_removed(const std::string& temporary,
                                       int error) = 0;
    // A copy of an input that cannot be read twice could not be made.
    virtual void not_spooled(const std::string& path, int error) = 0;

protected:
    ~RunEvents() = default;
};

// What a run counts: the input bytes its passes read, the 0x0A bytes among
// them, and the characters a conversion from UTF-8 wrote as '?'.  A run of
// several passes (all tables) counts the sum of its passes.
struct RunCounts {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t replaced = 0;
};
