#include "console.hpp"

#include <cstdarg>
#include <cstdio>

void report(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}
