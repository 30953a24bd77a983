// What the POSIX files of the platform layer share among themselves, beside
// os.hpp: the fatal signals held off while a temporary file's name changes
// hands, the input mapping that the bus error handler may patch, and small
// helpers for paths and errno values.  Nothing outside platform/posix/
// includes it.  As in os.hpp, failures leave the reason in errno.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace posix_os {

// signals.cpp: the handlers of every signal that ends the process, the
// bus error handler of the input mapping, SIGXFSZ ignored.  Called once by
// os_prepare_process.
void install_signal_handlers();

// Holds off the fatal signals for the life of the object.
class SignalsHeldOff {
public:
    SignalsHeldOff();
    ~SignalsHeldOff();
    SignalsHeldOff(const SignalsHeldOff&) = delete;
    SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

private:
    sigset_t saved_;
};

// Called with the fatal signals held off: names a temporary file that a
// fatal signal must remove (its path fits PATH_MAX), and forgets it again
// (only if it is that file).  Up to `pending_temporary_count` at once (a
// folder run holds some back to put them in place together); false when
// that many are named already.
inline constexpr std::size_t pending_temporary_count = 24;
bool remember_pending(const std::string& temporary_path);
void forget_pending(const std::string& temporary_path);

// The input mapping in use: should the file shrink under it, the bus error
// handler puts zeros in place of the vanished pages and marks it damaged.
void watch_mapping(const void* start, std::size_t size);
void unwatch_mapping();
bool mapping_damaged();
std::size_t page_size();

// descriptors.cpp, called once at start-up, before anything is opened.
void remember_descriptors_open_at_start();
bool make_sure_of_standard_descriptors();

// files.cpp
std::string directory_of(const std::string& path);
bool next_link(const std::string& path, std::string& next);
bool unsupported(int error);

}  // namespace posix_os
