// Files on Windows.  Descriptors are the C runtime's, so that the rest of
// the tool holds them as on POSIX, but every read and write goes straight
// to the system's handle behind one: the runtime's own calls lose the
// system's reason for a failure.  Transfers are cut to what the system
// counts in 32 bits.  Input is always read, never mapped.  Devices (named
// pipes, reserved names) are told apart without opening them, and links
// are taken as they are.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/os.hpp"
#include "platform/windows/internal.hpp"

namespace windows_os {

thread_local int flushed_temporary = -1;

HANDLE handle_of(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

int descriptor_for(HANDLE file, int flags) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (descriptor < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return descriptor;
}

// FileStandardInfo needs no access right, so it answers on every handle,
// also on those that Wine makes for standard handles from redirections,
// where GetFileInformationByHandle fails.
bool is_directory(HANDLE file) {
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(file, FileStandardInfo, &standard,
                                        sizeof standard) &&
           standard.Directory;
}

// A descriptor with no handle behind it: the runtime gives -2 for a
// standard descriptor that the process was started without.  Using one
// fails as a closed descriptor does on POSIX, instead of duplicating the
// pseudo-handle that -2 or -1 also is (of the current thread or process)
// and reading from it.
bool no_handle(HANDLE file) {
    return file == INVALID_HANDLE_VALUE || file == nullptr ||
           file == reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

}  // namespace windows_os

using namespace windows_os;

int os_open_for_reading(const std::string& path) {
    const std::wstring wide = widen(path);
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, sharing, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // A folder opens only as a folder, and reading it then fails with
        // "Is a directory", as on POSIX, not with a puzzling refusal.
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            file = CreateFileW(wide.c_str(), GENERIC_READ, sharing, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        else
            SetLastError(ERROR_ACCESS_DENIED);
    }
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_from_last_error();
        return -1;
    }
    return descriptor_for(file, _O_RDONLY | _O_BINARY);
}

int os_open_for_writing(const std::string& path) {
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_from_last_error();
        return -1;
    }
    return descriptor_for(file, _O_WRONLY | _O_BINARY);
}

// Transfers are cut to this size, since the system counts in 32 bits.
constexpr DWORD largest_transfer = 1u << 30;

long os_read(int descriptor, void* buffer, std::size_t size) {
    const HANDLE file = handle_of(descriptor);
    if (closed_descriptor(descriptor) || no_handle(file)) {
        errno = EBADF;
        return -1;
    }
    const DWORD wanted =
        size < largest_transfer ? static_cast<DWORD>(size) : largest_transfer;
    DWORD count = 0;
    if (ReadFile(file, buffer, wanted, &count, nullptr))
        return static_cast<long>(count);
    const DWORD error = GetLastError();
    // A pipe whose writer has closed it has simply ended.
    if (error == ERROR_BROKEN_PIPE) return 0;
    errno = error == ERROR_INVALID_FUNCTION && is_directory(file) ? EISDIR
                                                                  : errno_from(error);
    return -1;
}

bool os_write_all(int descriptor, const void* data, std::size_t size) {
    const HANDLE file = handle_of(descriptor);
    if (closed_descriptor(descriptor) || no_handle(file)) {
        errno = EBADF;
        return false;
    }
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD piece =
            size < largest_transfer ? static_cast<DWORD>(size) : largest_transfer;
        DWORD written = 0;
        if (!WriteFile(file, next, piece, &written, nullptr)) {
            errno = errno_from_last_error();
            return false;
        }
        // Nothing written and no error: trying again would never end.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

// Not used here: a read or write at a place moves a handle's position.
bool os_has_positional_io() { return false; }

long os_read_at(int, void*, std::size_t, std::uint64_t) {
    errno = ENOSYS;
    return -1;
}

bool os_write_at(int, const void*, std::size_t, std::uint64_t) {
    errno = ENOSYS;
    return false;
}

// Not done here: Windows would make the space set aside part of the file.
bool os_reserve_space(int, std::uint64_t, std::uint64_t) {
    errno = ENOSYS;
    return false;
}

bool os_cut_at_size(int) { return true; }


bool os_close(int descriptor) {
    if (descriptor >= 0 && descriptor == flushed_temporary) {
        // The data reaches the disk before the file is moved over the one
        // it replaces, so that a power failure right after the move cannot
        // leave the target empty or short.
        flushed_temporary = -1;
        if (!FlushFileBuffers(handle_of(descriptor))) {
            const int reason = errno_from_last_error();
            _close(descriptor);
            errno = reason;
            return false;
        }
    }
    if (_close(descriptor) == 0) return true;
    // The runtime keeps the system's own reason beside its guess.
    if (_doserrno != 0) errno = errno_from(static_cast<DWORD>(_doserrno));
    return false;
}

bool os_seek(int descriptor, std::uint64_t offset) {
    const HANDLE file = handle_of(descriptor);
    // The file pointer of a pipe or a console means nothing.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        errno = ESPIPE;
        return false;
    }
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return true;
    errno = errno_from_last_error();
    return false;
}

bool os_position(int descriptor, std::uint64_t& offset) {
    const HANDLE file = handle_of(descriptor);
    if (GetFileType(file) != FILE_TYPE_DISK) {
        errno = ESPIPE;
        return false;
    }
    LARGE_INTEGER zero{}, position{};
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT)) {
        errno = errno_from_last_error();
        return false;
    }
    offset = static_cast<std::uint64_t>(position.QuadPart);
    return true;
}

namespace {

bool status_of_handle(HANDLE file, FileStatus& status) {
    status = FileStatus{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        // A pipe, a console or a device has no file index: it is told
        // apart by its handle, so that it is never taken for another.
        status.kind = FileKind::other;
        status.device = UINT64_MAX;
        status.file = reinterpret_cast<std::uintptr_t>(file);
        return true;
    }
    // Asked of the handle every time, so a file cut short by another
    // process shows its new size at once.
    FILE_STANDARD_INFO standard{};
    BY_HANDLE_FILE_INFORMATION information{};
    bool by_handle = false;
    if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard,
                                     sizeof standard)) {
        status.kind = standard.Directory ? FileKind::directory : FileKind::regular;
        status.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
        // Where even this is not to be had, no write is ever seen, and the
        // size and identity decide alone.
        FILE_BASIC_INFO basic{};
        if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
            status.written = static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart);
            status.changed = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
        }
    } else if ((by_handle = GetFileInformationByHandle(file, &information))) {
        status.kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                          ? FileKind::directory
                          : FileKind::regular;
        status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                      information.nFileSizeLow;
        status.written =
            (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
            information.ftLastWriteTime.dwLowDateTime;
    } else {
        errno = errno_from_last_error();
        return false;
    }
    // The identity: FileIdInfo needs no access right and answers on the
    // standard handles that Wine makes from redirections, where
    // GetFileInformationByHandle fails; it came with Windows 8, and a
    // file system may lack it, where GetFileInformationByHandle answers.
    // A 128-bit file id (ReFS) is folded into 64 bits, which can only make
    // two files look the same, never one file look like two.  A volume
    // whose serial number reads as zero (Wine's answer for those handles)
    // is not known, and the file id decides alone.
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        std::uint64_t low = 0, high = 0;
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        status.device = id.VolumeSerialNumber;
        status.device_known = id.VolumeSerialNumber != 0;
        status.file = low ^ (high * 0x9E3779B97F4A7C15u);
        return true;
    }
    if (by_handle || GetFileInformationByHandle(file, &information)) {
        status.device = information.dwVolumeSerialNumber;
        status.device_known = information.dwVolumeSerialNumber != 0;
        status.file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                      information.nFileIndexLow;
        return true;
    }
    // No identity: the caller cannot tell this file from another.
    errno = errno_from_last_error();
    return false;
}

}  // namespace

bool os_file_status(int descriptor, FileStatus& status) {
    const HANDLE file = handle_of(descriptor);
    if (no_handle(file)) {
        status = FileStatus{};
        errno = EBADF;
        return false;
    }
    return status_of_handle(file, status);
}

bool os_path_status(const std::string& path, FileStatus& status) {
    // No access asked for but the attributes, so a file that others hold
    // open is still seen.
    const HANDLE file = CreateFileW(
        widen(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        status = FileStatus{};
        errno = errno_from_last_error();
        return false;
    }
    const bool known = status_of_handle(file, status);
    const int reason = errno;
    CloseHandle(file);
    errno = reason;
    return known;
}

bool os_regular_file_from_start(int, std::uint64_t&) { return false; }

const unsigned char* os_map_for_reading(int, std::uint64_t, std::size_t) {
    return nullptr;
}

void os_unmap(const unsigned char*, std::size_t) {}

bool os_mapping_intact() { return true; }

std::size_t os_map_granularity() { return 65536; }

namespace {

bool same_text(const std::wstring& a, const wchar_t* b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b, -1,
                                TRUE) == CSTR_EQUAL;
}

// The first backslash-separated component of `path` from `at`, and where
// the next one starts.
std::wstring component(const std::wstring& path, std::size_t at,
                       std::size_t& next) {
    const std::size_t end = path.find(L'\\', at);
    next = end == std::wstring::npos ? path.size() : end + 1;
    return path.substr(at, (end == std::wstring::npos ? path.size() : end) - at);
}

// Whether the path names a device rather than a file: a name in the
// device namespace ("\\.\COM1", "\\.\pipe\name"), one of the reserved
// names the system turns into such a name ("PRN", "LPT1", "nul.txt";
// which names are reserved depends on the version of Windows, so the
// system's own GetFullPathNameW is asked), or a named pipe or mailslot on
// a server ("\\host\pipe\name").  A device is never replaced, and never
// opened to find out what it is: opening a named pipe, even with no
// access, connects to it as a client and takes one of the server's
// instances.  Paths are compared as the system resolves them, with either
// slash.
bool names_a_device(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return false;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return false;
    full.resize(length);
    if (full.size() < 2 || full[0] != L'\\' || full[1] != L'\\') return false;
    std::size_t next = 2;
    std::wstring first = component(full, 2, next);
    if (first == L"." || first == L"?") {
        const std::size_t at = next;
        first = component(full, at, next);
        const bool more = next < full.size();
        // "\\?\C:\dir\file", "\\?\Volume{...}\file": files.  The drive
        // or volume alone is the device that holds them.
        if ((first.size() == 2 && first[1] == L':') ||
            (first.size() > 7 && same_text(first.substr(0, 7), L"Volume{")))
            return !more;
        if (!same_text(first, L"UNC")) return true;
        first = component(full, next, next);  // the server
    }
    // "\\server\share\...": a share named pipe or mailslot holds devices.
    const std::wstring share = component(full, next, next);
    return same_text(share, L"pipe") || same_text(share, L"mailslot");
}

}  // namespace

PathKind os_path_kind(const std::string& path) {
    const std::wstring wide = widen(path);
    if (names_a_device(wide)) return PathKind::other;
    // No access asked for, so a file that others hold open is still seen.
    HANDLE file = CreateFileW(wide.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = errno_from(error);
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? PathKind::missing
                   : PathKind::unknown;
    }
    PathKind kind = PathKind::other;  // NUL, CON, a named pipe
    if (GetFileType(file) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION information{};
        if (!GetFileInformationByHandle(file, &information)) {
            errno = errno_from_last_error();
            kind = PathKind::unknown;
        } else {
            kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                       ? PathKind::directory
                       : PathKind::regular;
        }
    }
    CloseHandle(file);
    return kind;
}

// Windows replaces a link itself, not the file behind it; links are rare
// enough on its consoles that the path is taken as it is.
bool os_follow_links(const std::string& path, std::string& target) {
    target = path;
    return true;
}
