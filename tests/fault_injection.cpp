// Preloaded into the tool by the fault sweeps: makes the Nth call of one
// system operation fail with a chosen errno, once or for every call from
// the Nth on.  Never linked into the tool itself.
//
//   TAVRINK_FAULT=write:3:ENOSPC:once   operation, N, errno, once|onward
//   TAVRINK_FAULT=write:3:SHORT:once    a read or write that moves only
//                                       half of what it was asked for (one
//                                       byte at least): not an error
//   TAVRINK_FAULT_LOG=path              a line is appended for every call
//                                       of an operation ("write") and for
//                                       every fault ("fault write")
//   TAVRINK_FAULT_SIGNAL=15             sent to the process right after a
//                                       fault of read, write or rename, as
//                                       a signal from outside
//   TAVRINK_SWAP_AT_OPEN=path=other     just before `path` is opened for
//                                       writing, `other` is renamed over it
//                                       (a file swapped under the tool)
//   TAVRINK_HOLD=read:2                 at the start of the 2nd call of the
//   TAVRINK_HOLD_FDS=10,11              operation, one byte is written to
//                                       descriptor 11 (the test learns that
//                                       the tool is there) and the call waits
//                                       for one byte, or the end, on
//                                       descriptor 10 (the test lets it go)
//
// Only the tool itself is touched: a program that runs it (a shell script
// named by TAVRINK_TOOL, setpriv) inherits the library with its settings
// and is left alone, its calls neither counted, held nor failed.
//
// Operations: open read (read and pread) write (write and pwrite) close
// rename fchmod fchown mkostemp mmap lseek fstat stat lstat readlink unlink
// opendir (opendir and fdopendir)
// getxattr llistxattr fsetxattr setxattr (setxattr and lsetxattr)
// acl_set_fd fdatasync fsync fallocate ftruncate fork.  Standard error
// (descriptor 2) is never failed, so that the tool's messages always get
// out, and the descriptors of the hold are left alone.

#include <acl/libacl.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "preloaded_open.hpp"

namespace {

// The errno value that asks for a short read or write instead of an error.
constexpr int short_transfer = -1;

struct Fault {
    char operation[16] = "";
    long nth = 0;
    int error = 0;
    bool onward = false;
    long calls = 0;
};

Fault fault;
bool configured = false;
bool active = false;  // this process is the tool

// True when this process runs the tool's program (build/.../tavrink),
// read through a raw system call that nothing here counts.
bool running_the_tool() {
    char path[4096];
    const long length = syscall(SYS_readlink, "/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    return strncmp(name, "tavrink", 7) == 0 && strstr(name, "test") == nullptr;
}

int errno_named(const char* name) {
    static const struct {
        const char* name;
        int value;
    } known[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                 {"EPERM", EPERM},   {"EXDEV", EXDEV},   {"EFBIG", EFBIG},
                 {"EDQUOT", EDQUOT}, {"ENOMEM", ENOMEM}, {"EINTR", EINTR},
                 {"EMFILE", EMFILE}, {"EROFS", EROFS},   {"ESPIPE", ESPIPE},
                 {"EINVAL", EINVAL}, {"ENODATA", ENODATA},
                 {"EAGAIN", EAGAIN}};
    for (const auto& entry : known)
        if (strcmp(entry.name, name) == 0) return entry.value;
    if (strcmp(name, "SHORT") == 0) return short_transfer;
    return EIO;
}

struct Hold {
    char operation[16] = "";
    long nth = 0;
    long calls = 0;
    int release = -1;  // read from
    int reached = -1;  // written to
};

Hold hold;

void configure_hold() {
    const char* setting = getenv("TAVRINK_HOLD");
    const char* descriptors = getenv("TAVRINK_HOLD_FDS");
    if (setting == nullptr || descriptors == nullptr) return;
    const char* colon = strchr(setting, ':');
    const char* comma = strchr(descriptors, ',');
    if (colon == nullptr || comma == nullptr ||
        static_cast<size_t>(colon - setting) >= sizeof hold.operation)
        return;
    memcpy(hold.operation, setting, static_cast<size_t>(colon - setting));
    hold.nth = atol(colon + 1);
    hold.release = atoi(descriptors);
    hold.reached = atoi(comma + 1);
}

bool hold_descriptor(int descriptor) {
    return descriptor >= 0 &&
           (descriptor == hold.release || descriptor == hold.reached);
}

// Holds the Nth call of the operation named in TAVRINK_HOLD until the test
// lets it go.  Raw system calls, so that nothing here is counted or failed.
void hold_if_asked(const char* operation) {
    if (hold.nth == 0 || strcmp(operation, hold.operation) != 0) return;
    if (__atomic_add_fetch(&hold.calls, 1, __ATOMIC_SEQ_CST) != hold.nth) return;
    const int saved = errno;
    const char here = 'h';
    while (syscall(SYS_write, hold.reached, &here, 1) < 0 && errno == EINTR) {
    }
    syscall(SYS_close, hold.reached);
    char go;
    while (syscall(SYS_read, hold.release, &go, 1) < 0 && errno == EINTR) {
    }
    syscall(SYS_close, hold.release);
    errno = saved;
}

void configure() {
    configured = true;
    active = running_the_tool();
    if (!active) return;
    configure_hold();
    const char* setting = getenv("TAVRINK_FAULT");
    if (setting == nullptr) return;
    char copy[128];
    strncpy(copy, setting, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* rest = copy;
    const char* operation = strsep(&rest, ":");
    const char* nth = rest ? strsep(&rest, ":") : nullptr;
    const char* error = rest ? strsep(&rest, ":") : nullptr;
    const char* mode = rest;
    if (!operation || !nth || !error) return;
    strncpy(fault.operation, operation, sizeof fault.operation - 1);
    fault.nth = atol(nth);
    fault.error = errno_named(error);
    fault.onward = mode != nullptr && strcmp(mode, "onward") == 0;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void log_fault(const char* operation) {
    const char* path = getenv("TAVRINK_FAULT_LOG");
    if (path == nullptr) return;
    static auto real_open = real<int (*)(const char*, int, ...)>("open");
    static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
    static auto real_close = real<int (*)(int)>("close");
    const int log = real_open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log < 0) return;
    // One write a line: the tool's two threads log at the same time.
    char line[64];
    const int length = snprintf(line, sizeof line, "%s\n", operation);
    real_write(log, line, static_cast<size_t>(length));
    real_close(log);
}

// True when this call of `operation` is to fail; errno is then set.
bool fails(const char* operation) {
    if (!configured) configure();
    if (!active) return false;
    log_fault(operation);
    hold_if_asked(operation);
    if (strcmp(operation, fault.operation) != 0) return false;
    // The tool's two threads may call the same operation at once.
    const long calls = __atomic_add_fetch(&fault.calls, 1, __ATOMIC_SEQ_CST);
    if (calls < fault.nth || (!fault.onward && calls > fault.nth))
        return false;
    char line[32];
    snprintf(line, sizeof line, "fault %s", operation);
    log_fault(line);
    if (fault.error != short_transfer) errno = fault.error;
    return true;
}

// Sent after a fault, to see what a signal at that moment does.  To the
// process, not to the calling thread (as raise() would): whichever thread
// the fault hit, the signal is one from outside, which any thread that
// does not hold it off may take.
void signal_after_fault() {
    if (const char* number = getenv("TAVRINK_FAULT_SIGNAL")) {
        const int saved = errno;
        kill(getpid(), atoi(number));
        errno = saved;
    }
}

// Swaps a file under the tool just before it opens `path` for writing.
void swap_before_opening(const char* path, int flags) {
    if (!configured) configure();
    if (!active) return;
    const char* setting = getenv("TAVRINK_SWAP_AT_OPEN");
    if (setting == nullptr || (flags & O_ACCMODE) == O_RDONLY) return;
    const char* equals = strchr(setting, '=');
    if (equals == nullptr ||
        strncmp(path, setting, static_cast<size_t>(equals - setting)) != 0 ||
        path[equals - setting] != '\0')
        return;
    static auto real_rename = real<int (*)(const char*, const char*)>("rename");
    real_rename(equals + 1, path);
}

}  // namespace

int preloaded_open(const char* symbol, const char* path, int flags, mode_t mode) {
    auto next = real<int (*)(const char*, int, ...)>(symbol);
    if (fails("open")) return -1;
    swap_before_opening(path, flags);
    return next(path, flags, mode);
}

extern "C" {

ssize_t read(int descriptor, void* buffer, size_t size) {
    static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
    if (descriptor != 2 && !hold_descriptor(descriptor) && fails("read")) {
        if (fault.error != short_transfer) {
            signal_after_fault();
            return -1;
        }
        return next(descriptor, buffer, size > 1 ? size / 2 : size);
    }
    return next(descriptor, buffer, size);
}

ssize_t write(int descriptor, const void* data, size_t size) {
    static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (descriptor != 2 && !hold_descriptor(descriptor) && fails("write")) {
        if (fault.error != short_transfer) {
            signal_after_fault();
            return -1;
        }
        return next(descriptor, data, size > 1 ? size / 2 : size);
    }
    return next(descriptor, data, size);
}

// A read or write at a given place counts as a read or a write.
ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
    static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (!hold_descriptor(descriptor) && fails("read")) {
        if (fault.error != short_transfer) {
            signal_after_fault();
            return -1;
        }
        return next(descriptor, buffer, size > 1 ? size / 2 : size, offset);
    }
    return next(descriptor, buffer, size, offset);
}

ssize_t pread64(int descriptor, void* buffer, size_t size, off_t offset) {
    return pread(descriptor, buffer, size, offset);
}

ssize_t pwrite(int descriptor, const void* data, size_t size, off_t offset) {
    static auto next =
        real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (!hold_descriptor(descriptor) && fails("write")) {
        if (fault.error != short_transfer) {
            signal_after_fault();
            return -1;
        }
        return next(descriptor, data, size > 1 ? size / 2 : size, offset);
    }
    return next(descriptor, data, size, offset);
}

ssize_t pwrite64(int descriptor, const void* data, size_t size, off_t offset) {
    return pwrite(descriptor, data, size, offset);
}

int fallocate(int descriptor, int mode, off_t offset, off_t length) {
    static auto next = real<int (*)(int, int, off_t, off_t)>("fallocate");
    if (fails("fallocate")) return -1;
    return next(descriptor, mode, offset, length);
}

int fallocate64(int descriptor, int mode, off_t offset, off_t length) {
    return fallocate(descriptor, mode, offset, length);
}

int ftruncate(int descriptor, off_t length) {
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    if (fails("ftruncate")) return -1;
    return next(descriptor, length);
}

int ftruncate64(int descriptor, off_t length) {
    return ftruncate(descriptor, length);
}

int close(int descriptor) {
    static auto next = real<int (*)(int)>("close");
    if (descriptor != 2 && fails("close")) {
        // A failed close still releases the descriptor on Linux.
        const int saved = errno;
        next(descriptor);
        errno = saved;
        return -1;
    }
    return next(descriptor);
}

int rename(const char* from, const char* to) {
    static auto next = real<int (*)(const char*, const char*)>("rename");
    if (fails("rename")) {
        signal_after_fault();
        return -1;
    }
    return next(from, to);
}

int fchmod(int descriptor, mode_t mode) {
    static auto next = real<int (*)(int, mode_t)>("fchmod");
    if (fails("fchmod")) return -1;
    return next(descriptor, mode);
}

int fchown(int descriptor, uid_t owner, gid_t group) {
    static auto next = real<int (*)(int, uid_t, gid_t)>("fchown");
    if (fails("fchown")) return -1;
    return next(descriptor, owner, group);
}

int mkostemp(char* name, int flags) {
    static auto next = real<int (*)(char*, int)>("mkostemp");
    if (fails("mkostemp")) return -1;
    return next(name, flags);
}

int mkostemp64(char* name, int flags) {
    static auto next = real<int (*)(char*, int)>("mkostemp64");
    if (fails("mkostemp")) return -1;
    return next(name, flags);
}

void* mmap(void* address, size_t size, int protection, int flags,
           int descriptor, off_t offset) {
    static auto next =
        real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    // Only file mappings: anonymous ones belong to the C library.
    if (descriptor >= 0 && fails("mmap")) return MAP_FAILED;
    return next(address, size, protection, flags, descriptor, offset);
}

off_t lseek(int descriptor, off_t offset, int whence) {
    static auto next = real<off_t (*)(int, off_t, int)>("lseek");
    if (fails("lseek")) return -1;
    return next(descriptor, offset, whence);
}

int fstat(int descriptor, struct stat* info) {
    static auto next = real<int (*)(int, struct stat*)>("fstat");
    if (fails("fstat")) return -1;
    return next(descriptor, info);
}

int stat(const char* path, struct stat* info) {
    static auto next = real<int (*)(const char*, struct stat*)>("stat");
    if (fails("stat")) return -1;
    return next(path, info);
}

int lstat(const char* path, struct stat* info) {
    static auto next = real<int (*)(const char*, struct stat*)>("lstat");
    if (fails("lstat")) return -1;
    return next(path, info);
}

// The large-file names of the same calls, which a program built with
// _FILE_OFFSET_BITS=64 (the tool is) calls instead, on 64-bit systems too.
void* mmap64(void* address, size_t size, int protection, int flags,
             int descriptor, off64_t offset) {
    static auto next =
        real<void* (*)(void*, size_t, int, int, int, off64_t)>("mmap64");
    if (descriptor >= 0 && fails("mmap")) return MAP_FAILED;
    return next(address, size, protection, flags, descriptor, offset);
}

off64_t lseek64(int descriptor, off64_t offset, int whence) {
    static auto next = real<off64_t (*)(int, off64_t, int)>("lseek64");
    return fails("lseek") ? -1 : next(descriptor, offset, whence);
}

int fstat64(int descriptor, struct stat64* info) {
    static auto next = real<int (*)(int, struct stat64*)>("fstat64");
    return fails("fstat") ? -1 : next(descriptor, info);
}

int stat64(const char* path, struct stat64* info) {
    static auto next = real<int (*)(const char*, struct stat64*)>("stat64");
    return fails("stat") ? -1 : next(path, info);
}

int lstat64(const char* path, struct stat64* info) {
    static auto next = real<int (*)(const char*, struct stat64*)>("lstat64");
    return fails("lstat") ? -1 : next(path, info);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    static auto next = real<ssize_t (*)(const char*, char*, size_t)>("readlink");
    if (fails("readlink")) return -1;
    return next(path, buffer, size);
}

DIR* opendir(const char* path) {
    static auto next = real<DIR* (*)(const char*)>("opendir");
    if (fails("opendir")) return nullptr;
    return next(path);
}

DIR* fdopendir(int descriptor) {
    static auto next = real<DIR* (*)(int)>("fdopendir");
    if (fails("opendir")) return nullptr;
    return next(descriptor);
}

int unlink(const char* path) {
    static auto next = real<int (*)(const char*)>("unlink");
    if (fails("unlink")) return -1;
    return next(path);
}

ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    static auto next =
        real<ssize_t (*)(const char*, const char*, void*, size_t)>("getxattr");
    if (fails("getxattr")) return -1;
    return next(path, name, value, size);
}

ssize_t llistxattr(const char* path, char* list, size_t size) {
    static auto next = real<ssize_t (*)(const char*, char*, size_t)>("llistxattr");
    if (fails("llistxattr")) return -1;
    return next(path, list, size);
}

int fsetxattr(int descriptor, const char* name, const void* value, size_t size,
              int flags) {
    static auto next =
        real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (fails("fsetxattr")) return -1;
    return next(descriptor, name, value, size, flags);
}

int setxattr(const char* path, const char* name, const void* value,
             size_t size, int flags) {
    static auto next = real<int (*)(const char*, const char*, const void*,
                                    size_t, int)>("setxattr");
    if (fails("setxattr")) return -1;
    return next(path, name, value, size, flags);
}

int lsetxattr(const char* path, const char* name, const void* value,
              size_t size, int flags) {
    static auto next = real<int (*)(const char*, const char*, const void*,
                                    size_t, int)>("lsetxattr");
    if (fails("setxattr")) return -1;
    return next(path, name, value, size, flags);
}

// libacl's own entry point: the tool calls it, and it calls fsetxattr.
int acl_set_fd(int descriptor, acl_t acl) {
    static auto next = real<int (*)(int, acl_t)>("acl_set_fd");
    if (fails("acl_set_fd")) return -1;
    return next(descriptor, acl);
}

int fdatasync(int descriptor) {
    static auto next = real<int (*)(int)>("fdatasync");
    if (fails("fdatasync")) return -1;
    return next(descriptor);
}

int fsync(int descriptor) {
    static auto next = real<int (*)(int)>("fsync");
    if (fails("fsync")) return -1;
    return next(descriptor);
}

pid_t fork(void) {
    static auto next = real<pid_t (*)(void)>("fork");
    if (fails("fork")) return -1;
    return next();
}

}  // extern "C"
