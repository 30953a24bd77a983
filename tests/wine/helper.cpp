// A small Windows program for the Windows cases of the end-to-end tests,
// run under Wine beside tavrink.exe: it plays the other program that a
// Windows user's file or pipe belongs to.  Every mode says "ready" on its
// standard output once it holds what it holds, so the test knows when to
// start the tool, and no test has to wait for a moment to pass.
//
//   helper pipe NAME   makes the named pipe \\.\pipe\NAME with a single
//                      instance, says "ready", waits for a client and
//                      copies what the client writes to standard output
//   helper hold FILE   opens FILE for reading and shares it with no one,
//                      says "ready", and keeps it open until its standard
//                      input ends
#include <windows.h>

#include <cstring>
#include <string>

namespace {

HANDLE standard_output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

void say(const char* text) {
    DWORD written = 0;
    WriteFile(standard_output(), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

// "failed N" with the system's error number, for the test to show.
int failed(const char* what) {
    const std::string text =
        std::string("failed ") + what + " " + std::to_string(GetLastError()) + "\n";
    say(text.c_str());
    return 1;
}

int serve_pipe(const std::string& name) {
    const std::string path = "\\\\.\\pipe\\" + name;
    const HANDLE pipe = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536,
                                         0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return failed("CreateNamedPipe");
    say("ready\n");
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
        return failed("ConnectNamedPipe");
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) || count > 0) {
        DWORD written = 0;
        WriteFile(standard_output(), buffer, count, &written, nullptr);
        count = 0;
    }
    CloseHandle(pipe);
    return 0;
}

int hold(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed("CreateFile");
    say("ready\n");
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count,
                    nullptr) &&
           count > 0) {
    }
    CloseHandle(file);
    return 0;
}

}  // namespace

int main(int argument_count, char* arguments[]) {
    if (argument_count == 3 && std::strcmp(arguments[1], "pipe") == 0)
        return serve_pipe(arguments[2]);
    if (argument_count == 3 && std::strcmp(arguments[1], "hold") == 0)
        return hold(arguments[2]);
    say("usage: helper pipe NAME | helper hold FILE\n");
    return 2;
}
