#include "tree.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "platform/os.hpp"

namespace {

class Walk {
public:
    Walk(const TreeSettings& settings, TreeSink& sink)
        : settings_(settings), sink_(sink) {}

    TreeEnd run();

private:
    struct Waiting {
        TreeEntry entry;
        bool ready = false;
        std::size_t job_size = 0;  // of the job record sent to a worker
    };

    bool stopping() const { return end_.signal != 0 || end_.workers_failed; }
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    // A name in a folder: the folder's identity and the name.
    using Place = std::tuple<std::uint64_t, std::uint64_t, std::string>;
    static Identity identity(const EntryStatus& status) {
        return {status.device, status.file};
    }
    void note_arguments();
    bool first_meeting(const Identity& folder);
    bool first_meeting(const Place& file);
    void argument(const std::string& path);
    void folder(const std::string& path, const std::string& output,
                const EntryStatus& status);
    // An entry whose status the caller has (`known`, or the errno of why
    // it could not be had), or one looked up by its path.
    void entry(const std::string& path, const std::string& output,
               const Place& place, bool named = false,
               const FolderEntry* known = nullptr,
               const EntryStatus* output_folder = nullptr);
    void submit(TreeEntry entry);
    void pump();
    void stop_for(std::size_t worker);
    void take_results_sent(std::size_t worker);
    void hand_back();
    static std::string joined(const std::string& folder, const std::string& name);

    const TreeSettings& settings_;
    TreeSink& sink_;
    TreeEnd end_;
    std::vector<Worker> workers_;
    // Per worker: the entries sent to it, oldest first; it answers them in
    // that order.  Several at a time, so that a worker never waits for the
    // walk between two files, and so that it can put the files it has
    // converted in place together (os_start_worker).  No more than a pipe
    // holds at the least, so that sending a job never waits while the
    // worker waits to send its results.
    std::vector<std::deque<Waiting*>> busy_;
    static constexpr std::size_t jobs_per_worker = 16;
    static constexpr std::size_t job_bytes_per_worker = 4096;
    bool can_take(std::size_t worker, std::size_t job_size) const;
    std::deque<std::unique_ptr<Waiting>> waiting_;
    // Files with other names yet to be met: the first name and its output,
    // and how many names are left, once met all forgotten, so that a tree
    // of hard-linked copies costs no more memory than its links in flight.
    struct FirstName {
        std::string path, output;
        std::uint64_t names_left = 0;
        std::uint64_t size = 0, written = 0;  // the file as first met
    };
    std::map<std::pair<std::uint64_t, std::uint64_t>, FirstName> first_names_;
    bool into_known_ = false;
    EntryStatus into_;
    // The folders and files named on the command line, and those of them
    // met so far, in a walk or as an argument: one named and also met
    // inside another (`dir dir/file`, `dir dir/sub`) is listed once.
    std::set<Identity> named_folders_, met_folders_;
    std::set<Place> named_files_, met_files_;
};

// The folder a path is in, and its last name.
std::pair<std::string, std::string> split_path(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
    // A name right under a drive's root folder ("C:" and a separator).
    if (slash == 2 && path[1] == ':') return {path.substr(0, 3), path.substr(3)};
#else
    const std::size_t slash = path.find_last_of('/');
#endif
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A name in a folder.  A folder named with separators at its end, as a
// shell completes a folder's name ("old/"), gives "old/a.txt", not
// "old//a.txt"; a root folder ("/", and "C:\\" on Windows) keeps its own.
std::string Walk::joined(const std::string& folder, const std::string& name) {
    std::size_t end = folder.size();
#ifdef _WIN32
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    const bool root = end > 0 && separator(folder[end - 1]) &&
                      (end == 1 || folder[end - 2] == ':');
#else
    auto separator = [](char c) { return c == '/'; };
    const bool root = folder.find_first_not_of('/') == std::string::npos;
#endif
    if (root) return folder.substr(0, end) + name;
    while (end > 0 && separator(folder[end - 1])) --end;
    return folder.substr(0, end) + "/" + name;
}

void Walk::note_arguments() {
    for (const std::string& path : settings_.arguments) {
        EntryStatus status;
        if (!os_entry_status(path, status)) continue;
        if (status.kind == EntryKind::directory) {
            named_folders_.insert(identity(status));
        } else if (status.kind == EntryKind::regular) {
            const auto [folder, name] = split_path(path);
            EntryStatus in;
            // "/." so that a folder reached through a link is that folder.
            if (os_entry_status(folder + "/.", in))
                named_files_.emplace(in.device, in.file, name);
        }
    }
}

bool Walk::first_meeting(const Identity& folder) {
    return !named_folders_.contains(folder) || met_folders_.insert(folder).second;
}

bool Walk::first_meeting(const Place& file) {
    return !named_files_.contains(file) || met_files_.insert(file).second;
}

TreeEnd Walk::run() {
    for (unsigned i = 0; i < std::max(1u, settings_.workers); ++i) {
        Worker worker;
        if (!os_start_worker(worker, settings_.worker)) {
            end_.workers_failed = true;
            end_.worker_start_error = errno != 0 ? errno : EAGAIN;
            break;
        }
        workers_.push_back(worker);
        busy_.emplace_back();
    }
    // The workers keep the handlers that remove their temporary files.
    os_defer_fatal_signals();
    into_known_ = !settings_.into.empty() &&
                  os_entry_status(settings_.into, into_);
    note_arguments();
    for (const std::string& path : settings_.arguments) {
        if (stopping()) break;
        argument(path);
    }
    while (!stopping() &&
           std::any_of(busy_.begin(), busy_.end(),
                       [](const auto& sent) { return !sent.empty(); }))
        pump();
    if (!stopping()) hand_back();
    if (end_.signal != 0) {
        // The workers end by the same signal, each removing its temporary
        // file; what they finished before that is still in their pipes and
        // is handed back, so the run is said to stop at the first file
        // that really was not done.
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            os_signal_worker(workers_[i], end_.signal);
            take_results_sent(i);
        }
        hand_back();
    }
    if (!waiting_.empty()) end_.stopped_at = waiting_.front()->entry.path;
    if (end_.signal != 0) {
        // Files that other workers finished after the first one not done
        // are in their place: they are handed back too, still in path
        // order.  Nothing else is (a later name of a file is not made a
        // link to it after the stop).
        for (const auto& waiting : waiting_)
            if (waiting->ready && waiting->entry.kind == TreeEntry::Kind::job)
                sink_.entry_done(waiting->entry);
    }
    if (end_.signal == 0 && os_deferred_signal() != 0)
        end_.signal = os_deferred_signal();
    for (Worker& worker : workers_) {
        const bool busy = stopping();
        int ended_by = 0;
        if (os_end_worker(worker, busy ? (end_.signal ? end_.signal : 15) : 0,
                          ended_by) ||
            busy)
            continue;
        // Ended by a signal from outside once its files were handed back:
        // the run stops by it, with nothing left undone.
        if (ended_by != 0)
            end_.signal = ended_by;
        else
            end_.workers_failed = true;
    }
    return end_;
}

void Walk::argument(const std::string& path) {
    EntryStatus status;
    const bool known = os_entry_status(path, status);
    if (!known) status.kind = EntryKind::other;
    if (known && status.kind == EntryKind::directory) {
        folder(path, settings_.into.empty() ? path : settings_.into, status);
        return;
    }
    const auto [in, name] = split_path(path);
    std::string output = path;
    if (!settings_.into.empty()) output = joined(settings_.into, name);
    Place place;
    EntryStatus folder_status;
    if (known && status.kind == EntryKind::regular &&
        os_entry_status(in + "/.", folder_status))
        place = Place(folder_status.device, folder_status.file, name);
    // A file named on the command line is remembered like one with several
    // links, so that meeting it under another name converts it only once.
    // (An output folder given as a link, which the user may do, is not
    // looked at again.)
    entry(path, output, place, true, nullptr,
          into_known_ && into_.kind == EntryKind::directory && settings_.make_folders
              ? &into_
              : nullptr);
}

void Walk::folder(const std::string& path, const std::string& output,
                  const EntryStatus& status) {
    // Met already, as an argument or inside one.
    if (!first_meeting(identity(status))) return;
    std::vector<FolderEntry> entries;
    // The output folder itself is made before the walk; those under it
    // are made here, never through a link planted in their place.
    const bool below_into = !settings_.into.empty() && output != settings_.into;
    const bool not_made =
        below_into && settings_.make_folders && !os_make_folder(output);
    // With the input folder inside the output folder, the copy of one of
    // its folders can be the input folder itself (out/in/in goes to
    // out/in): written into, it would take the input's own files.
    EntryStatus there;
    const bool there_known = !settings_.into.empty() && !not_made &&
                             os_entry_status(output, there) &&
                             there.kind == EntryKind::directory;
    const bool is_input =
        below_into && there_known && named_folders_.contains(identity(there));
    if (not_made || is_input || !os_list_folder(path, status, entries)) {
        TreeEntry failed;
        failed.kind = TreeEntry::Kind::not_listed;
        failed.path = path;
        failed.output = output;
        failed.error = errno;
        failed.output_not_made = not_made;
        failed.output_is_input = is_input;
        submit(std::move(failed));
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    for (const FolderEntry& found : entries) {
        if (stopping()) return;
        const std::string& name = found.name;
        // This run's own temporary files (another worker may be converting
        // a file of this folder right now), or those of another run.
        if (name.rfind(own_file_prefix, 0) == 0) continue;
        // What each name is was learnt inside the folder listed: looked up
        // by its path again, it could be reached through a link put in the
        // place of a folder above it meanwhile.
        entry(joined(path, name), joined(output, name),
              Place(status.device, status.file, name), false, &found,
              there_known && settings_.make_folders ? &there : nullptr);
    }
}

void Walk::entry(const std::string& path, const std::string& output,
                 const Place& place, bool named, const FolderEntry* known,
                 const EntryStatus* output_folder) {
    TreeEntry entry;
    entry.path = path;
    entry.output = output;
    if (output_folder != nullptr)
        entry.output_folder = FileIdentity{output_folder->device, output_folder->file};
    const bool status_known = known != nullptr ? known->error == 0
                                               : os_entry_status(path, entry.status);
    if (known != nullptr && status_known) entry.status = known->status;
    if (!status_known) {
        entry.kind = TreeEntry::Kind::not_found;
        entry.error = known != nullptr ? known->error : errno;
        submit(std::move(entry));
        return;
    }
    switch (entry.status.kind) {
    case EntryKind::directory:
        // The output folder inside the tree is not walked into.
        if (into_known_ && entry.status.device == into_.device &&
            entry.status.file == into_.file) {
            entry.kind = TreeEntry::Kind::skipped;
            submit(std::move(entry));
            return;
        }
        folder(path, output, entry.status);
        return;
    case EntryKind::regular:
        // A file named on the command line and met inside a folder
        // named too is listed where it is met first.
        if (!first_meeting(place)) return;
        if (named_files_.contains(place)) named = true;
        break;
    default:
        entry.kind = TreeEntry::Kind::skipped;
        submit(std::move(entry));
        return;
    }
    // Looked up whatever the count of links says now: converting the
    // first name in place may have left this one the file's only name.
    const auto key = std::make_pair(entry.status.device, entry.status.file);
    auto seen = first_names_.find(key);
    // The same number with another size or modification time: a file that
    // another program saved after removing every name of the first one,
    // which the file system gave the freed number, or one written to
    // meanwhile.  Either way its text is not the first one's: it is
    // converted as itself.
    if (seen != first_names_.end() &&
        (seen->second.size != entry.status.size ||
         seen->second.written != entry.status.written)) {
        first_names_.erase(seen);
        seen = first_names_.end();
    }
    if (seen != first_names_.end()) {
        entry.kind = TreeEntry::Kind::hard_link;
        entry.first_path = seen->second.path;
        entry.first_output = seen->second.output;
        if (seen->second.names_left <= 1)
            first_names_.erase(seen);
        else
            --seen->second.names_left;
        submit(std::move(entry));
        return;
    }
    if (entry.status.links > 1 || named) {
        first_names_.emplace(key, FirstName{path, output, entry.status.links - 1,
                                            entry.status.size, entry.status.written});
        entry.met_again = true;
    }
    submit(std::move(entry));
}

void Walk::submit(TreeEntry entry) {
    // Bounded: wait for the oldest entry before taking on more.
    const std::size_t limit = 64 + 2 * jobs_per_worker * workers_.size();
    while (!stopping() && waiting_.size() >= limit) pump();
    if (stopping()) return;
    auto waiting = std::make_unique<Waiting>();
    waiting->entry = std::move(entry);
    Waiting* slot = waiting.get();
    waiting_.push_back(std::move(waiting));
    if (slot->entry.kind != TreeEntry::Kind::job) {
        slot->ready = true;
        hand_back();
        return;
    }
    const std::string job = settings_.job_of(slot->entry);
    slot->job_size = job.size();
    for (;;) {
        // The worker with the fewest files in hand, if it can take one more.
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < workers_.size(); ++i)
            if (busy_[i].size() < busy_[chosen].size()) chosen = i;
        if (can_take(chosen, job.size())) {
            if (!os_send_record(workers_[chosen].jobs, job)) {
                // A worker that ended, by a signal sent to it alone or to
                // the whole group: the run stops as if it had come here.
                stop_for(chosen);
                return;
            }
            busy_[chosen].push_back(slot);
            return;
        }
        pump();
        if (stopping()) return;
    }
}

bool Walk::can_take(std::size_t worker, std::size_t job_size) const {
    // A worker with nothing in hand reads the job however long it is, and
    // has no results left to send.
    if (busy_[worker].empty()) return true;
    if (busy_[worker].size() >= jobs_per_worker) return false;
    std::size_t bytes = job_size;
    for (const Waiting* sent : busy_[worker]) bytes += sent->job_size + 4;
    return bytes + 4 <= job_bytes_per_worker;
}

void Walk::pump() {
    std::vector<int> descriptors;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < workers_.size(); ++i)
        if (!busy_[i].empty()) {
            descriptors.push_back(workers_[i].results);
            which.push_back(i);
        }
    if (descriptors.empty()) {
        hand_back();
        return;
    }
    const int ready = os_wait_for_any(descriptors);
    if (os_deferred_signal() != 0) {
        end_.signal = os_deferred_signal();
        return;
    }
    if (ready < 0) {
        end_.workers_failed = true;
        return;
    }
    const std::size_t worker = which[static_cast<std::size_t>(ready)];
    Waiting* slot = busy_[worker].front();
    if (!os_receive_record(workers_[worker].results, slot->entry.result)) {
        stop_for(worker);
        return;
    }
    slot->ready = true;
    busy_[worker].pop_front();
    hand_back();
}

void Walk::take_results_sent(std::size_t worker) {
    // Up to the end of the pipe, which comes once the worker has ended
    // (and none once the pipe is closed here).
    while (!busy_[worker].empty() && workers_[worker].results >= 0 &&
           os_receive_record(workers_[worker].results,
                             busy_[worker].front()->entry.result)) {
        busy_[worker].front()->ready = true;
        busy_[worker].pop_front();
    }
}

void Walk::stop_for(std::size_t worker) {
    // A worker that ended: by a signal sent to the whole group (which may
    // reach this process a moment later), or on its own.  Killed by a
    // signal, it removed its temporary files first: the run stops as if
    // that signal had come here.  What it sent before it ended is still in
    // its pipe, news of files it put in place: it is taken first, up to
    // the end of the pipe.  Its pipe may have failed while it still waits
    // for a job: with no more jobs it ends, and that end comes.
    os_stop_giving_jobs(workers_[worker]);
    take_results_sent(worker);
    int signal_number = os_deferred_signal();
    const int ended_by = os_worker_ended_by(workers_[worker]);
    if (signal_number == 0) signal_number = ended_by;
    if (signal_number != 0)
        end_.signal = signal_number;
    else
        end_.workers_failed = true;
}

void Walk::hand_back() {
    while (!waiting_.empty() && waiting_.front()->ready) {
        sink_.entry_done(waiting_.front()->entry);
        waiting_.pop_front();
    }
}

}  // namespace

TreeEnd walk_tree(const TreeSettings& settings, TreeSink& sink) {
    Walk walk(settings, sink);
    return walk.run();
}
