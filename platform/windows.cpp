// Windows side of the operating-system interface, for the console build.
//
// Paths arrive as UTF-8 (see os_arguments) and go to the wide-character
// calls.  Descriptors are the C runtime's, so the rest of the tool reads
// and writes them as on POSIX.  Input is always read, never mapped.
#ifndef _CRT_RAND_S
#define _CRT_RAND_S
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "os.hpp"

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* wide) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

// errno for the thread's last Windows error, so that one kind of message
// serves both systems.
int errno_from_last_error() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// The temporary file that Ctrl-C or closing the console must remove.
wchar_t pending_temporary[32768];
volatile LONG temporary_pending = 0;

BOOL WINAPI remove_pending(DWORD) {
    // The file is open with delete sharing: it goes when the process ends.
    if (temporary_pending) DeleteFileW(pending_temporary);
    return FALSE;  // and let the default handler end the process
}

// Eight random hexadecimal digits, for names no one can predict.
std::string random_suffix() {
    unsigned random = 0;
    rand_s(&random);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08X", random);
    return suffix;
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

}  // namespace

std::vector<std::string> os_arguments(int argument_count, char* arguments[]) {
    (void)argument_count;
    (void)arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(narrow(wide[i]));
    LocalFree(wide);
    return result;
}

void os_prepare_process() {
    // Text mode would turn every 0x0A into 0x0D 0x0A, in converted text and
    // EBCDIC output alike; messages keep bare line ends, which the console
    // shows as new lines all the same.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    SetConsoleCtrlHandler(remove_pending, TRUE);
}

std::string os_error_text(int error) { return std::strerror(error); }

int os_open_for_reading(const std::string& path) {
    return _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int os_open_for_writing(const std::string& path) {
    return _wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

long os_read(int descriptor, void* buffer, std::size_t size) {
    return _read(descriptor, buffer, static_cast<unsigned>(size));
}

bool os_write_all(int descriptor, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const int written = _write(descriptor, next, static_cast<unsigned>(size));
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool os_close(int descriptor) { return _close(descriptor) == 0; }

bool os_seek(int descriptor, std::uint64_t offset) {
    return _lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) ==
           static_cast<__int64>(offset);
}

bool os_regular_file_from_start(int, std::uint64_t&) { return false; }

const unsigned char* os_map_for_reading(int, std::uint64_t, std::size_t) {
    return nullptr;
}

void os_unmap(const unsigned char*, std::size_t) {}

bool os_mapping_intact() { return true; }

std::size_t os_map_granularity() { return 65536; }

PathStatus os_path_status(const std::string& path) {
    PathStatus status;
    HANDLE file = CreateFileW(widen(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        status.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                          ? PathKind::missing
                          : PathKind::unknown;
        errno = errno_from_last_error();
        return status;
    }
    const DWORD type = GetFileType(file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (type != FILE_TYPE_DISK) {
        status.kind = PathKind::other;  // NUL, CON, a named pipe
    } else if (!GetFileInformationByHandle(file, &information)) {
        status.kind = PathKind::unknown;
        errno = errno_from_last_error();
    } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.kind = PathKind::directory;
    } else {
        status.kind = PathKind::regular;
        status.permissions =
            information.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? 0444 : 0666;
    }
    CloseHandle(file);
    return status;
}

// Windows replaces a link itself, not the file behind it; links are rare
// enough on its consoles that the path is taken as it is.
std::string os_follow_links(const std::string& path) { return path; }

unsigned os_new_file_permissions() { return 0666; }

int os_create_temporary_beside(const std::string& target,
                               std::string& temporary_path) {
    const std::string directory = directory_of(target);
    const std::string separator =
        directory.back() == '\\' || directory.back() == '/' || directory.back() == ':'
            ? ""
            : "\\";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            directory + separator + ".tavrink-" + random_suffix();
        const std::wstring wide = widen(name);
        if (wide.size() >= sizeof pending_temporary / sizeof *pending_temporary) {
            errno = ENAMETOOLONG;
            return -1;
        }
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            errno = errno_from_last_error();
            return -1;
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                                               _O_WRONLY | _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(file);
            DeleteFileW(wide.c_str());
            return -1;
        }
        std::memcpy(pending_temporary, wide.c_str(),
                    (wide.size() + 1) * sizeof(wchar_t));
        InterlockedExchange(&temporary_pending, 1);
        temporary_path = name;
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

// Windows keeps no Unix permission bits or owners to carry over.
bool os_set_permissions(int, unsigned) { return true; }
bool os_set_owner(int, unsigned, unsigned) { return true; }

bool os_rename_over(const std::string& temporary_path, const std::string& target) {
    const bool renamed =
        MoveFileExW(widen(temporary_path).c_str(), widen(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    const int error = renamed ? 0 : errno_from_last_error();
    InterlockedExchange(&temporary_pending, 0);
    errno = error;
    return renamed;
}

void os_remove_temporary(const std::string& temporary_path) {
    const int saved = errno;
    DeleteFileW(widen(temporary_path).c_str());
    InterlockedExchange(&temporary_pending, 0);
    errno = saved;
}

int os_create_spool() {
    wchar_t temporary_directory[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, temporary_directory) == 0) {
        errno = errno_from_last_error();
        return -1;
    }
    const std::wstring directory = temporary_directory;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name =
            directory + widen(".tavrink-spool-" + random_suffix());
        HANDLE file = CreateFileW(
            name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            errno = errno_from_last_error();
            return -1;
        }
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                                               _O_RDWR | _O_BINARY);
        if (descriptor < 0) CloseHandle(file);
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}
