// Runs the built tavrink binary as a user would and captures what it did.
// TAVRINK_TOOL in the environment names another program to run instead.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ToolRun {
    std::vector<std::string> arguments;  // after the program name
    std::string directory = ".";         // working directory of the run
    std::string standard_input = "/dev/null";
    std::string standard_output;         // a path; empty: captured
    unsigned umask_value = 022;
    long file_size_limit = -1;           // RLIMIT_FSIZE in bytes; -1: none
    std::vector<std::string> environment;  // extra NAME=value settings
    std::string standard_error;          // a path; empty: captured
    bool append_output = false;          // standard_output opened to append
    // Descriptors of this process the tool gets under the numbers given
    // ({3, descriptor}), and numbers it starts with closed.
    std::vector<std::pair<int, int>> inherited;
    std::vector<int> closed_descriptors;
    std::vector<int> ignored_signals;    // ignored when the tool starts
    bool as_nobody = false;  // when run as root: as the user nobody
};

struct ToolResult {
    std::string out;  // standard output, when captured
    std::string err;  // standard error
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;
};

// Starts the run and returns its process id; finish_tool() waits for it.
pid_t start_tool(const ToolRun& run);
ToolResult finish_tool(pid_t process);

inline ToolResult run_tool(const ToolRun& run) {
    return finish_tool(start_tool(run));
}

// The user and group `as_nobody` runs as.
inline constexpr unsigned nobody_id = 65534;

// A fresh directory for one test, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const {
        return path_ + "/" + name;
    }
    // Names in the directory, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

// Names in a directory, sorted.
std::vector<std::string> directory_entries(const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Writes `content` into a FIFO in pieces of `piece` bytes, as a slow
// producer would; blocks until a reader opens it.
void feed_fifo(const std::string& path, const std::string& content,
               std::size_t piece);

// A file of `size` bytes that takes no room: all zeros but a final 0x0A.
void make_sparse_file(const std::string& path, unsigned long long size);
