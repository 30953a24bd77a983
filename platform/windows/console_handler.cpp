// The console handler on Windows: Ctrl-C, Ctrl-Break or closing the
// console removes the temporary files in progress (one for each thread
// converting a file), then lets the default handler end the process.  The handler runs on a thread of its own; a
// lock makes it wait for a rename or removal in progress, so it either runs
// before the name is forgotten or finds it forgotten.  The handler never
// lets go of the lock: the process ends while it holds it, and no rename
// can follow.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/windows/internal.hpp"

namespace windows_os {
namespace {

SRWLOCK pending_lock = SRWLOCK_INIT;
// The handler runs on a thread of its own, not inside another's call, so
// it may walk a list.
std::vector<std::wstring> pending_temporaries;

BOOL WINAPI remove_pending(DWORD) {
    AcquireSRWLockExclusive(&pending_lock);
    // The file is open with delete sharing: it goes when the process ends.
    for (const std::wstring& temporary : pending_temporaries)
        DeleteFileW(temporary.c_str());
    pending_temporaries.clear();
    return FALSE;  // and let the default handler end the process
}

}  // namespace

PendingLocked::PendingLocked() { AcquireSRWLockExclusive(&pending_lock); }

PendingLocked::~PendingLocked() { ReleaseSRWLockExclusive(&pending_lock); }

void remember_pending(const std::wstring& temporary_path) {
    pending_temporaries.push_back(temporary_path);
}

void forget_pending(const std::wstring& temporary_path) {
    const auto found = std::find(pending_temporaries.begin(),
                                 pending_temporaries.end(), temporary_path);
    if (found != pending_temporaries.end()) pending_temporaries.erase(found);
}

void install_console_handler() { SetConsoleCtrlHandler(remove_pending, TRUE); }

}  // namespace windows_os
