// Errors on Windows: the system's error codes as errno values, so that one
// kind of message serves both systems, and the text of each (with one of
// the tool's own for a file in use by another program).
#include <cerrno>
#include <cstring>

#include "platform/os.hpp"
#include "platform/windows/internal.hpp"

namespace windows_os {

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

}  // namespace windows_os

std::string os_error_text(int error) {
    if (error == windows_os::used_by_another_program) return "Used by another program";
    return std::strerror(error);
}
