// What the folder runs ask of the operating system beyond os.hpp: entries
// of a folder and what they are, folders made on the way, files opened
// only when they are still the regular file that was listed, hard links
// put in place, worker processes and signals that stop a run in order.
// posix/tree.cpp implements it for POSIX systems, windows/tree.cpp for the
// Windows console.  As in os.hpp, failures leave the reason in errno and
// nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.hpp"

// What a name in a folder is, without following a symbolic link.
enum class EntryKind { regular, directory, link, fifo, device, socket, other };

struct EntryStatus {
    EntryKind kind = EntryKind::other;
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t links = 1;  // hard links to a regular file
    std::uint64_t written = 0;  // as FileStatus::written
    std::uint64_t changed = 0;  // as FileStatus::changed; 0 on Windows
};

bool os_entry_status(const std::string& path, EntryStatus& status);

// A name in a folder and what it is, as os_entry_status would say, or the
// errno of why that could not be learnt.
struct FolderEntry {
    std::string name;
    EntryStatus status;
    int error = 0;
};

// The entries of the folder that `listed` describes, "." and ".." left
// out, in no set order.  The folder is opened without following a link in
// its place and must still be that folder: one that another program
// swapped meanwhile for a link or for another folder is refused (errno
// ELOOP, ENOTDIR or ESTALE; EBUSY on Windows), so that no name outside the
// tree is reached through it.  Each entry is looked at inside the folder
// opened, not through its path again.
bool os_list_folder(const std::string& path, const EntryStatus& listed,
                    std::vector<FolderEntry>& entries);

// Makes the folder unless it is there already as a folder.  A symbolic
// link in its place is refused (errno ELOOP), even one to a folder: what
// is made under it would land elsewhere.
bool os_make_folder(const std::string& path);

// Makes the folder and the folders above it that are missing, as
// `mkdir -p` does; links on the way, given by the user, are followed.
bool os_make_folders(const std::string& path);

// Opens `path` for reading only if it is still the regular file `listed`
// describes: a name swapped meanwhile for a link, a FIFO or another file
// is refused (errno ELOOP, EINVAL or ESTALE), and opening never waits.
int os_open_listed_file(const std::string& path, const EntryStatus& listed);

// Makes `name` a hard link to `existing`, replacing what `name` was in
// one atomic step (through a temporary name beside it that no signal can
// leave behind).
// `left` says how the file that `name` named stands once replaced, as
// os_rename_over_noting_replaced() does: its change time moved with the
// rename, which took a link from it.
bool os_link_over(const std::string& existing, const std::string& name,
                  FileStatus& left);

// The number of processors this process may run on (at least 1).
unsigned os_processor_count();

// Whether standard error is a terminal.
bool os_standard_error_is_terminal();

// --- Workers ------------------------------------------------------------
// A worker is a copy of this process (POSIX), or a thread of it (Windows),
// that reads jobs from one pipe and writes results to another; each job
// and result is a length-prefixed record.

struct Worker {
    long process = -1;
    int jobs = -1;     // the parent writes jobs here
    int results = -1;  // and reads results here
};

// What a worker does with its jobs.  It runs `work` on each job, and the
// results wait while more jobs are there to be read at once, unless `due`
// says they are not to wait (a file of them is in its place already, or
// no more may wait), or `apart` says the next job must not find them
// waiting.  Then the jobs
// whose results are in hand are finished in two steps, each of which may
// change those results: `settle`, which may take long, and `complete`,
// after which the results are sent, in the order of the jobs.  From the
// start of `complete` until the results are sent, the signals that end the
// process are held off: the run's parent learns of every file that
// `complete` put in place.
struct WorkerCalls {
    std::string (*work)(const std::string& job);
    bool (*due)();
    bool (*apart)(const std::string& job);
    void (*settle)(std::vector<std::string>& results);
    void (*complete)(std::vector<std::string>& results);
};

// Starts a worker that does its jobs until its job pipe closes, then ends
// with status 0.  False if it cannot be started.
bool os_start_worker(Worker& worker, const WorkerCalls& calls);

// Sends a record; reads one (false at the end or on failure).  A record
// sent to a process that has ended fails the send and raises no SIGPIPE:
// how it ended is learnt from it (os_worker_ended_by), and SIGPIPE stays
// the news of a reader of the list that went away.
bool os_send_record(int descriptor, const std::string& record);
bool os_receive_record(int descriptor, std::string& record);

// Waits until one of `descriptors` has something to read, and returns its
// index; -1 when a deferred signal came first (see below) or on failure.
int os_wait_for_any(const std::vector<int>& descriptors);

// Ends the worker: closes its pipes and, with `signal_number` other than
// 0, sends it that signal first; waits for it to end.  False if it ended
// otherwise than with status 0 (or by the signal sent); `ended_by` is then
// the signal that ended it, if one did.
bool os_end_worker(Worker& worker, int signal_number, int& ended_by);

// Sends the worker a signal, leaving its results to be read.  A worker
// thread (Windows) is told to end after the files in its hands.
void os_signal_worker(Worker& worker, int signal_number);

// Gives the worker no more jobs: its job pipe is closed, on which a worker
// still waiting for one ends, once it has sent what it did.
void os_stop_giving_jobs(Worker& worker);

// Waits for a worker whose pipe closed and returns the signal that ended
// it, or 0 if it ended otherwise.
int os_worker_ended_by(Worker& worker);

// From now on, a signal that would end the process is only noted; the
// run asks for it between steps and ends itself in order.
void os_defer_fatal_signals();
// The signal noted, or 0.
int os_deferred_signal();
// Its name, for the summary ("SIGINT").
std::string os_signal_name(int signal_number);
// Ends the process by that signal, as it would have without deferring.
[[noreturn]] void os_die_of_signal(int signal_number);
