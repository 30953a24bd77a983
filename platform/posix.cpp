// POSIX side of the operating-system interface.
#include "os.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary file that an interrupting signal must remove.  Written only
// with those signals blocked, read by the handler.
char pending_temporary[PATH_MAX + 1];
volatile sig_atomic_t temporary_pending = 0;

constexpr int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_pending_and_die(int signal_number) {
    if (temporary_pending) unlink(pending_temporary);
    // Die of the same signal, so that the parent sees what happened.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The input mapping in use, for the bus error handler: a file that shrinks
// under its mapping faults when the missing pages are touched.
volatile std::uintptr_t mapping_start = 0;
volatile std::uintptr_t mapping_end = 0;
volatile sig_atomic_t mapping_damaged = 0;
std::size_t page_size = 4096;

void patch_mapping_or_die(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address >= mapping_start && address < mapping_end) {
        // Zeros in place of the vanished pages let the pass run on; the
        // reader then sees the damage and fails the run.
        const std::uintptr_t page = address & ~(page_size - 1);
        if (mmap(reinterpret_cast<void*>(page), mapping_end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            mapping_damaged = 1;
            return;
        }
    }
    remove_pending_and_die(signal_number);
}

// Blocks the interrupting signals for the life of the object.
class InterruptsBlocked {
public:
    InterruptsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : interrupting_signals)
            sigaddset(&blocked, signal_number);
        sigprocmask(SIG_BLOCK, &blocked, &saved_);
    }
    ~InterruptsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

private:
    sigset_t saved_;
};

void forget_pending(const std::string& temporary_path) {
    InterruptsBlocked blocked;
    if (temporary_pending && temporary_path == pending_temporary)
        temporary_pending = 0;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::vector<std::string> os_arguments(int argument_count, char* arguments[]) {
    return std::vector<std::string>(arguments, arguments + argument_count);
}

void os_prepare_process() {
    std::signal(SIGXFSZ, SIG_IGN);
    page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction bus_error {};
    bus_error.sa_sigaction = patch_mapping_or_die;
    bus_error.sa_flags = SA_SIGINFO;
    sigemptyset(&bus_error.sa_mask);
    sigaction(SIGBUS, &bus_error, nullptr);
    for (int signal_number : interrupting_signals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = remove_pending_and_die;
        sigemptyset(&handler.sa_mask);
        for (int other : interrupting_signals)
            sigaddset(&handler.sa_mask, other);
        sigaction(signal_number, &handler, nullptr);
    }
}

std::string os_error_text(int error) { return std::strerror(error); }

int os_open_for_reading(const std::string& path) {
    int descriptor;
    do descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

int os_open_for_writing(const std::string& path) {
    int descriptor;
    do descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

long os_read(int descriptor, void* buffer, std::size_t size) {
    ssize_t count;
    do count = read(descriptor, buffer, size);
    while (count < 0 && errno == EINTR);
    return static_cast<long>(count);
}

bool os_write_all(int descriptor, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(descriptor, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool os_close(int descriptor) {
    // After an interrupted close the descriptor is gone on Linux; retrying
    // could close somebody else's.
    return close(descriptor) == 0 || errno == EINTR;
}

bool os_seek(int descriptor, std::uint64_t offset) {
    return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) ==
           static_cast<off_t>(offset);
}

bool os_regular_file_from_start(int descriptor, std::uint64_t& size) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) ||
        lseek(descriptor, 0, SEEK_CUR) != 0)
        return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

const unsigned char* os_map_for_reading(int descriptor, std::uint64_t offset,
                                        std::size_t size) {
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                         descriptor, static_cast<off_t>(offset));
    if (mapping == MAP_FAILED) return nullptr;
    mapping_damaged = 0;
    mapping_start = reinterpret_cast<std::uintptr_t>(mapping);
    mapping_end = mapping_start + size;
    return static_cast<const unsigned char*>(mapping);
}

void os_unmap(const unsigned char* mapping, std::size_t size) {
    mapping_start = 0;
    mapping_end = 0;
    munmap(const_cast<unsigned char*>(mapping), size);
}

bool os_mapping_intact() { return !mapping_damaged; }

std::size_t os_map_granularity() { return page_size; }

PathStatus os_path_status(const std::string& path) {
    PathStatus status;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        status.kind = errno == ENOENT ? PathKind::missing : PathKind::unknown;
        return status;
    }
    if (S_ISREG(info.st_mode)) status.kind = PathKind::regular;
    else if (S_ISDIR(info.st_mode)) status.kind = PathKind::directory;
    else status.kind = PathKind::other;
    status.permissions = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    return status;
}

std::string os_follow_links(const std::string& path) {
    std::string current = path;
    // The same bound as the kernel's; a longer chain is left for the
    // following open or rename to report.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        char link[PATH_MAX + 1];
        const ssize_t length = readlink(current.c_str(), link, PATH_MAX);
        if (length < 0) break;
        link[length] = '\0';
        if (link[0] == '/' || current.find('/') == std::string::npos)
            current = link;
        else
            current = directory_of(current) + "/" + link;
    }
    return current;
}

unsigned os_new_file_permissions() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int os_create_temporary_beside(const std::string& target,
                               std::string& temporary_path) {
    std::string name = directory_of(target) + "/.tavrink-XXXXXX";
    if (name.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    InterruptsBlocked blocked;
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return -1;
    std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
    temporary_pending = 1;
    temporary_path = name;
    return descriptor;
}

bool os_set_permissions(int descriptor, unsigned permissions) {
    return fchmod(descriptor, permissions) == 0;
}

bool os_set_owner(int descriptor, unsigned owner, unsigned group) {
    if (geteuid() != 0) return true;
    return fchown(descriptor, owner, group) == 0;
}

bool os_rename_over(const std::string& temporary_path,
                    const std::string& target) {
    const bool renamed = rename(temporary_path.c_str(), target.c_str()) == 0;
    const int saved = errno;
    // Either way the file is no longer ours to remove: it is the target
    // now, or it holds the only copy of the converted text.
    forget_pending(temporary_path);
    errno = saved;
    return renamed;
}

void os_remove_temporary(const std::string& temporary_path) {
    const int saved = errno;
    unlink(temporary_path.c_str());
    forget_pending(temporary_path);
    errno = saved;
}

int os_create_spool() {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || *directory == '\0') directory = "/tmp";
#ifdef O_TMPFILE
    const int anonymous =
        open(directory, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (anonymous >= 0) return anonymous;
#endif
    // File systems without unnamed files: create one and unlink it at once.
    std::string name = std::string(directory) + "/.tavrink-spool-XXXXXX";
    InterruptsBlocked blocked;
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
    return descriptor;
}
