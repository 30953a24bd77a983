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

namespace {

bool armed = false;

void arm_for(const char* path) {
    const char* wanted = getenv("TAVRINK_STOP_AT");
    if (wanted == nullptr) return;
    const char* slash = strrchr(path, '/');
    if (strcmp(slash != nullptr ? slash + 1 : path, wanted) == 0) armed = true;
}

int real_open(const char* symbol, const char* path, int flags, va_list rest) {
    auto next = reinterpret_cast<int (*)(const char*, int, ...)>(
        dlsym(RTLD_NEXT, symbol));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) mode = va_arg(rest, mode_t);
    return next(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    arm_for(path);
    va_list rest;
    va_start(rest, flags);
    const int result = real_open("open", path, flags, rest);
    va_end(rest);
    return result;
}

int open64(const char* path, int flags, ...) {
    arm_for(path);
    va_list rest;
    va_start(rest, flags);
    const int result = real_open("open64", path, flags, rest);
    va_end(rest);
    return result;
}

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
