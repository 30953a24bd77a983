// Preloaded into the tool to make the settable clock jump back an hour at
// every reading, as a clock being corrected during a run would.

#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

namespace {
time_t hours_back = 0;

using clock_gettime_function = int (*)(clockid_t, timespec*);
}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
    static auto real = reinterpret_cast<clock_gettime_function>(
        dlsym(RTLD_NEXT, "clock_gettime"));
    const int result = real(clock, now);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
        now->tv_sec -= 3600 * ++hours_back;
    return result;
}

extern "C" time_t time(time_t* now) {
    timespec reading{};
    clock_gettime(CLOCK_REALTIME, &reading);
    if (now) *now = reading.tv_sec;
    return reading.tv_sec;
}

extern "C" int gettimeofday(timeval* now, void*) {
    timespec reading{};
    clock_gettime(CLOCK_REALTIME, &reading);
    now->tv_sec = reading.tv_sec;
    now->tv_usec = static_cast<suseconds_t>(reading.tv_nsec / 1000);
    return 0;
}
