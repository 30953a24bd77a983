// Preloaded into the tool by the pipeline tests: when the process ends
// through exit() (after main returns, or from exit itself), appends to the
// file named by TAVRINK_CENSUS the number of threads the process still has
// then, as a line.  A run that left a thread of its own behind shows more
// than one.  Never linked into the tool itself.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Only the tool is counted, not a program that starts it (a wrapper script
// named by TAVRINK_TOOL, and the sleep it runs first).
bool running_the_tool() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    return strncmp(name, "tavrink", 7) == 0 && strstr(name, "test") == nullptr;
}

__attribute__((destructor)) void count_threads_at_exit() {
    const char* path = getenv("TAVRINK_CENSUS");
    if (path == nullptr || !running_the_tool()) return;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    int threads = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++threads;
    closedir(tasks);
    char line[32];
    const int length = snprintf(line, sizeof line, "%d\n", threads);
    const int census = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (census < 0) return;
    if (write(census, line, static_cast<size_t>(length)) != length) {
        // Nothing to do: the test finds the line missing.
    }
    close(census);
}

}  // namespace
