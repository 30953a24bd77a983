// What a run tells, as the tool's texts on standard error.
#pragma once

#include "engine/run_events.hpp"

// Reports every run event on standard error in the tool's own texts; it is final, so no subclass
// can change that wording.
class ConsoleEvents final : public RunEvents {
public:
    void pass_started(const char* source_label,
                      const char* target_label) override;
    void pass_done() override;
    // Each call prints the next spinner step, not a count or a share of the work.
    void progress_step() override;
    void writing_standard_output() override;
    void hex_dump_started() override;
    void characters_replaced(std::uint64_t count,
                             const char* page_label) override;
    void missing_file_name() override;
    void not_opened(const std::string& path, int error) override;
    void not_read(const std::string& path, int error) override;
    void changed_while_read(const std::string& path) override;
    void not_utf8(const std::string& path, std::uint64_t offset) override;
    void input_is_output(const std::string& path) override;
    void input_may_be_output(const std::string& path, int error) override;
    void not_written(const std::string& path, int error) override;
    void converted_text_kept(const std::string& temporary) override;
    void temporary_not_removed(const std::string& temporary,
                               int error) override;
    void not_spooled(const std::string& path, int error) override;

private:
    // Which spinner step progress_step prints next; it starts at 0 and is the only state kept
    // between events.
    unsigned spinner_index_ = 0;
};
