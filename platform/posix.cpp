// POSIX side of the operating-system interface.
#include "os.hpp"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <limits.h>
#include <sys/acl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

// The temporary file that an interrupting signal must remove.  Written only
// with those signals blocked, read by the handler.
char pending_temporary[PATH_MAX + 1];
volatile sig_atomic_t temporary_pending = 0;

// Every signal whose default action ends the process and that can be
// caught, but two: SIGXFSZ is ignored, so that a file size limit fails a
// write, and SIGBUS has a handler of its own (below).  The real-time
// signals join them at start-up, their range being known only then.
constexpr int fatal_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGFPE,
    SIGSEGV, SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// All of them, SIGBUS included, as a set to hold off.
sigset_t fatal_set;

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

// Holds off the fatal signals for the life of the object.
class SignalsHeldOff {
public:
    SignalsHeldOff() { sigprocmask(SIG_BLOCK, &fatal_set, &saved_); }
    ~SignalsHeldOff() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

private:
    sigset_t saved_;
};

// Called with the fatal signals held off.
void forget_pending(const std::string& temporary_path) {
    if (temporary_pending && temporary_path == pending_temporary)
        temporary_pending = 0;
}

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

// Which descriptors the process was started with, beyond the standard
// three: only those can be meant by a name such as /dev/fd/5, the others
// being the tool's own.
constexpr int remembered_descriptors = 1024;
bool open_at_start[remembered_descriptors];

void remember_descriptors_open_at_start() {
    for (int descriptor = 0; descriptor < remembered_descriptors; ++descriptor)
        open_at_start[descriptor] = fcntl(descriptor, F_GETFD) != -1;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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
// descriptor directory of /proc (/proc/P/fd or /proc/P/task/T/fd, however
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

// Copies only the user's own attributes: security labels, capabilities and
// the system's trusted attributes belong to the new file, and access
// control lists go through libacl.
int user_attribute(const char* name, struct error_context* context) {
    return std::strncmp(name, "user.", 5) == 0 &&
           attr_copy_check_permissions(name, context);
}

bool unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Eight random characters from [0-9A-Za-z], for names no one can predict.
std::string random_name_part() {
    constexpr char characters[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Too early in boot, or no such call: a weaker but unique seed.
        unsigned long long seed = static_cast<unsigned long long>(getpid()) ^
                                  reinterpret_cast<std::uintptr_t>(&seed) ^
                                  static_cast<unsigned long long>(time(nullptr));
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string part;
    for (unsigned char byte : bytes) part += characters[byte % 62];
    return part;
}

// Where the symbolic link `path` points, as a path from here, in `next`;
// empty if it is not a link (or is missing).  False if that cannot be told.
bool next_link(const std::string& path, std::string& next) {
    next.clear();
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISLNK(info.st_mode)) return true;
    char link[PATH_MAX + 1];
    const ssize_t length = readlink(path.c_str(), link, PATH_MAX);
    if (length < 0) return false;
    link[length] = '\0';
    if (link[0] == '/' || path.find('/') == std::string::npos)
        next = link;
    else
        next = directory_of(path) + "/" + link;
    return true;
}

}  // namespace

bool os_arguments(int argument_count, char* arguments[],
                  std::vector<std::string>& words) {
    words.assign(arguments, arguments + argument_count);
    return true;
}

void os_prepare_process() {
    remember_descriptors_open_at_start();
    // Messages cannot get out without standard error; status 2 says it.
    if (!make_sure_of_standard_descriptors()) _exit(2);
    sigemptyset(&fatal_set);
    for (int signal_number : fatal_signals) sigaddset(&fatal_set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&fatal_set, signal_number);
    sigaddset(&fatal_set, SIGBUS);
    std::signal(SIGXFSZ, SIG_IGN);
    page_size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction bus_error {};
    bus_error.sa_sigaction = patch_mapping_or_die;
    bus_error.sa_flags = SA_SIGINFO;
    sigemptyset(&bus_error.sa_mask);
    bus_error.sa_mask = fatal_set;
    sigaction(SIGBUS, &bus_error, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGBUS || !sigismember(&fatal_set, signal_number))
            continue;
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = remove_pending_and_die;
        handler.sa_mask = fatal_set;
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

bool os_has_positional_io() { return true; }

long os_read_at(int descriptor, void* buffer, std::size_t size,
                std::uint64_t offset) {
    char* next = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = pread(descriptor, next + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (count == 0) break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<long>(done);
}

bool os_write_at(int descriptor, const void* data, std::size_t size,
                 std::uint64_t offset) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written =
            pwrite(descriptor, next, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool os_reserve_space(int descriptor, std::uint64_t offset,
                      std::uint64_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
    int result;
    do result = fallocate(descriptor, FALLOC_FL_KEEP_SIZE,
                          static_cast<off_t>(offset),
                          static_cast<off_t>(length));
    while (result != 0 && errno == EINTR);
    return result == 0;
#else
    (void)descriptor, (void)offset, (void)length;
    errno = EOPNOTSUPP;
    return false;
#endif
}

bool os_cut_at_size(int descriptor) {
    // Cutting a file at its own size frees the blocks set aside past it.
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return false;
    int result;
    do result = ftruncate(descriptor, info.st_size);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool os_close(int descriptor) {
    // After an interrupted close the descriptor is gone on Linux, so it is
    // not retried; but what was written may not have reached the file.
    return close(descriptor) == 0;
}

bool os_descriptor_named(const std::string& path, int& descriptor) {
    // Through any chain of links, as /dev/stdout itself is one.
    std::string current = path;
    for (int hops = 0; hops < 40 && !current.empty(); ++hops) {
        int process;
        if (names_a_descriptor(current, process, descriptor)) {
            // Another process's descriptor (a script's /proc/$$/fd/1) means
            // ours when it holds the same file as one of our standard ones;
            // otherwise it is a path like any other.
            if (process != getpid()) {
                descriptor = standard_descriptor_holding(current);
                return descriptor >= 0;
            }
            const bool given = descriptor <= 2 ||
                               (descriptor < remembered_descriptors &&
                                open_at_start[descriptor]);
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

bool os_file_status(int descriptor, FileStatus& status) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return false;
    status.kind = S_ISREG(info.st_mode)    ? FileKind::regular
                  : S_ISDIR(info.st_mode)  ? FileKind::directory
                  : S_ISFIFO(info.st_mode) ? FileKind::fifo
                                           : FileKind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.file = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

bool os_seek(int descriptor, std::uint64_t offset) {
    return lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) ==
           static_cast<off_t>(offset);
}

bool os_position(int descriptor, std::uint64_t& offset) {
    const off_t position = lseek(descriptor, 0, SEEK_CUR);
    if (position < 0) return false;
    offset = static_cast<std::uint64_t>(position);
    return true;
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

PathKind os_path_kind(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? PathKind::missing : PathKind::unknown;
    if (S_ISREG(info.st_mode)) return PathKind::regular;
    if (S_ISDIR(info.st_mode)) return PathKind::directory;
    return PathKind::other;
}

bool os_follow_links(const std::string& path, std::string& target) {
    target = path;
    // The same bound as the kernel's; a longer chain is left for the
    // following open or rename to report.
    for (int hops = 0; hops < 40; ++hops) {
        std::string next;
        if (!next_link(target, next)) return false;
        if (next.empty()) break;
        target = std::move(next);
    }
    return true;
}

int os_create_temporary_beside(const std::string& target, bool replacing,
                               std::string& temporary_path) {
    const std::string directory = directory_of(target);
    if (directory.size() + 18 > PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A file is replaced only where the user could have opened it for
    // writing, as a shell redirection could (the effective user, by the
    // system's own rules: permission bits, access control lists, read-only
    // mounts, immutable files; the superuser keeps its powers).  A writable
    // directory alone would let the rename through.
    if (replacing && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return -1;
    // A new output is created as the target itself would be, so that the
    // umask or the directory's default ACL decide its mode.  One that
    // replaces a file stays private until it has that file's attributes.
    const mode_t mode = replacing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = directory + "/" + own_file_prefix + random_name_part();
        SignalsHeldOff held;
        int descriptor;
        do descriptor = open(name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode);
        while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
        temporary_pending = 1;
        temporary_path = name;
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

bool os_take_over_attributes(const std::string& target,
                             const std::string& temporary_path,
                             int descriptor) {
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) return false;
    if (geteuid() == 0) {
        if (fchown(descriptor, info.st_uid, info.st_gid) != 0) return false;
    } else {
        // Anyone may give a file of theirs a group they belong to; for any
        // other group the new file keeps the one it was created with.
        struct stat own {};
        if (fstat(descriptor, &own) != 0) return false;
        if (own.st_gid != info.st_gid &&
            fchown(descriptor, static_cast<uid_t>(-1), info.st_gid) != 0 &&
            errno != EPERM)
            return false;
    }
    // After the owner: changing the owner may clear set-user-ID bits.
    if (fchmod(descriptor, info.st_mode & 07777) != 0) return false;

    if (acl_t acl = acl_get_file(target.c_str(), ACL_TYPE_ACCESS)) {
        const bool extended = acl_equiv_mode(acl, nullptr) != 0;
        const bool set = !extended || acl_set_fd(descriptor, acl) == 0;
        const int reason = errno;
        acl_free(acl);
        errno = reason;
        if (!set && !unsupported(errno)) return false;
    } else if (!unsupported(errno)) {
        return false;
    }

    // By path: the target need not be readable to its owner.
    errno = 0;
    if (attr_copy_file(target.c_str(), temporary_path.c_str(), user_attribute,
                       nullptr) == 0 ||
        unsupported(errno))
        return true;
    if (errno == 0) errno = EIO;
    return false;
}

bool os_rename_over(const std::string& temporary_path,
                    const std::string& target) {
    SignalsHeldOff held;
    const bool renamed = rename(temporary_path.c_str(), target.c_str()) == 0;
    // Either way the file is no longer ours to remove: it is the target
    // now, or it holds the only copy of the converted text.
    forget_pending(temporary_path);
    return renamed;
}

bool os_sync_data(int descriptor) {
    int synced;
    do synced = fdatasync(descriptor);
    while (synced != 0 && errno == EINTR);
    return synced == 0 || errno == EINVAL || unsupported(errno);
}

bool os_sync_folder_of(const std::string& path) {
    int folder;
    do folder = open(directory_of(path).c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folder < 0 && errno == EINTR);
    if (folder < 0) return false;
    const bool synced =
        fsync(folder) == 0 || errno == EINVAL || unsupported(errno);
    const int reason = errno;
    close(folder);
    errno = reason;
    return synced;
}

bool os_remove_temporary(const std::string& temporary_path) {
    SignalsHeldOff held;
    const bool removed =
        unlink(temporary_path.c_str()) == 0 || errno == ENOENT;
    forget_pending(temporary_path);
    return removed;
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
    std::string name = std::string(directory) + "/" + own_file_prefix + "spool-XXXXXX";
    SignalsHeldOff held;
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) unlink(name.c_str());
    return descriptor;
}

std::string os_shell_word(const std::string& word) {
    // Letters, digits, bytes of UTF-8 beyond ASCII and these marks are
    // nothing to the shell wherever they stand.
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               (c >= '0' && c <= '9') || c >= 0x80 ||
               std::string_view("%+,-./:@_").find(static_cast<char>(c)) !=
                   std::string_view::npos;
    };
    if (!word.empty() &&
        std::all_of(word.begin(), word.end(),
                    [&](char c) { return plain(static_cast<unsigned char>(c)); }))
        return word;
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

unsigned os_usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 1 ? static_cast<unsigned>(count) : 1;
}

std::thread os_start_thread(std::function<void()> work) {
    // The new thread starts with the mask it is created under: the signals
    // that come from outside held off, the ones a thread raises by what it
    // does itself left to reach it (a blocked SIGSEGV or SIGBUS from a
    // fault would end the process without the handler; a blocked SIGPIPE
    // would turn into a failed write instead of ending the process).
    sigset_t outside = fatal_set;
    for (int own : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGPIPE})
        sigdelset(&outside, own);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &outside, &saved);
    std::thread thread;
    try {
        thread = std::thread(std::move(work));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return thread;
}
