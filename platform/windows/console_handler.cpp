// The console handler on Windows: Ctrl-C, Ctrl-Break or closing the
// console removes the temporary file in progress, then lets the default
// handler end the process.  The handler runs on a thread of its own; a
// lock makes it wait for a rename or removal in progress, so it either runs
// before the name is forgotten or finds it forgotten.  The handler never
// lets go of the lock: the process ends while it holds it, and no rename
// can follow.
#include <cstring>

#include "platform/windows/internal.hpp"

namespace windows_os {
namespace {

SRWLOCK pending_lock = SRWLOCK_INIT;
wchar_t pending_temporary[pending_capacity];
bool temporary_pending = false;

BOOL WINAPI remove_pending(DWORD) {
    AcquireSRWLockExclusive(&pending_lock);
    // The file is open with delete sharing: it goes when the process ends.
    if (temporary_pending) DeleteFileW(pending_temporary);
    temporary_pending = false;
    return FALSE;  // and let the default handler end the process
}

}  // namespace

PendingLocked::PendingLocked() { AcquireSRWLockExclusive(&pending_lock); }

PendingLocked::~PendingLocked() { ReleaseSRWLockExclusive(&pending_lock); }

void remember_pending(const std::wstring& temporary_path) {
    std::memcpy(pending_temporary, temporary_path.c_str(),
                (temporary_path.size() + 1) * sizeof(wchar_t));
    temporary_pending = true;
}

void forget_pending(const std::wstring& temporary_path) {
    if (temporary_pending && temporary_path == pending_temporary)
        temporary_pending = false;
}

void install_console_handler() { SetConsoleCtrlHandler(remove_pending, TRUE); }

}  // namespace windows_os
