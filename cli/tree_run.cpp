#include "tree_run.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <map>
#include <set>

#include "cli/console_events.hpp"
#include "cli/guess_convert.hpp"
#include "cli/page_guess.hpp"
#include "cli/texts.hpp"
#include "codepages/utf8_rules.hpp"
#include "engine/block_writer.hpp"
#include "engine/output.hpp"
#include "engine/progress.hpp"
#include "engine/tree.hpp"
#include "platform/console.hpp"
#include "platform/os.hpp"
#include "platform/tree_os.hpp"

namespace {

// The first failure to write the list or the summary (errno), or 0: the
// list is the run's result, so a run whose list was lost fails.
int list_write_error = 0;

void write_out(const char* data, std::size_t size) {
    if (!os_write_all(standard_output_descriptor, data, size) &&
        list_write_error == 0)
        list_write_error = errno != 0 ? errno : EIO;
}

constexpr int status_done = 0;
constexpr int status_usage = 1;
constexpr int status_failed = 2;
constexpr int status_left_alone = 3;

struct TreeOptions {
    char target = 'u';
    bool dry_run = false;
    bool script = false;
    std::string into;
    unsigned workers = 0;
    std::vector<std::string> paths;
};

// --- Records between the walk and the workers ---------------------------
// Fields separated by NUL bytes; paths are whole bytes, never text.

std::vector<std::string> fields_of(const std::string& record) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = record.find('\0', start);
        fields.push_back(record.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

std::string joined(const std::vector<std::string>& fields) {
    std::string record;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) record += '\0';
        record += fields[i];
    }
    return record;
}

// Settings the job function reads; the same in every worker, which is a
// copy of this process.
TreeOptions options;

std::string job_of(const TreeEntry& entry) {
    return joined({std::string(1, options.target), options.dry_run ? "1" : "0",
                   std::to_string(entry.status.device),
                   std::to_string(entry.status.file), entry.path,
                   entry.output,
                   entry.output_folder
                       ? std::to_string(entry.output_folder->device)
                       : "",
                   entry.output_folder ? std::to_string(entry.output_folder->file)
                                       : ""});
}

// One line of what the file's messages said: the bells, tabs and line
// ends that set them apart on a console dropped.  The paths in them keep
// every byte, a line end in a name too, for the list to show as \xHH.
std::string one_line(const std::string& messages,
                     const std::vector<std::string>& paths) {
    std::string line;
    for (std::size_t i = 0; i < messages.size();) {
        bool copied = false;
        for (const std::string& path : paths)
            if (!path.empty() && messages.compare(i, path.size(), path) == 0) {
                line += path;
                i += path.size();
                copied = true;
                break;
            }
        if (copied) continue;
        const char c = messages[i++];
        if (c == '\a') continue;
        if (c == '\n' || c == '\t' || c == '\r') {
            if (!line.empty() && line.back() != ' ') line += ' ';
            continue;
        }
        line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// A file that standard output or standard error goes into would take the
// list or the messages into its converted text: it is left alone.
bool is_where_reports_go(int input) {
    FileStatus file;
    if (!os_file_status(input, file) || file.kind != FileKind::regular)
        return false;
    for (const int written :
         {standard_output_descriptor, standard_error_descriptor}) {
        FileStatus other;
        if (os_file_status(written, other) && os_same_file(file, other))
            return true;
    }
    return false;
}

// The files of this worker's batch whose replacements are held back
// (hold_replacements): where their results are among those in hand, the
// result's fields and what the file's messages said so far; and whether
// putting it in place failed.
struct HeldFile {
    std::size_t result;
    std::vector<std::string> fields;
    std::string messages, input, output;
    bool failed = false;
};
// Each thread's own, the list through a pointer never freed (a thread's
// own objects that have destructors crash the MinGW build as it ends).
std::vector<HeldFile>& held_files() {
    thread_local auto* files = new std::vector<HeldFile>;
    return *files;
}
thread_local std::size_t results_in_hand = 0;
// Whether a file of the results in hand was put in place at once (not
// held): its result is not to wait, nor are those of files held when no
// more may be.
thread_local bool placed_in_hand = false;

// The folder part of a path, up to its last separator.
std::string folder_part(const std::string& path) {
#ifdef _WIN32
    const std::size_t separator = path.find_last_of("/\\");
#else
    const std::size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? "" : path.substr(0, separator);
}

// A held file that could not be put in place: its result says so, with
// what its messages then say, as if it had failed at once.
void fail_held_file(HeldFile& file, const std::string& messages,
                    std::vector<std::string>& results) {
    file.failed = true;
    file.fields.front() = std::to_string(static_cast<int>(FileOutcome::failed));
    file.fields.back() = one_line(messages, {file.input, file.output});
    results[file.result] = joined(file.fields);
}

// Takes one step (close_held or rename_held) for each held file not failed
// yet, in the order they were converted, with what the step says added to
// the file's messages; a file the step fails is failed in its result.
void step_held_files(RunResult (*step)(std::size_t),
                     std::vector<std::string>& results) {
    RunCounts counts;
    ConsoleEvents events;
    const ActiveRun run(counts, events);
    for (std::size_t held = 0; held < held_files().size(); ++held) {
        HeldFile& file = held_files()[held];
        if (file.failed) continue;
        std::string messages = file.messages;
        capture_messages(&messages);
        const RunResult result = step(held);
        capture_messages(nullptr);
        if (result != RunResult::done) fail_held_file(file, messages, results);
    }
}

// Each held file's data forced to the disk and the file closed (see
// os_start_worker).
void settle(std::vector<std::string>& results) {
    step_held_files(close_held, results);
}

// How the old file that an output replaced in place stands once renamed
// away (see Output::input_left), for the file's result; empty when not
// known.
std::string left_field(const FileStatus& left) {
    return left.kind == FileKind::regular ? std::to_string(left.changed) : "";
}

// Then each renamed over its target, and their folders synced, each once.
void complete(std::vector<std::string>& results) {
    step_held_files(rename_held, results);
    for (std::size_t held = 0; held < held_files().size(); ++held) {
        HeldFile& file = held_files()[held];
        if (file.failed) continue;
        file.fields[10] = left_field(held_input_left(held));
        results[file.result] = joined(file.fields);
    }
    end_held();
    held_files().clear();
    results_in_hand = 0;
    placed_in_hand = false;
}

bool due() { return placed_in_hand || held_outputs_full(); }

// The files of one folder are put in place together, and handed back,
// before a file of another folder is begun: a run stopped there has
// finished the folders before it.
bool apart(const std::string& job) {
    return !held_files().empty() &&
           folder_part(fields_of(job)[5]) != folder_part(held_files().back().output);
}

std::string work(const std::string& job) {
    // What the file's run counts and tells, its own on whichever thread
    // converts it.
    RunCounts counts;
    ConsoleEvents events;
    const ActiveRun run(counts, events);
    const std::vector<std::string> fields = fields_of(job);
    const std::size_t held_before = held_output_count();
    GuessSettings settings;
    settings.target = fields[0][0];
    settings.dry_run = fields[1] == "1";
    settings.single = false;
    if (!fields[6].empty())
        settings.folder = FileIdentity{std::stoull(fields[6]), std::stoull(fields[7])};
    EntryStatus listed;
    listed.device = std::stoull(fields[2]);
    listed.file = std::stoull(fields[3]);
    const std::string& input = fields[4];
    const std::string& output = fields[5];
    settings.in_place = options.into.empty();  // with -o, never the input
    std::string messages;
    capture_messages(&messages);
    FileReport report;
    RunStreams streams;
    streams.input_path = input;
    streams.input = os_open_listed_file(input, listed);
    if (streams.input >= 0) note_input_opened(streams);
    EntryStatus there;
    if (streams.input < 0) {
        report_open_failure(input);
    } else if (is_where_reports_go(streams.input)) {
        ::print_message(message_input_is_output, input.c_str());
        os_close(streams.input);
    } else if (!settings.in_place && !settings.dry_run &&
               os_entry_status(output, there) &&
               there.kind == EntryKind::regular &&
               there.device == listed.device && there.file == listed.file) {
        // Into another folder that holds the input itself at the place its
        // output would go (`-o dir dir/file`): the input is left alone.
        ::print_message(message_input_is_output, input.c_str());
        os_close(streams.input);
    } else if (!settings.in_place && !settings.dry_run &&
               os_entry_status(output, there) &&
               there.kind != EntryKind::regular) {
        // Into another folder: a link planted there is not written through.
        ::print_message(there.kind == EntryKind::link ? message_tree_output_is_link
                                               : message_tree_output_not_file,
                 output.c_str());
        os_close(streams.input);
    } else {
        report = guess_and_convert(streams, false, output, settings);
    }
    capture_messages(nullptr);
    char lead[32];
    std::snprintf(lead, sizeof lead, "%.1f", report.guess.lead_bits);
    std::vector<std::string> result = {
        std::to_string(static_cast<int>(report.outcome)),
        report.guess.name,
        std::to_string(report.guess.page),
        std::to_string(report.guess.runner_up),
        lead,
        std::to_string(report.bytes),
        report.guess.reason,
        report.detail,
        // The file as it was read, for its other names (Report::hard_link).
        std::to_string(streams.input_opened.size),
        std::to_string(streams.input_opened.written),
        // And as its other names keep it once replaced in place; a file
        // held is replaced later, and this is filled in then (complete).
        left_field(streams.output.input_left),
        one_line(messages, {input, output})};
    // Written and in its place, or failed on the way (a failed rename
    // leaves the converted text beside the file): not to wait.  A file
    // that needed nothing in place was not written.
    const bool written =
        report.outcome == FileOutcome::converted ||
        report.outcome == FileOutcome::failed ||
        (report.outcome == FileOutcome::unchanged && !settings.in_place);
    if (held_output_count() > held_before)
        held_files().push_back({results_in_hand, result, messages, input, output});
    else if (!settings.dry_run && written)
        placed_in_hand = true;
    ++results_in_hand;
    return joined(result);
}

// --- Showing names ----------------------------------------------------------

// A name as a person reads it: valid UTF-8 as it is, every other byte,
// control characters and the backslash as \xHH, so that any name, even one
// with a line end or bytes of an old code page, is shown on one line and
// can be told apart from every other.  The control characters include
// those beyond ASCII (U+0080 to U+009F, C2 80 to C2 9F): a terminal may
// take U+009B as ESC [, the start of an escape sequence.
std::string readable(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        // Valid UTF-8 only: no overlong form, surrogate or code point past
        // U+10FFFF, which a terminal would show as a replacement character.
        const Utf8Lead lead = utf8_lead(byte);
        const std::size_t length =
            lead.following > 0 ? static_cast<std::size_t>(lead.following) + 1 : 0;
        bool whole = length > 0 && i + length <= bytes.size();
        const unsigned char second =
            whole ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        whole = whole && second >= lead.second_low && second <= lead.second_high;
        for (std::size_t k = 2; whole && k < length; ++k)
            whole = utf8_continuation(static_cast<unsigned char>(bytes[i + k]));
        if (whole && byte == 0xC2 && second < 0xA0) whole = false;
        if (whole) {
            out.append(bytes, i, length);
            i += length - 1;
        } else if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += static_cast<char>(byte);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

// For scripts: printable ASCII but the backslash as it is, every other
// byte as \xHH, so a record is one line of ASCII that gives back the exact
// bytes (printf '%b' undoes it).
std::string escaped(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (const char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

const char* skipped_kind(EntryKind kind) {
    switch (kind) {
    case EntryKind::link: return "symbolic link, not followed";
    case EntryKind::fifo: return "FIFO";
    case EntryKind::device: return "device";
    case EntryKind::socket: return "socket";
    case EntryKind::directory: return "the output folder";
    default: return "not a regular file";
    }
}

const char* skipped_found(EntryKind kind) {
    switch (kind) {
    case EntryKind::link: return "link";
    case EntryKind::fifo: return "FIFO";
    case EntryKind::device: return "device";
    case EntryKind::socket: return "socket";
    case EntryKind::directory: return "folder";
    default: return "other";
    }
}

// --- The report -----------------------------------------------------------

struct Count {
    unsigned long long files = 0, bytes = 0;
};

class Report : public TreeSink {
public:
    explicit Report(const TreeOptions& run_options)
        : options_(run_options),
          progress_(os_standard_error_is_terminal()) {}

    void entry_done(const TreeEntry& entry) override;
    void finish(const TreeEnd& end, long long seconds);
    int status() const;

private:
    // In place, a converted file is a new file under its first name: its
    // other names not met in the run (outside the folders walked, or not
    // reached before a stop) still hold the old content.  The first names
    // of such files, shown, with how many names were not met.
    std::vector<std::pair<std::string, unsigned long long>> split_names() const;

    struct Kept {
        FileOutcome outcome;
        std::string found;
        std::uint64_t links = 1;  // names the file had when it was met
        std::uint64_t met = 1;    // of them, met in this run
        std::uint64_t size = 0, written = 0;  // the file as it was read
        // Its change time once its first name was replaced in place, which
        // took a link from it (Output::input_left), where known.
        bool left_known = false;
        std::uint64_t changed_left = 0;
    };

    void line(const char* outcome, const std::string& found,
              const std::string& path, const std::string& detail);
    void hard_link(const TreeEntry& entry);
    void link_name(const TreeEntry& entry, Kept& kept);

    const TreeOptions& options_;
    bool progress_;
    Count converted_, unchanged_, unknown_, not_sure_;
    unsigned long long linked_ = 0, skipped_ = 0, failed_ = 0;
    std::map<std::string, unsigned long long> converted_from_, unchanged_as_;
    unsigned long long done_files_ = 0, done_bytes_ = 0;
    // What became of files with several names, by their first name.
    std::map<std::string, Kept> first_names_;
};

void Report::line(const char* outcome, const std::string& found,
                  const std::string& path, const std::string& detail) {
    if (progress_) print_message("%s", tree_progress_clear);
    std::string text;
    char buffer[64];
    (void)buffer;
    if (options_.script) {
        const std::string shown_path = escaped(path);
        const std::string shown_detail = escaped(detail);
        const int length = std::snprintf(nullptr, 0, tree_record_format, outcome,
                                         found.c_str(), shown_path.c_str(),
                                         shown_detail.c_str());
        text.resize(static_cast<std::size_t>(length) + 1);
        std::snprintf(text.data(), text.size(), tree_record_format, outcome,
                      found.c_str(), shown_path.c_str(), shown_detail.c_str());
    } else {
        const std::string shown_path = readable(path);
        const std::string shown_detail = readable(detail);
        const int length = std::snprintf(nullptr, 0, tree_line_format,
                                         shown_path.c_str(), found.c_str(),
                                         shown_detail.c_str());
        text.resize(static_cast<std::size_t>(length) + 1);
        std::snprintf(text.data(), text.size(), tree_line_format,
                      shown_path.c_str(), found.c_str(), shown_detail.c_str());
    }
    text.pop_back();
    write_out(text.data(), text.size());
}

void Report::hard_link(const TreeEntry& entry) {
    const auto first = first_names_.find(entry.first_path);
    // Shown as the rest of the line is, by line().
    const std::string& to = entry.first_path;
    if (first == first_names_.end()) {
        ++failed_;
        line("failed", "-", entry.path, "hard link to " + to + ", not handled");
        return;
    }
    Kept& kept = first->second;
    ++kept.met;
    link_name(entry, kept);
    // Every name of the file met: nothing is left to tell of it.
    if (kept.met >= kept.links) first_names_.erase(first);
}

void Report::link_name(const TreeEntry& entry, Kept& kept) {
    const std::string& to = entry.first_path;
    // In place a converted first name is a new file: this name is made a
    // link to it again.  Into a folder, the copy of this name is a link
    // to the first name's copy.
    const bool in_place = options_.into.empty();
    const bool relink =
        !options_.dry_run &&
        (kept.outcome == FileOutcome::converted ||
         (!in_place && kept.outcome == FileOutcome::unchanged));
    if (relink) {
        const std::string& existing = in_place ? entry.first_path : entry.first_output;
        // In place this name still holds the old file, which another
        // program may have written to, through any of its names, since it
        // was read and converted: then it keeps what it holds now.  Its
        // change time tells a write whose writer set the modification time
        // back.
        EntryStatus now;
        if (in_place &&
            !(os_entry_status(entry.output, now) && now.kind == EntryKind::regular &&
              now.device == entry.status.device && now.file == entry.status.file &&
              now.size == kept.size && now.written == kept.written &&
              (!kept.left_known || now.changed == kept.changed_left))) {
            ++failed_;
            line("failed", kept.found, entry.path,
                 "hard link to " + to + " not made again: it changed while it was read");
            return;
        }
        FileStatus left;
        if (!replace_with_link(existing, entry.output, left)) {
            ++failed_;
            const std::string reason = os_error_text(errno);
            line("failed", kept.found, entry.path,
                 "hard link to " + to + " not made again: " + reason);
            return;
        }
        // This name was one more link of the old file: taken from it, its
        // change time moved again.
        if (in_place) {
            kept.left_known = left.kind == FileKind::regular;
            kept.changed_left = left.changed;
        }
    }
    ++linked_;
    std::string what = "hard link to " + to;
    switch (kept.outcome) {
    case FileOutcome::converted:
        what += options_.dry_run ? ", would be converted once" : ", converted once";
        break;
    case FileOutcome::unchanged: what += ", nothing to convert"; break;
    default: what += ", left as it is"; break;
    }
    line("linked", kept.found, entry.path, what);
}

void Report::entry_done(const TreeEntry& entry) {
    switch (entry.kind) {
    case TreeEntry::Kind::skipped:
        ++skipped_;
        line("skipped", skipped_found(entry.status.kind), entry.path,
             std::string("skipped: ") + skipped_kind(entry.status.kind));
        return;
    case TreeEntry::Kind::not_listed:
    case TreeEntry::Kind::not_found: {
        ++failed_;
        std::string what;
        if (entry.output_is_input)
            what = "failed: output folder " + entry.output +
                   " is the input folder itself, not written into";
        else if (entry.output_not_made)
            what = "failed: output folder " + entry.output + " not made: " +
                   (entry.error == ELOOP ? std::string("a symbolic link is "
                                                       "there, not followed")
                                         : os_error_text(entry.error));
        else
            what = std::string(entry.kind == TreeEntry::Kind::not_listed
                                   ? "failed: folder not read: "
                                   : "failed: ") +
                   os_error_text(entry.error);
        line("failed", "-", entry.path, what);
        return;
    }
    case TreeEntry::Kind::hard_link:
        hard_link(entry);
        return;
    case TreeEntry::Kind::job:
        break;
    }
    const std::vector<std::string> fields = fields_of(entry.result);
    if (fields.size() < 12) {
        ++failed_;
        line("failed", "-", entry.path, "failed: no result from the worker");
        return;
    }
    const auto outcome = static_cast<FileOutcome>(std::stoi(fields[0]));
    const std::string& found = fields[1];
    const int page = std::stoi(fields[2]);
    const int runner_up = std::stoi(fields[3]);
    const unsigned long long bytes = std::stoull(fields[5]);
    const std::string& reason = fields[6];
    const std::string& messages = fields[11];
    if (entry.met_again)
        first_names_[entry.path] =
            Kept{outcome, found.empty() ? "-" : found, entry.status.links, 1, std::stoull(fields[8]),
                 std::stoull(fields[9]), !fields[10].empty(),
                 fields[10].empty() ? 0 : std::stoull(fields[10])};
    const bool dry = options_.dry_run;
    const bool copying = !options_.into.empty();
    std::string what;
    const char* kind = "failed";
    switch (outcome) {
    case FileOutcome::converted:
        ++converted_.files;
        converted_.bytes += bytes;
        ++converted_from_[found];
        // Told only, a script must not take the file for converted.
        kind = dry ? "would-convert" : "converted";
        what = std::string(dry ? "would be converted from " : "converted from ") +
               found;
        break;
    case FileOutcome::unchanged:
        ++unchanged_.files;
        unchanged_.bytes += bytes;
        ++unchanged_as_[found];
        kind = "unchanged";
        what = found == "ASCII" ? "ASCII, nothing to convert"
                                : std::string("already ") + target_name(options_.target);
        if (copying) what += dry ? ", would be copied" : ", copied";
        break;
    case FileOutcome::unknown:
        ++unknown_.files;
        unknown_.bytes += bytes;
        kind = "unknown";
        what = "unknown: " + reason;
        break;
    case FileOutcome::not_sure: {
        ++not_sure_.files;
        not_sure_.bytes += bytes;
        kind = "not-sure";
        const char letter = options_.target;
        auto name = [](int p) {
            return std::string(p >= 0 ? guessed_page_name(p) : "?");
        };
        auto option = [&](int p) {
            return p >= 0 ? way_to_convert(p, letter) : std::string("?");
        };
        what = "not sure: " + name(page) + " or " + name(runner_up) + " (" +
               option(page) + ", " + option(runner_up) + ")";
        break;
    }
    case FileOutcome::failed:
        ++failed_;
        what = "failed: " + messages;
        break;
    }
    line(kind, found.empty() ? "-" : found, entry.path, what);
    ++done_files_;
    done_bytes_ += bytes;
    if (progress_)
        print_message(tree_progress_format, done_files_, done_bytes_);
}

std::string per_page(const std::map<std::string, unsigned long long>& counts) {
    if (counts.empty()) return "";
    std::string text = " (";
    bool first = true;
    for (const auto& [name, count] : counts) {
        if (!first) text += ", ";
        first = false;
        text += name + " " + std::to_string(count);
    }
    return text + ")";
}

void print_out(const char* format, auto... values) {
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    write_out(text.data(), static_cast<std::size_t>(length));
}

void Report::finish(const TreeEnd& end, long long seconds) {
    if (progress_) print_message("%s", tree_progress_clear);
    if (options_.script) {
        print_out(options_.dry_run ? tree_summary_would_convert_record_format
                                   : tree_summary_record_format,
                  converted_.files,
                  unchanged_.files, unknown_.files, not_sure_.files, linked_,
                  skipped_, failed_, converted_.bytes);
        for (const auto& [path, count] : split_names())
            print_out(tree_split_record_format, escaped(path).c_str(), count);
        if (end.signal != 0)
            print_out(tree_stopped_record_format,
                      os_signal_name(end.signal).c_str(),
                      escaped(end.stopped_at).c_str());
        return;
    }
    print_out(options_.dry_run ? tree_summary_would_convert_format
                               : tree_summary_converted_format,
              converted_.files, converted_.bytes,
              per_page(converted_from_).c_str());
    print_out(tree_summary_unchanged_format, unchanged_.files, unchanged_.bytes,
              per_page(unchanged_as_).c_str());
    print_out(tree_summary_unknown_format, unknown_.files, unknown_.bytes);
    print_out(tree_summary_not_sure_format, not_sure_.files, not_sure_.bytes);
    print_out(tree_summary_links_format, linked_);
    print_out(tree_summary_skipped_format, skipped_);
    print_out(tree_summary_failed_format, failed_);
    print_out(tree_summary_time_format, seconds);
    for (const auto& [path, count] : split_names())
        print_out(tree_split_format, path.c_str(), count);
    if (end.signal != 0 && end.stopped_at.empty())
        print_out(tree_stopped_after_all_format, os_signal_name(end.signal).c_str());
    else if (end.signal != 0)
        print_out(tree_stopped_format, os_signal_name(end.signal).c_str(),
                  readable(end.stopped_at).c_str());
}

std::vector<std::pair<std::string, unsigned long long>> Report::split_names()
    const {
    std::vector<std::pair<std::string, unsigned long long>> split;
    if (!options_.into.empty() || options_.dry_run) return split;
    for (const auto& [path, kept] : first_names_)
        if (kept.outcome == FileOutcome::converted && kept.met < kept.links)
            split.emplace_back(options_.script ? path : readable(path),
                               kept.links - kept.met);
    return split;
}

int Report::status() const {
    if (failed_ > 0) return status_failed;
    if (unknown_.files + not_sure_.files > 0) return status_left_alone;
    return status_done;
}

// Flags may stand anywhere among the paths; after "--" every word is a
// path.
bool parse(const std::vector<std::string>& words, TreeOptions& parsed) {
    bool flags = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!flags || word.empty() || word[0] != '-' || word == "-") {
            parsed.paths.push_back(word);
        } else if (word == "--") {
            flags = false;
        } else if (word == "-n" || word == "--dry-run") {
            parsed.dry_run = true;
        } else if (word == "--script") {
            parsed.script = true;
        } else if ((word == "-o" || word == "--into") && i + 1 < words.size()) {
            parsed.into = words[++i];
            if (parsed.into.empty()) return false;
            while (parsed.into.size() > 1 && parsed.into.back() == '/')
                parsed.into.pop_back();
        } else if ((word == "-j" || word == "--jobs") && i + 1 < words.size()) {
            const std::string& count = words[++i];
            if (count.empty() || count.size() > 3 ||
                count.find_first_not_of("0123456789") != std::string::npos)
                return false;
            parsed.workers = static_cast<unsigned>(std::stoul(count));
            if (parsed.workers == 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<char> tree_target_of(std::string_view option) {
    if (option.size() == 3 && option[0] == '-' && option[1] == 'G' &&
        std::strchr("udkwim", option[2]) != nullptr && option[2] != '\0')
        return option[2];
    return std::nullopt;
}

int run_tree(const std::vector<std::string>& arguments) {
    options = TreeOptions{};
    options.target = *tree_target_of(arguments[0]);
    if (!parse(arguments, options)) {
        print_message(message_invalid_options);
        return status_usage;
    }
    if (options.paths.empty()) {
        print_message(message_tree_no_paths);
        return status_usage;
    }
    for (const std::string& path : options.paths) {
        if (path.empty()) {
            print_message(message_missing_file_name);
            return status_failed;
        }
        // Not standard input, as "-" is elsewhere: that is no file to
        // replace, and a list of names is not what it would hold.
        if (path == "-") {
            print_message("%s", message_tree_standard_input);
            return status_usage;
        }
    }
    if (!options.into.empty()) {
        // Into another folder: one input, so that no two files meet under
        // one name there, and not the input folder itself, which would be
        // converted in place instead.
        if (options.paths.size() > 1) {
            print_message(message_tree_into_one_input);
            return status_usage;
        }
        // The names are UTF-8 on every system.
        auto as_path = [](const std::string& name) {
            return std::filesystem::path(std::u8string(name.begin(), name.end()));
        };
        std::error_code ignored;
        if (std::filesystem::equivalent(as_path(options.into),
                                        as_path(options.paths.front()),
                                        ignored)) {
            print_message(message_tree_into_is_input, readable(options.into).c_str());
            return status_failed;
        }
        if (!options.dry_run && !os_make_folders(options.into)) {
            const std::string reason = os_error_text(errno);
            print_message(message_tree_into_not_made, readable(options.into).c_str(),
                   reason.c_str());
            return status_failed;
        }
    }
    if (options.workers == 0) options.workers = os_processor_count();
    // The workers share the processors already: each converts a file on
    // one thread (a second one per file, started and ended for every small
    // file, only costs), unless TAVRINK_THREADS asks otherwise.
    if (std::getenv("TAVRINK_THREADS") == nullptr) set_pass_threads(1);
    const auto start = std::chrono::steady_clock::now();
    TreeSettings settings;
    settings.arguments = options.paths;
    settings.into = options.into;
    settings.make_folders = !options.dry_run;
    settings.workers = options.workers;
    settings.job_of = job_of;
    settings.worker = {work, due, apart, settle, complete};
    hold_replacements(true);
    Report sink(options);
    const TreeEnd end = walk_tree(settings, sink);
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start)
            .count();
    sink.finish(end, seconds);
    if (end.signal != 0) os_die_of_signal(end.signal);
    if (list_write_error != 0) {
        print_message(message_unable_to_write_standard_output,
                      std::strerror(list_write_error));
        return status_failed;
    }
    if (end.workers_failed) {
        if (end.worker_start_error != 0)
            print_message(message_tree_worker_not_started,
                          os_error_text(end.worker_start_error).c_str());
        else
            print_message(message_tree_worker_ended);
        return status_failed;
    }
    return sink.status();
}
