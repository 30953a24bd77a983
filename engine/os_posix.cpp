// POSIX side of the operating-system interface.
#include "os.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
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

void os_prepare_process() {
    std::signal(SIGXFSZ, SIG_IGN);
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

bool os_rewind(int descriptor) {
    return lseek(descriptor, 0, SEEK_SET) == 0;
}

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
