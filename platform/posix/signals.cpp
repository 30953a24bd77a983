// Signals on POSIX systems: every signal whose default action ends the
// process first removes the temporary files in progress and then ends the
// process by that same signal; a signal ignored at start stays ignored;
// SIGXFSZ is ignored, so that a file size limit fails a write instead of
// killing the process; a bus error inside the input mapping (the file
// shrank under it) reads as zeros and marks the mapping damaged instead.
// The temporary file's name is set and forgotten only with those signals
// held off, so the handler never removes a file that has become the target.
// A second thread holds off the signals that come from outside, so they
// reach the thread that started it (os_start_thread).
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <limits.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"

namespace posix_os {
namespace {

// The temporary files that an interrupting signal must remove: the one
// being written, and those of a folder run that wait to be put in place
// together.  Written only with those signals blocked, read by the handler.
char pending_temporary[pending_temporary_count][PATH_MAX + 1];
volatile sig_atomic_t temporary_pending[pending_temporary_count] = {};

// Every signal whose default action ends the process and that can be
// caught, but two: SIGXFSZ is ignored, so that a file size limit fails a
// write, and SIGBUS has a handler of its own (below).  The real-time
// signals join them at start-up, their range being known only then.
constexpr int fatal_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGFPE,
    SIGSEGV, SIGPIPE, SIGALRM,   SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// All of them, SIGBUS included, as a set to hold off.
sigset_t fatal_set;

void remove_pending_and_die(int signal_number) {
    for (std::size_t slot = 0; slot < pending_temporary_count; ++slot)
        if (temporary_pending[slot]) unlink(pending_temporary[slot]);
    // Die of the same signal, so that the parent sees what happened.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The input mapping in use, for the bus error handler: a file that shrinks
// under its mapping faults when the missing pages are touched.
volatile std::uintptr_t mapping_start = 0;
volatile std::uintptr_t mapping_end = 0;
volatile sig_atomic_t mapping_was_damaged = 0;
std::size_t page_bytes = 4096;

void patch_mapping_or_die(int signal_number, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address >= mapping_start && address < mapping_end) {
        // Zeros in place of the vanished pages let the pass run on; the
        // reader then sees the damage and fails the run.
        const std::uintptr_t page = address & ~(page_bytes - 1);
        if (mmap(reinterpret_cast<void*>(page), mapping_end - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            mapping_was_damaged = 1;
            return;
        }
    }
    remove_pending_and_die(signal_number);
}

}  // namespace

SignalsHeldOff::SignalsHeldOff() { sigprocmask(SIG_BLOCK, &fatal_set, &saved_); }

SignalsHeldOff::~SignalsHeldOff() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool remember_pending(const std::string& temporary_path) {
    for (std::size_t slot = 0; slot < pending_temporary_count; ++slot)
        if (!temporary_pending[slot]) {
            std::memcpy(pending_temporary[slot], temporary_path.c_str(),
                        temporary_path.size() + 1);
            temporary_pending[slot] = 1;
            return true;
        }
    return false;
}

void forget_pending(const std::string& temporary_path) {
    for (std::size_t slot = 0; slot < pending_temporary_count; ++slot)
        if (temporary_pending[slot] && temporary_path == pending_temporary[slot])
            temporary_pending[slot] = 0;
}

void watch_mapping(const void* start, std::size_t size) {
    mapping_was_damaged = 0;
    mapping_start = reinterpret_cast<std::uintptr_t>(start);
    mapping_end = mapping_start + size;
}

void unwatch_mapping() {
    mapping_start = 0;
    mapping_end = 0;
}

bool mapping_damaged() { return mapping_was_damaged; }

std::size_t page_size() { return page_bytes; }

void install_signal_handlers() {
    sigemptyset(&fatal_set);
    for (int signal_number : fatal_signals) sigaddset(&fatal_set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&fatal_set, signal_number);
    sigaddset(&fatal_set, SIGBUS);
    std::signal(SIGXFSZ, SIG_IGN);
    page_bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    struct sigaction bus_error {};
    bus_error.sa_sigaction = patch_mapping_or_die;
    bus_error.sa_flags = SA_SIGINFO;
    bus_error.sa_mask = fatal_set;
    sigaction(SIGBUS, &bus_error, nullptr);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (signal_number == SIGBUS || !sigismember(&fatal_set, signal_number))
            continue;
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = remove_pending_and_die;
        handler.sa_mask = fatal_set;
        sigaction(signal_number, &handler, nullptr);
    }
}

}  // namespace posix_os

std::thread os_start_thread(std::function<void()> work) {
    // The new thread starts with the mask it is created under: the signals
    // that come from outside held off, the ones a thread raises by what it
    // does itself left to reach it (a blocked SIGSEGV or SIGBUS from a
    // fault would end the process without the handler; a blocked SIGPIPE
    // would turn into a failed write instead of ending the process).
    sigset_t outside = posix_os::fatal_set;
    for (int own : {SIGBUS, SIGSEGV, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGPIPE})
        sigdelset(&outside, own);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &outside, &saved);
    std::thread thread;
    try {
        thread = std::thread(std::move(work));
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return thread;
}
