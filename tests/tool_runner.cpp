#include "tool_runner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace {

// Where the child's captured streams go; one run at a time per process.
std::string capture_path(const char* which) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
           "/tavrink-test-" + std::to_string(getpid()) + "." + which;
}

// nobody's user and group ids, when root runs a tool as nobody.
struct Identity {
    bool switch_user = false;
    std::string user, group;
};

Identity identity_for(const ToolRun& run) {
    Identity identity;
    if (!run.as_nobody || geteuid() != 0) return identity;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    identity.switch_user = true;
    identity.user = std::to_string(nobody->pw_uid);
    identity.group = std::to_string(nobody->pw_gid);
    return identity;
}

[[noreturn]] void child(const ToolRun& run, const Identity& identity,
                        const std::string& out_path,
                        const std::string& err_path) {
    auto redirect = [](const std::string& path, int flags, int target) {
        const int descriptor = open(path.c_str(), flags, 0600);
        if (descriptor < 0 || dup2(descriptor, target) < 0) _exit(125);
        close(descriptor);
    };
    if (chdir(run.directory.c_str()) != 0) _exit(125);
    umask(run.umask_value);
    // Signals that dump core must not leave a core file in the test's
    // directory.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (run.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                           static_cast<rlim_t>(run.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const std::string& setting : run.environment) {
        const std::size_t equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(),
               setting.substr(equals + 1).c_str(), 1);
    }
    redirect(run.standard_input, O_RDONLY, 0);
    redirect(out_path,
             O_WRONLY | O_CREAT | (run.append_output ? O_APPEND : O_TRUNC), 1);
    redirect(err_path, O_WRONLY | O_CREAT | O_TRUNC, 2);
    for (const auto& [number, descriptor] : run.inherited) {
        // dup2 onto itself would leave close-on-exec set.
        if (number == descriptor ? fcntl(number, F_SETFD, 0) < 0
                                 : dup2(descriptor, number) < 0)
            _exit(125);
    }
    for (int descriptor : run.closed_descriptors) close(descriptor);
    // Tests ignore SIGPIPE for themselves; the tool starts as a shell would
    // start it, with only the signals asked for ignored.
    signal(SIGPIPE, SIG_DFL);
    for (int signal_number : run.ignored_signals) signal(signal_number, SIG_IGN);
    std::vector<char*> argv;
    // TAVRINK_TOOL runs another build instead, such as the Windows one
    // through Wine.
    const char* other_tool = std::getenv("TAVRINK_TOOL");
    std::string program = other_tool ? other_tool : TAVRINK_BINARY;
    std::vector<std::string> arguments = run.arguments;
    if (identity.switch_user) {
        arguments.insert(arguments.begin(),
                         {"--reuid=" + identity.user, "--regid=" + identity.group,
                          "--clear-groups", "--", program});
        program = "setpriv";
    }
    argv.push_back(program.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(126);
}

// On a busy machine a run may take a second or more, and its report then
// says so.  Such a line is checked against the report's own rule (speed is
// (chars + 1) / (seconds + 1), whole seconds, never negative) and written as
// a run of under a second would write it, so that the tests' literal texts
// hold whatever the machine's load; a line that breaks the rule is left as
// it is, to fail.
std::string as_if_under_a_second(const std::string& err) {
    static const std::regex report(
        R"(Lines: ([0-9]+), chars: ([0-9]+), time: ([0-9]+) sec, speed: ([0-9]+) cps\.)");
    std::string result;
    auto from = err.cbegin();
    for (std::sregex_iterator at(err.begin(), err.end(), report), end;
         at != end; ++at) {
        const std::smatch& line = *at;
        result.append(from, line[0].first);
        from = line[0].second;
        const unsigned long long chars = std::stoull(line[2].str());
        const unsigned long long seconds = std::stoull(line[3].str());
        const unsigned long long speed = std::stoull(line[4].str());
        if (seconds == 0 || speed != (chars + 1) / (seconds + 1)) {
            result += line[0].str();
            continue;
        }
        result += "Lines: " + line[1].str() + ", chars: " + line[2].str() +
                  ", time: 0 sec, speed: " + std::to_string(chars + 1) +
                  " cps.";
    }
    result.append(from, err.cend());
    return result;
}

}  // namespace

pid_t start_tool(const ToolRun& run) {
    const std::string out_path = run.standard_output.empty()
                                     ? capture_path("out")
                                     : run.standard_output;
    const std::string err_path = run.standard_error.empty()
                                     ? capture_path("err")
                                     : run.standard_error;
    const Identity identity = identity_for(run);
    const pid_t process = fork();
    if (process < 0) throw std::runtime_error("fork failed");
    if (process == 0) child(run, identity, out_path, err_path);
    return process;
}

ToolResult finish_tool(pid_t process) {
    int wait_status = 0;
    if (waitpid(process, &wait_status, 0) != process)
        throw std::runtime_error("waitpid failed");
    ToolResult result;
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) result.signal = WTERMSIG(wait_status);
    result.out = read_file(capture_path("out"));
    result.err = as_if_under_a_second(read_file(capture_path("err")));
    unlink(capture_path("out").c_str());
    unlink(capture_path("err").c_str());
    return result;
}

bool driving_windows_build() {
    const char* system = std::getenv("TAVRINK_TOOL_SYSTEM");
    return system != nullptr && std::string(system) == "windows";
}

ScratchDirectory::ScratchDirectory() {
    std::string name = (std::filesystem::temp_directory_path() /
                        "tavrink-test-XXXXXX")
                           .string();
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const {
    return directory_entries(path_);
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

MemoryFileSystem::MemoryFileSystem(const std::string& path, const std::string& size)
    : path_(path) {
    if (mkdir(path.c_str(), 0755) != 0)
        why_not_ = "cannot make " + path + ": " + std::strerror(errno);
    else if (geteuid() != 0)
        why_not_ = "needs root to mount a small file system";
    else if (mount("tavrink-test", path.c_str(), "tmpfs", 0,
                   ("size=" + size).c_str()) != 0)
        why_not_ = std::string("cannot mount a memory file system here: ") +
                   std::strerror(errno);
}

MemoryFileSystem::~MemoryFileSystem() {
    if (mounted()) umount2(path_.c_str(), MNT_DETACH);
}

void ScratchDirectory::hand_to_nobody() const {
    if (geteuid() != 0) return;
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    auto give = [&](const std::filesystem::path& path) {
        if (lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("cannot give away " + path.string());
    };
    give(path_);
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(path_))
        give(entry.path());
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) throw std::runtime_error("cannot write " + path);
}

void write_in_and_out(const ScratchDirectory& scratch, const std::string& input,
                      const std::string& old) {
    write_file(scratch / "in", input);
    write_file(scratch / "out", old);
}

int open_new_fifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return -1;
    return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

namespace {

// A descriptor that becomes readable when the process ends, or -1 where
// the kernel has none (before Linux 5.3).
int process_descriptor(pid_t process) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, process, 0));
#else
    (void)process;
    return -1;
#endif
}

// Waits for the first of: `descriptor` readable, `process` ended.  True for
// the former.
bool first_readable(int descriptor, pid_t process) {
    const int ended = process_descriptor(process);
    pollfd watched[2] = {{descriptor, POLLIN, 0}, {ended, POLLIN, 0}};
    for (;;) {
        const int count = poll(watched, ended >= 0 ? 2 : 1, -1);
        if (count < 0 && errno == EINTR) continue;
        break;
    }
    if (ended >= 0) close(ended);
    return watched[0].revents != 0;
}

}  // namespace

bool readable_before_exit(int descriptor, pid_t process) {
    return first_readable(descriptor, process);
}

int open_fifo_end(const std::string& path, int flags, pid_t tool) {
    int opened_signal[2];
    if (pipe2(opened_signal, O_CLOEXEC) != 0) return -1;
    int opened = -1;
    std::thread opener([&] {
        do opened = open(path.c_str(), flags | O_CLOEXEC);
        while (opened < 0 && errno == EINTR);
        close(opened_signal[1]);
    });
    if (!first_readable(opened_signal[0], tool)) {
        // The tool ended without opening its end: an end opened here
        // releases the open, which would otherwise wait for ever.
        const int release = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        opener.join();
        if (release >= 0) close(release);
    } else {
        opener.join();
    }
    close(opened_signal[0]);
    return opened;
}

std::string read_exactly(int fifo, std::size_t size) {
    std::string received(size, '\0');
    std::size_t at = 0;
    for (ssize_t count; at < size &&
                        (count = read(fifo, received.data() + at, size - at)) > 0;)
        at += static_cast<std::size_t>(count);
    received.resize(at);
    return received;
}

std::string drain(int fifo) {
    std::string received;
    char buffer[65536];
    for (ssize_t count; (count = read(fifo, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(count));
    return received;
}

FifoFeed::FifoFeed(const std::string& path, std::string content,
                   std::size_t piece)
    : path_(path) {
    if (driving_windows_build()) {
        // Wine's reader does not wait for a writer (see open_new_fifo), so
        // the FIFO has one from the start; it is closed only once the tool
        // has taken everything, which it can do only after opening it.
        const int fifo = open_new_fifo(path);
        if (fifo < 0 || pipe2(done_, O_CLOEXEC) != 0 ||
            pipe2(stop_, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make " + path);
        // A tool that ends before taking everything leaves the producer in
        // a write: the destructor then takes the rest (see there).
        producer_ = std::thread([this, fifo, content = std::move(content), piece] {
            for (std::size_t at = 0; at < content.size(); at += piece) {
                const std::size_t size = std::min(piece, content.size() - at);
                if (write(fifo, content.data() + at, size) !=
                    static_cast<ssize_t>(size))
                    break;
            }
            for (int unread = 1;
                 ioctl(fifo, FIONREAD, &unread) == 0 && unread > 0;)
                usleep(1000);
            close(fifo);
            close(done_[1]);
        });
        return;
    }
    if (mkfifo(path.c_str(), 0600) != 0 || pipe2(done_, O_CLOEXEC) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make " + path);
    // Every read of the FIFO is an inotify event: the next piece is written
    // only once the reader has taken the last one.
    const int reads = inotify_init1(IN_CLOEXEC);
    if (reads < 0 || inotify_add_watch(reads, path.c_str(), IN_ACCESS) < 0)
        throw std::runtime_error("cannot watch " + path);
    producer_ = std::thread([this, reads, content = std::move(content), piece] {
        // A reader that leaves early makes the write fail, not the process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fifo;
        do fifo = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        while (fifo < 0 && errno == EINTR);
        bool paced = true;
        for (std::size_t at = 0; fifo >= 0 && at < content.size();) {
            const std::size_t size = std::min(piece, content.size() - at);
            const ssize_t written = write(fifo, content.data() + at, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            at += static_cast<std::size_t>(written);
            // Until the reader takes it, or the feed is stopped.
            while (paced && at < content.size()) {
                pollfd watched[2] = {{reads, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (poll(watched, 2, -1) < 0) continue;
                if (watched[1].revents != 0) paced = false;
                if (watched[0].revents != 0) {
                    alignas(inotify_event) char events[4096];
                    (void)!read(reads, events, sizeof events);
                    break;
                }
            }
        }
        if (fifo >= 0) close(fifo);
        close(reads);
        close(done_[1]);
    });
}

FifoFeed::~FifoFeed() {
    if (done_[0] < 0) {
        producer_.join();
        return;
    }
    // A reader here releases a producer still waiting in open() and takes
    // what the tool left, until the producer says it is done.
    close(stop_[1]);
    const int fifo = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char buffer[65536];
    for (bool done = false; !done;) {
        pollfd watched[2] = {{done_[0], POLLIN, 0}, {fifo, POLLIN, 0}};
        // After the producer's close, the FIFO reports its end for ever:
        // then only the producer's word is waited for.
        const bool fifo_open = fifo >= 0;
        if (poll(watched, fifo_open ? 2 : 1, -1) < 0) continue;
        done = watched[0].revents != 0;
        if (fifo_open && (watched[1].revents & POLLIN)) {
            (void)!read(fifo, buffer, sizeof buffer);
        } else if (fifo_open && watched[1].revents != 0 && !done) {
            poll(watched, 1, -1);
            done = true;
        }
    }
    if (fifo >= 0) close(fifo);
    producer_.join();
    close(done_[0]);
    close(stop_[0]);
}

ToolHold::ToolHold(const std::string& operation, long nth)
    : operation_(operation), nth_(nth) {
    if (pipe2(to_tool_, O_CLOEXEC) != 0 || pipe2(from_tool_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make the pipes of a hold");
}

ToolHold::~ToolHold() {
    for (int descriptor : {to_tool_[0], to_tool_[1], from_tool_[0], from_tool_[1]})
        if (descriptor >= 0) close(descriptor);
}

// The numbers the tool gets the two descriptors under: above anything it
// opens itself before the hold.
constexpr int hold_release_number = 40;
constexpr int hold_reached_number = 41;

void ToolHold::add_to(ToolRun& run) const {
    bool preloaded = false;
    for (const std::string& setting : run.environment)
        preloaded = preloaded || setting.rfind("LD_PRELOAD=", 0) == 0;
    if (!preloaded)
        run.environment.push_back(std::string("LD_PRELOAD=") + FAULT_LIBRARY);
    run.environment.push_back("TAVRINK_HOLD=" + operation_ + ":" +
                              std::to_string(nth_));
    run.environment.push_back("TAVRINK_HOLD_FDS=" +
                              std::to_string(hold_release_number) + "," +
                              std::to_string(hold_reached_number));
    run.inherited.push_back({hold_release_number, to_tool_[0]});
    run.inherited.push_back({hold_reached_number, from_tool_[1]});
}

void ToolHold::started() {
    close(to_tool_[0]);
    close(from_tool_[1]);
    to_tool_[0] = from_tool_[1] = -1;
}

bool ToolHold::reached() {
    char here;
    ssize_t count;
    do count = read(from_tool_[0], &here, 1);
    while (count < 0 && errno == EINTR);
    return count == 1;
}

void ToolHold::release() {
    if (to_tool_[1] < 0) return;
    (void)!write(to_tool_[1], "g", 1);
    close(to_tool_[1]);
    to_tool_[1] = -1;
}

DirectoryWatch::DirectoryWatch(const std::string& directory)
    : watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (watch_ < 0 || inotify_add_watch(watch_, directory.c_str(),
                                        IN_CREATE | IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + directory);
}

DirectoryWatch::~DirectoryWatch() { close(watch_); }

std::string DirectoryWatch::wait_for_new(const std::string& prefix,
                                         pid_t tool) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t count = read(watch_, events, sizeof events);
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            const std::string name = event->len ? event->name : "";
            if (name.rfind(prefix, 0) == 0) return name;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (count > 0) continue;
        if (!first_readable(watch_, tool)) {
            // One last look: the file may have come just before the end.
            const ssize_t last = read(watch_, events, sizeof events);
            for (ssize_t at = 0; at < last;) {
                const auto* event =
                    reinterpret_cast<const inotify_event*>(events + at);
                const std::string name = event->len ? event->name : "";
                if (name.rfind(prefix, 0) == 0) return name;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            return "";
        }
    }
}

void make_sparse_file(const std::string& path, unsigned long long size) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || ftruncate(file, static_cast<off_t>(size - 1)) != 0 ||
        pwrite(file, "\n", 1, static_cast<off_t>(size - 1)) != 1)
        throw std::runtime_error("cannot make " + path);
    close(file);
}
