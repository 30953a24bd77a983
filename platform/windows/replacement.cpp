// Replacement on Windows: a temporary file made beside the target (a name
// no one can predict, at least as long as the target's), moved over the
// target with write-through or removed, its name known to the console
// handler meanwhile; a read-only target is never replaced; and anonymous
// scratch files, deleted when closed.
#ifndef _CRT_RAND_S
#define _CRT_RAND_S  // rand_s
#endif
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os.hpp"
#include "platform/windows/internal.hpp"

using namespace windows_os;

namespace {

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

bool read_only(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

std::string os_folder_of(const std::string& path) { return directory_of(path); }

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
        if (wide.size() >= pending_capacity) {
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
        remember_pending(wide);
        flushed_temporary = replacing ? descriptor : -1;
        temporary_path = name;
        return descriptor;
    }
    errno = EEXIST;
    return -1;
}

bool os_rename_over(const std::string& temporary_path, const std::string& target) {
    const std::wstring from = widen(temporary_path);
    const std::wstring to = widen(target);
    PendingLocked locked;
    bool renamed = false;
    int error = EACCES;
    // Made read-only during the run: Windows refuses to rename over it,
    // Wine would not, and either way the attribute asks to keep it.
    // Windows refuses to replace a file that is open, and another program
    // (an indexer, a virus scanner) or this run's own walk, looking at a
    // name it meets again, may hold the target open for a moment: a few
    // tries, 200 ms at the most.
    for (int attempt = 0; attempt < 20 && !renamed && !read_only(to); ++attempt) {
        if (attempt > 0) Sleep(10);
        renamed = MoveFileExW(from.c_str(), to.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        const DWORD code = renamed ? 0 : GetLastError();
        error = renamed ? 0 : errno_from_last_error();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    }
    // Either way the file is no longer ours to remove: it is the target
    // now, or it holds the only copy of the converted text.
    forget_pending(from);
    errno = error;
    return renamed;
}

bool os_rename_over_noting_replaced(const std::string& temporary_path,
                                    const std::string& target, FileStatus& left) {
    // The old file is not held open: Windows would refuse to replace it.
    left = FileStatus{};
    return os_rename_over(temporary_path, target);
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
bool os_sync_data(int) { return true; }

bool os_sync_folder_of(const std::string&) { return true; }

bool os_sync_folders_of(const std::vector<std::string>&) { return true; }

void os_start_writing_out(int) {}

// A folder run holds no replacements back on Windows, where a flush of
// the file and a move written through make each file durable on its own.
std::size_t os_spare_descriptors() { return 0; }

std::uint64_t os_free_space(int) { return 0; }
