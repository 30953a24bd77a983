// open() and open64() for a library preloaded into the tool: both take the
// mode from their arguments when the flags ask for one and hand the call to
// preloaded_open(), which the library that includes this header defines
// (once: the header defines the two entry points) and which calls the real
// `symbol` itself.
#pragma once

#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

int preloaded_open(const char* symbol, const char* path, int flags, mode_t mode);

namespace preloaded_open_detail {

// The mode, an int after the default promotions, when the flags create a
// file; 0 otherwise, when there is no third argument to read.
inline mode_t mode_argument(int flags, va_list rest) {
    return flags & (O_CREAT | O_TMPFILE) ? static_cast<mode_t>(va_arg(rest, int))
                                         : 0;
}

}  // namespace preloaded_open_detail

extern "C" {

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = preloaded_open_detail::mode_argument(flags, rest);
    va_end(rest);
    return preloaded_open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = preloaded_open_detail::mode_argument(flags, rest);
    va_end(rest);
    return preloaded_open("open64", path, flags, mode);
}

}  // extern "C"
