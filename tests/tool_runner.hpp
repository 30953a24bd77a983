// Runs the built tavrink binary as a user would and captures what it did.
// TAVRINK_TOOL in the environment names another program to run instead.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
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
    // Run by root, the run is made as nobody (through setpriv), for whom
    // permission bits count.
    bool as_nobody = false;
};

struct ToolResult {
    std::string out;  // standard output, when captured
    std::string err;  // standard error
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;
};

// True when the tool under test is the Windows build: the Wine job sets
// TAVRINK_TOOL_SYSTEM=windows beside TAVRINK_TOOL.
bool driving_windows_build();

// Starts the run and returns its process id; finish_tool() waits for it.
pid_t start_tool(const ToolRun& run);
ToolResult finish_tool(pid_t process);

inline ToolResult run_tool(const ToolRun& run) {
    return finish_tool(start_tool(run));
}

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
    // For root: gives the directory and all in it to nobody, for runs
    // made as nobody.  For anyone else it does nothing.
    void hand_to_nobody() const;

private:
    std::string path_;
};

// Names in a directory, sorted.
std::vector<std::string> directory_entries(const std::string& path);

// A small memory file system (tmpfs of `size`, "64k" say) mounted on a
// new folder at `path`, for a disk that fills up; unmounted at the end.
// Mounting needs root: where it cannot be had, why_not() says why, for
// the test to skip with.
class MemoryFileSystem {
public:
    MemoryFileSystem(const std::string& path, const std::string& size);
    ~MemoryFileSystem();
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

    bool mounted() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }

private:
    std::string path_;
    std::string why_not_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// The folder of the usual run from "in" to "out": "in" holds `input` and
// "out" the old content `old`.
void write_in_and_out(const ScratchDirectory& scratch, const std::string& input,
                      const std::string& old);

// Makes a FIFO and opens it for reading and writing, so that it has a
// writer before the tool opens it to read, or a reader before the tool opens
// it to write.  Wine opens a FIFO without waiting for the other end: a
// reader that found no writer would take the empty FIFO for its end, and a
// writer that found no reader would fail.  -1 on failure.
int open_new_fifo(const std::string& path);

// Waits until `descriptor` is readable or `process` (a child not yet
// waited for) has ended, whichever comes first, without a time limit and
// without polling.  True when the descriptor is readable.
bool readable_before_exit(int descriptor, pid_t process);

// Opens an end of a FIFO (O_RDONLY or O_WRONLY) as the tool opens the other
// one.  Should the tool end without opening it, the open is released rather
// than waited for: the descriptor returned then reads as an empty FIFO, or
// fails to write (EPIPE; SIGPIPE must be ignored).  -1 only when the FIFO
// cannot be opened at all.
int open_fifo_end(const std::string& path, int flags, pid_t tool);

// Reads exactly `size` bytes from the FIFO, or what it gives before it
// closes.
std::string read_exactly(int fifo, std::size_t size);

// Reads what the FIFO gives until its writer closes it.
std::string drain(int fifo);

// Writes `content` into a new FIFO at `path` from another thread, in pieces
// of `piece` bytes as a slow producer would: each piece only after the
// reader has taken the one before, so that reads end where pieces do.  The producer opens the FIFO for
// writing only, so that its open waits for the tool to open it for reading,
// and closes it only after everything is written: the reader sees all of
// the content and then its end, however late it comes.  On destruction the
// producer is released if the tool never came, and whatever the reader left
// unread is drained, so that the producer never waits for ever.
class FifoFeed {
public:
    FifoFeed(const std::string& path, std::string content, std::size_t piece);
    ~FifoFeed();
    FifoFeed(const FifoFeed&) = delete;
    FifoFeed& operator=(const FifoFeed&) = delete;

private:
    std::string path_;
    int done_[2] = {-1, -1};  // the producer closes its end when it is done
    int stop_[2] = {-1, -1};  // closed here: the producer stops its pacing
    std::thread producer_;
};

// Holds the tool at the start of the Nth call of a system operation, through
// the preload library (tests/fault_injection.cpp), until the test lets it
// go: an exact moment of the run, whatever the machine's speed.
class ToolHold {
public:
    ToolHold(const std::string& operation, long nth);
    ~ToolHold();
    ToolHold(const ToolHold&) = delete;
    ToolHold& operator=(const ToolHold&) = delete;

    // The settings the run needs: the preload library (when the run has
    // none yet), the hold, and the two descriptors.
    void add_to(ToolRun& run) const;
    // After start_tool(): gives up this process's copies of the tool's ends.
    void started();
    // Waits until the tool is held.  False when it ended before it got
    // there.
    bool reached();
    // Lets the held call go on.
    void release();

private:
    std::string operation_;
    long nth_;
    int to_tool_[2] = {-1, -1};    // the tool waits on [0]
    int from_tool_[2] = {-1, -1};  // the tool says it is held on [1]
};

// Reports files created in a directory, by inotify: set up before the
// tool starts, it sees every file the tool makes there.
class DirectoryWatch {
public:
    explicit DirectoryWatch(const std::string& directory);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Waits until a file whose name begins with `prefix` is created there,
    // or until `tool` ends; the file's name, or "" when the tool ended
    // first.
    std::string wait_for_new(const std::string& prefix, pid_t tool);

private:
    int watch_ = -1;
};

// A file of `size` bytes that takes no room: all zeros but a final 0x0A.
void make_sparse_file(const std::string& path, unsigned long long size);
