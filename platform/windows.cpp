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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os.hpp"

namespace {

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
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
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
        return EPIPE;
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

bool is_directory(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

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
    SetConsoleCtrlHandler(remove_pending, TRUE);
}

std::string os_error_text(int error) { return std::strerror(error); }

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

int os_duplicate(int descriptor) { return _dup(descriptor); }

// Transfers are cut to this size, since the system counts in 32 bits.
constexpr DWORD largest_transfer = 1u << 30;

long os_read(int descriptor, void* buffer, std::size_t size) {
    const HANDLE file = handle_of(descriptor);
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
    if (file == INVALID_HANDLE_VALUE) {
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
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        errno = errno_from_last_error();
        return false;
    }
    status.kind = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                      ? FileKind::directory
                      : FileKind::regular;
    status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                  information.nFileSizeLow;
    status.device = information.dwVolumeSerialNumber;
    status.file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                  information.nFileIndexLow;
    return true;
}

bool os_regular_file_from_start(int, std::uint64_t&) { return false; }

const unsigned char* os_map_for_reading(int, std::uint64_t, std::size_t) {
    return nullptr;
}

void os_unmap(const unsigned char*, std::size_t) {}

bool os_mapping_intact() { return true; }

std::size_t os_map_granularity() { return 65536; }

PathKind os_path_kind(const std::string& path) {
    // No access asked for, so a file that others hold open is still seen.
    HANDLE file = CreateFileW(widen(path).c_str(), 0,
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

int os_create_temporary_beside(const std::string& target, bool,
                               std::string& temporary_path) {
    const std::string directory = directory_of(target);
    const std::string separator =
        directory.back() == '\\' || directory.back() == '/' || directory.back() == ':'
            ? ""
            : "\\";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix;
        if (!random_suffix(suffix)) return -1;
        const std::string name = directory + separator + ".tavrink-" + suffix;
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
        const std::wstring name = directory + widen(".tavrink-spool-" + suffix);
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
