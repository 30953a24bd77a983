// Names of descriptors on POSIX systems: which paths mean one of the
// process's own descriptors (/dev/stdout, /dev/fd/N, /proc/self/fd/N,
// however spelled, or another process's descriptor that holds the same file
// as one of the standard ones), so that writing there writes through the
// descriptor; the standard descriptors made sure of at start-up; and
// duplicates.  The descriptor folders are those of Linux's /proc.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"

namespace posix_os {
namespace {

// Which descriptors the process was started with, beyond the standard
// three: only those can be meant by a name such as /dev/fd/5, the others
// being the tool's own.
constexpr int remembered_descriptors = 1024;
bool open_at_start[remembered_descriptors];

// The number a name made of decimal digits stands for, or -1.
int number_in(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return -1;
    int number = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9') return -1;
        number = number * 10 + (digit - '0');
    }
    return number;
}

// The process and descriptor that a path names, when its directory is a
// descriptor directory of Linux's /proc (/proc/P/fd or /proc/P/task/T/fd, however
// it is spelled: /dev/fd, /proc/self/fd, /proc/thread-self/fd, with dots
// and links on the way); false otherwise.
bool names_a_descriptor(const std::string& path, int& process, int& descriptor) {
    char resolved[PATH_MAX];
    if (realpath(directory_of(path).c_str(), resolved) == nullptr) return false;
    std::string_view directory = resolved;
    const std::size_t slash = path.rfind('/');
    descriptor = number_in(slash == std::string::npos
                               ? std::string_view(path)
                               : std::string_view(path).substr(slash + 1));
    if (descriptor < 0 || directory.substr(0, 6) != "/proc/" ||
        directory.size() < 9 || directory.substr(directory.size() - 3) != "/fd")
        return false;
    directory = directory.substr(6, directory.size() - 9);  // P or P/task/T
    const std::size_t task = directory.find("/task/");
    process = number_in(directory.substr(0, task));
    return process > 0 &&
           (task == std::string_view::npos ||
            number_in(directory.substr(task + 6)) > 0);
}

// One of this process's own standard descriptors that holds the same file
// as `path`, or -1.
int standard_descriptor_holding(const std::string& path) {
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) return -1;
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        struct stat held {};
        if (fstat(descriptor, &held) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return descriptor;
    }
    return -1;
}

}  // namespace

// Opens the null device on any of descriptors 0, 1 and 2 that is closed,
// lowest first, so each open lands on the number that was missing.  It is
// opened the wrong way round (standard input for writing, the others for
// reading), so that the tool's own use of a descriptor that was closed
// fails, as it would have, instead of reading nothing or writing into
// nothing and claiming success.
bool make_sure_of_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened =
            open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
        if (opened != descriptor) return false;
    }
    return true;
}

void remember_descriptors_open_at_start() {
    for (int descriptor = 0; descriptor < remembered_descriptors; ++descriptor)
        open_at_start[descriptor] = fcntl(descriptor, F_GETFD) != -1;
}

}  // namespace posix_os

using posix_os::next_link;

bool os_descriptor_named(const std::string& path, int& descriptor) {
    // Through any chain of links, as /dev/stdout itself is one.
    std::string current = path;
    for (int hops = 0; hops < 40 && !current.empty(); ++hops) {
        int process;
        if (posix_os::names_a_descriptor(current, process, descriptor)) {
            // Another process's descriptor (a script's /proc/$$/fd/1) means
            // ours when it holds the same file as one of our standard ones;
            // otherwise it is a path like any other.
            if (process != getpid()) {
                descriptor = posix_os::standard_descriptor_holding(current);
                return descriptor >= 0;
            }
            const bool given = descriptor <= 2 ||
                               (descriptor < posix_os::remembered_descriptors &&
                                posix_os::open_at_start[descriptor]);
            if (!given || fcntl(descriptor, F_GETFD) == -1) {
                descriptor = -1;
                errno = EBADF;
            }
            return true;
        }
        // A link that cannot be read is left for the opening to report.
        std::string next;
        if (!next_link(current, next)) return false;
        current = std::move(next);
    }
    return false;
}

int os_duplicate(int descriptor) {
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}
