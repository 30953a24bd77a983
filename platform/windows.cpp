// Windows side of the operating-system interface, for the console build.
//
// Paths arrive as UTF-8 (see os_arguments) and go to the wide-character
// calls.  Descriptors are the C runtime's, so that the rest of the tool
// holds them as on POSIX, but every read and write goes straight to the
// system's handle behind one: the runtime's own calls lose the system's
// reason for a failure.  Input is always read, never mapped.
#ifndef _CRT_RAND_S
#define _CRT_RAND_S
#endif
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os.hpp"

namespace {

// A file that another program holds open in a way that excludes this
// use (a sharing or lock violation).  No errno value says that, and
// "Permission denied" would send the user to look at permissions.
constexpr int used_by_another_program = 0x7A11;

// errno for a Windows error, so that one kind of message serves both
// systems.
int errno_from(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    // A name no file can have ("a*b", "a?", a control character): the
    // argument is at fault, not a missing file.
    case ERROR_INVALID_NAME:
        return EINVAL;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return used_by_another_program;
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
    case ERROR_USER_MAPPED_FILE:
        return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
        return EPERM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:  // writing into a pipe whose reader has gone
    case ERROR_PIPE_NOT_CONNECTED:  // the other end of the pipe has closed it
        return EPIPE;
    case ERROR_PIPE_BUSY:  // every instance of a named pipe is taken
        return EBUSY;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_SEEK_ON_DEVICE:
        return ESPIPE;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

int errno_from_last_error() { return errno_from(GetLastError()); }

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

// False for text that UTF-8 cannot carry (a lone surrogate, which a file
// name may hold): passing it on changed would name another file.
bool narrow(const wchar_t* wide, std::string& text) {
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1,
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    text.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, text.data(), size,
                        nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    return true;
}

HANDLE handle_of(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// A descriptor for a handle just opened, or -1 with the handle closed.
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

// Standard descriptors the process was started without (see
// os_prepare_process): using one fails as a closed descriptor does.
bool standard_missing[3] = {false, false, false};

bool closed_descriptor(int descriptor) {
    return descriptor >= 0 && descriptor <= 2 && standard_missing[descriptor];
}

// The temporary file that replaces an existing file: its data is flushed
// to the disk when it is closed, before it is moved over the target.
int flushed_temporary = -1;

// The temporary file that Ctrl-C, Ctrl-Break or closing the console must
// remove.  The handler runs on a thread of its own; this lock makes it
// wait for a rename or removal in progress, so it either runs before the
// name is forgotten or finds it forgotten.  The handler never lets go of
// the lock: the process ends while it holds it, and no rename can follow.
SRWLOCK pending_lock = SRWLOCK_INIT;
wchar_t pending_temporary[32768];
bool temporary_pending = false;

class PendingLocked {
public:
    PendingLocked() { AcquireSRWLockExclusive(&pending_lock); }
    ~PendingLocked() { ReleaseSRWLockExclusive(&pending_lock); }
    PendingLocked(const PendingLocked&) = delete;
    PendingLocked& operator=(const PendingLocked&) = delete;
};

BOOL WINAPI remove_pending(DWORD) {
    AcquireSRWLockExclusive(&pending_lock);
    // The file is open with delete sharing: it goes when the process ends.
    if (temporary_pending) DeleteFileW(pending_temporary);
    temporary_pending = false;
    return FALSE;  // and let the default handler end the process
}

// Called with the lock held.
void forget_pending(const std::wstring& temporary_path) {
    if (temporary_pending && temporary_path == pending_temporary)
        temporary_pending = false;
}

// Eight random hexadecimal digits, for names no one can predict.
bool random_suffix(std::string& suffix) {
    unsigned random = 0;
    if (const errno_t failed = rand_s(&random)) {
        errno = failed;
        return false;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", random);
    suffix = digits;
    return true;
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
        // "C:name" is relative to drive C's current directory.
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    }
    if (slash == 0 || (slash == 2 && path[1] == ':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// The system's folder for temporary files, ending in a backslash.
bool temporary_directory(std::wstring& directory) {
    const DWORD size = GetTempPathW(0, nullptr);
    if (size == 0) {
        errno = errno_from_last_error();
        return false;
    }
    directory.assign(size, L'\0');
    const DWORD length = GetTempPathW(size, directory.data());
    if (length == 0 || length >= size) {
        errno = length == 0 ? errno_from_last_error() : ENAMETOOLONG;
        return false;
    }
    directory.resize(length);
    return true;
}

// What a replaced file keeps of its old attributes.  Read-only is not
// among them: such a target is refused (see os_take_over_attributes), and
// the archive bit is set because the content is new.
constexpr DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Under Wine a file's access control list is made up from its Unix
// permission bits, and setting one writes back bits that the list cannot
// express: every file would end up rwxrwxr-x.  Wine gives a new file what
// a plain create gives it, so there the list is left to Wine.
bool access_lists_are_made_up() {
    static const bool made_up =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return made_up;
}

// Gives `file` the discretionary access control list of `target`.  An
// inherited list is set as inherited, so that the folder, which is the
// same for both, supplies its entries again.  A file system without such
// lists is left alone.
bool take_over_access_list(HANDLE target, HANDLE file) {
    if (access_lists_are_made_up()) return true;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    const DWORD got = GetSecurityInfo(target, SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &list, nullptr, &security);
    if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) return true;
    if (got != ERROR_SUCCESS) {
        errno = errno_from(got);
        return false;
    }
    DWORD set = ERROR_SUCCESS;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (list != nullptr &&
        GetSecurityDescriptorControl(security, &control, &revision)) {
        const SECURITY_INFORMATION which =
            DACL_SECURITY_INFORMATION |
            (control & SE_DACL_PROTECTED ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
        set = SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, list,
                              nullptr);
    }
    LocalFree(security);
    if (set == ERROR_SUCCESS || set == ERROR_NOT_SUPPORTED) return true;
    errno = errno_from(set);
    return false;
}

bool read_only(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

bool os_arguments(int, char*[], std::vector<std::string>& words) {
    // The runtime's own list is in the ANSI code page, which cannot name
    // every file; the wide command line can.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        errno = errno_from_last_error();
        return false;
    }
    words.assign(static_cast<std::size_t>(count), std::string());
    bool converted = true;
    for (int i = 0; i < count && converted; ++i)
        converted = narrow(wide[i], words[static_cast<std::size_t>(i)]);
    LocalFree(wide);
    if (!converted) {
        words.clear();
        errno = EILSEQ;
    }
    return converted;
}

void os_prepare_process() {
    // Messages go through the runtime's standard error: in text mode every
    // 0x0A would gain a 0x0D.  The console shows bare line ends as new
    // lines all the same.  (The runtime keeps descriptors 0 to 2 for the
    // standard handles even when one is missing, so no file the tool opens
    // can take their numbers.)
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    // A standard handle that is missing fails the run that needs it, as a
    // closed descriptor does on POSIX, instead of reading from nothing or
    // writing into nothing.  A folder counts as missing: no one gives a
    // program a folder to read or write as a stream (cmd refuses to
    // redirect one), but Wine may hand over the current folder for a Unix
    // descriptor that was closed (when its own start-up opened the folder
    // under that number), and otherwise no handle.
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        const HANDLE file = handle_of(descriptor);
        standard_missing[descriptor] =
            no_handle(file) || GetFileType(file) == FILE_TYPE_UNKNOWN ||
            (GetFileType(file) == FILE_TYPE_DISK && is_directory(file));
    }
    SetConsoleCtrlHandler(remove_pending, TRUE);
}

std::string os_error_text(int error) {
    if (error == used_by_another_program) return "Used by another program";
    return std::strerror(error);
}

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

// No path names a descriptor of the process: CON, NUL and the like are
// devices, opened and written directly as such.
bool os_descriptor_named(const std::string&, int&) { return false; }

int os_duplicate(int descriptor) {
    if (closed_descriptor(descriptor) || no_handle(handle_of(descriptor))) {
        errno = EBADF;
        return -1;
    }
    return _dup(descriptor);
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

bool os_file_status(int descriptor, FileStatus& status) {
    const HANDLE file = handle_of(descriptor);
    status = FileStatus{};
    if (no_handle(file)) {
        errno = EBADF;
        return false;
    }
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
    } else if ((by_handle = GetFileInformationByHandle(file, &information))) {
        status.kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                          ? FileKind::directory
                          : FileKind::regular;
        status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                      information.nFileSizeLow;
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

int os_create_temporary_beside(const std::string& target, bool replacing,
                               std::string& temporary_path) {
    const std::string directory = directory_of(target);
    const std::string separator =
        directory.back() == '\\' || directory.back() == '/' || directory.back() == ':'
            ? ""
            : "\\";
    // The name is at least as long as the target's, so that a name too
    // long for the folder or the system shows now, before anything is
    // written, rather than only when the file is moved over the target.
    const std::size_t slash = target.find_last_of("/\\");
    const std::size_t target_name_length =
        widen(slash == std::string::npos ? target : target.substr(slash + 1)).size();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        if (!random_suffix(suffix)) return -1;
        const std::string prefix = own_file_prefix;
        while (prefix.size() + suffix.size() < target_name_length) {
            std::string more;
            if (!random_suffix(more)) return -1;
            suffix += more;
        }
        if (prefix.size() + suffix.size() > 8 + prefix.size())
            suffix.resize(std::max<std::size_t>(8, target_name_length - prefix.size()));
        const std::string name = directory + separator + prefix + suffix;
        const std::wstring wide = widen(name);
        if (wide.size() >= sizeof pending_temporary / sizeof *pending_temporary) {
            errno = ENAMETOOLONG;
            return -1;
        }
        // Created with what a plain create of the target would give it;
        // a file to be replaced gets that file's list next, before a byte
        // is written.  No one else may open it meanwhile, except to
        // delete it.
        PendingLocked locked;
        HANDLE file = CreateFileW(
            wide.c_str(),
            GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | READ_CONTROL | WRITE_DAC,
            FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            errno = errno_from_last_error();
            return -1;
        }
        const int descriptor = descriptor_for(file, _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            DeleteFileW(wide.c_str());
            return -1;
        }
        std::memcpy(pending_temporary, wide.c_str(),
                    (wide.size() + 1) * sizeof(wchar_t));
        temporary_pending = true;
        flushed_temporary = replacing ? descriptor : -1;
        temporary_path = name;
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// A read-only target is refused, as the system's own copy refuses it: the
// attribute asks that the file not be changed, and Windows will not rename
// over it.  Otherwise the file keeps its hidden, system and not-indexed
// attributes, its creation time and its access control list.  Owners are
// left alone: giving a file away takes a privilege.
bool os_take_over_attributes(const std::string& target, const std::string&,
                             int descriptor) {
    HANDLE old = CreateFileW(widen(target).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
        errno = errno_from_last_error();
        return false;
    }
    FILE_BASIC_INFO basic{};
    bool taken = GetFileInformationByHandleEx(old, FileBasicInfo, &basic, sizeof basic);
    if (!taken) {
        errno = errno_from_last_error();
    } else if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
        errno = EACCES;
        taken = false;
    }
    const HANDLE file = handle_of(descriptor);
    if (taken) taken = take_over_access_list(old, file);
    CloseHandle(old);
    if (!taken) return false;

    FILE_BASIC_INFO kept{};  // times left at zero are not changed
    kept.CreationTime = basic.CreationTime;
    kept.FileAttributes =
        (basic.FileAttributes & kept_attributes) | FILE_ATTRIBUTE_ARCHIVE;
    if (SetFileInformationByHandle(file, FileBasicInfo, &kept, sizeof kept))
        return true;
    errno = errno_from_last_error();
    return false;
}

bool os_rename_over(const std::string& temporary_path, const std::string& target) {
    const std::wstring from = widen(temporary_path);
    const std::wstring to = widen(target);
    PendingLocked locked;
    bool renamed = false;
    int error = EACCES;
    // Made read-only during the run: Windows refuses to rename over it,
    // Wine would not, and either way the attribute asks to keep it.
    if (!read_only(to)) {
        renamed = MoveFileExW(from.c_str(), to.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        error = renamed ? 0 : errno_from_last_error();
    }
    // Either way the file is no longer ours to remove: it is the target
    // now, or it holds the only copy of the converted text.
    forget_pending(from);
    errno = error;
    return renamed;
}

bool os_remove_temporary(const std::string& temporary_path) {
    const std::wstring wide = widen(temporary_path);
    PendingLocked locked;
    const bool removed =
        DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    const int error = removed ? 0 : errno_from_last_error();
    forget_pending(wide);
    if (!removed) errno = error;
    return removed;
}

int os_create_spool() {
    std::wstring directory;
    if (!temporary_directory(directory)) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        if (!random_suffix(suffix)) return -1;
        const std::wstring name = directory + widen(own_file_prefix + std::string("spool-") + suffix);
        HANDLE file = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            errno = errno_from_last_error();
            return -1;
        }
        return descriptor_for(file, _O_RDWR | _O_BINARY);
    }
    errno = EEXIST;
    return -1;
}

// Windows makes a replacement durable on os_rename_over's side (a
// write-through move, MOVEFILE_WRITE_THROUGH); these two add nothing.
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

bool os_sync_data(int) { return true; }

bool os_sync_folder_of(const std::string&) { return true; }

// cmd.exe: a word with a blank or a character that cmd reads itself goes
// in double quotes, inside which cmd reads nothing but % (and ! where
// delayed expansion is on).  Inside the quotes, backslashes before a quote
// or the end are doubled and a quote is \", as the C runtime reads the
// command line back; Windows forbids " in file names, so a name that
// exists never holds one.
std::string os_shell_word(const std::string& word) {
    constexpr char special[] = " \t&|<>^()%!;,=\"";
    if (!word.empty() && word.find_first_of(special) == std::string::npos)
        return word;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

unsigned os_usable_processors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count > 1 ? count : 1;
}

// Console control events are handled on a thread of the system's own, so
// there is no mask to set: the handler already runs beside the others.
std::thread os_start_thread(std::function<void()> work) {
    return std::thread(std::move(work));
}
