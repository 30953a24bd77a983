// Preloaded into the tool by the folder-run tests: stops a run at a known
// file, as Ctrl-C would.  Never linked into the tool itself.
//
//   TAVRINK_STOP_AT=name    once a process has opened a file whose last
//                           component is `name`, its next write (the
//                           converted text going into the temporary file)
//                           first sends SIGINT to its parent and to itself,
//                           as a terminal sends it to the whole job.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "preloaded_open.hpp"

namespace {

bool armed = false;

void arm_for(const char* path) {
    const char* wanted = getenv("TAVRINK_STOP_AT");
    if (wanted == nullptr) return;
    const char* slash = strrchr(path, '/');
    if (strcmp(slash != nullptr ? slash + 1 : path, wanted) == 0) armed = true;
}

}  // namespace

int preloaded_open(const char* symbol, const char* path, int flags, mode_t mode) {
    arm_for(path);
    auto next = reinterpret_cast<int (*)(const char*, int, ...)>(
        dlsym(RTLD_NEXT, symbol));
    return next(path, flags, mode);
}

extern "C" {

ssize_t write(int descriptor, const void* data, size_t size) {
    static auto next = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(
        dlsym(RTLD_NEXT, "write"));
    if (armed && descriptor > 2) {
        armed = false;
        kill(getppid(), SIGINT);
        raise(SIGINT);
    }
    return next(descriptor, data, size);
}

}  // extern "C"
