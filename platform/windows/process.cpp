// The process on Windows: set-up at start (os_prepare_process: binary
// standard streams, missing standard handles noted, the console handler
// installed), how many processors it may run on, and second threads.
#include <fcntl.h>
#include <io.h>

#include "platform/os.hpp"
#include "platform/windows/internal.hpp"

void os_prepare_process() {
    // Messages go through the runtime's standard error: in text mode every
    // 0x0A would gain a 0x0D.  The console shows bare line ends as new
    // lines all the same.  (The runtime keeps descriptors 0 to 2 for the
    // standard handles even when one is missing, so no file the tool opens
    // can take their numbers.)
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    windows_os::note_missing_standard_descriptors();
    windows_os::install_console_handler();
}

unsigned os_usable_processors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count > 1 ? count : 1;
}

// Console control events are handled on a thread of the system's own, so
// there is no mask to set: the handler already runs beside the others.
std::thread os_start_thread(std::function<void()> work) {
    return std::thread(std::move(work));
}
