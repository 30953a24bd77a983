// Descriptors on Windows: the standard ones the process was started
// without fail as closed descriptors do on POSIX; no path names one of the
// process's descriptors (CON, NUL and the like are devices, opened and
// written as such); duplicates.
#include <io.h>

#include <cerrno>

#include "platform/os.hpp"
#include "platform/windows/internal.hpp"

namespace windows_os {
namespace {

// Standard descriptors the process was started without.
bool standard_missing[3] = {false, false, false};

}  // namespace

void note_missing_standard_descriptors() {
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
}

bool closed_descriptor(int descriptor) {
    return descriptor >= 0 && descriptor <= 2 && standard_missing[descriptor];
}

}  // namespace windows_os

using namespace windows_os;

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
