// The walk over files and folders, and the workers that convert them.
//
// Each argument is a file or a folder; folders are walked recursively,
// each folder's names in byte order, so the entries come out in path
// order.  A regular file becomes a job for a worker; anything else (a
// symbolic link, which is not followed; a FIFO, device or socket; a name
// that cannot be looked at) is an entry of its own.  A file with several
// hard links is a job once: its later names come out as links to the
// first.  Jobs run on a pool of workers (processes, or threads on
// Windows), several at once, but every entry is handed back in path
// order.  Memory stays bounded: the names of the
// folders on the current path are held, and a bounded number of entries
// waits for an earlier one to finish.
//
// A fatal signal stops the run in order: no new job starts, the workers
// are ended by the same signal (each removes its temporary files, so every
// file holds its old or its new content; a Windows worker thread finishes
// the files in its hands instead), and walk_tree returns with the
// signal, for the caller to report where the run stopped and end itself
// by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/tree_os.hpp"

struct TreeEntry {
    enum class Kind {
        job,          // a regular file, converted by a worker
        hard_link,    // a later name of a file seen before
        skipped,      // a link, FIFO, device, socket or other
        not_listed,   // a folder that could not be read or made
        not_found,    // a name that could not be looked at
    };
    Kind kind = Kind::job;
    std::string path;    // as reached from the argument
    std::string output;  // where it goes (the path itself in place)
    EntryStatus status;
    int error = 0;       // not_listed, not_found: errno
    bool output_not_made = false;  // not_listed: its output folder failed
    // not_listed: its output folder is the input folder named (-o above
    // the input), so nothing is written there.
    bool output_is_input = false;
    // hard_link: the first name of the file, and where it went.
    std::string first_path, first_output;
    std::string result;  // job: the worker's result record
    // job, into another folder (not told only): the folder made for its
    // output, by its identity, for the worker to put the output only there.
    std::optional<FileIdentity> output_folder;
    // job: the file may be met again (it has several links, or was named
    // on the command line), as a hard_link entry naming this one.
    bool met_again = false;
};

struct TreeSettings {
    std::vector<std::string> arguments;
    std::string into;        // output folder, made already; empty: in place
    bool make_folders = true;  // false for a run that writes nothing
    unsigned workers = 1;
    // The job record for an entry, and what a worker does with it.
    std::string (*job_of)(const TreeEntry& entry);
    WorkerCalls worker;
};

// Called with every entry, in path order, once it is done.
class TreeSink {
public:
    virtual ~TreeSink() = default;
    virtual void entry_done(const TreeEntry& entry) = 0;
};

struct TreeEnd {
    int signal = 0;            // the signal that stopped the run, or 0
    bool workers_failed = false;  // a worker could not start or ended
    int worker_start_error = 0;   // why one could not start (errno), or 0
    // The first entry not handed back; after it, of a stopped run, only
    // the files that were done are.
    std::string stopped_at;
};

TreeEnd walk_tree(const TreeSettings& settings, TreeSink& sink);
