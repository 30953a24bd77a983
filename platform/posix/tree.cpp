// The folder walk on POSIX systems (tree_os.hpp): entries read without
// following links, files opened only while still the one listed, hard links
// put in place through a temporary name, worker processes fed over pipes,
// and the signals that stop a folder run in order.
#include "platform/tree_os.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"
#include "platform/records.hpp"

namespace {

EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::regular;
    if (S_ISDIR(mode)) return EntryKind::directory;
    if (S_ISLNK(mode)) return EntryKind::link;
    if (S_ISFIFO(mode)) return EntryKind::fifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::device;
    if (S_ISSOCK(mode)) return EntryKind::socket;
    return EntryKind::other;
}

void fill(const struct stat& info, EntryStatus& status) {
    status.kind = kind_of(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.file = static_cast<std::uint64_t>(info.st_ino);
    status.links = static_cast<std::uint64_t>(info.st_nlink);
    status.written = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                     static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    status.changed = static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000u +
                     static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
}

// The parent's ends of the pipes of every worker started so far: a worker
// closes those it inherits, so that each worker sees its own job pipe end
// when the parent closes it.
std::vector<int> parent_ends;

volatile sig_atomic_t deferred_signal = 0;
int wake_pipe[2] = {-1, -1};

void note_signal(int signal_number) {
    if (deferred_signal == 0) deferred_signal = signal_number;
    const int saved = errno;
    const char byte = 0;
    if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool os_entry_status(const std::string& path, EntryStatus& status) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    fill(info, status);
    return true;
}

bool os_list_folder(const std::string& path, const EntryStatus& listed,
                    std::vector<FolderEntry>& entries) {
    entries.clear();
    int descriptor;
    do descriptor = open(path.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    // The path may have reached another folder through a link put in the
    // place of one above it since the walk met it.
    struct stat info {};
    int reason = 0;
    if (fstat(descriptor, &info) != 0)
        reason = errno;
    else if (static_cast<std::uint64_t>(info.st_dev) != listed.device ||
             static_cast<std::uint64_t>(info.st_ino) != listed.file)
        reason = ESTALE;
    DIR* folder = reason == 0 ? fdopendir(descriptor) : nullptr;
    if (folder == nullptr) {
        if (reason == 0) reason = errno;
        close(descriptor);
        errno = reason;
        return false;
    }
    errno = 0;
    while (const dirent* found = readdir(folder)) {
        const char* name = found->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            FolderEntry entry;
            entry.name = name;
            struct stat status {};
            if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                fill(status, entry.status);
            else
                entry.error = errno;
            entries.push_back(std::move(entry));
        }
        errno = 0;
    }
    reason = errno;
    closedir(folder);
    errno = reason;
    return reason == 0;
}

bool os_make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;
    errno = S_ISLNK(info.st_mode) ? ELOOP : ENOTDIR;
    return false;
}

bool os_make_folders(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const std::size_t slash = path.find_last_not_of('/', path.rfind('/'));
    if (path.rfind('/') != std::string::npos && slash != std::string::npos &&
        !os_make_folders(path.substr(0, slash + 1)))
        return false;
    if (mkdir(path.c_str(), 0777) == 0) return true;
    // Made meanwhile by someone else: as good.
    if (errno == EEXIST && stat(path.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode))
        return true;
    if (errno == EEXIST) errno = ENOTDIR;
    return false;
}

int os_open_listed_file(const std::string& path, const EntryStatus& listed) {
    int descriptor;
    do descriptor = open(path.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return -1;
    struct stat info {};
    int reason = 0;
    if (fstat(descriptor, &info) != 0)
        reason = errno;
    else if (!S_ISREG(info.st_mode))
        reason = EINVAL;
    else if (static_cast<std::uint64_t>(info.st_dev) != listed.device ||
             static_cast<std::uint64_t>(info.st_ino) != listed.file)
        reason = ESTALE;
    else if (fcntl(descriptor, F_SETFL, O_RDONLY) != 0)
        reason = errno;
    if (reason == 0) return descriptor;
    close(descriptor);
    errno = reason;
    return -1;
}

bool os_link_over(const std::string& existing, const std::string& name,
                  FileStatus& left) {
    left = FileStatus{};
    // Held open across the rename, the old file can be looked at after it.
    int replaced;
    do replaced = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (replaced < 0 && errno == EINTR);
    // A new name beside `name` made with the fatal signals held off, so
    // that no signal can come between the link and the rename.
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    const std::size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : name.substr(0, slash);
    bool done = false;
    int reason = EEXIST;
    for (int attempt = 0; attempt < 100 && !done; ++attempt) {
        const std::string temporary = folder + "/" + own_file_prefix + "link-" +
                                      std::to_string(getpid()) + "-" +
                                      std::to_string(attempt);
        if (link(existing.c_str(), temporary.c_str()) != 0) {
            reason = errno;
            if (reason == EEXIST) continue;
            break;
        }
        if (rename(temporary.c_str(), name.c_str()) == 0) {
            done = true;
        } else {
            reason = errno;
            unlink(temporary.c_str());
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (replaced >= 0) {
        if (done && !os_file_status(replaced, left)) left = FileStatus{};
        close(replaced);
    }
    if (!done) errno = reason;
    return done;
}

unsigned os_processor_count() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool os_standard_error_is_terminal() { return isatty(2) == 1; }

namespace {

// Whether a job is there to be read without waiting (or the pipe's end).
bool job_waiting(int jobs) {
    pollfd polled{jobs, POLLIN, 0};
    int ready;
    do ready = poll(&polled, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

bool os_start_worker(Worker& worker, const WorkerCalls& calls) {
    int jobs[2], results[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) return false;
    if (pipe2(results, O_CLOEXEC) != 0) {
        close(jobs[0]);
        close(jobs[1]);
        return false;
    }
    const pid_t process = fork();
    if (process < 0) {
        for (int descriptor : {jobs[0], jobs[1], results[0], results[1]})
            close(descriptor);
        return false;
    }
    if (process == 0) {
        close(jobs[1]);
        close(results[0]);
        for (int descriptor : parent_ends) close(descriptor);
        // The results of the jobs done while more were waiting are sent
        // together, once they are finished: the worker never waits for a
        // job with results in hand.
        std::string job;
        std::vector<std::string> done;
        const auto send_done = [&] {
            calls.settle(done);
            posix_os::SignalsHeldOff held;
            calls.complete(done);
            for (const std::string& result : done)
                if (!os_send_record(results[1], result)) _exit(2);
            done.clear();
        };
        while (os_receive_record(jobs[0], job)) {
            if (!done.empty() && calls.apart(job)) send_done();
            done.push_back(calls.work(job));
            if (calls.due() || !job_waiting(jobs[0])) send_done();
        }
        if (!done.empty()) send_done();
        _exit(0);
    }
    close(jobs[0]);
    close(results[1]);
    parent_ends.push_back(jobs[1]);
    parent_ends.push_back(results[0]);
    worker.process = process;
    worker.jobs = jobs[1];
    worker.results = results[0];
    return true;
}

bool os_send_record(int descriptor, const std::string& record) {
    const std::string framed = framed_record(record);
    // SIGPIPE held off while the record goes, and the one a reader that
    // has gone raised taken back, so that it is only a failed send.
    sigset_t pipe_signal, saved;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &saved);
    const bool sent = os_write_all(descriptor, framed.data(), framed.size());
    const int reason = errno;
    if (!sent && reason == EPIPE) {
        const timespec none{};
        while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = reason;
    return sent;
}

int os_wait_for_any(const std::vector<int>& descriptors) {
    std::vector<pollfd> polled;
    for (int descriptor : descriptors) polled.push_back({descriptor, POLLIN, 0});
    if (wake_pipe[0] >= 0) polled.push_back({wake_pipe[0], POLLIN, 0});
    for (;;) {
        if (deferred_signal != 0) return -1;
        const int ready = poll(polled.data(), polled.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if (polled[i].revents != 0) return static_cast<int>(i);
    }
}

namespace {

// The signal that ends a worker for a run stopped by `signal_number`: the
// same, so that it ends as the run does, but for SIGKILL, which no process
// can take.  A worker killed by it (the out-of-memory killer picks one)
// stops the run; the others get SIGTERM instead, on which they remove
// their temporary files before they end.
int signal_for_workers(int signal_number) {
    return signal_number == SIGKILL ? SIGTERM : signal_number;
}

}  // namespace

bool os_end_worker(Worker& worker, int signal_number, int& ended_by) {
    ended_by = 0;
    if (worker.process < 0) return true;
    signal_number = signal_for_workers(signal_number);
    if (signal_number != 0) kill(static_cast<pid_t>(worker.process), signal_number);
    if (worker.jobs >= 0) close(worker.jobs);
    if (worker.results >= 0) close(worker.results);
    worker.jobs = worker.results = -1;
    int status = 0;
    pid_t ended;
    do ended = waitpid(static_cast<pid_t>(worker.process), &status, 0);
    while (ended < 0 && errno == EINTR);
    worker.process = -1;
    if (ended < 0) return false;
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0;
    ended_by = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return signal_number != 0 && ended_by == signal_number;
}

void os_signal_worker(Worker& worker, int signal_number) {
    if (worker.process >= 0)
        kill(static_cast<pid_t>(worker.process), signal_for_workers(signal_number));
}

void os_stop_giving_jobs(Worker& worker) {
    if (worker.jobs >= 0) close(worker.jobs);
    worker.jobs = -1;
}

int os_worker_ended_by(Worker& worker) {
    if (worker.process < 0) return 0;
    int status = 0;
    pid_t ended;
    do ended = waitpid(static_cast<pid_t>(worker.process), &status, 0);
    while (ended < 0 && errno == EINTR);
    worker.process = -1;
    if (worker.jobs >= 0) close(worker.jobs);
    if (worker.results >= 0) close(worker.results);
    worker.jobs = worker.results = -1;
    return ended > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void os_defer_fatal_signals() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,
                           SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF
#ifdef SIGPOLL
                           , SIGPOLL
#endif
    };
    for (int signal_number : signals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // nohup stays
        struct sigaction handler {};
        handler.sa_handler = note_signal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        sigaction(signal_number, &handler, nullptr);
    }
}

int os_deferred_signal() { return deferred_signal; }

std::string os_signal_name(int signal_number) {
    const char* described = sigdescr_np(signal_number);
    const char* abbreviated = sigabbrev_np(signal_number);
    if (abbreviated != nullptr) return std::string("SIG") + abbreviated;
    return described != nullptr ? described : std::to_string(signal_number);
}

void os_die_of_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal_number);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}
