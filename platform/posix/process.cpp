// The process on POSIX systems: set-up at start (os_prepare_process: the
// standard descriptors made sure of, the signal handlers installed), and
// how many processors it may run on.
#include <sched.h>
#include <unistd.h>

#include "platform/os.hpp"
#include "platform/posix/internal.hpp"

void os_prepare_process() {
    posix_os::remember_descriptors_open_at_start();
    // Messages cannot get out without standard error; status 2 says it.
    if (!posix_os::make_sure_of_standard_descriptors()) _exit(2);
    posix_os::install_signal_handlers();
}

// sched_getaffinity and CPU_COUNT are Linux's.
unsigned os_usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 1 ? static_cast<unsigned>(count) : 1;
}
