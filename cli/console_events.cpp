/*
 * Turns each RunEvents callback into one of the tool's message texts on standard error through
 * print_message, so the engine reports what happens without knowing the wording. Callbacks that
 * carry an OS error number turn it into text with os_error_text before printing. The only state
 * kept from one call to the next is the spinner position.
 */
#include "console_events.hpp"

#include "platform/console.hpp"
#include "platform/os.hpp"
#include "texts.hpp"

void ConsoleEvents::pass_started(const char* source_label,
                                 const char* target_label) {
    print_message(pass_label_format, source_label, target_label);
}

void ConsoleEvents::pass_done() { print_message(done_text); }

void ConsoleEvents::progress_step() {
    print_message(spinner_step_format, spinner_steps[spinner_index_]);
    // The index wraps to zero when it reaches sizeof spinner_steps - 1, so the spinner cycles and
    // never prints the array's last byte.
    if (++spinner_index_ == sizeof spinner_steps - 1) spinner_index_ = 0;
}

void ConsoleEvents::writing_standard_output() {
    print_message(using_standard_output_text);
}

void ConsoleEvents::hex_dump_started() {
    print_message(producing_hex_dump_text);
}

void ConsoleEvents::characters_replaced(std::uint64_t count,
                                        const char* page_label) {
    print_message(replaced_report_format,
                  static_cast<unsigned long long>(count), page_label);
}

void ConsoleEvents::missing_file_name() {
    print_message(message_missing_file_name);
}

// Two messages: the path that could not be opened, then the reason on a message of its own.
void ConsoleEvents::not_opened(const std::string& path, int error) {
    const std::string reason = os_error_text(error);
    print_message(message_unable_to_open, path.c_str());
    print_message(message_reason, reason.c_str());
}

// Unlike not_opened, the path and the reason go into one message.
void ConsoleEvents::not_read(const std::string& path, int error) {
    const std::string reason = os_error_text(error);
    print_message(message_unable_to_read, path.c_str(), reason.c_str());
}

void ConsoleEvents::changed_while_read(const std::string& path) {
    print_message(message_input_changed, path.c_str());
}

void ConsoleEvents::not_utf8(const std::string& path, std::uint64_t offset) {
    print_message(message_not_utf8, path.c_str(),
                  static_cast<unsigned long long>(offset));
}

void ConsoleEvents::input_is_output(const std::string& path) {
    print_message(message_input_is_output, path.c_str());
}

void ConsoleEvents::input_may_be_output(const std::string& path, int error) {
    const std::string reason = os_error_text(error);
    print_message(message_input_may_be_output, path.c_str(), reason.c_str());
}

void ConsoleEvents::not_written(const std::string& path, int error) {
    const std::string reason = os_error_text(error);
    // An empty path stands for standard output, which has its own message with no name in it.
    if (path.empty())
        print_message(message_unable_to_write_standard_output, reason.c_str());
    else
        print_message(message_unable_to_write, path.c_str(), reason.c_str());
}

// Names the temporary file that still holds the converted text.
void ConsoleEvents::converted_text_kept(const std::string& temporary) {
    print_message(message_converted_text_kept, temporary.c_str());
}

// The temporary file is named together with the OS reason it could not be deleted.
void ConsoleEvents::temporary_not_removed(const std::string& temporary,
                                          int error) {
    const std::string reason = os_error_text(error);
    print_message(message_temporary_not_removed, temporary.c_str(),
                  reason.c_str());
}

void ConsoleEvents::not_spooled(const std::string& path, int error) {
    const std::string reason = os_error_text(error);
    print_message(message_unable_to_spool, path.c_str(), reason.c_str());
}
