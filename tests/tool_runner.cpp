#include "tool_runner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    result.err = read_file(capture_path("err"));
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

int open_new_fifo(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) return -1;
    return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

FifoFeed::FifoFeed(const std::string& path, std::string content,
                   std::size_t piece)
    : path_(path) {
    const int fifo = open_new_fifo(path);
    if (fifo < 0) throw std::runtime_error("cannot make " + path);
    producer_ = std::thread([fifo, content = std::move(content), piece] {
        for (std::size_t at = 0; at < content.size(); at += piece) {
            const std::size_t size = std::min(piece, content.size() - at);
            if (write(fifo, content.data() + at, size) !=
                static_cast<ssize_t>(size))
                break;
            usleep(100);
        }
        // Closing while the bytes still wait in the FIFO and no reader has
        // opened it yet would throw them away and leave the reader waiting
        // for a writer forever: hold on until a reader has taken them.
        int waiting = 0;
        while (ioctl(fifo, FIONREAD, &waiting) == 0 && waiting > 0) usleep(1000);
        close(fifo);
    });
}

FifoFeed::~FifoFeed() {
    // Read until no writer is left: the producer is done.
    const int fifo = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char buffer[65536];
    while (fifo >= 0) {
        const ssize_t count = read(fifo, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno != EAGAIN) break;
            pollfd readable{fifo, POLLIN, 0};
            poll(&readable, 1, 100);
        }
    }
    if (fifo >= 0) close(fifo);
    producer_.join();
}

void make_sparse_file(const std::string& path, unsigned long long size) {
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || ftruncate(file, static_cast<off_t>(size - 1)) != 0 ||
        pwrite(file, "\n", 1, static_cast<off_t>(size - 1)) != 1)
        throw std::runtime_error("cannot make " + path);
    close(file);
}
