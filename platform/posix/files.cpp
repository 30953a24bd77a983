// Files on POSIX systems: opening, reading, writing and closing (an
// interrupted call is retried, except close), seeking, what a descriptor
// or a path is, links followed to their end, and read-only mappings of an
// input whose damage (the file shrank under it) is reported instead of
// killing the process.  MAP_POPULATE is Linux's; without it pages load as
// they are touched.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"

// Offsets and sizes past 2 GiB need a 64-bit off_t: on a 32-bit system the
// build asks for it (_FILE_OFFSET_BITS=64, in CMakeLists.txt).
static_assert(sizeof(off_t) >= 8, "off_t must hold offsets past 2 GiB");

namespace posix_os {

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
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

}  // namespace posix_os

std::string os_folder_of(const std::string& path) {
    return posix_os::directory_of(path);
}


using posix_os::next_link;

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

namespace {

void take_status(const struct stat& info, FileStatus& status) {
    status.kind = S_ISREG(info.st_mode)    ? FileKind::regular
                  : S_ISDIR(info.st_mode)  ? FileKind::directory
                  : S_ISFIFO(info.st_mode) ? FileKind::fifo
                                           : FileKind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.file = static_cast<std::uint64_t>(info.st_ino);
    status.written = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                     static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    status.changed = static_cast<std::uint64_t>(info.st_ctim.tv_sec) * 1000000000u +
                     static_cast<std::uint64_t>(info.st_ctim.tv_nsec);
}

}  // namespace

bool os_file_status(int descriptor, FileStatus& status) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return false;
    take_status(info, status);
    return true;
}

bool os_path_status(const std::string& path, FileStatus& status) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    take_status(info, status);
    return true;
}

bool os_seek(int descriptor, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return false;
    }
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
    // MAP_POPULATE (Linux) reads the pages in at once, not fault by fault.
#ifdef MAP_POPULATE
    constexpr int populate = MAP_POPULATE;
#else
    constexpr int populate = 0;
#endif
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | populate,
                         descriptor, static_cast<off_t>(offset));
    if (mapping == MAP_FAILED) return nullptr;
    posix_os::watch_mapping(mapping, size);
    return static_cast<const unsigned char*>(mapping);
}

void os_unmap(const unsigned char* mapping, std::size_t size) {
    posix_os::unwatch_mapping();
    munmap(const_cast<unsigned char*>(mapping), size);
}

bool os_mapping_intact() { return !posix_os::mapping_damaged(); }

std::size_t os_map_granularity() { return posix_os::page_size(); }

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
