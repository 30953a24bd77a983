// Everything the tool asks of the operating system: descriptors, file
// status, temporary files, renaming, signals.  This header is the whole
// interface; os_posix.cpp implements it for POSIX systems, and a console
// build for another system supplies its own implementation beside it.
//
// Calls that can fail return false or -1 and leave the reason in errno, for
// os_error_text() to describe.  None of them prints anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int standard_output_descriptor = 1;

// The command-line arguments, the program name first, as UTF-8 text.
std::vector<std::string> os_arguments(int argument_count, char* arguments[]);

// Sets up the process once at start-up: a file size limit makes writes fail
// instead of killing the process, and an interrupting signal first removes
// the temporary file in progress (see os_create_temporary_beside).
void os_prepare_process();

// The system's description of an errno value.
std::string os_error_text(int error);

// Opens an existing file for reading; -1 on failure.
int os_open_for_reading(const std::string& path);

// Opens an existing file for writing without creating or truncating it.
int os_open_for_writing(const std::string& path);

// Reads up to `size` bytes: the count read, 0 at the end, -1 on failure.
long os_read(int descriptor, void* buffer, std::size_t size);

// Writes all `size` bytes, or fails.
bool os_write_all(int descriptor, const void* data, std::size_t size);

bool os_close(int descriptor);

// Sets the read position; fails on pipes and the like.
bool os_seek(int descriptor, std::uint64_t offset);

inline bool os_rewind(int descriptor) { return os_seek(descriptor, 0); }

// The size of the open file, if it is a regular file whose read position
// is at its start; false otherwise.
bool os_regular_file_from_start(int descriptor, std::uint64_t& size);

// Maps `size` bytes of an open regular file from `offset` (a multiple of
// os_map_granularity()) for reading, with its pages loaded; nullptr on
// failure.  Only one mapping is open at a time.  Should the file shrink
// under it, the missing part reads as zeros and os_mapping_intact() turns
// false, instead of the process being killed.
const unsigned char* os_map_for_reading(int descriptor, std::uint64_t offset,
                                        std::size_t size);
void os_unmap(const unsigned char* mapping, std::size_t size);
bool os_mapping_intact();
std::size_t os_map_granularity();

enum class PathKind { missing, regular, directory, other, unknown };

struct PathStatus {
    PathKind kind = PathKind::missing;
    unsigned permissions = 0;  // permission bits, for regular files
    unsigned owner = 0;
    unsigned group = 0;
};

// Status of the file a path names, following symbolic links.  `unknown`
// means the status could not be had (errno says why); `missing` that
// nothing is there.
PathStatus os_path_status(const std::string& path);

// Follows a chain of symbolic links in the last component of `path` and
// returns the path of the file at its end, which need not exist.
std::string os_follow_links(const std::string& path);

// Permission bits that a plain create gives a new file (0666 less umask).
unsigned os_new_file_permissions();

// Creates a new, empty file with a unique, unpredictable name in the
// directory of `target`, exclusively and readable and writable by the
// owner only; returns its descriptor and sets `temporary_path`, or -1.
// Until os_rename_over or os_remove_temporary is called on it, the file is
// removed if SIGINT, SIGTERM or SIGHUP ends the process.
int os_create_temporary_beside(const std::string& target,
                               std::string& temporary_path);

bool os_set_permissions(int descriptor, unsigned permissions);

// Gives the file the owner and group; only the superuser can give a file
// away, so for anyone else this does nothing and succeeds.
bool os_set_owner(int descriptor, unsigned owner, unsigned group);

// Puts the temporary file in place of `target` in one atomic step.
bool os_rename_over(const std::string& temporary_path,
                    const std::string& target);

// Removes the temporary file.
void os_remove_temporary(const std::string& temporary_path);

// Creates an anonymous scratch file for reading and writing, in the
// system's directory for temporary files; it has no name, so nothing is
// left behind however the process ends.  -1 on failure.
int os_create_spool();
