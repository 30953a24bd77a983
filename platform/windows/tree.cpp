// Windows side of tree_os.hpp.  Names go to the system as UTF-16 and come
// back from folder listings as UTF-8.  The workers are threads of this
// process (what a file's run keeps is each thread's own), joined to it by
// the same pipes of records as worker processes.  Ctrl-C or Ctrl-Break
// stops the run once the files in progress are finished, with the summary
// saying where; closing the console ends it as it ends a single conversion
// (the temporary files in progress removed).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/os.hpp"
#include "platform/records.hpp"
#include "platform/tree_os.hpp"
#include "platform/windows/internal.hpp"

using windows_os::narrow;
using windows_os::widen;

namespace {

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    default:
        return EIO;
    }
}

}  // namespace

bool os_entry_status(const std::string& path, EntryStatus& status) {
    const std::wstring wide = widen(path);
    const HANDLE file = CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (!known) {
        errno = EIO;
        return false;
    }
    status = EntryStatus{};
    const DWORD attributes = information.dwFileAttributes;
    status.kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? EntryKind::link
                  : attributes & FILE_ATTRIBUTE_DIRECTORY  ? EntryKind::directory
                  : type == FILE_TYPE_DISK                 ? EntryKind::regular
                                                           : EntryKind::other;
    status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) |
                  information.nFileSizeLow;
    status.device = information.dwVolumeSerialNumber;
    status.file = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                  information.nFileIndexLow;
    status.links = information.nNumberOfLinks;
    status.written =
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool os_list_folder(const std::string& path, const EntryStatus& listed,
                    std::vector<FolderEntry>& entries) {
    entries.clear();
    // Still the folder the walk met, not a link or another folder put in
    // its place since.
    EntryStatus now;
    if (!os_entry_status(path, now)) return false;
    if (now.kind != EntryKind::directory || now.device != listed.device ||
        now.file != listed.file) {
        // A link or junction, or another folder that took the name.
        errno = now.kind == EntryKind::link ? ELOOP : EBUSY;
        return false;
    }
    const std::wstring pattern = widen(path) + L"\\*";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;
        errno = errno_of(error);
        return false;
    }
    std::vector<std::string> names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        std::string text;
        // A name UTF-8 cannot carry is left out rather than altered.
        if (narrow(found.cFileName, text)) names.push_back(text);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) {
        errno = errno_of(error);
        return false;
    }
    // Joined as the walk joins a folder and a name.
    const std::string folder =
        path.empty() || path.back() == '\\' || path.back() == '/' ? path : path + "/";
    for (std::string& name : names) {
        FolderEntry entry;
        if (!os_entry_status(folder + name, entry.status)) entry.error = errno;
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    return true;
}

bool os_make_folder(const std::string& path) {
    const std::wstring wide = widen(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        errno = ELOOP;  // a link or junction: not followed
        return false;
    }
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    errno = error == ERROR_ALREADY_EXISTS ? ENOTDIR : errno_of(error);
    return false;
}

bool os_make_folders(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        errno = ENOTDIR;
        return false;
    }
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) {
        const std::size_t end = path.find_last_not_of("/\\", separator);
        // Not above a drive ("C:") or the root.
        if (end != std::string::npos && path[end] != ':' &&
            !os_make_folders(path.substr(0, end + 1)))
            return false;
    }
    const std::wstring wide = widen(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    const DWORD now = GetFileAttributesW(wide.c_str());
    if (error == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES &&
        (now & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    errno = error == ERROR_ALREADY_EXISTS ? ENOTDIR : errno_of(error);
    return false;
}

int os_open_listed_file(const std::string& path, const EntryStatus& listed) {
    const int descriptor = os_open_for_reading(path);
    if (descriptor < 0) return -1;
    FileStatus status;
    int reason = 0;
    if (!os_file_status(descriptor, status))
        reason = errno;
    else if (status.kind != FileKind::regular)
        reason = EINVAL;
    else if (status.device != listed.device || status.file != listed.file)
        reason = EBUSY;  // another file took the name
    if (reason == 0) return descriptor;
    os_close(descriptor);
    errno = reason;
    return -1;
}

bool os_link_over(const std::string& existing, const std::string& name,
                  FileStatus& left) {
    // The old file is not held open: Windows would refuse to replace it.
    left = FileStatus{};
    const std::wstring from = widen(existing);
    const std::wstring to = widen(name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring temporary =
            to + L".tavrink-link-" + std::to_wstring(GetCurrentProcessId()) +
            L"-" + std::to_wstring(attempt);
        if (!CreateHardLinkW(temporary.c_str(), from.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            errno = errno_of(GetLastError());
            return false;
        }
        if (MoveFileExW(temporary.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        errno = errno_of(GetLastError());
        DeleteFileW(temporary.c_str());
        return false;
    }
    errno = EEXIST;
    return false;
}

unsigned os_processor_count() {
    SYSTEM_INFO information{};
    GetSystemInfo(&information);
    return information.dwNumberOfProcessors > 0 ? information.dwNumberOfProcessors
                                                : 1;
}

bool os_standard_error_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

namespace {

// Ctrl-C or Ctrl-Break noted by the console's handler, which runs on a
// thread of its own; the run and its workers ask for it between files.
std::atomic<int> deferred_event{0};

// Set each time a worker has sent results or ended, and when Ctrl-C is
// noted: what os_wait_for_any waits on (an anonymous pipe is no object
// to wait on).
HANDLE results_sent = CreateEventW(nullptr, FALSE, FALSE, nullptr);

BOOL WINAPI note_control_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;  // closing the console: the handler that removes the
                       // temporary files runs, and the process ends
    int none = 0;
    deferred_event.compare_exchange_strong(
        none, event == CTRL_C_EVENT ? SIGINT : SIGBREAK);
    SetEvent(results_sent);
    return TRUE;
}

// The worker threads, by the number that stands for them in Worker.
std::map<long, std::thread> worker_threads;
long last_worker = 0;

HANDLE pipe_handle(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// Whether something (or the end) is there to be read without waiting.
bool readable_now(int descriptor) {
    DWORD available = 0;
    return !PeekNamedPipe(pipe_handle(descriptor), nullptr, 0, nullptr,
                          &available, nullptr) ||
           available > 0;
}

// A worker thread: as a worker process does (posix/tree.cpp), but it
// takes no new job once Ctrl-C is noted (which ends nothing at once, so
// there is nothing to hold off).
void worker_loop(int jobs, int results, WorkerCalls calls) {
    std::string job;
    std::vector<std::string> done;
    bool sending = true;
    const auto send_done = [&] {
        calls.settle(done);
        calls.complete(done);
        for (const std::string& result : done)
            sending = sending && os_send_record(results, result);
        done.clear();
        SetEvent(results_sent);
    };
    while (sending && deferred_event.load() == 0 &&
           os_receive_record(jobs, job)) {
        if (!done.empty() && calls.apart(job)) send_done();
        done.push_back(calls.work(job));
        if (calls.due() || !readable_now(jobs)) send_done();
    }
    if (!done.empty()) send_done();
    _close(jobs);
    _close(results);
    SetEvent(results_sent);
}

}  // namespace

bool os_start_worker(Worker& worker, const WorkerCalls& calls) {
    int jobs[2], results[2];
    if (results_sent == nullptr) {
        errno = ENOMEM;
        return false;
    }
    if (_pipe(jobs, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) return false;
    if (_pipe(results, 1 << 16, _O_BINARY | _O_NOINHERIT) != 0) {
        _close(jobs[0]);
        _close(jobs[1]);
        return false;
    }
    try {
        worker_threads.emplace(
            last_worker + 1,
            std::thread(worker_loop, jobs[0], results[1], calls));
    } catch (...) {
        for (int descriptor : {jobs[0], jobs[1], results[0], results[1]})
            _close(descriptor);
        errno = EAGAIN;
        return false;
    }
    worker.process = ++last_worker;
    worker.jobs = jobs[1];
    worker.results = results[0];
    return true;
}

bool os_send_record(int descriptor, const std::string& record) {
    const std::string framed = framed_record(record);
    return os_write_all(descriptor, framed.data(), framed.size());
}

int os_wait_for_any(const std::vector<int>& descriptors) {
    for (;;) {
        if (deferred_event.load() != 0) return -1;
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            if (readable_now(descriptors[i])) return static_cast<int>(i);
        WaitForSingleObject(results_sent, INFINITE);
    }
}

void os_signal_worker(Worker& worker, int) {
    // The thread takes no new job once Ctrl-C is noted; one waiting for a
    // job finds the end of its pipe.
    if (worker.jobs >= 0) _close(worker.jobs);
    worker.jobs = -1;
}

bool os_end_worker(Worker& worker, int signal_number, int& ended_by) {
    ended_by = 0;
    os_signal_worker(worker, signal_number);
    const auto thread = worker_threads.find(worker.process);
    if (thread != worker_threads.end()) {
        thread->second.join();
        worker_threads.erase(thread);
    }
    if (worker.results >= 0) _close(worker.results);
    worker.results = -1;
    return true;
}

void os_stop_giving_jobs(Worker& worker) {
    if (worker.jobs >= 0) _close(worker.jobs);
    worker.jobs = -1;
}

int os_worker_ended_by(Worker&) { return 0; }

void os_defer_fatal_signals() { SetConsoleCtrlHandler(note_control_event, TRUE); }

int os_deferred_signal() { return deferred_event.load(); }

std::string os_signal_name(int signal_number) {
    if (signal_number == SIGINT) return "Ctrl-C";
    if (signal_number == SIGBREAK) return "Ctrl-Break";
    return "signal " + std::to_string(signal_number);
}

// As the console ends a process on Ctrl-C.
void os_die_of_signal(int) {
    std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}
