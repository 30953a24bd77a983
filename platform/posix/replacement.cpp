// Replacement on POSIX systems: a temporary file made beside the target
// (a name no one can predict, refused where the user could not write the
// target), put in the target's place by one rename or removed, its name
// known to the signal handlers meanwhile; the data and the folder forced
// to the disk; and anonymous scratch files.  getrandom and O_TMPFILE are
// Linux's, each with a plain fallback.
#include <fcntl.h>
#include <limits.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>  // getrandom: Linux, and glibc 2.25 on
#endif
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"

using namespace posix_os;

namespace {

// Eight random characters from [0-9A-Za-z], for names no one can predict.
std::string random_name_part() {
    constexpr char characters[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[8];
#if __has_include(<sys/random.h>)
    const bool random = getrandom(bytes, sizeof bytes, 0) ==
                        static_cast<ssize_t>(sizeof bytes);
#else
    const bool random = false;
#endif
    if (!random) {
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

}  // namespace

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
        if (!remember_pending(name)) {
            // More temporary files than a run ever holds at once.
            unlink(name.c_str());
            close(descriptor);
            errno = EMFILE;
            return -1;
        }
        temporary_path = name;
        return descriptor;
    }
    errno = EEXIST;
    return -1;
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

bool os_rename_over_noting_replaced(const std::string& temporary_path,
                                    const std::string& target, FileStatus& left) {
    left = FileStatus{};
    // Held open across the rename, the old file can be looked at after it.
    int replaced;
    do replaced = open(target.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (replaced < 0 && errno == EINTR);
    const bool renamed = os_rename_over(temporary_path, target);
    const int reason = errno;
    if (replaced >= 0) {
        if (renamed && !os_file_status(replaced, left)) left = FileStatus{};
        close(replaced);
    }
    errno = reason;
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

bool os_sync_folders_of(const std::vector<std::string>& paths) {
    std::set<std::string> folders;
    bool synced = true;
    int reason = 0;
    for (const std::string& path : paths)
        if (folders.insert(directory_of(path)).second && !os_sync_folder_of(path)) {
            synced = false;
            reason = errno;
        }
    if (!synced) errno = reason;
    return synced;
}

void os_start_writing_out(int descriptor) {
#ifdef SYNC_FILE_RANGE_WRITE  // Linux
    sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)descriptor;
#endif
}

std::size_t os_spare_descriptors() {
    // Kept for the run itself: an input and its output, a folder being
    // read, the pipes of a worker yet to start, and some to spare.
    constexpr std::size_t kept = 32;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const std::size_t most = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536
                                 ? 65536
                                 : static_cast<std::size_t>(limit.rlim_cur);
    // Those open now, inherited ones too: Linux lists them; elsewhere each
    // number is asked after.
    std::size_t open_now = 0;
    if (DIR* listed = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(listed))
            open_now += entry->d_name[0] != '.';
        closedir(listed);
    } else {
        for (std::size_t number = 0; number < most; ++number)
            open_now += fcntl(static_cast<int>(number), F_GETFD) != -1;
    }
    return most > open_now + kept ? most - open_now - kept : 0;
}

std::uint64_t os_free_space(int descriptor) {
    struct statvfs room {};
    if (fstatvfs(descriptor, &room) != 0) return 0;
    return static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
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
#ifdef O_TMPFILE  // Linux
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
