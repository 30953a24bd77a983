// What the Windows files of the platform layer share among themselves,
// beside os.hpp: errno values for the system's errors, UTF-8 and UTF-16
// text, the system handle behind a descriptor, and the temporary file that
// the console handler must remove.  Nothing outside platform/windows/
// includes it.  As in os.hpp, failures leave the reason in errno.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>

namespace windows_os {

// errors.cpp.  A file that another program holds open in a way that
// excludes this use (a sharing or lock violation).  No errno value says
// that, and "Permission denied" would send the user to look at permissions.
constexpr int used_by_another_program = 0x7A11;

// errno for a Windows error, so that one kind of message serves both
// systems.
int errno_from(DWORD error);
int errno_from_last_error();

// text.cpp.  UTF-8 to UTF-16 for the wide-character calls.
std::wstring widen(const std::string& text);
// False for text that UTF-8 cannot carry (a lone surrogate, which a file
// name may hold): passing it on changed would name another file.
bool narrow(const wchar_t* wide, std::string& text);

// files.cpp.  The system's handle behind a C runtime descriptor.
HANDLE handle_of(int descriptor);
// A descriptor for a handle just opened, or -1 with the handle closed.
int descriptor_for(HANDLE file, int flags);
// Whether the handle is a folder; asks nothing that needs an access right.
bool is_directory(HANDLE file);
// A descriptor with no handle behind it (see files.cpp).
bool no_handle(HANDLE file);
// The temporary file that replaces an existing file: its data is flushed
// to the disk when it is closed, before it is moved over the target.
extern thread_local int flushed_temporary;

// descriptors.cpp.  Notes which standard descriptors the process was
// started without (os_prepare_process); using one fails as a closed
// descriptor does.
void note_missing_standard_descriptors();
bool closed_descriptor(int descriptor);

// console_handler.cpp.  The temporary files that Ctrl-C, Ctrl-Break or
// closing the console removes.  Its name is set and forgotten only while
// PendingLocked is held, so the handler never removes a file that has
// become the target.
constexpr std::size_t pending_capacity = 32768;  // wide characters, NUL too
void install_console_handler();

class PendingLocked {
public:
    PendingLocked();
    ~PendingLocked();
    PendingLocked(const PendingLocked&) = delete;
    PendingLocked& operator=(const PendingLocked&) = delete;
};

// With PendingLocked held: names a temporary file (shorter than
// pending_capacity), and forgets it (only if it is named).
void remember_pending(const std::wstring& temporary_path);
void forget_pending(const std::wstring& temporary_path);

}  // namespace windows_os
